/*
 * Runs one virus scan at a time through a scan adapter that a separate loader thread loads, then
 * lets the user dispose of or trust the threats it found. Every adapter call is posted through
 * Post_Adapter onto the page's own worker thread, and results come back to the GUI thread as
 * queued calls. Each start raises m_generation and the gate's active generation, so reports and
 * start results from an older scan are dropped. m_status goes from scanning (10) to review (11),
 * dealing (12) and done (13), and every change passes through Set_Widget_Status so the buttons
 * follow. Threat rows live in m_book, which worker jobs also use by address to take log records
 * and set states; the end of a run posts a summary and emits a ResultWidgetStruct with
 * sigDoneWidget.
 */
#include "client/widgets/virusscan/virusscanwidget.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <thread>

#include "base_ui/controls/beautyprogressbar.h"
#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/virusscan/scangate.h"
#include "client/widgets/virusscan/scanitemwidget.h"
#include "client/widgets/virusscan/scanviruslist.h"
#include "client/widgets/virusscan/virusdetailwidget.h"
#include "foundation/log.h"
#include "foundation/thread.h"

using CommonUtils::ToAString;

namespace {

// Texts.
constexpr int kTextTitleQuick = 501;
constexpr int kTextTitleFull = 502;
constexpr int kTextTitleCustom = 503;
constexpr int kTextTitleMacro = 506;
constexpr int kTextTitleLeftOver = 507;
constexpr int kTextFiles = 504;
constexpr int kTextPreparing = 505;
constexpr int kTextElapsed = 508;
constexpr int kTextPause = 509;
constexpr int kTextResume = 510;
constexpr int kTextStop = 511;
constexpr int kTextStopConfirm = 512;
constexpr int kTextStopStarting = 513;
constexpr int kTextPaused = 516;
constexpr int kTextAdvice = 657;
constexpr int kTextThreats = 659;
constexpr int kTextDealing = 660;
constexpr int kTextDealt = 661;
constexpr int kTextDealTime = 662;
constexpr int kTextDealNow = 668;
constexpr int kTextDealPause = 669;
constexpr int kTextDealResume = 670;
constexpr int kTextNotNow = 671;
constexpr int kTextNoneChecked = 675;
constexpr int kTextPartial = 676;
constexpr int kTextLeaveThreats = 677;
constexpr int kTextBusyScanning = 688;
constexpr int kTextBusyDealing = 689;
constexpr int kTextDisposeFailed = 6022;
constexpr int kTextTrustFailed = 6023;
constexpr int kTextTrustFailedBox = 6024;
constexpr int kTextNotScanned = 6046;
// Pictures.
constexpr int kPixScanning = 3050;
// A count of frames read through CControlSetting, not a text id; Build_Widgets raises it to at
// least 1.
constexpr int kNumScanningFrames = 1866;
constexpr int kPixPrimary = 3070;
constexpr int kPixSecondary = 3071;
constexpr int kPixDanger = 3072;

constexpr int kIconWarning = 1;
// The longest time Post_Start keeps retrying a start that the adapter refuses as busy, at 100 ms
// per try, so about 30 tries.
constexpr int kBusyWaitMs = 3000;
// Reports are drawn at most once per this interval; see Schedule_Display.
constexpr int kDisplayMs = 50;
constexpr int kPageWidth = 674;
constexpr int kPageHeight = 530;
// Enough to read through; a scan of a tree it may not enter keeps counting beyond.
constexpr int kNotScannedKept = 10000;

// Builds "caption <red value>" as rich text. Only the caption is escaped, so every caller passes a
// number as the value, e.g. a caption and "3" give the caption, a space and a red 3.
QString Red(const QString& caption, const QString& value) {
    return QStringLiteral("%1 <font color=#F8412D>%2</font>").arg(caption.toHtmlEscaped(), value);
}

// Copies the QString's UTF-16 code units into an AString of size() units, so a character outside
// the basic plane stays two units and no terminator is needed to find the end.
AString Wide(const QString& text) {
    return AString(reinterpret_cast<const char16_t*>(text.utf16()),
                   static_cast<std::size_t>(text.size()));
}

// Both the object name (used by style sheets) and the text format are set here, so the info labels
// share styling by name.
QLabel* Make_Label(QWidget* parent, const char* object, Qt::TextFormat format = Qt::PlainText) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object));
    label->setTextFormat(format);
    return label;
}

