// The virus page in the main window: home (clean and with untreated threats), a quick
// scan paused at about a third, the threat list with two types, a disposal under way,
// the result captions (also with files not scanned); its boxes, the chooser, the
// detail window, the list of files not scanned and the restart notice. The page runs without a scan
// engine: reports are handed to it directly.
#include <QDir>
#include <QFile>

#include "base_ui/controls/tabbar.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/filebrowserfront.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/virusscan/notscanneddialog.h"
#include "client/widgets/virusscan/rebootnotice.h"
#include "client/widgets/virusscan/scanitemwidget.h"
#include "client/widgets/virusscan/scanviruslist.h"
#include "client/widgets/virusscan/virusdetailwidget.h"
#include "client/widgets/virusscan/virusdonewidget.h"
#include "client/widgets/virusscan/viruskillwidget.h"
#include "client/widgets/virusscan/virusmainwidget.h"
#include "client/widgets/virusscan/virusscanwidget.h"
#include "product/file_browser/filebrowserdialog.h"
#include "tools/screens/screenregistry.h"
#include "tools/screens/screenwindow.h"

namespace {

// One long path is reused across the threat list, the not-scanned list (with .tar.gz appended) and
// the detail window, so long-path display can be checked on each screen.
const QString kLongPath = QStringLiteral(
    "/home/alice/Downloads/archives/2024/quarterly-reports/build-output/release/tools/"
    "helper-installer-with-a-rather-long-name.sh");

// Open keeps an invariant: page is non-null only when window is non-null. If the page cast fails,
// the window is deleted and both come back null.
struct VirusWindow {
    SkinMainWindow* window = nullptr;
    VirusKillWidget* page = nullptr;
};

VirusWindow Open() {
    VirusWindow out;
    out.window = KyScreenWindow::Window();
    if (out.window == nullptr) {
        return out;
    }
    out.window->Select_Page(PAGE_VIRUS);
    // The connection indicator is set to connected with text 1102 before the page is read.
    out.window->updateConnectShow(NET_ICON_CONNECTED, CControlSetting::Get_Text(1102), QString());
    out.page = qobject_cast<VirusKillWidget*>(out.window->Page(PAGE_VIRUS));
    if (out.page == nullptr) {
        delete out.window;
        out.window = nullptr;
    }
    return out;
}

// The quick scan's item panel gets two classes with three items each.
std::vector<ScanItem> Quick_Items() {
    std::vector<ScanItem> items(2);
    items[0].className = u"System";
    items[0].items = {u"Running programs", u"Autostart entries", u"Scheduled tasks"};
    items[1].className = u"User";
    items[1].items = {u"Shell profiles", u"Temporary folders", u"Downloads"};
    return items;
}

// Every report starts as a clean-file message with the same fixed start time. The threat and
// not-scanned builders take this and change only what differs.
queryScanResult File_Report(uint32_t module, uint32_t sub, uint32_t progress, uint32_t files,
                            const QString& path) {
    queryScanResult r;
    r.nMsgType = KY_SCAN_MSG_FILE;
    r.nModule = module;
    r.nSubModule = sub;
    r.nScanProgress = progress;
    r.nScanFileCnt = files;
    r.nFileState = KY_FILE_CLEAN;
    r.strFilePath = path;
    r.nScanStartTime = 1717200000;
    return r;
}

queryScanResult Threat_Report(uint32_t files, const QString& path, const QString& name,
                              const QString& type, const QString& size) {
    // Each threat is reported at module 2, sub-module 3, progress 420. Every threat shares one
    // threat id and engine text, and only path, name, type and size vary.
    queryScanResult r = File_Report(2, 3, 420, files, path);
    r.nFileState = KY_FILE_THREAT;
    r.strVirusName = name;
    r.strVirusType = type;
    r.strFileSize = size;
    r.strThreatId =
        QStringLiteral("2546dcffc5ad854d4ddc64fbf056871cd5a00f2471cb7a5bfd4ac23b6e9eedad");
    r.strEngineText = QStringLiteral("ClamAV 1.4.3; signatures 20240601");
    return r;
}

// There is one file for each reason: unreadable, too large, limit, changed and engine.
QVector<NotScannedFile> Not_Scanned_Files() {
    return {
        {QStringLiteral("/home/alice/.cache/private"), KY_NOT_SCANNED_UNREADABLE,
         QStringLiteral("cannot be read: Permission denied")},
        {QStringLiteral("/home/alice/Videos/holiday-2023-full-length-4k.mkv"),
         KY_NOT_SCANNED_TOO_LARGE, QStringLiteral("too large")},
        {kLongPath + QStringLiteral(".tar.gz"), KY_NOT_SCANNED_LIMIT,
         QStringLiteral("nested too deep")},
        {QStringLiteral("/tmp/build-4711/output.log"), KY_NOT_SCANNED_CHANGED,
         QStringLiteral("gone")},
        {QStringLiteral("/home/alice/Downloads/broken.pdf"), KY_NOT_SCANNED_ENGINE,
         QStringLiteral("the engine could not scan it: read error")},
    };
}

queryScanResult Not_Scanned_Report(uint32_t files, const NotScannedFile& file) {
    // Not-scanned reports use progress 430, and the reason code and detail text come from the file
    // entry.
    queryScanResult r = File_Report(2, 3, 430, files, file.path);
    r.nFileState = KY_FILE_NOT_SCANNED;
    r.nReason = file.reason;
    r.strReason = file.detail;
    return r;
}

// A quick scan that found five threats of two types, waiting for the user; two files
// could not be scanned.
VirusWindow Threats_Listed() {
    // Reports are delivered in a fixed order with rising file counts: one clean file, three
    // threats, the first two not-scanned files, then the fifth threat. That makes five threats of
    // types Unix and Test.
    VirusWindow w = Open();
    if (w.page == nullptr) {
        return w;
    }
    VirusScanWidget* scan = w.page->Scan_Page();
    w.page->slt_startScan(e_QuickScan, QStringList());
    scan->Item_Widget()->Init_Scan_Item_Show(Quick_Items());
    scan->Deliver_For_Test(File_Report(1, 1, 40, 211, QStringLiteral("/usr/bin/bash")));
    scan->Deliver_For_Test(Threat_Report(1480, kLongPath, QStringLiteral("Unix.Trojan.Agent-1"),
                                         QStringLiteral("Unix"), QStringLiteral("48213")));
    scan->Deliver_For_Test(Threat_Report(1502, QStringLiteral("/home/alice/Downloads/eicar.com"),
                                         QStringLiteral("Test.EICAR-File"), QStringLiteral("Test"),
                                         QStringLiteral("68")));
    scan->Deliver_For_Test(Threat_Report(1530, QStringLiteral("/tmp/.x/miner"),
                                         QStringLiteral("Unix.Coinminer.Generic-2"),
                                         QStringLiteral("Unix"), QStringLiteral("2411520")));
    scan->Deliver_For_Test(Threat_Report(
        1577, QStringLiteral("/home/alice/Downloads/tools.zip=>setup/eicar.txt"),
        QStringLiteral("Test.EICAR-File"), QStringLiteral("Test"), QStringLiteral("1536")));
    scan->Deliver_For_Test(Not_Scanned_Report(1590, Not_Scanned_Files().at(0)));
    scan->Deliver_For_Test(Not_Scanned_Report(1600, Not_Scanned_Files().at(1)));
    scan->Deliver_For_Test(Threat_Report(1610, QStringLiteral("/var/tmp/update.sh"),
                                         QStringLiteral("Unix.Downloader.Agent-3"),
                                         QStringLiteral("Unix"), QStringLiteral("3120")));
    // The elapsed time is 214 seconds, which is 00:03:34, the same as the scan time on the result
    // screens.
    scan->Set_Elapsed_For_Test(214);
    queryScanResult end;
    // The end message carries only the type, the done progress and the final file count of 3264.
    end.nMsgType = KY_SCAN_MSG_END;
    end.nScanProgress = KY_SCAN_PROGRESS_DONE;
    end.nScanFileCnt = 3264;
    scan->Deliver_For_Test(end);
    return w;
}

// Each confirm box uses icon kind 1 and takes its text from the given text id.
CInfoMessageBox* Confirm_Box(int textId) {
    auto* box =
        new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, CControlSetting::Get_Text(textId));
    box->Set_Icon_Kind(1);
    return box;
}

