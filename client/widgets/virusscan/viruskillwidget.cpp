/*
 * Hosts the three virus pages and keeps exactly one visible. Scan requests from the home cards and
 * from forwarded commands all go through slt_startScan, which asks the scan page whether it is
 * ready. It then either shows the scan page or drops back to home with a notice. A finished scan
 * hands its result to the result page, and that page's back button returns home. Scan list files
 * are read on m_listReader's thread, and the outcome is queued back to this object. While a read
 * is pending, m_readingList makes Is_Scan_Condition turn away other scans.
 */
#include "client/widgets/virusscan/viruskillwidget.h"

#include "base_ui/utils/commonutils.h"
#include "client/widgets/virusscan/scanpaths.h"
#include "client/widgets/virusscan/virusdonewidget.h"
#include "client/widgets/virusscan/virusmainwidget.h"
#include "client/widgets/virusscan/virusscanwidget.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

VirusKillWidget::VirusKillWidget(const VirusPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_listReader("scan list") {
    // Registered so that signals carrying these types can be delivered over queued connections.
    qRegisterMetaType<e_ScanType>("e_ScanType");
    qRegisterMetaType<ResultWidgetStruct>("ResultWidgetStruct");
    setObjectName(QStringLiteral("VirusKillWidget"));
    resize(674, 530);
    m_home = new VirusMainWidget(context, this);
    m_scan = new VirusScanWidget(context, this);
    m_done = new VirusDoneWidget(context.hooks, this);
    m_done->Set_Config_Interface_Handle(context.config);
    // Home is the only page left visible, which matches m_pageIndex starting at PAGE_HOME.
    m_scan->hide();
    m_done->hide();
    connect(m_home, &VirusMainWidget::sigScanWidget, this, &VirusKillWidget::slt_startScan);
    connect(m_home, &VirusMainWidget::sigSetVirusVersion, this,
            &VirusKillWidget::sigSetVirusVersion);
    connect(m_scan, &VirusScanWidget::sigDoneWidget, this, &VirusKillWidget::slt_startDone);
    connect(m_scan, &VirusScanWidget::sigStartRefused, this, &VirusKillWidget::slt_startRefused);
    connect(m_scan, &VirusScanWidget::sigSetUndealBugNum, m_home,
            &VirusMainWidget::Set_Undeal_Bug_Num);
    connect(m_scan, &VirusScanWidget::sigRestart, m_home, &VirusMainWidget::slt_restartWidget);
    connect(m_done, &VirusDoneWidget::sigMainWidget, this, &VirusKillWidget::slt_startMain);
    // Started before any list file can be posted to it.
    m_listReader.Start();
    m_home->Update_Page_Show();
}

VirusKillWidget::~VirusKillWidget() {
    KYLOG_TRACE << "release virus kill Widget!";
    // The reader is stopped and joined first, so no list read is still running when the pages are
    // deleted below.
    m_listReader.Stop();
    m_listReader.Join();
    // The pages join their own threads as they go.
    delete m_done;
    delete m_scan;
    delete m_home;
}

// The handle is kept in m_context and forwarded to every page. The result page otherwise only has
// what it was given at construction.
void VirusKillWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_context.config = config;
    m_home->Set_Config_Interface_Handle(config);
    m_scan->Set_Config_Interface_Handle(config);
    m_done->Set_Config_Interface_Handle(config);
}

void VirusKillWidget::Load_Scan_Sdk() {
    m_scan->Load_Scan_Sdk();
}

void VirusKillWidget::Update_Page_Show() {
    // The scan and result pages are left alone. Only a visible home page is refreshed.
    if (m_pageIndex == PAGE_HOME) {
        m_home->Update_Page_Show();
    }
}

int VirusKillWidget::Get_Widget_Status() {
    return m_scan->Get_Widget_Status();
}

void VirusKillWidget::Force_Quit_Scan_Deal() {
    KYLOG_TRACE << "force quit scan deal!";
    m_scan->Force_Quit_Scan_Deal();
}

// Returns false while a scan list is pending. On the home page it closes any open path chooser and
// allows the scan. On the scan page the scan page decides. On the result page the scan is allowed.
bool VirusKillWidget::Is_Scan_Condition(bool serverScan) {
    KYLOG_DEBUG << "ipc scan ready,IsServerScan is" << serverScan;
    if (m_readingList) {
        // A scan list is being read; its scan comes first.
        KYLOG_WARN << "a scan list is being read, other scans wait.";
        return false;
    }
    switch (m_pageIndex) {
        case PAGE_HOME:
            m_home->Close_File_Browser();
            return true;
        case PAGE_SCAN:
            return m_scan->Ipc_Scan_Interface(serverScan);
        default:
            return true;
    }
}

void VirusKillWidget::Set_Server_Scan(bool serverScan) {
    m_scan->Set_Server_Scan(serverScan);
}