CCommonButton* Make_Button(QWidget* parent, int pictureId, int textId) {
    auto* button = new CCommonButton(CControlSetting::Get_Pixmap_Path(pictureId), 4, parent);
    button->setText(CControlSetting::Get_Text(textId));
    // The secondary picture gets dark text; the primary and danger pictures get white text.
    button->setTextColor(
        QColor(pictureId == kPixSecondary ? QStringLiteral("#1F2533") : QStringLiteral("#FFFFFF")));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

VirusScanWidget::VirusScanWidget(const VirusPageContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_config(context.config),
      m_worker("scan adapter"),
      m_gate(CScanGate::Create()),
      m_dealQuit(std::make_shared<std::atomic<bool>>(false)) {
    // Registration by name lets ResultWidgetStruct travel in queued signal connections such as
    // sigDoneWidget.
    qRegisterMetaType<ResultWidgetStruct>("ResultWidgetStruct");
    resize(kPageWidth, kPageHeight);
    m_timer = new QTimer(this);
    // The one-second tick redraws the elapsed time while scanning and while dealing.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &VirusScanWidget::slt_Update_AlreadPass_Time);
    m_displayTimer = new QTimer(this);
    // Single shot: Schedule_Display starts it only when idle, so a burst of reports leads to one
    // redraw.
    m_displayTimer->setSingleShot(true);
    m_displayTimer->setInterval(kDisplayMs);
    connect(m_displayTimer, &QTimer::timeout, this, &VirusScanWidget::Refresh_Display);
    // These self-connections sit in the GUI thread and are emitted from it, so each slot runs at
    // once inside the emit.
    connect(this, &VirusScanWidget::sigScanFinish, this, &VirusScanWidget::slt_Scan_Finish);
    connect(this, &VirusScanWidget::sigAbnormalScanStop, this,
            &VirusScanWidget::slt_Abnormal_Scan_Stop);
    connect(this, &VirusScanWidget::sigSingleVirusDealed, this,
            &VirusScanWidget::slt_Single_Virus_Dealed);
    connect(this, &VirusScanWidget::sigSetScanSuspendBtnEnabled, this,
            &VirusScanWidget::slt_SetScanSuspend_BtnEnabled);
    Build_Widgets();
    // The adapter's thread hands each report over as a queued call; the gate holds
    // its lock meanwhile, and Detach (in the destructor) waits for that.
    m_gate->Attach([this](std::shared_ptr<queryScanResult> record) {
        QMetaObject::invokeMethod(
            this, [this, record]() { onScanGlobalMessage(record); }, Qt::QueuedConnection);
    });
    // The worker starts only after the gate is attached, so posted adapter jobs find the report
    // path ready.
    m_worker.Start();
}

VirusScanWidget::~VirusScanWidget() {
    KYLOG_TRACE << "release virus scan new widget!";
    // Detaching first stops new reports from being queued to a page that is going away.
    m_gate->Detach();
    // Disposal jobs still waiting on the worker see this flag and skip their work and their call
    // back to the page.
    m_dealQuit->store(true);
    // The page's scan ends with it.
    if (m_status == Enum_KillScanningPage) {
        // The stop goes onto the worker before the worker is stopped, so it runs in the drain
        // below; with no adapter loaded Post_Adapter drops it.
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Stop();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
    }
    // The loader is joined before the interface is collected, so it can no longer write m_loaded
    // afterwards.
    if (m_loader) {
        try {
            m_loader->Join();
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << "Load Sdk Thread join failed:" << e;
        }
    }
    // What is posted runs: records of disposals made and the summary are written.
    m_worker.Stop();
    m_worker.Join();
    {
        // If the loader finished but onSdkLoaded never ran, the interface still sits in m_loaded;
        // taking it here lets it be released too.
        std::lock_guard<std::mutex> guard(m_loadLock);
        if (m_scan == nullptr) {
            m_scan = m_loaded;
        }
        m_loaded = nullptr;
    }
    // The page owns the interface: Release is called first, then the object is deleted.
    if (m_scan != nullptr) {
        KYLOG_TRACE << "Release scan interface";
        m_scan->Release();
        delete m_scan;
        m_scan = nullptr;
        KYLOG_TRACE << "Release interface over";
    }
}

// ---- widgets ----

void VirusScanWidget::Build_Widgets() {
    m_scanAnimation =
        new CCustomizeGifLabel(CControlSetting::Get_Pixmap_Path(kPixScanning),
                               qMax(1, CControlSetting::Get_Number(kNumScanningFrames)), this);
    m_scanAnimation->Set_Frame(0);
    m_title = Make_Label(this, "ScanTitle");
    m_filesLabel = Make_Label(this, "ScanInfoLabel");
    m_timeLabel = Make_Label(this, "ScanInfoLabel");
    m_threatLabel = Make_Label(this, "ScanThreatLabel", Qt::RichText);
    m_notScannedLabel = Make_Label(this, "ScanNotScannedLabel");
    // The not-scanned count stays hidden until the first such file; Place_Info_Line skips it while
    // hidden.
    m_notScannedLabel->hide();
    m_fileLabel = new CSkinLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("ScanFileLabel"));
    // File names come from the scanned files: never markup.
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setElideMode(Qt::ElideMiddle);
    m_progress = new CBeautyProgressBar(this);
    m_progress->setMaximum(KY_SCAN_PROGRESS_MAX);
    m_btnSuspend = Make_Button(this, kPixSecondary, kTextPause);
    m_btnCancel = Make_Button(this, kPixDanger, kTextStop);
    connect(m_btnSuspend, &CCommonButton::clicked, this, &VirusScanWidget::onBtnScanSuspendClicked);
    connect(m_btnCancel, &CCommonButton::clicked, this, &VirusScanWidget::onBtnScanCancelClicked);
    m_modeButton = new CModeSelectBtn(this);
    connect(m_modeButton, &CModeSelectBtn::sig_highBtnClicked, this,
            &VirusScanWidget::onModeSelectClicked);

    // The item widget and its virus list read rows from m_book by pointer, the same book the
    // worker jobs update.
    m_itemWidget = new CScanItemWidget(&m_book, this);
    connect(m_itemWidget, &CScanItemWidget::sigTrustBtnClicked, this,
            &VirusScanWidget::onTrustBtnClicked);
    connect(m_itemWidget, &CScanItemWidget::sig_AnimationFinish, this,
            &VirusScanWidget::slt_ScanAnimation);
    connect(m_itemWidget, &CScanItemWidget::sigFinishedDeal, this,
            &VirusScanWidget::slt_Finished_Deal);
    CScanVirusListWidget* list = m_itemWidget->Virus_List();
    connect(list, &CScanVirusListWidget::sig_virusDetailBtnClicked, this,
            &VirusScanWidget::onShowDetail);
    connect(list, &CScanVirusListWidget::sig_virusFolderBtnClicked, this,
            &VirusScanWidget::onShowFolder);
    // Checking or unchecking a row changes the count shown, so the info line is redrawn.
    connect(list, &CScanVirusListWidget::sig_checkChanged, this, [this]() { Show_Threat_Count(); });

    m_actionBar = new QWidget(this);
    m_dealLabel = Make_Label(m_actionBar, "ScanThreatLabel", Qt::RichText);
    m_adviceLabel = Make_Label(m_actionBar, "ScanInfoLabel");
    m_btnDeal = Make_Button(m_actionBar, kPixPrimary, kTextDealNow);
    m_btnNoDeal = Make_Button(m_actionBar, kPixSecondary, kTextNotNow);
    connect(m_btnDeal, &CCommonButton::clicked, this, &VirusScanWidget::onNowDealThreadClicked);
    connect(m_btnNoDeal, &CCommonButton::clicked, this, &VirusScanWidget::onNoDealThreadClicked);
    // The disposal bar appears only on the review and dealing pages (Set_Buttons_For_Status).
    m_actionBar->hide();
    Place_Widgets();
    Set_Buttons_For_Status();
}

void VirusScanWidget::Place_Widgets() {
    // With the default width of 674, right is 650 and the progress bar, file label and item area
    // are 626, 626 and 634 wide.
    const int w = width();
    const int right = w - 24;
    m_scanAnimation->move(24, 22);
    // Text starts after the animation, which is counted at least 64 wide, so textX is at least
    // 104.
    const int textX = 24 + qMax(64, m_scanAnimation->width()) + 16;
    // The title row: the kind of scan, and the mode switch at the right.
    m_modeButton->move(right - m_modeButton->width(), 24);
    // The title ends 12 pixels before the mode switch, so a long title cannot run under it.
    m_title->setGeometry(textX, 22, m_modeButton->x() - 12 - textX, 26);
    m_filesLabel->move(textX, 56);
    m_progress->setGeometry(24, 104, w - 48, 8);
    m_fileLabel->setGeometry(24, 118, w - 48, 20);
    m_itemWidget->setGeometry(20, 146, w - 40, 326);
    // The page's actions sit at the bottom right: pause and stop while scanning, the
    // disposal's buttons once threats wait.
    const int barY = 476;
    m_actionBar->setGeometry(0, barY, w, 48);
    m_btnDeal->move(right - m_btnDeal->width(), 4);
    m_btnNoDeal->move(m_btnDeal->x() - 10 - m_btnNoDeal->width(), 4);
    // Pause and stop are children of the page at barY + 4, while the disposal buttons sit at y 4
    // inside the bar placed at barY, so both sets share one screen row.
    m_btnCancel->move(right - m_btnCancel->width(), barY + 4);
    m_btnSuspend->move(m_btnCancel->x() - 10 - m_btnSuspend->width(), barY + 4);
    // The disposal texts end 36 pixels before the "not now" button.
    const int barText = m_btnNoDeal->x() - 24 - 12;
    m_dealLabel->setGeometry(24, 2, barText, 22);
    m_adviceLabel->setGeometry(24, 24, barText, 20);
    Place_Info_Line();
}

// The info line: its labels side by side, each as wide as its text.
void VirusScanWidget::Place_Info_Line() {
    // Each label is sized to its text and placed 24 pixels after the previous one; QRect::right()
    // is x + width - 1, so a label at 104 that is 80 wide puts the next at 207.
    int x = m_filesLabel->x();
    for (QLabel* label : {m_filesLabel, m_timeLabel, m_threatLabel, m_notScannedLabel}) {
        // Only the not-scanned label is skipped while hidden; the other three are always placed
        // even if empty.
        if (label->isHidden() && label == m_notScannedLabel) {
            continue;
        }
        label->adjustSize();
        label->move(x, 56);
        x = label->geometry().right() + 24;
    }
}

void VirusScanWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Place_Widgets();
}

void VirusScanWidget::Set_Buttons_For_Status() {
    const bool scanning = m_status == Enum_KillScanningPage;
    m_btnSuspend->setVisible(scanning);
    m_btnCancel->setVisible(scanning);
    m_modeButton->setVisible(scanning);
    // Pause stays disabled during a scan until the first report arrives (m_firstReport), since the
    // adapter has nothing to pause before that.
    m_btnSuspend->setDisabledState(scanning && !m_firstReport);
    m_btnSuspend->setText(CControlSetting::Get_Text(m_paused ? kTextResume : kTextPause));
    // One button serves three roles: "deal now" on review, and pause or resume of the disposal
    // while dealing.
    const bool review = m_status == Enum_KillResultPage || m_status == Enum_KillDealingPage;
    m_actionBar->setVisible(review);
    m_btnNoDeal->setVisible(review);
    int dealText = kTextDealNow;
    if (m_status == Enum_KillDealingPage) {
        dealText = m_dealPaused ? kTextDealResume : kTextDealPause;
    }
    m_btnDeal->setText(CControlSetting::Get_Text(dealText));
    m_adviceLabel->setText(
        CControlSetting::Get_Text(m_status == Enum_KillDealingPage ? kTextDealing : kTextAdvice));
    // On the dealing page the bar's first line shows progress instead (Show_Deal_Progress), so the
    // threat count is written only for review.
    if (m_status == Enum_KillResultPage) {
        m_dealLabel->setText(
            Red(CControlSetting::Get_Text(kTextThreats), QString::number(m_book.Tally().undealt)));
    }
}

CScanVirusListWidget* VirusScanWidget::Virus_List() const {
    return m_itemWidget->Virus_List();
}

// ---- status ----

int VirusScanWidget::Get_Widget_Status() const {
    KYLOG_DEBUG << "Get widget status: " << m_status;
    return m_status;
}

void VirusScanWidget::Set_Widget_Status(int status) {
    KYLOG_DEBUG << "Set widget status: " << status;
    // Every status change goes through here so visibility and texts of all buttons match the new
    // status.
    m_status = status;
    Set_Buttons_For_Status();
}

void VirusScanWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_config = config;
}

// ---- the adapter ----

void VirusScanWidget::Load_Scan_Sdk() {
    // Loads only once: a second call finds m_loader set, whether loading runs, finished or the
    // thread failed earlier was reset.
    if (m_loader) {
        return;
    }
    // No adapter named: the page shows itself without one (the screens renderer).
    if (m_context.adapterPath.isEmpty()) {
        KYLOG_WARN << "no scan adapter to load.";
        return;
    }
    m_loader = std::make_unique<KY::Thread>();
    try {
        if (m_loader->Start(&VirusScanWidget::LoadThreadProc, this)) {
            return;
        }
        KYLOG_ERROR << "Load Sdk Thread Start Fail";
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << e;
        KYLOG_ERROR << "Thread start failed";
    }
    // A loader that could not start marks the adapter as failed, so Is_Scan_Ready answers -2 from
    // now on.
    m_loader.reset();
    m_sdkFailed = true;
}