// The path, name, type and size match the first threat report, so the detail window shows the same
// row as the list.
ThreatRow Detail_Row() {
    ThreatRow row;
    row.path = kLongPath;
    row.name = QStringLiteral("Unix.Trojan.Agent-1");
    row.type = QStringLiteral("Unix");
    row.fileSize = QStringLiteral("48213");
    row.foundAt = 1717203661;
    row.threatId =
        QStringLiteral("2546dcffc5ad854d4ddc64fbf056871cd5a00f2471cb7a5bfd4ac23b6e9eedad");
    row.engineText = QStringLiteral("ClamAV 1.4.3; signatures 20240601");
    return row;
}

}  // namespace

// The numbers the home page reads from the settings.
void Set_Counts(int undealt, int dealt, int unfixed) {
    // The home screens call this before Open, so the page finds the counts already in the
    // settings.
    IConfigInterface& settings = KyScreenWindow::Settings();
    settings.SetConfigInfo(ENUM_CONFIG_NOT_HANDLE_NUMBER, undealt);
    settings.SetConfigInfo(ENUM_CONFIG_HANDLE_NUMBER, dealt);
    settings.SetConfigInfo(ENUM_CONFIG_BASIC_LEAK_COUNT, unfixed);
}

KY_SCREEN(virus_home, 500) {
    Set_Counts(0, 12, 0);
    VirusWindow w = Open();
    if (w.page != nullptr) {
        VirusMainWidget* home = w.page->Home_Page();
        home->slt_setVirusVersion(QStringLiteral("20240601+27310"));
        emit home->sigAppVersion(QStringLiteral("1.0.0"));
        home->Set_Scan_Time_State(1717203661);
    }
    return w.window;
}