// Empty text leaves paths empty and starts the scan of that type anyway, so a quick scan needs no
// paths. Only a custom kind with nothing usable is stopped.
void VirusKillWidget::Ipc_Call_Custom_Scan(int scanType, const QString& text) {
    KYLOG_DEBUG << "This type is " << scanType << ";string is :" << ToAString(text);
    QStringList paths;
    if (!text.isEmpty()) {
        const ScanPaths::Split split = ScanPaths::Split_Path_Text(text);
        for (const QString& refused : split.refused) {
            KYLOG_WARN << "custom scan path refused (not an absolute path):" << ToAString(refused);
        }
        for (const QString& path : split.paths) {
            KYLOG_DEBUG << "customscanpath---" << ToAString(path);
        }
        paths = split.paths;
        const int kind = VirusScan::Base_Kind(scanType);
        if (paths.isEmpty() && kind == e_CustomScan) {
            // Nothing usable was named: a scan of nothing would look like a clean one.
            KYLOG_ERROR << "custom scan without a usable path, nothing started.";
            // Read before Set_Server_Scan(false) below clears it. A server-started scan gets no
            // box, because only a person sees one. The -3 code falls into Scan_NoReady_Msg's
            // default case.
            const bool server = m_scan->Is_Server_Scan() || VirusScan::Is_Server_Kind(scanType);
            m_scan->Set_Server_Scan(false);
            if (!server) {
                Show_Page(PAGE_HOME);
                m_home->Scan_NoReady_Msg(-3);
            }
            return;
        }
    }
    m_scan->Set_Scan_Type(scanType);
    slt_startScan(scanType, paths);
}

void VirusKillWidget::Ipc_Call_Custom_Scan_File(int scanType, const QString& listFile) {
    KYLOG_DEBUG << "scan list file:" << ToAString(listFile);
    // Only absolute list paths are read; a relative name is dropped without starting anything.
    if (!listFile.startsWith(QLatin1Char('/'))) {
        KYLOG_ERROR << "scan list file refused (not an absolute path):" << ToAString(listFile);
        return;
    }
    // Set before posting so that a scan forwarded in the meantime is refused at once.
    m_readingList = true;
    // The file is read on the reader thread. The rest is queued back to this object's thread, with
    // the result and text captured by value because the job's locals end with it.
    const bool posted = m_listReader.Post([this, scanType, listFile]() {
        QString text;
        const ScanPaths::ReadResult result = ScanPaths::Read_Path_File(listFile, text);
        QMetaObject::invokeMethod(
            this,
            [this, scanType, listFile, result, text]() {
                // Cleared before either branch, so both a failed read and a started scan release
                // other scans.
                m_readingList = false;
                if (result != ScanPaths::READ_OK) {
                    KYLOG_ERROR << "scan list file " << ToAString(listFile) << " "
                                << ScanPaths::Describe(result) << ", nothing started.";
                    return;
                }
                // The file's text goes through the same path checks as text passed directly.
                Ipc_Call_Custom_Scan(scanType, text);
            },
            Qt::QueuedConnection);
    });
    // A refused post means no job will ever clear the flag, so it is cleared here.
    if (!posted) {
        m_readingList = false;
    }
}

void VirusKillWidget::Get_Virus_Version() {
    KYLOG_TRACE << "get virus version!";
    m_home->Get_Virus_Version();
}

void VirusKillWidget::Update_Unfix_Vul(int count) {
    KYLOG_DEBUG << "Update unfix vul: " << count;
    m_home->slt_setUnfixVulNum(count);
}

// An index outside the three pages hides all of them but is still stored.
void VirusKillWidget::Show_Page(int index) {
    m_home->setVisible(index == PAGE_HOME);
    m_scan->setVisible(index == PAGE_SCAN);
    m_done->setVisible(index == PAGE_RESULT);
    m_pageIndex = index;
}

// The type is set before Is_Scan_Ready so that readiness is judged for this type. Any non-zero
// code refuses the start, and the server flag is worked out before it is reset.
void VirusKillWidget::slt_startScan(int type, QStringList paths) {
    KYLOG_TRACE << "show kill-scan widget!";
    m_scan->Set_Scan_Type(type);
    const int code = m_scan->Is_Scan_Ready();
    if (code != 0) {
        KYLOG_TRACE << "show kill-scan widget fail,error:" << code;
        slt_startRefused(code, m_scan->Is_Server_Scan() || VirusScan::Is_Server_Kind(type));
        m_scan->Set_Server_Scan(false);
        return;
    }
    Show_Page(PAGE_SCAN);
    m_scan->Start_Scan_Type(type, paths);
}

// Returns home with fresh counts. A server-started scan is refused silently.
void VirusKillWidget::slt_startRefused(int code, bool server) {
    Show_Page(PAGE_HOME);
    m_home->Update_Page_Show();
    // The server is told by the scan records; a person gets a box.
    if (!server) {
        m_home->Scan_NoReady_Msg(code);
    }
}

void VirusKillWidget::slt_startDone(ResultWidgetStruct result) {
    KYLOG_TRACE << "show kill-done widget!";
    KYLOG_DEBUG << "sum file num:" << ToAString(result.fileCount) << " deal num:" << result.dealNum
                << " undeal virus num:" << result.unDealNum
                << " total scan time:" << ToAString(result.scanTime);
    Show_Page(PAGE_RESULT);
    // The upload box is loaded from settings before the result is shown.
    m_done->Get_Check_State();
    m_done->onDealDoneWidgetShow(result);
}

void VirusKillWidget::slt_startMain() {
    KYLOG_TRACE << "show kill-main widget!";
    // The counts are refreshed before the home page becomes visible.
    m_home->Update_Page_Show();
    Show_Page(PAGE_HOME);
}