// Runs on the loader thread: a constructor that throws leaves scan null, which onSdkLoaded treats
// as failure.
unsigned int VirusScanWidget::LoadThreadProc(void* arg) {
    auto* page = static_cast<VirusScanWidget*>(arg);
    IScanDispatch* scan = nullptr;
    try {
        scan = new ScanInterface(ToAString(page->m_context.adapterPath).c_str());
    } catch (const KY::SystemException& e) {
        KYLOG_FATAL << "Load scan so failed." << e;
    } catch (const KY::Error& e) {
        KYLOG_FATAL << "Load scan so failed." << e;
    }
    {
        // Published under m_loadLock so the destructor can take the interface if the queued
        // onSdkLoaded never runs.
        std::lock_guard<std::mutex> guard(page->m_loadLock);
        page->m_loaded = scan;
        page->m_loadDone = true;
    }
    // The page is used only on the GUI thread; the interface is handed over there by this queued
    // call.
    QMetaObject::invokeMethod(
        page, [page]() { page->onSdkLoaded(); }, Qt::QueuedConnection);
    return 0;
}

void VirusScanWidget::onSdkLoaded() {
    {
        std::lock_guard<std::mutex> guard(m_loadLock);
        // Moves the interface out of m_loaded under the lock, so the destructor finds it in
        // exactly one place.
        m_scan = m_loaded;
        m_loaded = nullptr;
    }
    if (m_scan == nullptr) {
        KYLOG_ERROR << "Scan handle is NULL.";
        m_sdkFailed = true;
        emit sigSdkLoaded(false);
        // A start that waited for loading is refused with -2, the same code Is_Scan_Ready gives
        // for a failed adapter, and its generation is closed at the gate.
        if (m_pendingStart) {
            m_pendingStart = false;
            m_gate->Set_Active(0);
            Stop_Clock();
            Set_Widget_Status(Enum_KillDonePage);
            emit sigStartRefused(-2, m_serverRun);
        }
        // Without its adapter the client cannot do its work.
        m_context.hooks->Exit_Loop(-1);
        return;
    }
    emit sigSdkLoaded(true);
    // A start requested while loading runs now, with the paths saved by Start_Scan_Type.
    if (m_pendingStart) {
        m_pendingStart = false;
        Post_Start(m_pendingPaths);
        m_pendingPaths.clear();
    }
}

void VirusScanWidget::Post_Adapter(std::function<void(IScanDispatch*)> job) {
    // The interface pointer is read on the GUI thread when posting; while none is loaded the job
    // is dropped without notice.
    IScanDispatch* scan = m_scan;
    if (scan == nullptr) {
        return;
    }
    // The job runs later on m_worker, never on the GUI thread; it gets the interface as it was at
    // posting.
    m_worker.Post([scan, job = std::move(job)]() { job(scan); });
}

// ---- starting ----

int VirusScanWidget::Is_Scan_Ready() {
    // Codes: -1 while the identity resets, -2 when the adapter failed to load, 0 otherwise,
    // including while it still loads.
    if (CommonUtils::IsIdentityResetting()) {
        KYLOG_WARN << "Resetting uuid, can not scan.";
        return -1;
    }
    if (m_sdkFailed) {
        KYLOG_WARN << "rix sdk handle is null!";
        return -2;
    }
    if (m_scan == nullptr) {
        // Still loading: the start waits for it.
        KYLOG_WARN << "rix sdk handle is not ready!";
    }
    return 0;
}

void VirusScanWidget::Start_Scan_Type(int type, const QStringList& paths) {
    KYLOG_DEBUG << "scan type is" << type;
    // Server kinds fold onto local ones, e.g. type 7 gives kind 1 (quick) and makes m_serverRun
    // true; types outside 0..11 and both no-scan kinds stop here.
    const int kind = VirusScan::Base_Kind(type);
    if (kind < 0 || kind == e_NoScan) {
        KYLOG_WARN << "no scan of type " << type;
        return;
    }
    m_scanType = type;
    // m_serverFlag is read here before Get_Virus_Deal_Type clears it, so the flag applies to this
    // one start.
    m_serverRun = m_serverFlag || VirusScan::Is_Server_Kind(type);
    // A new generation makes the gate and every later check drop reports and start results of any
    // earlier scan.
    ++m_generation;
    m_gate->Set_Active(m_generation);
    int title = kTextTitleQuick;
    switch (kind) {
        case e_CustomScan:
            KYLOG_TRACE << "start special scan!";
            title = kTextTitleCustom;
            break;
        case e_QuickScan:
            KYLOG_TRACE << "start quick scan!";
            break;
        case e_AllScan:
            KYLOG_TRACE << "start all scan!";
            title = kTextTitleFull;
            break;
        case e_MacroScan:
            KYLOG_TRACE << "start macro scan!";
            title = kTextTitleMacro;
            break;
        // Only the left-over kind reaches the default, since no-scan and out-of-range values
        // returned above.
        default:
            KYLOG_TRACE << "start undeal scan!";
            title = kTextTitleLeftOver;
            break;
    }
    m_title->setText(CControlSetting::Get_Text(title));
    // Status 10 is set before Init_Before_Scan_State, whose button and display updates depend on
    // it.
    Set_Widget_Status(Enum_KillScanningPage);
    Init_Before_Scan_State();
    // m_pendingStart is set only after Init_Before_Scan_State, which clears it; onSdkLoaded then
    // posts the start or refuses it.
    if (m_scan == nullptr) {
        m_pendingStart = true;
        m_pendingPaths = paths;
        return;
    }
    Post_Start(paths);
}

void VirusScanWidget::Init_Before_Scan_State() {
    KYLOG_TRACE << "init before scan state!";
    m_firstReport = false;
    m_started = false;
    m_finished = false;
    m_paused = false;
    m_stopping = false;
    m_completed = true;
    m_pendingStart = false;
    m_filesScanned = 0;
    m_notScannedCount = 0;
    m_notScanned.clear();
    m_notScannedLabel->hide();
    m_progressValue = 0;
    // UINT32_MAX makes the first report always count as a change of scan item.
    m_currentModule = UINT32_MAX;
    m_currentSubModule = UINT32_MAX;
    m_currentFile.clear();
    m_dealQueue.clear();
    m_dealInFlight = -1;
    m_dealSelected = 0;
    m_dealDone = 0;
    m_dealPaused = false;
    m_finishAfterDeal = false;
    m_dealElapsedMs = 0;
    // Cleared so the disposals of this run are carried out; the destructor and
    // Force_Quit_Scan_Deal set it.
    m_dealQuit->store(false);

    m_startTime = QDateTime::currentSecsSinceEpoch();
    m_endTime = 0;
    // The book starts empty with this start time and kind; the first report may replace the time
    // with the adapter's.
    m_book.Reset(m_startTime, m_scanType);
    m_itemWidget->Reset();
    m_itemWidget->Init_Scan_Item_Show({});
    m_progress->setMaximum(KY_SCAN_PROGRESS_MAX);
    m_progress->resetValue(0);
    m_progress->Start_Animation();
    m_scanAnimation->Start();
    m_fileLabel->setText(CControlSetting::Get_Text(kTextPreparing));
    // Written at every start; the home page shows it.
    const QString settings = m_context.programDir + QStringLiteral("/UiCommonSetting.ini");
    // The start time is stored as an int in seconds; a failed write is only logged and the scan
    // goes on.
    if (!CommonUtils::WriteIniInt(settings, QStringLiteral("CommonSetting"),
                                  QStringLiteral("LastScanTime"), static_cast<int>(m_startTime))) {
        KYLOG_ERROR << "write LastScanTime fails.";
    }
    m_elapsedMs = 0;
    Start_Clock();
    // Reads the disposal settings after m_serverRun is set, which picks the server's or the local
    // keys.
    Get_Virus_Deal_Type();
    Set_Buttons_For_Status();
    // Paints the zeroed counts, time and "preparing" text right away.
    Refresh_Display();
}

void VirusScanWidget::Get_Virus_Deal_Type() {
    if (m_config == nullptr) {
        KYLOG_ERROR << "m_pConfigHandle is NULL.";
        // Without a config: manual disposal into quarantine and no server flag.
        m_dealType = 0;
        m_quarState = 1;
        m_serverFlag = false;
        return;
    }
    __ENUM_CONFIG_INFO_INT__ typeId = ENUM_CONFIG_MALWARE_DEAL_TYPE;
    __ENUM_CONFIG_INFO_INT__ quarId = ENUM_CONFIG_MALWARE_DEAL_QUAR;
    if (m_serverRun) {
        KYLOG_TRACE << "This is server dispath scan.";
        typeId = ENUM_CONFIG_MALWARE_SERVER_DEAL_TYPE;
        quarId = ENUM_CONFIG_MALWARE_SERVER_DEAL_QUAR;
    }
    m_serverFlag = false;
    // A failed read means manual disposal into the quarantine.
    m_dealType = 0;
    m_quarState = 1;
    int value = 0;
    if (!m_config->GetConfigInfo(typeId, value)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_MALWARE_DEAL_TYPE failed.";
    } else if (value >= 0 && value <= 2) {
        m_dealType = value;
    }
    if (!m_config->GetConfigInfo(quarId, value)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_MALWARE_DEAL_QUAR failed.";
    } else {
        // Any nonzero value means quarantine, e.g. 2 gives 1.
        m_quarState = value != 0 ? 1 : 0;
    }
    KYLOG_DEBUG << "Deal type(0:manual. 1:auto. 2:notdeal): " << m_dealType;
    KYLOG_DEBUG << "QuarState(0:not in, 1:into): " << m_quarState;
}