KY_SCREEN(virus_home_undealt, 500) {
    // Three untreated, twelve treated and two unfixed give the home page with untreated threats.
    Set_Counts(3, 12, 2);
    VirusWindow w = Open();
    if (w.page != nullptr) {
        VirusMainWidget* home = w.page->Home_Page();
        home->slt_setVirusVersion(QStringLiteral("20240601+27310"));
        emit home->sigAppVersion(QStringLiteral("1.0.0"));
        home->Set_Scan_Time_State(1717203661);
    }
    return w.window;
}

KY_SCREEN(virus_scan_paused, 600) {
    VirusWindow w = Open();
    if (w.page == nullptr) {
        return w.window;
    }
    VirusScanWidget* scan = w.page->Scan_Page();
    w.page->slt_startScan(e_QuickScan, QStringList());
    scan->Item_Widget()->Init_Scan_Item_Show(Quick_Items());
    // Two clean reports move the scan to progress 120 and then 333. The suspend handler then runs
    // with 95 seconds shown as elapsed.
    scan->Deliver_For_Test(File_Report(1, 1, 120, 611, QStringLiteral("/usr/lib/firefox/firefox")));
    scan->Deliver_For_Test(
        File_Report(1, 2, 333, 1234,
                    QStringLiteral("/etc/xdg/autostart/org.gnome.SettingsDaemon.Power.desktop")));
    scan->Set_Elapsed_For_Test(95);
    scan->onBtnScanSuspendClicked();
    return w.window;
}

KY_SCREEN(virus_threat_list, 1400) {
    return Threats_Listed().window;
}

KY_SCREEN(virus_disposal, 1400) {
    VirusWindow w = Threats_Listed();
    if (w.page == nullptr) {
        return w.window;
    }
    VirusScanWidget* scan = w.page->Scan_Page();
    // Disposal starts over the listed threats. Rows are then marked in the list's own display
    // order, not by report order.
    scan->onNowDealThreadClicked();
    const QVector<int> order = scan->Virus_List()->Rows_In_Order();
    // The first two came back done; the third is at the adapter.
    for (int i = 0; i < 2 && i < order.size(); ++i) {
        scan->Book().Set_State(order.at(i), THREAT_DEALT);
        scan->DealVirusFinish(order.at(i), 3);
    }
    scan->Set_Elapsed_For_Test(214);
    return w.window;
}

KY_SCREEN(virus_result_clean, 1600) {
    VirusWindow w = Open();
    if (w.page != nullptr) {
        // Each result screen fills only the fields it needs, and the rest keep the struct's
        // defaults.
        ResultWidgetStruct result;
        result.scanTime = QStringLiteral("00:03:34");
        result.fileCount = QStringLiteral("3264");
        result.dealNum = 5;
        result.unDealNum = 0;
        w.page->slt_startDone(result);
    }
    return w.window;
}

KY_SCREEN(virus_result_risk, 1600) {
    VirusWindow w = Open();
    if (w.page != nullptr) {
        ResultWidgetStruct result;
        result.scanTime = QStringLiteral("00:03:34");
        result.fileCount = QStringLiteral("3264");
        result.dealNum = 3;
        result.unDealNum = 2;
        result.trustNum = 1;
        w.page->slt_startDone(result);
    }
    return w.window;
}

KY_SCREEN(virus_result_incomplete, 1600) {
    VirusWindow w = Open();
    if (w.page != nullptr) {
        ResultWidgetStruct result;
        result.scanTime = QStringLiteral("00:00:41");
        result.fileCount = QStringLiteral("807");
        // Marking the scan not completed gives the caption for a stopped scan, with 807 files.
        result.completed = false;
        w.page->slt_startDone(result);
    }
    return w.window;
}

KY_SCREEN(virus_result_not_scanned, 1600) {
    VirusWindow w = Open();
    if (w.page != nullptr) {
        ResultWidgetStruct result;
        result.scanTime = QStringLiteral("00:03:34");
        result.fileCount = QStringLiteral("3264");
        result.dealNum = 1;
        result.notScannedFiles = Not_Scanned_Files();
        // The count is taken from the list itself: five files.
        result.notScanned = static_cast<int>(result.notScannedFiles.size());
        w.page->slt_startDone(result);
    }
    return w.window;
}

KY_SCREEN(virus_not_scanned_list, 300) {
    // More than the page keeps: the note says how many are listed.
    QVector<NotScannedFile> files;
    // Four copies of the five files give twenty entries.
    for (int i = 0; i < 4; ++i) {
        files += Not_Scanned_Files();
    }
    return new CNotScannedDialog(files, 10240);
}

KY_SCREEN(virus_box_busy_scanning, 300) {
    return VirusPage::Make_Notice(688, nullptr, true);
}

KY_SCREEN(virus_box_busy_dealing, 300) {
    return VirusPage::Make_Notice(689, nullptr, true);
}

KY_SCREEN(virus_box_resetting, 300) {
    return VirusPage::Make_Notice(418, nullptr, true);
}

KY_SCREEN(virus_box_start_failed, 300) {
    return VirusPage::Make_Notice(690, nullptr, true);
}

KY_SCREEN(virus_box_none_chosen, 300) {
    return VirusPage::Make_Notice(675, nullptr, false);
}

KY_SCREEN(virus_box_trust_failed, 300) {
    return VirusPage::Make_Notice(6024, nullptr, false);
}

KY_SCREEN(virus_box_stop, 300) {
    return Confirm_Box(512);
}

KY_SCREEN(virus_box_stop_starting, 300) {
    return Confirm_Box(513);
}

KY_SCREEN(virus_box_partial, 300) {
    return Confirm_Box(676);
}

KY_SCREEN(virus_box_not_now, 300) {
    return Confirm_Box(677);
}

KY_SCREEN(virus_chooser, 500) {
    // The folder is deleted and rebuilt on every call, so files left over from earlier runs never
    // appear. It gets four folders and three 2048-byte files.
    const QString root = QDir::temp().filePath(QStringLiteral("kytray-screens-chooser"));
    QDir(root).removeRecursively();
    for (const char* folder : {"Documents", "Downloads", "Pictures", "Projects"}) {
        QDir(root).mkpath(QString::fromLatin1(folder));
    }
    for (const char* file : {"invoice-2024.pdf", "setup.sh", "notes.txt"}) {
        QFile out(QDir(root).filePath(QString::fromLatin1(file)));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray(2048, 'x'));
        }
    }
    auto* chooser = new CFileBrowserDialog();
    // Only non-empty pool texts are copied, so any text id left empty keeps whatever the dialog
    // already had.
    for (uint32_t id = 0; id < KY_FB_TEXT_COUNT; ++id) {
        const QString text = CNewFileBrowserInterface::Pool_Text(id);
        if (!text.isEmpty()) {
            chooser->Set_Text(id, text);
        }
    }
    // One folder and one file are checked after the folder is opened, so the screen shows both
    // kinds of checked entry.
    chooser->Open_Folder(CFileBrowserDialog::From_QString(root));
    chooser->Set_Checked(u"Downloads", true);
    chooser->Set_Checked(u"setup.sh", true);
    return chooser;
}

KY_SCREEN(virus_chooser_empty, 500) {
    auto* chooser = new CFileBrowserDialog();
    for (uint32_t id = 0; id < KY_FB_TEXT_COUNT; ++id) {
        const QString text = CNewFileBrowserInterface::Pool_Text(id);
        if (!text.isEmpty()) {
            chooser->Set_Text(id, text);
        }
    }
    // No folder is prepared and nothing is checked. The dialog opens on an existing system folder.
    chooser->Open_Folder(u"/usr/share");
    return chooser;
}

KY_SCREEN(virus_restart_notice, 300) {
    return new CRebootNotice();
}

KY_SCREEN(virus_detail, 300) {
    // The detail window is built from the same row data as the first threat in the list.
    return new virusdetailwidget(Detail_Row(), nullptr);
}