void VirusScanWidget::Post_Start(const QStringList& paths) {
    // Generation, kind and gate are copied because the job runs later on the worker, when the
    // members may have changed.
    const uint64_t generation = m_generation;
    const int type = m_scanType;
    CScanGate* gate = m_gate;
    std::vector<AString> wide;
    for (const QString& path : paths) {
        KYLOG_DEBUG << "==========custom scan path" << ToAString(path);
        // Paths are turned into UTF-16 AStrings on the GUI thread; the job receives them by value.
        wide.push_back(Wide(path));
    }
    Post_Adapter([this, generation, type, gate, wide](IScanDispatch* scan) {
        std::vector<ScanItem> items;
        try {
            // Item_Key maps the kind to the adapter's list key; a failure leaves the list empty,
            // which refuses the start with -4.
            scan->Get_Scan_Item(static_cast<uint32_t>(VirusScan::Item_Key(type)), items);
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << e;
        }
        for (const ScanItem& item : items) {
            for (const AString& name : item.items) {
                KYLOG_DEBUG << "Scan item is ::" << item.className << u"/" << name;
            }
        }
        bool high = true;
        bool modeKnown = false;
        // An empty list ends the start with -4 and no mode reading, so onStartResult leaves the
        // mode switch alone.
        if (items.empty()) {
            KYLOG_ERROR << "Scan item list is empty !";
            QMetaObject::invokeMethod(
                this,
                [this, generation, items, high]() {
                    onStartResult(generation, -4, items, high, false);
                },
                Qt::QueuedConnection);
            return;
        }
        try {
            // A mode that cannot be read keeps modeKnown false, and the switch keeps its state.
            high = scan->Get_Fast_Mode();
            modeKnown = true;
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << e;
        }
        int rc = 0;
        const auto began = std::chrono::steady_clock::now();
        for (;;) {
            // Checked before each try: a cancel or a newer start moved the gate on, so this start
            // gives up with -3.
            if (gate->Active() != generation) {
                rc = -3;  // given up meanwhile
                break;
            }
            try {
                // Each try gets a fresh ticket bound to this generation, so reports reach the page
                // only while the gate still has it active.
                scan->Set_Scan_Result_Callback(gate->New_Ticket(generation));
                switch (VirusScan::Base_Kind(type)) {
                    case e_CustomScan:
                        scan->Custom_Scan(wide);
                        break;
                    case e_QuickScan:
                        scan->Quick_Scan();
                        break;
                    case e_AllScan:
                        scan->All_Scan();
                        break;
                    case e_MacroScan:
                        scan->Macro_Scan();
                        break;
                    default:
                        scan->UnDisposes_Scan();
                        break;
                }
                rc = 0;
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
                rc = static_cast<int32_t>(e.GetErrNum());
            } catch (const KY::Error& e) {
                KYLOG_ERROR << "scan failed." << e;
                rc = KY_ERR_FAILED;
            }
            // The scan stopped just before may still be winding down.
            if (rc != KY_ERR_BUSY ||
                std::chrono::steady_clock::now() - began > std::chrono::milliseconds(kBusyWaitMs)) {
                // Only a busy answer within the wait is retried; any other result, or busy after
                // the wait, ends the loop.
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The result goes back by a queued call; onStartResult ignores it if another start or a
        // stop came first.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rc, items, high, modeKnown]() {
                onStartResult(generation, rc, items, high, modeKnown);
            },
            Qt::QueuedConnection);
    });
}

void VirusScanWidget::onStartResult(uint64_t generation, int result, std::vector<ScanItem> items,
                                    bool high, bool modeKnown) {
    // Stale results are ignored: a newer start, or a scan already stopped or finished.
    if (generation != m_generation || m_status != Enum_KillScanningPage) {
        return;
    }
    if (modeKnown) {
        KYLOG_DEBUG << "Mode select is " << (high ? 1 : 0) << " (1:high,0:low).";
        // The switch shows the mode the adapter reported, not the one set last by the user.
        m_modeButton->Set_High(high);
    }
    if (!items.empty() && !m_itemWidget->Init_Scan_Item_Show(items)) {
        KYLOG_ERROR << "scan item strip failed.";
    }
    if (result == 0) {
        // Only a started scan may be paused or resumed at the adapter (onBtnScanSuspendClicked and
        // onBtnScanCancelClicked check m_started).
        m_started = true;
        return;
    }
    // Nothing runs: the page must not wait in status 10 for reports that never come.
    KYLOG_ERROR << "show kill-scan widget fail,error:" << result;
    m_gate->Set_Active(0);
    m_finished = true;
    Stop_Clock();
    m_progress->Stop_Animation();
    m_scanAnimation->Set_Frame(0);
    Set_Widget_Status(Enum_KillDonePage);
    // The empty item list reports -4; every other failure, including a given-up start and adapter
    // error numbers, reports -3.
    emit sigStartRefused(result == -4 ? -4 : -3, m_serverRun);
}

// ---- reports ----

int VirusScanWidget::Check_Scan_Item(uint32_t module, uint32_t sub) {
    // Maps an adapter module and sub-module to an id of the scan item pool; 0 means no item is
    // shown. For example module 1 with sub 2 gives 9011, and module 3 with sub 2 gives the second
    // table entry, 9003.
    switch (module) {
        case 0:
            switch (sub) {
                case 21:
                    return 5021;
                case 5002:
                case 5003:
                case 5004:
                case 5005:
                case 5006:
                case 6007:
                case 6008:
                case 6009:
                    return static_cast<int>(sub);
                case 5010:
                    return 9022;
                case 6010:
                    return 5001;
                default:
                    return 9030;
            }
        case 1:
            return sub >= 1 && sub <= 3 ? static_cast<int>(9009 + sub) : 0;
        case 2:
            if (sub >= 1 && sub <= 3) {
                return static_cast<int>(9005 + sub);
            }
            return sub == 5 ? 9009 : 0;
        case 3: {
            static const int items[] = {9000, 9003, 9001, 9002, 9004, 9005};
            return sub >= 1 && sub <= 6 ? items[sub - 1] : 0;
        }
        case 4:
            return sub >= 1 && sub <= 3 ? static_cast<int>(9012 + sub) : 0;
        case 5:
            return sub >= 1 && sub <= 3 ? static_cast<int>(9015 + sub) : 0;
        case 6:
            return sub >= 1 && sub <= 3 ? static_cast<int>(9018 + sub) : 0;
        case 8:
            return sub == 8 ? 9022 : 0;
        case 99:
            return 9050;
        case 100:
            return 9032;
        case 101:
            return 5001;
        case 200:
            switch (sub) {
                case 11:
                    return 5011;
                case 5002:
                case 5003:
                case 5004:
                case 5005:
                case 5006:
                case 6001:
                case 6002:
                case 6003:
                case 6004:
                case 6005:
                case 6006:
                case 6011:
                case 6012:
                    return static_cast<int>(sub);
                case 5010:
                    return 9022;
                case 6010:
                    return 5001;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

void VirusScanWidget::Deliver_For_Test(const queryScanResult& record) {
    // Stamps the current generation and marks the scan started, so the record passes the same
    // checks a gated adapter report would.
    auto copy = std::make_shared<queryScanResult>(record);
    copy->nGeneration = m_generation;
    m_started = true;
    onScanGlobalMessage(copy);
}

void VirusScanWidget::onScanGlobalMessage(std::shared_ptr<queryScanResult> record) {
    // Reports of an older scan are dropped before anything else.
    if (record->nGeneration != m_generation) {
        return;
    }
    KYLOG_DEBUG << "nModule: " << record->nModule << ";nSubModule: " << record->nSubModule
                << ";nScanProgress:" << record->nScanProgress
                << ";nScanFileCnt: " << record->nScanFileCnt;
    if (m_status != Enum_KillScanningPage) {
        KYLOG_ERROR << "scan fail,the current widget is not scan widget!";
        return;
    }
    if (!m_firstReport) {
        m_firstReport = true;
        // A positive adapter start time replaces the page's own, both here and in the book's
        // records.
        if (record->nScanStartTime > 0) {
            m_startTime = record->nScanStartTime;
            m_book.Set_Scan_Start_Time(record->nScanStartTime);
        }
        // The direct connection enables pause at once, inside this call.
        emit sigSetScanSuspendBtnEnabled(true);
    }
    if (record->nMsgType == KY_SCAN_MSG_END) {
        // An aborted end goes to Finish_Scan as Aborted, which skips the review even with threats
        // found.
        if (record->nScanProgress == KY_SCAN_PROGRESS_ABORTED) {
            KYLOG_TRACE << "this scan is abnormal over !";
            emit sigAbnormalScanStop();
        } else {
            KYLOG_TRACE << "this scan is over !";
            // The final file count is taken before the finish, so the result and summary include
            // it.
            m_filesScanned = qMax(m_filesScanned, record->nScanFileCnt);
            // Finish_Scan runs inside this emit; the adapter Stop is posted only after the page
            // has finished.
            emit sigScanFinish();
            Post_Adapter([](IScanDispatch* scan) {
                try {
                    scan->Stop();
                } catch (const KY::SystemException& e) {
                    KYLOG_ERROR << e;
                }
            });
        }
        return;
    }
    // State messages count only as a first report; they carry no progress or file.
    if (record->nMsgType == KY_SCAN_MSG_STATE) {
        return;
    }
    KYLOG_DEBUG << ";nScanFileCnt: " << record->nScanFileCnt
                << "file name is :" << ToAString(record->strFilePath);
    // qMax keeps the count from going back if reports arrive with a lower count.
    m_filesScanned = qMax(m_filesScanned, record->nScanFileCnt);
    // Progress is capped at KY_SCAN_PROGRESS_MAX, the bar's maximum while scanning.
    m_progressValue = qMin<uint32_t>(record->nScanProgress, KY_SCAN_PROGRESS_MAX);
    if (record->nModule != m_currentModule || record->nSubModule != m_currentSubModule) {
        if (record->nModule != m_currentModule) {
            KYLOG_DEBUG << "scan item is parent change " << record->nModule
                        << " ; child is :" << record->nSubModule;
        } else {
            KYLOG_DEBUG << "scan item is parent :" << record->nModule << " ; child change after is "
                        << record->nSubModule;
        }
        m_currentModule = record->nModule;
        m_currentSubModule = record->nSubModule;
        const int itemId = Check_Scan_Item(record->nModule, record->nSubModule);
        KYLOG_DEBUG << "Current scan item num is :" << itemId;
        ToolItem tool;
        // The item strip moves on only when the id is nonzero and the pool knows it; otherwise the
        // last shown item stays.
        if (itemId != 0 && CKyScanItemPool::Get() != nullptr &&
            CKyScanItemPool::Get()->GetItem(itemId, tool)) {
            m_itemWidget->Set_Item_Start(QString::fromUtf8(tool.FileName));
        }
    }
    if (record->nFileState == KY_FILE_NOT_SCANNED) {
        Note_Not_Scanned(*record);
    } else if (record->nFileState == KY_FILE_THREAT) {
        ThreatRow row;
        row.path = record->strFilePath;
        row.name = record->strVirusName;
        row.type = record->strVirusType;
        row.handleType = record->iHandleType;
        row.threatId = record->strThreatId;
        row.engineText = record->strEngineText;
        row.fileKind = record->nFileKind;
        row.fileSize = record->strFileSize;
        row.fileTime = record->strFileTime;
        row.foundAt = QDateTime::currentSecsSinceEpoch();
        // The row index in the book is what the list, trust and disposal use to refer to this
        // threat.
        const int index = m_book.Add(row);
        m_itemWidget->Virus_List()->Add_Row(index);
        if (index == 0) {
            // Later reports wait (at the gate) until the list has come in.
            m_itemWidget->Set_Virus_Change();
        }
    }
    // Also set for clean and not-scanned files, so the file line follows the scan.
    m_currentFile = record->strFilePath;
    Schedule_Display();
}

void VirusScanWidget::Note_Not_Scanned(const queryScanResult& record) {
    KYLOG_DEBUG << "not scanned (" << record.nReason << "): " << ToAString(record.strFilePath)
                << " " << ToAString(record.strReason);
    // The adapter's own count covers reports this page may never see.
    m_notScannedCount = qMax(m_notScannedCount + 1, record.nNotScannedCnt);
    // The list stops at kNotScannedKept entries while the count keeps growing.
    if (m_notScanned.size() < kNotScannedKept) {
        m_notScanned.push_back({record.strFilePath, record.nReason, record.strReason});
    }
}

void VirusScanWidget::slt_ScanAnimation() {
    KYLOG_DEBUG << "SCAN ANIMATION STOP";
    // The item widget's animation ended, so the gate lets through the reports waiting for the
    // list.
    m_gate->Set_Ready();
}

void VirusScanWidget::Schedule_Display() {
    // A redraw already pending covers this report too: 20 reports within 50 ms lead to one
    // Refresh_Display.
    if (!m_displayTimer->isActive()) {
        m_displayTimer->start();
    }
}

void VirusScanWidget::Refresh_Display() {
    m_filesLabel->setText(CControlSetting::Get_Text(kTextFiles) + QString::number(m_filesScanned));
    if (m_status == Enum_KillScanningPage) {
        m_progress->setValue(static_cast<int>(m_progressValue));
        // While paused the file line keeps the "paused" text instead of the last file.
        if (!m_paused && !m_currentFile.isEmpty()) {
            m_fileLabel->setText(m_currentFile);
        }
    }
    Show_Threat_Count();
    slt_Update_AlreadPass_Time();
}

void VirusScanWidget::Show_Threat_Count() {
    const ThreatTally tally = m_book.Tally();
    m_threatLabel->setText(
        Red(CControlSetting::Get_Text(kTextThreats), QString::number(tally.undealt)));
    m_threatLabel->adjustSize();
    if (m_status == Enum_KillResultPage) {
        m_dealLabel->setText(
            Red(CControlSetting::Get_Text(kTextThreats), QString::number(tally.undealt)));
    }
    // The not-scanned label is shown here once the count is above zero; only
    // Init_Before_Scan_State hides it again.
    if (m_notScannedCount > 0) {
        m_notScannedLabel->setText(CControlSetting::Get_Text(kTextNotScanned) +
                                   QString::number(m_notScannedCount));
        m_notScannedLabel->show();
    }
    // Texts changed width, so the info line is laid out again.
    Place_Info_Line();
}

void VirusScanWidget::Show_Deal_Progress() {
    m_dealLabel->setText(Red(CControlSetting::Get_Text(kTextDealt),
                             QStringLiteral("%1/%2").arg(m_dealDone).arg(m_dealSelected)));
    // The bar now counts disposals: 2 done of 5 chosen gives 2 of 5; qMax avoids a maximum of 0.
    m_progress->setMaximum(qMax(1, m_dealSelected));
    m_progress->setValue(m_dealDone);
}

// ---- time ----

QString VirusScanWidget::Format_Time(qint64 seconds) {
    // Negative input shows 00:00:00; hours are not wrapped, so 3725 gives 01:02:05 and 90000 gives
    // 25:00:00.
    seconds = qMax<qint64>(0, seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                             seconds % 60);
}

void VirusScanWidget::Start_Clock() {
    // The clock measures the current run; earlier runs sit in m_elapsedMs.
    m_clock.start();
    m_timer->start();
}

void VirusScanWidget::Stop_Clock() {
    // Adds the run to the total: 40 s, a pause, then 20 s more gives 60 s.
    if (m_clock.isValid()) {
        m_elapsedMs += m_clock.elapsed();
        m_clock.invalidate();
    }
    // While dealing the tick still drives the disposal time, so it keeps running.
    if (m_status != Enum_KillDealingPage) {
        m_timer->stop();
    }
}

qint64 VirusScanWidget::Elapsed_Seconds() const {
    const qint64 ms = m_elapsedMs + (m_clock.isValid() ? m_clock.elapsed() : 0);
    // Milliseconds are cut to whole seconds, e.g. 1999 ms is 1 s.
    return ms / 1000;
}

void VirusScanWidget::Set_Elapsed_For_Test(qint64 seconds) {
    m_elapsedMs = seconds * 1000;
    if (m_clock.isValid()) {
        // A running clock restarts so the set value counts from now without the run so far.
        m_clock.restart();
    }
    slt_Update_AlreadPass_Time();
}

void VirusScanWidget::slt_Update_AlreadPass_Time() {
    if (m_status == Enum_KillScanningPage) {
        m_timeLabel->setText(QStringLiteral("%1 %2").arg(CControlSetting::Get_Text(kTextElapsed),
                                                         Format_Time(Elapsed_Seconds())));
        Place_Info_Line();
    } else if (m_status == Enum_KillDealingPage) {
        // The disposal time has its own clock and total, started fresh for each disposal run.
        const qint64 ms = m_dealElapsedMs + (m_dealClock.isValid() ? m_dealClock.elapsed() : 0);
        m_timeLabel->setText(QStringLiteral("%1%2").arg(CControlSetting::Get_Text(kTextDealTime),
                                                        Format_Time(ms / 1000)));
        Place_Info_Line();
    }
}

// ---- pause, resume, stop, mode ----

void VirusScanWidget::slt_SetScanSuspend_BtnEnabled(bool enabled) {
    m_btnSuspend->setDisabledState(!enabled);
}

void VirusScanWidget::onBtnScanSuspendClicked() {
    // Pause needs a started scan and an enabled button; before the first report the adapter is not
    // asked.
    if (m_status != Enum_KillScanningPage || !m_started || m_btnSuspend->isDisabledState()) {
        return;
    }
    if (m_paused) {
        KYLOG_TRACE << "Click scan continue!";
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Resume_Scan();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
        m_paused = false;
        Start_Clock();
        m_scanAnimation->Start();
        m_progress->Start_Animation();
        m_fileLabel->setText(m_currentFile);
    } else {
        KYLOG_TRACE << "Click scan pause!";
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Pause_Scan();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
        m_paused = true;
        Stop_Clock();
        // The animation stops at the frame it shows instead of jumping back to the first.
        m_scanAnimation->Set_Frame(m_scanAnimation->Current_Frame());
        m_progress->Stop_Animation();
        m_fileLabel->setText(CControlSetting::Get_Text(kTextPaused));
    }
    Set_Buttons_For_Status();
    slt_Update_AlreadPass_Time();
}

void VirusScanWidget::onBtnScanCancelClicked() {
    KYLOG_TRACE << "Click scan cancel";
    if (m_status != Enum_KillScanningPage) {
        return;
    }
    const uint64_t generation = m_generation;
    // Remembers whether this handler paused the scan, so only then does a "no" resume it.
    const bool wasRunning = !m_paused;
    // The scan waits while the question is open, and its clock stops.
    if (wasRunning && m_started) {
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Pause_Scan();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
        m_paused = true;
        Stop_Clock();
    }
    // The box text depends on whether a report came yet; the box is modal, but events keep running
    // while it is open.
    const int answer = Ask(m_firstReport ? kTextStopConfirm : kTextStopStarting);
    // The scan may have ended while the box was open.
    if (generation != m_generation || m_status != Enum_KillScanningPage) {
        return;
    }
    if (answer == QDialog::Accepted) {
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Stop();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
        // m_stopping makes a later finish count as stopped, not completed.
        m_stopping = true;
        m_paused = false;
        if (m_pendingStart) {
            m_pendingStart = false;
            m_pendingPaths.clear();
        }
        // The page finishes at once without waiting for the adapter's end report, which the status
        // check then drops.
        Finish_Scan(ScanEnd::Stopped);
        return;
    }
    if (wasRunning && m_started) {
        Post_Adapter([](IScanDispatch* scan) {
            try {
                scan->Resume_Scan();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        });
        m_paused = false;
        Start_Clock();
    }
    Set_Buttons_For_Status();
}

void VirusScanWidget::onModeSelectClicked(bool high) {
    KYLOG_TRACE << "High mode (0:Standard; 1:High) : " << (high ? 1 : 0);
    // Forwarded at once with no status check; onStartResult shows the adapter's mode at the next
    // start.
    Post_Adapter([high](IScanDispatch* scan) {
        try {
            scan->Set_Fast_Mode(high);
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << e;
        }
    });
}

// ---- the end of a scan ----

void VirusScanWidget::slt_Scan_Finish() {
    // An end report after a user stop still counts as stopped.
    Finish_Scan(m_stopping ? ScanEnd::Stopped : ScanEnd::Completed);
}

void VirusScanWidget::slt_Abnormal_Scan_Stop() {
    KYLOG_TRACE << "Get widget status: " << m_status;
    if (m_status == Enum_KillScanningPage) {
        Finish_Scan(ScanEnd::Aborted);
    }
}

void VirusScanWidget::Finish_Scan(ScanEnd end) {
    // Guards against a second finish, e.g. a cancel followed by the adapter's end report.
    if (m_status != Enum_KillScanningPage) {
        KYLOG_TRACE << "scan fail!current widget is:" << m_status;
        return;
    }
    KYLOG_TRACE << "Scan finish.";
    m_finished = true;
    m_completed = end == ScanEnd::Completed;
    m_pendingStart = false;
    // Closing the gate stops further reports of this scan.
    m_gate->Set_Active(0);
    // A last report may not have been drawn yet.
    m_displayTimer->stop();
    Refresh_Display();
    Stop_Clock();
    m_timer->stop();
    m_endTime = QDateTime::currentSecsSinceEpoch();
    m_scanAnimation->Set_Frame(0);
    m_progress->Stop_Animation();
    // Only a completed scan fills the bar and marks every item done; a stopped one keeps where it
    // got to.
    if (m_completed) {
        m_progress->setValue(KY_SCAN_PROGRESS_MAX);
        m_itemWidget->Set_All_Done();
    }
    if (m_notScannedCount > 0) {
        KYLOG_INFO << "files not scanned: " << m_notScannedCount;
    }
    const ThreatTally tally = m_book.Tally();
    // With nothing left, or an aborted scan, the page goes straight to the result.
    if (tally.undealt == 0 || end == ScanEnd::Aborted) {
        if (tally.found == 0) {
            KYLOG_DEBUG << "Have malware num: 0. It is  safe .";
        } else {
            KYLOG_DEBUG << "Have malware num: " << tally.found;
        }
        Set_Widget_Status(Enum_KillDonePage);
        Deal_Done_Widget_Show();
        return;
    }
    KYLOG_DEBUG << "Have malware num: " << tally.found;
    Enter_Threat_Review();
    // Disposal type 1 disposes of all threats at once; type 2 ends with them untreated; type 0
    // waits for the user.
    if (m_dealType == 1) {
        Start_Disposal(true);
    } else if (m_dealType == 2) {
        slt_Finished_Deal();
    }
}

// Used after a scan and again after a disposal run that left rows, e.g. failed or unchosen ones.
void VirusScanWidget::Enter_Threat_Review() {
    Set_Widget_Status(Enum_KillResultPage);
    m_itemWidget->Set_Virus_Change();
    CScanVirusListWidget* list = m_itemWidget->Virus_List();
    list->setFinishedDeal(false);
    list->Set_Trust_Enabled(true);
    list->Refresh();
    m_progress->setMaximum(KY_SCAN_PROGRESS_MAX);
    // A stopped scan keeps its own progress on the bar instead of showing it full.
    m_progress->setValue(m_completed ? static_cast<int>(KY_SCAN_PROGRESS_MAX)
                                     : static_cast<int>(m_progressValue));
    m_fileLabel->setText(QString());
    Show_Threat_Count();
    Set_Buttons_For_Status();
}

// ---- disposal ----

void VirusScanWidget::onNowDealThreadClicked() {
    KYLOG_TRACE << "Click Button - NowDealThread";
    switch (m_status) {
        case Enum_KillDonePage:
            KYLOG_WARN << "current widget is Enum_KillDonePage!";
            return;
        case Enum_KillResultPage:
            Start_Disposal(false);
            return;
        case Enum_KillDealingPage:
            // Pausing only stops new disposals: one already at the adapter finishes, and its
            // result is still taken in.
            if (!m_dealPaused) {
                KYLOG_TRACE << "Click deal pause!";
                m_dealPaused = true;
                if (m_dealClock.isValid()) {
                    m_dealElapsedMs += m_dealClock.elapsed();
                    m_dealClock.invalidate();
                }
                m_timer->stop();
                KYLOG_TRACE << "SET DEAL STATE";
            } else {
                KYLOG_TRACE << "Click deal contitue!";
                m_dealPaused = false;
                m_dealClock.start();
                m_timer->start();
                // Resuming starts the next queued threat at once.
                Feed_Disposal();
            }
            slt_Update_AlreadPass_Time();
            Set_Buttons_For_Status();
            return;
        default:
            return;
    }
}

void VirusScanWidget::Start_Disposal(bool automatic) {
    CScanVirusListWidget* list = m_itemWidget->Virus_List();
    if (automatic) {
        // Automatic disposal checks every row first, so the queue holds all listed threats.
        m_book.Set_All_Checked(true);
    }
    QVector<int> rows = list->Checked_In_Order();
    if (rows.isEmpty()) {
        KYLOG_TRACE << "SELECT VIRUSNUM IS 0";
        Show_Notice(kTextNoneChecked, false);
        return;
    }
    // Disposing of fewer rows than listed asks first; automatic runs never ask.
    if (!automatic && rows.size() < list->Row_Count()) {
        const uint64_t generation = m_generation;
        if (Ask(kTextPartial) != QDialog::Accepted || generation != m_generation ||
            m_status != Enum_KillResultPage) {
            return;
        }
        // Checks may change while the box is open, so the rows are read again.
        rows = list->Checked_In_Order();
        if (rows.isEmpty()) {
            return;
        }
    }
    KYLOG_TRACE << "Deal Virus";
    // The queue keeps the list's order; rows are taken from its front one at a time.
    m_dealQueue = rows;
    m_dealSelected = static_cast<int>(rows.size());
    m_dealDone = 0;
    m_dealPaused = false;
    m_finishAfterDeal = false;
    m_dealElapsedMs = 0;
    m_dealClock.start();
    Set_Widget_Status(Enum_KillDealingPage);
    m_timer->start();
    // Trust is off during disposal, so one row cannot be trusted and disposed at once.
    list->Set_Trust_Enabled(false);
    Show_Deal_Progress();
    slt_Update_AlreadPass_Time();
    Feed_Disposal();
}

QString VirusScanWidget::Restart_Marker() const {
    // An empty file here marks that a restart is needed; Write_DealDone_Log checks for it after
    // the summary.
    return m_context.programDir + QStringLiteral("/reboot.evo");
}

void VirusScanWidget::Feed_Disposal() {
    // Only one disposal runs at a time: a row in flight, a pause or another status stops feeding.
    if (m_dealPaused || m_dealInFlight >= 0 || m_status != Enum_KillDealingPage) {
        return;
    }
    int index = -1;
    // Example: queue 2, 5, 7 with 5 trusted meanwhile gives 2 now and 7 next; 5 is dropped.
    while (!m_dealQueue.isEmpty()) {
        const int next = m_dealQueue.takeFirst();
        const ThreatState state = m_book.State(next);
        // Trusted since it was chosen: nothing left to do.
        if (state == THREAT_OPEN || state == THREAT_FAILED) {
            index = next;
            break;
        }
    }
    // An empty queue ends the run.
    if (index < 0) {
        End_Disposal_Run();
        return;
    }
    // QUEUED blocks trust for this row (onTrustBtnClicked) until the disposal returns.
    m_book.Set_State(index, THREAT_QUEUED);
    m_book.Set_Note(index, QString());
    m_dealInFlight = index;
    m_itemWidget->Virus_List()->Show_Row(index);
    // The row is copied for the worker, so the job does not read the list while it changes.
    const ThreatRow row = m_book.Row(index);
    const bool quarantine = m_quarState != 0;
    const QString marker = Restart_Marker();
    std::shared_ptr<std::atomic<bool>> quit = m_dealQuit;
    CThreatBook* book = &m_book;
    Post_Adapter([this, index, row, quarantine, marker, quit, book](IScanDispatch* scan) {
        // Skips rows still queued when the page quits.
        if (quit->load()) {
            KYLOG_DEBUG << "QUIT DEAL VIRUS THREAD";
            return;
        }
        const AString path = Wide(row.path);
        const AString name = Wide(row.name);
        __ST_MALWARE_INFO__ info{};
        info.nDisposeType = row.handleType;
        // The pointers refer into path and name, which live until the end of this job, after the
        // call.
        info.pFilePath = path.c_str();
        info.pName = name.c_str();
        info.bQuarantine = quarantine;
        KYLOG_DEBUG << "clear virus dispose type is :" << row.handleType << ";path-name: " << name
                    << ";path:" << path << ";is quar : " << quarantine
                    << " tempList.at(0) IS : " << Wide(row.threatId);
        // Failed unless the adapter returns 0; a thrown error also counts as failed.
        int outcome = KY_HANDLE_RES_FAILED;
        try {
            const int rc = scan->Dispose_Malware(info);
            outcome = rc == 0 ? KY_HANDLE_RES_DONE : KY_HANDLE_RES_FAILED;
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << e;
            KYLOG_ERROR << "Dispose_Malware failed.num is:" << index;
        } catch (const KY::Error& e) {
            KYLOG_ERROR << e;
        }
        // Recorded here, with its own row: a quit now still keeps what was done.
        ScanLogDetail detail;
        // The state changes and the log is written only when Take_Record gives a record for this
        // row.
        if (book->Take_Record(index, row.handleType, outcome, detail)) {
            book->Set_State(index, outcome == KY_HANDLE_RES_DONE ? THREAT_DEALT : THREAT_FAILED);
            KYLOG_INFO << "iHandleType IS: " << detail.iHandleType
                       << "iHandleRes is: " << detail.iHandleRes
                       << "nScanStartTime is: " << static_cast<long long>(detail.nScanStartTime);
            scan->Set_Log_Detail_Info(&detail);
        }
        // A running program's file is gone, the program still runs: a restart ends it.
        if (outcome == KY_HANDLE_RES_DONE && row.handleType == KY_HANDLE_PROGRAM) {
            // Opening for writing creates the empty marker; its content is never read.
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly)) {
                KYLOG_ERROR << "reboot.evo write fail";
            }
        }
        // After a quit the page is not called back, so m_dealInFlight stays set.
        if (quit->load()) {
            KYLOG_DEBUG << "QUIT DEAL VIRUS THREAD";
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, index, outcome]() { DealVirusFinish(index, outcome); },
            Qt::QueuedConnection);
    });
}

void VirusScanWidget::DealVirusFinish(int index, int outcome) {
    // Clears the in-flight row only if it is this one.
    if (index == m_dealInFlight) {
        m_dealInFlight = -1;
    }
    KYLOG_TRACE << "TARCOUNT :" << index;
    emit sigDealOneVirus(index, outcome);
    if (outcome != KY_HANDLE_RES_DONE) {
        m_book.Set_Note(index, CControlSetting::Get_Text(kTextDisposeFailed));
    }
    // Failures count as done too, so the bar reaches the number chosen.
    ++m_dealDone;
    m_itemWidget->Virus_List()->Schedule_Refresh();
    Show_Threat_Count();
    // The user chose to leave the rest while this disposal ran; its outcome is in and the result
    // shows now.
    if (m_finishAfterDeal) {
        m_finishAfterDeal = false;
        Set_Widget_Status(Enum_KillDonePage);
        Deal_Done_Widget_Show();
        return;
    }
    // The page left dealing meanwhile, e.g. through Force_Quit_Scan_Deal, so nothing more is fed.
    if (m_status != Enum_KillDealingPage) {
        KYLOG_TRACE << "the current widget is finish virus deal!";
        return;
    }
    Show_Deal_Progress();
    // Feeds the next row; when paused Feed_Disposal returns and waits for resume.
    Feed_Disposal();
}

void VirusScanWidget::End_Disposal_Run() {
    if (m_dealClock.isValid()) {
        m_dealElapsedMs += m_dealClock.elapsed();
        m_dealClock.invalidate();
    }
    m_timer->stop();
    m_itemWidget->Virus_List()->Set_Trust_Enabled(true);
    // Nothing listed means all were dealt with or trusted, so the result follows.
    if (m_book.Listed().isEmpty()) {
        slt_Finished_Deal();
        return;
    }
    // Failed or unchosen rows remain: the user decides again.
    Enter_Threat_Review();
}

void VirusScanWidget::slt_Finished_Deal() {
    KYLOG_TRACE << "Finish Deal";
    // A run already finished is not finished again.
    if (m_status == Enum_KillDonePage) {
        return;
    }
    m_paused = false;
    m_dealQueue.clear();
    // The list shows its finished look; rows left stay untreated.
    m_itemWidget->Virus_List()->setFinishedDeal(true);
    Set_Widget_Status(Enum_KillDonePage);
    Deal_Done_Widget_Show();
}

void VirusScanWidget::slt_Single_Virus_Dealed(bool) {
    if (m_status == Enum_KillDonePage) {
        KYLOG_WARN << "current widget is Enum_KillDonePage!";
    }
}

void VirusScanWidget::onNoDealThreadClicked() {
    KYLOG_TRACE << "Click Button - NoDealThread";
    if (m_status == Enum_KillDonePage) {
        KYLOG_WARN << "current widget is Enum_KillDonePage!";
        return;
    }
    if (m_status != Enum_KillResultPage && m_status != Enum_KillDealingPage) {
        return;
    }
    const uint64_t generation = m_generation;
    // A running disposal pauses while the question is open; its clock keeps running.
    const bool feeding = m_status == Enum_KillDealingPage && !m_dealPaused;
    if (feeding) {
        m_dealPaused = true;
    }
    const int answer = Ask(kTextLeaveThreats);
    // The box is modal but events continue, so the page may have moved on meanwhile.
    if (generation != m_generation ||
        (m_status != Enum_KillResultPage && m_status != Enum_KillDealingPage)) {
        return;
    }
    if (answer != QDialog::Accepted) {
        // A "no" resumes only a disposal this handler paused.
        if (feeding) {
            m_dealPaused = false;
            Feed_Disposal();
        }
        return;
    }
    // The queue is emptied, so no further rows start.
    m_dealQueue.clear();
    m_itemWidget->Virus_List()->setFinishedDeal(true);
    KYLOG_TRACE << "Finish Deal";
    m_timer->stop();
    if (m_dealInFlight >= 0) {
        // The disposal at the adapter finishes first; its outcome belongs to the result.
        m_finishAfterDeal = true;
        return;
    }
    Set_Widget_Status(Enum_KillDonePage);
    Deal_Done_Widget_Show();
}

// ---- trust ----

void VirusScanWidget::onTrustBtnClicked(int index) {
    // Trust works during the scan and on review, not while disposing.
    if (m_status != Enum_KillScanningPage && m_status != Enum_KillResultPage) {
        return;
    }
    // The state is saved so a failed trust can put it back.
    const ThreatState state = m_book.State(index);
    // A queued row is at the adapter already, so a second click does nothing.
    if (!m_book.Is_Listed(index) || state == THREAT_QUEUED) {
        return;
    }
    const ThreatRow row = m_book.Row(index);
    KYLOG_TRACE << "trust item name is " << ToAString(row.name) << "; path is "
                << ToAString(row.path);
    m_book.Set_State(index, THREAT_QUEUED);
    m_book.Set_Note(index, QString());
    m_itemWidget->Virus_List()->Schedule_Refresh();
    CThreatBook* book = &m_book;
    Post_Adapter([this, index, row, state, book](IScanDispatch* scan) {
        const AString path = Wide(row.path);
        // The threat id names the trust entry when present; otherwise the threat name does.
        const AString name = Wide(row.threatId.isEmpty() ? row.name : row.threatId);
        __ST_TRUST_INFO__ info{};
        info.nAction = 1;
        info.pFilePath = path.c_str();
        info.pName = name.c_str();
        info.nValue = 1;
        info.nTime = QDateTime::currentSecsSinceEpoch();
        bool trusted = false;
        try {
            trusted = scan->Trust_File(info) == 0;
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << e;
        } catch (const KY::Error& e) {
            KYLOG_ERROR << e;
        }
        // Only a trusted row gets its record here, as type KY_HANDLE_TYPE_TRUSTED and done.
        if (trusted) {
            ScanLogDetail detail;
            if (book->Take_Record(index, KY_HANDLE_TYPE_TRUSTED, KY_HANDLE_RES_DONE, detail)) {
                book->Set_State(index, THREAT_TRUSTED);
                KYLOG_DEBUG << "iHandleType IS: " << detail.iHandleType
                            << "iHandleRes is: " << detail.iHandleRes << "nScanStartTime is: "
                            << static_cast<long long>(detail.nScanStartTime);
                scan->Set_Log_Detail_Info(&detail);
            }
        } else {
            // Still a threat: it stays listed and gets its record with the others.
            book->Set_State(index, state);
        }
        QMetaObject::invokeMethod(
            this, [this, index, trusted]() { onTrustResult(index, trusted); },
            Qt::QueuedConnection);
    });
}

void VirusScanWidget::onTrustResult(int index, bool trusted) {
    CScanVirusListWidget* list = m_itemWidget->Virus_List();
    if (!trusted) {
        KYLOG_ERROR << "trust failed, the threat stays listed:" << index;
        m_book.Set_Note(index, CControlSetting::Get_Text(kTextTrustFailed));
        list->Schedule_Refresh();
        Show_Notice(kTextTrustFailedBox, false);
        return;
    }
    list->Schedule_Refresh();
    Show_Threat_Count();
    // During the scan the list may empty and fill again; the result waits for its end.
    if (m_status == Enum_KillResultPage && m_book.Listed().isEmpty()) {
        Set_Widget_Status(Enum_KillDonePage);
        Deal_Done_Widget_Show();
    }
}

// ---- details ----

void VirusScanWidget::onShowDetail(int index) {
    KYLOG_DEBUG << "on click detail button";
    // Rejects indexes outside the book.
    if (index < 0 || index >= m_book.Count()) {
        KYLOG_ERROR << "m_VirusList is wrong,length is" << index;
        return;
    }
    emit sigShowDetail(index);
    SystemHooks* hooks = m_context.hooks;
    // The dialog lives on the stack and is shown modally through the hooks, which also open
    // folders.
    virusdetailwidget detail(
        m_book.Row(index),
        [hooks](const QString& path) {
            if (!hooks->Open_Folder(path)) {
                KYLOG_ERROR << "OPEN DIE FAIL,PATH IS:" << ToAString(path);
            }
        },
        window());
    // Centered on the page's window.
    detail.move(window()->geometry().center() - detail.rect().center());
    m_context.hooks->Exec_Modal(detail);
}

void VirusScanWidget::onShowFolder(int index) {
    if (index < 0 || index >= m_book.Count()) {
        return;
    }
    // The folder is opened for the path as the detail dialog shows it.
    const QString path = virusdetailwidget::Shown_Path(m_book.Row(index).path);
    if (!m_context.hooks->Open_Folder(path)) {
        KYLOG_ERROR << "OPEN DIE FAIL,PATH IS:" << ToAString(path);
    }
}

// ---- results ----

void VirusScanWidget::Deal_Done_Widget_Show() {
    KYLOG_TRACE << "deal done widget show!";
    // The summary and the untaken records are posted before the result page is shown.
    Write_DealDone_Log(true);
    const ThreatTally tally = m_book.Tally();
    ResultWidgetStruct result;
    // The scan clock gives the time; disposal time is not included.
    result.scanTime = Format_Time(Elapsed_Seconds());
    result.fileCount = QString::number(m_filesScanned);
    result.dealNum = tally.dealt;
    result.unDealNum = tally.undealt;
    result.trustNum = tally.trusted;
    result.notScanned = static_cast<int>(m_notScannedCount);
    // Holds at most kNotScannedKept entries; notScanned carries the full count.
    result.notScannedFiles = m_notScanned;
    result.completed = m_completed;
    emit sigDoneWidget(result);
}

void VirusScanWidget::Write_DealDone_Log(bool) {
    KYLOG_TRACE << "Get widget status: " << m_status;
    const ThreatTally tally = m_book.Tally();
    ScanSummary summary{};
    summary.nScanFileCnt = m_filesScanned;
    summary.nVirusCnt = static_cast<uint32_t>(tally.found);
    summary.nDealCnt = static_cast<uint32_t>(tally.dealt);
    // At least 1 s is reported, even for a scan that ends at once.
    summary.nScanTime = qMax<qint64>(1, Elapsed_Seconds());
    summary.nStartTime = m_startTime;
    // An end time not set by the scan's end, e.g. after an early start refusal, uses the time now.
    summary.nEndTime = m_endTime != 0 ? m_endTime : QDateTime::currentSecsSinceEpoch();
    summary.nScanType = static_cast<uint32_t>(m_scanType);
    const bool completed = m_completed;
    const QString marker = Restart_Marker();
    CThreatBook* book = &m_book;
    // Runs only with an adapter; without one, nothing is written and neither signal fires.
    Post_Adapter([this, summary, completed, marker, book](IScanDispatch* scan) {
        // Records not yet taken by a disposal or trust are written here, e.g. threats left
        // untreated.
        for (const ScanLogDetail& detail : book->Take_Open_Records()) {
            scan->Set_Log_Detail_Info(&detail);
        }
        KYLOG_DEBUG << "write data to server, starttime:"
                    << static_cast<long long>(summary.nStartTime)
                    << "; endtime:" << static_cast<long long>(summary.nEndTime)
                    << "; nScanTime:" << static_cast<long long>(summary.nScanTime)
                    << "; filecnt:" << summary.nScanFileCnt << "; dealvirus:" << summary.nDealCnt
                    << "; detectvirus:" << summary.nVirusCnt << ";ScanType:" << summary.nScanType;
        scan->Set_Scan_Finished(completed, &summary);
        // Checked after the summary; the marker is written by a program disposal.
        const bool restart = QFile::exists(marker);
        QMetaObject::invokeMethod(
            this,
            [this, restart]() {
                emit sigSetUndealBugNum();
                if (restart) {
                    emit sigRestart();
                }
            },
            Qt::QueuedConnection);
    });
}

bool VirusScanWidget::Ipc_Scan_Interface(bool serverRequest) {
    KYLOG_TRACE << "Get widget status: " << m_status;
    // Any open notice is closed before a new request is answered.
    if (!m_busyBox.isNull()) {
        delete m_busyBox.data();
    }
    switch (m_status) {
        case Enum_KillScanningPage:
            KYLOG_WARN << "This is scanning, cannot perform other scan tasks!";
            // A server request gets no box, only the false answer.
            if (!serverRequest) {
                Show_Notice(kTextBusyScanning, true);
            }
            return false;
        case Enum_KillDealingPage:
            KYLOG_WARN << "This is dealing with virus, cannot perform other scan tasks!";
            if (!serverRequest) {
                Show_Notice(kTextBusyDealing, true);
            }
            return false;
        // Threats on review are left untreated, their records written, and a new scan may start.
        case Enum_KillResultPage:
            m_paused = false;
            m_itemWidget->Virus_List()->setFinishedDeal(true);
            Set_Widget_Status(Enum_KillDonePage);
            Write_DealDone_Log(false);
            return true;
        default:
            return true;
    }
}

void VirusScanWidget::Force_Quit_Scan_Deal() {
    KYLOG_TRACE << "Get widget status: " << m_status;
    switch (m_status) {
        // The scan is stopped at the adapter, marked incomplete, and its gate closed.
        case Enum_KillScanningPage:
            m_paused = true;
            Post_Adapter([](IScanDispatch* scan) {
                try {
                    scan->Stop();
                } catch (const KY::SystemException& e) {
                    KYLOG_ERROR << e;
                }
            });
            m_finished = true;
            m_completed = false;
            m_paused = false;
            m_pendingStart = false;
            m_gate->Set_Active(0);
            Stop_Clock();
            m_endTime = QDateTime::currentSecsSinceEpoch();
            break;
        case Enum_KillDealingPage:
            // Queued disposals skip their work and a disposal at the adapter does not call back.
            m_dealQuit->store(true);
            m_dealQueue.clear();
            break;
        case Enum_KillResultPage:
            break;
        // Done or not started: there is nothing to close, so no summary is written.
        default:
            return;
    }
    m_timer->stop();
    Set_Widget_Status(Enum_KillDonePage);
    // Writes the summary without emitting sigDoneWidget.
    Write_DealDone_Log(false);
}

// ---- boxes ----

void VirusScanWidget::Show_Notice(int textId, bool startRefused) {
    // Only one notice is open at a time; the QPointer is null once a notice is deleted.
    if (!m_busyBox.isNull()) {
        delete m_busyBox.data();
    }
    CInfoMessageBox* box = VirusPage::Make_Notice(textId, window(), startRefused);
    // Window-modal but shown without blocking, so this returns at once.
    box->setWindowModality(Qt::WindowModal);
    m_busyBox = box;
    box->show();
}

int VirusScanWidget::Ask(int textId) {
    CInfoMessageBox box(CInfoMessageBox::MODE_CONFIRM, CControlSetting::Get_Text(textId), QString(),
                        window());
    box.Set_Icon_Kind(kIconWarning);
    // Centered only over a visible window.
    if (window()->isVisible()) {
        box.Move_To_Center(window());
    }
    // Blocks through the hooks and returns the dialog code, which callers compare with
    // QDialog::Accepted.
    return m_context.hooks->Exec_Modal(box);
}
