// The virus page over the scripted scan adapter and fake hooks: the status machine
// and its boxes, the report road, pause and stop, the disposal and trust with their
// records, the counts, and the paths of custom scans.
#include <QtTest>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include "base_ui/controls/beautyprogressbar.h"
#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/virusscan/notscanneddialog.h"
#include "client/widgets/virusscan/rebootnotice.h"
#include "client/widgets/virusscan/scangate.h"
#include "client/widgets/virusscan/scanitemwidget.h"
#include "client/widgets/virusscan/scanviruslist.h"
#include "client/widgets/virusscan/virusdetailwidget.h"
#include "client/widgets/virusscan/virusdonewidget.h"
#include "client/widgets/virusscan/viruskillwidget.h"
#include "client/widgets/virusscan/virusmainwidget.h"
#include "client/widgets/virusscan/virusscanwidget.h"
#include "tests/client/widgets/virusscan/virusfixture.h"
#include "tests/fakes/scan_adapter/fake_scan_adapter.h"

using namespace VirusTest;

namespace {

// Upper bound for every wait on the fake's scripted scan, the adapter loading and the page's
// worker.
constexpr int kWaitMs = 10000;

// Threat reports of the script: module 101 (custom), handling class 0.
QString Threat(int count, const QString& name, const QString& type, const QString& path,
               int handle = 0) {
    // Placeholders are filled in turn, so Threat(2, "Agent", "Trojan", "/t2") gives "threat 101 0
    // 20 2 0 Agent Trojan /t2".
    return QStringLiteral("threat 101 0 %1 %2 %3 %4 %5 %6\n")
        .arg(count * 10)
        .arg(count)
        .arg(handle)
        .arg(name, type, path);
}

// Odd i give Eicar/Test and even i give Agent/Trojan. The Test group is therefore /t1 /t3 /t5 and
// the Trojan group is /t2 /t4, which sets the disposal order checked later.
QString FiveThreats() {
    QString script = QStringLiteral("state 0\n");
    for (int i = 1; i <= 5; ++i) {
        script += Threat(i, i % 2 ? "Eicar" : "Agent", i % 2 ? "Test" : "Trojan",
                         QStringLiteral("/t%1").arg(i));
    }
    return script + QStringLiteral("end 999\n");
}

}  // namespace

class TestVirusScan : public QObject {
    Q_OBJECT

private:
    // Created once for the run; init and cleanup Reset it so each test starts with an empty call
    // log and no scan left running.
    std::unique_ptr<FakeScanControl> m_fake;
    // One directory serves every test as the page's data folder, so files a test makes there
    // (reboot.evo, the FIFO) are removed by init or by the test.
    QTemporaryDir m_dir;
    // The page keeps a pointer to this object, so a value changed after Build is seen whenever the
    // page next reads it. automaticDisposal relies on this to show the rule is read only at the
    // start.
    FakeConfig m_config;
    // Made fresh per test; it records the questions asked, programs started and exit codes, and
    // hands out queued modal answers and chooser paths.
    std::unique_ptr<PageHooks> m_hooks;
    // Destroyed in cleanup or earlier by a test; the page's destruction joins its worker, so
    // records queued there are written by then.
    std::unique_ptr<VirusKillWidget> m_page;

    VirusScanWidget* Scan() const { return m_page->Scan_Page(); }
    int Status() const { return m_page->Scan_Page()->Get_Widget_Status(); }

    // Returns false if the adapter is not ready within kWaitMs. Tests that need a page before the
    // adapter loads build it by hand instead.
    bool Build() {
        m_page = std::make_unique<VirusKillWidget>(
            m_hooks->Context(&m_config, QStringLiteral(KY_FAKE_SCAN_ADAPTER_PATH), m_dir.path()));
        m_page->Set_Config_Interface_Handle(&m_config);
        m_page->Load_Scan_Sdk();
        m_page->show();
        return QTest::qWaitFor([this]() { return Scan()->Is_Sdk_Ready(); }, kWaitMs);
    }

    // As the window asks: the condition, then the scan.
    bool Request(int type, bool server, const QString& paths = QString()) {
        if (!m_page->Is_Scan_Condition(server)) {
            return false;
        }
        if (server) {
            m_page->Set_Server_Scan(true);
        }
        m_page->Ipc_Call_Custom_Scan(type, paths);
        return true;
    }

    // Counts lines of the whole log since the last Reset by prefix, so "Dispose" also counts any
    // longer name that starts with it.
    int Calls(const QString& prefix) const {
        int n = 0;
        for (const QString& line : QString::fromStdString(m_fake->CallLog()).split('\n')) {
            n += line.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    QStringList Lines(const QString& prefix) const {
        QStringList out;
        for (const QString& line : QString::fromStdString(m_fake->CallLog()).split('\n')) {
            if (line.startsWith(prefix)) {
                out << line;
            }
        }
        return out;
    }

    // The records are written on the page's worker, so tests wait for it to drain before reading
    // the log for them.
    bool Wait_Worker() { return Scan()->Adapter_Worker().Wait_Idle(kWaitMs); }

    // Brings the page to a status with a scan of the fake.
    bool Reach(const QString& setup) {
        if (setup == "scanning") {
            // The script sleeps 30 s after one file, so the scan stays running until cleanup's
            // Reset ends it.
            m_fake->SetScript("state 0\nfile 101 0 10 1 /x\nsleep 30000\nend 999\n");
            return Request(e_QuickScan, false) &&
                   QTest::qWaitFor([this]() { return Scan()->Files_Scanned() >= 1; }, kWaitMs);
        }
        // Both setups end the five-threat scan with its threats left waiting on the result status.
        if (setup == "waiting" || setup == "dealing") {
            m_fake->SetScript(FiveThreats().toStdString());
            if (!Request(e_QuickScan, false) ||
                !QTest::qWaitFor([this]() { return Status() == Enum_KillResultPage; }, kWaitMs)) {
                return false;
            }
            if (setup == "dealing") {
                Scan()->onNowDealThreadClicked();  // deal now
                Scan()->onNowDealThreadClicked();  // pause: the first one still goes
                // Only the first threat is disposed of; the pause keeps the status on dealing.
                return QTest::qWaitFor([this]() { return Scan()->Deal_Done() == 1; }, kWaitMs) &&
                       Status() == Enum_KillDealingPage;
            }
            return true;
        }
        if (setup == "done") {
            // Uses whatever script the fake holds after Reset and waits for the done status.
            return Request(e_QuickScan, false) &&
                   QTest::qWaitFor([this]() { return Status() == Enum_KillDonePage; }, kWaitMs);
        }
        // These three setups start nothing here; they only prepare the next request to be refused
        // or to fail. Any other name, such as "home", leaves the page as built.
        if (setup == "resetting") {
            CommonUtils::SetIdentityResetting(true);
        } else if (setup == "noitems") {
            m_fake->SetClassNames(u"{}");
        } else if (setup == "refused") {
            m_fake->SetResult("OneKeyScan", -1);
        }
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(LoadResources());
        QVERIFY(m_dir.isValid());
        m_fake = std::make_unique<FakeScanControl>();
        // Registration lets QSignalSpy keep sigDoneWidget's argument so tests can read it back
        // with value<ResultWidgetStruct>().
        qRegisterMetaType<ResultWidgetStruct>("ResultWidgetStruct");
    }

    void init() {
        m_fake->Reset();
        m_hooks = std::make_unique<PageHooks>();
        // These two flags live outside the page and outlast a test, so each test sets them back.
        CommonUtils::SetIdentityResetting(false);
        CommonUtils::SetRestartRequested(false);
        m_config = FakeConfig();
        // The user rule (0) and the server rule (1) differ, so statusMachine can tell which one a
        // started scan read.
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = 0;
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_QUAR] = 1;
        m_config.ints[ENUM_CONFIG_MALWARE_SERVER_DEAL_TYPE] = 1;
        m_config.ints[ENUM_CONFIG_MALWARE_SERVER_DEAL_QUAR] = 1;
        m_config.ints[ENUM_CONFIG_NOT_HANDLE_NUMBER] = 0;
        m_config.ints[ENUM_CONFIG_HANDLE_NUMBER] = 0;
        // restartNotice checks that this file is not created, so a copy left by an earlier test
        // must go.
        QFile::remove(m_dir.filePath("reboot.evo"));
    }

    void cleanup() {
        // Boxes left open would belong to the destroyed page, so they are closed first.
        Close_Notices();
        m_page.reset();
        // The scan a test left running ends with it.
        m_fake->Reset();
    }

    // (status, who asks) -> the box the page shows, and whether the scan starts.
    void sizeText_data() {
        // Up to and including 1024 the bytes are shown plainly; above that the value is divided by
        // powers of 1024 and shown with two decimals, e.g. 1536 / 1024 = 1.50KB and 3221225472 /
        // 1024^3 = 3.00GB. Anything that is not a non-negative number gives empty text.
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("a script of 68 bytes") << "68"
                                              << "68B";
        QTest::newRow("empty file") << "0"
                                    << "0B";
        QTest::newRow("exactly 1 KB") << "1024"
                                      << "1024B";
        QTest::newRow("just over 1 KB") << "1536"
                                        << "1.50KB";
        QTest::newRow("megabytes") << "5242880"
                                   << "5.00MB";
        QTest::newRow("gigabytes") << "3221225472"
                                   << "3.00GB";
        QTest::newRow("not a number") << "n/a"
                                      << "";
        QTest::newRow("negative") << "-5"
                                  << "";
    }

    void sizeText() {
        QFETCH(QString, bytes);
        QFETCH(QString, text);
        QCOMPARE(CVirusItem::Size_Text(bytes), text);
    }

    // box is a text id or 0 for none, and statusAfter is the raw status value compared with
    // Status(). Server rows never show a box, and a refused user request shows the reason.
    void statusMachine_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("condition");  // Is_Scan_Condition
        QTest::addColumn<int>("box");         // text of the box shown; 0: none
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("statusAfter");

        QTest::newRow("home, user") << "home" << false << true << 0 << true << 10;
        QTest::newRow("home, server") << "home" << true << true << 0 << true << 10;
        QTest::newRow("scanning, user") << "scanning" << false << false << 688 << false << 10;
        QTest::newRow("scanning, server") << "scanning" << true << false << 0 << false << 10;
        QTest::newRow("threats waiting, user") << "waiting" << false << true << 0 << true << 10;
        QTest::newRow("threats waiting, server") << "waiting" << true << true << 0 << true << 10;
        QTest::newRow("disposal, user") << "dealing" << false << false << 689 << false << 12;
        QTest::newRow("disposal, server") << "dealing" << true << false << 0 << false << 12;
        QTest::newRow("done, user") << "done" << false << true << 0 << true << 10;
        QTest::newRow("done, server") << "done" << true << true << 0 << true << 10;
        QTest::newRow("identity reset, user") << "resetting" << false << true << 418 << false << 0;
        QTest::newRow("identity reset, server") << "resetting" << true << true << 0 << false << 0;
        QTest::newRow("no scan items, user") << "noitems" << false << true << 690 << false << 13;
        QTest::newRow("no scan items, server") << "noitems" << true << true << 0 << false << 13;
        QTest::newRow("adapter refuses, user") << "refused" << false << true << 690 << false << 13;
        QTest::newRow("adapter refuses, server") << "refused" << true << true << 0 << false << 13;
    }
    void statusMachine() {
        QFETCH(QString, setup);
        QFETCH(bool, server);
        QFETCH(bool, condition);
        QFETCH(int, box);
        QFETCH(bool, starts);
        QFETCH(int, statusAfter);

        QVERIFY(Build());
        QVERIFY(Reach(setup));
        // Boxes opened while reaching the setup are closed so that only the request's own box is
        // compared.
        Close_Notices();
        // Reaching a setup may already have started scans, so only starts after this point count.
        const int startsBefore = Calls("OneKeyScan");
        // A scan started by the request keeps running on this script, so its status can be
        // observed.
        m_fake->SetScript("state 0\nfile 101 0 10 1 /y\nsleep 30000\nend 999\n");

        QCOMPARE(Request(server ? e_ServerQuickScan : e_QuickScan, server), condition);
        if (starts) {
            QTRY_COMPARE_WITH_TIMEOUT(Calls("OneKeyScan"), startsBefore + 1, kWaitMs);
            QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_SCAN));
            // The server's rule, read at the start.
            QCOMPARE(Scan()->Deal_Type(), server ? 1 : 0);
        } else {
            // Time for a start that would run asynchronously to show up in the log.
            QTest::qWait(300);
            // For "refused" the adapter did receive one OneKeyScan and turned it down; in every
            // other row no call is made.
            QCOMPARE(Calls("OneKeyScan"), startsBefore + (setup == "refused" ? 1 : 0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(Status(), statusAfter, kWaitMs);
        if (statusAfter == Enum_KillDonePage && !starts) {
            // Nothing runs and nothing waits: back home.
            QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_HOME));
        }
        // Exactly the expected box or none at all, with nothing else open.
        QCOMPARE(Open_Notices(), box != 0 ? QStringList{Text(box)} : QStringList{});
        // No row asks the user a question.
        QVERIFY(m_hooks->asked.isEmpty());
    }

    // A scan kind that starts nothing leaves the page as it was.
    void noScanKind() {
        QVERIFY(Build());
        m_page->Ipc_Call_Custom_Scan(e_NoScan, QString());
        m_page->Ipc_Call_Custom_Scan(e_ServerNoScan, QString());
        // Room for anything a scan kind would start asynchronously.
        QTest::qWait(100);
        QCOMPARE(Status(), int(Enum_KillNone));
        QCOMPARE(Calls("OneKeyScan") + Calls("FileScan"), 0);
    }

    // The adapter still busy with the scan just stopped: the start waits a little for it.
    void busyAdapterRetries() {
        QVERIFY(Build());
        // Every start returns busy until the result is changed below.
        m_fake->SetResult("OneKeyScan", KY_ERR_BUSY);
        QVERIFY(Request(e_QuickScan, false));
        // At least two calls show the start is tried again rather than given up at once.
        QTRY_VERIFY_WITH_TIMEOUT(Calls("OneKeyScan") >= 2, kWaitMs);
        // While retrying, the page stays on the scanning status.
        QCOMPARE(Status(), int(Enum_KillScanningPage));
        m_fake->SetResult("OneKeyScan", 0);
        // Once the adapter accepts, the scan runs to its end and the result page shows.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_RESULT));
        QVERIFY(m_hooks->asked.isEmpty());
    }

    // Busy for good: the start ends, reports of it are dropped, nothing is written.
    void refusedStartEndsCleanly() {
        QVERIFY(Build());
        m_fake->SetResult("FileScan", KY_ERR_BUSY);
        QVERIFY(Request(e_CustomScan, false, QStringLiteral("/srv")));
        // The start is given up: the status becomes done, but the page goes home rather than to
        // the result.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_HOME));
        QCOMPARE(Open_Notices(), QStringList{Text(690)});
        QVERIFY(Wait_Worker());
        // No finish or detail record is written for a scan that never started, and the gate holds
        // no active scan.
        QCOMPARE(Calls("SetScanFinished") + Calls("SetLogDetailInfo"), 0);
        QCOMPARE(Scan()->Gate()->Active(), uint64_t(0));
    }

    // Progress over 0..998, elapsed time frozen while paused, the stop question declined.
    void pauseResumeDecline() {
        QVERIFY(Build());
        // After the file report the script sleeps, so progress 500 and file count 7 stay fixed
        // while the test pauses and resumes.
        m_fake->SetScript("state 0\nfile 101 0 500 7 /a\nsleep 30000\nend 999\n");
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Scan()->Files_Scanned(), 7u, kWaitMs);
        QCOMPARE(Scan()->Progress_Bar()->maximum(), 998);
        QTRY_COMPARE(Scan()->Progress_Bar()->value(), 500);
        // While the scan runs, the pause button is enabled.
        QVERIFY(!Scan()->Suspend_Button()->isDisabledState());

        Scan()->onBtnScanSuspendClicked();
        QVERIFY(Scan()->Is_Paused());
        QCOMPARE(Scan()->File_Label()->fullText(), Text(516));
        const qint64 frozen = Scan()->Elapsed_Seconds();
        const QString shown = Scan()->Time_Label()->text();
        // Over a second passes, so a running clock would have changed the seconds shown.
        QTest::qWait(1300);
        QCOMPARE(Scan()->Elapsed_Seconds(), frozen);
        QCOMPARE(Scan()->Time_Label()->text(), shown);
        QVERIFY(Wait_Worker());
        // The pause is sent to the adapter as ScanControl 0 on the worker.
        QCOMPARE(Lines("ScanControl"), QStringList{"ScanControl 0"});

        // Declining the stop of a paused scan keeps it paused.
        m_hooks->Push_Modal(QDialog::Rejected);
        // The stop question is answered with the Rejected queued above.
        Scan()->onBtnScanCancelClicked();
        QCOMPARE(m_hooks->asked, QStringList{Text(512)});
        QVERIFY(Scan()->Is_Paused());
        QVERIFY(Wait_Worker());
        // Declining while paused sends nothing new.
        QCOMPARE(Lines("ScanControl"), QStringList{"ScanControl 0"});

        Scan()->onBtnScanSuspendClicked();
        QVERIFY(!Scan()->Is_Paused());
        // After the resume the clock moves again.
        QTRY_VERIFY_WITH_TIMEOUT(Scan()->Elapsed_Seconds() > frozen, 3000);

        // Declining the stop of a running scan pauses it for the question, then resumes.
        m_hooks->Push_Modal(QDialog::Rejected);
        Scan()->onBtnScanCancelClicked();
        QVERIFY(!Scan()->Is_Paused());
        QVERIFY(Wait_Worker());
        // The first pause, its resume, then the pause for the question and the resume after
        // declining: 0 follows each pause and 1 each resume.
        QCOMPARE(Lines("ScanControl"),
                 (QStringList{"ScanControl 0", "ScanControl 1", "ScanControl 0", "ScanControl 1"}));
        QCOMPARE(Status(), int(Enum_KillScanningPage));
    }

    // A confirmed stop ends the scan at once; it is recorded as not finished.
    void stopConfirmed() {
        QVERIFY(Build());
        // The spy is made before the request so the scan's single done signal is caught.
        QSignalSpy done(Scan(), &VirusScanWidget::sigDoneWidget);
        m_fake->SetScript("state 0\nfile 101 0 100 3 /a\nsleep 30000\nend 999\n");
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Scan()->Files_Scanned(), 3u, kWaitMs);
        m_hooks->Push_Modal(QDialog::Accepted);
        Scan()->onBtnScanCancelClicked();
        // The status is done right after the click, without waiting for the adapter.
        QCOMPARE(Status(), int(Enum_KillDonePage));
        QCOMPARE(done.count(), 1);
        const auto result = done.at(0).at(0).value<ResultWidgetStruct>();
        QVERIFY(!result.completed);
        QCOMPARE(result.fileCount, QStringLiteral("3"));
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_RESULT));
        QCOMPARE(m_page->Result_Page()->State_Label()->text(), Text(6020));
        QCOMPARE(m_page->Result_Page()->Title_Label()->text(), Text(6043));
        QVERIFY(Wait_Worker());
        // The stop goes to the adapter once, as ScanControl 2.
        QCOMPARE(Calls("ScanControl 2"), 1);
        // The finish record is written on the worker, hence the retrying compare.
        QTRY_COMPARE(Lines("SetScanFinished").size(), 1);
        QVERIFY(Lines("SetScanFinished").at(0).contains("finished=0 files=3 threats=0 dealt=0"));
    }

    // The first threat is in the list before the page takes the next report, and the
    // reports after it wait for the list to come in.
    void firstThreatBeforeLaterReports() {
        QVERIFY(Build());
        // A threat first, then two file reports, then a second threat, so the test can see what
        // the page had taken when the first threat's animation ended.
        QString script = "state 0\n" + Threat(1, "Eicar", "Test", "/first");
        script += "file 101 0 200 50 /b\nfile 101 0 300 90 /c\n";
        script += Threat(91, "Agent", "Trojan", "/second") + "end 999\n";
        m_fake->SetScript(script.toStdString());
        int booked = -1;
        uint32_t files = 0;
        QStringList shown;
        // The lambda captures the page's state when the animation ends: by then only the first
        // threat is booked and the file reports after it have not been taken.
        connect(Scan()->Item_Widget(), &CScanItemWidget::sig_AnimationFinish, this, [&]() {
            booked = Scan()->Book().Count();
            files = Scan()->Files_Scanned();
            // Refresh brings the list's rows up to date with the book before they are read.
            Scan()->Virus_List()->Refresh();
            for (CVirusItem* row : Scan()->Virus_List()->Shown_Rows()) {
                shown << row->Path_Label()->fullText();
            }
        });
        QVERIFY(Request(e_CustomScan, false, "/data"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        QCOMPARE(booked, 1);
        QCOMPARE(files, 1u);
        QCOMPARE(shown, QStringList{"/first"});
        QCOMPARE(Scan()->Book().Count(), 2);
        QVERIFY(Scan()->Item_Widget()->Is_List_Shown());
        // The two threats are in different groups (Test and Trojan), so two group headers show.
        QCOMPARE(Scan()->Virus_List()->Shown_Groups().size(), 2);
    }

    // Five threats, two of them cannot be disposed of: each outcome goes to its own
    // row and record.
    void disposalTwoOfFiveFail() {
        QVERIFY(Build());
        m_fake->SetScript(FiveThreats().toStdString());
        // A "Dispose:<path>" result makes the disposal of that path alone fail.
        m_fake->SetResult("Dispose:/t2", KY_ERR_DISPOSE_FAILED);
        m_fake->SetResult("Dispose:/t4", KY_ERR_DISPOSE_FAILED);
        QSignalSpy outcomes(Scan(), &VirusScanWidget::sigDealOneVirus);
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        // After the scan every threat row starts checked.
        QCOMPARE(Scan()->Virus_List()->Checked_Count(), 5);
        Scan()->onNowDealThreadClicked();
        // The status turns to dealing at the click, before any disposal returns.
        QCOMPARE(Status(), int(Enum_KillDealingPage));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        QCOMPARE(outcomes.count(), 5);
        QCOMPARE(Scan()->Deal_Done(), 5);
        QCOMPARE(Scan()->Deal_Selected(), 5);
        // Group order (Test, then Trojan): t1 t3 t5 t2 t4.
        QStringList disposed;
        for (const QString& line : Lines("Dispose ")) {
            // Takes the value after "path=" up to the next space.
            disposed << line.section("path=", 1).section(' ', 0, 0);
        }
        QCOMPARE(disposed, (QStringList{"/t1", "/t3", "/t5", "/t2", "/t4"}));
        QStringList records;
        for (const QString& line : Lines("SetLogDetailInfo")) {
            records << line.section("path=", 1).section(' ', 0, 0) + ":" +
                           line.section("res=", 1).section(' ', 0, 0);
        }
        // Disposed threats are recorded with result 3 and failed ones with result 1.
        QCOMPARE(records, (QStringList{"/t1:3", "/t3:3", "/t5:3", "/t2:1", "/t4:1"}));
        const ThreatTally tally = Scan()->Book().Tally();
        QCOMPARE(tally.dealt, 3);
        QCOMPARE(tally.failed, 2);
        // The two failed threats still count as undealt.
        QCOMPARE(tally.undealt, 2);
        // Rows 1 and 3 (zero-based: /t2 and /t4) are the ones left.
        QCOMPARE(Scan()->Virus_List()->Rows_In_Order(), (QVector<int>{1, 3}));
        Scan()->Virus_List()->Refresh();
        for (CVirusItem* row : Scan()->Virus_List()->Shown_Rows()) {
            // Each remaining row's size column shows the page's failure text instead of a size.
            QCOMPARE(row->Size_Label()->text(), Text(6022));
        }

        // Left as they are: no second record for the two that failed.
        m_hooks->Push_Modal(QDialog::Accepted);
        Scan()->onNoDealThreadClicked();
        // Leaving the remaining threats asks for confirmation once.
        QCOMPARE(m_hooks->asked, QStringList{Text(677)});
        QCOMPARE(Status(), int(Enum_KillDonePage));
        QCOMPARE(m_page->Result_Page()->Result().dealNum, 3);
        QCOMPARE(m_page->Result_Page()->Result().unDealNum, 2);
        QCOMPARE(m_page->Result_Page()->State_Label()->text(), Text(682));
        QVERIFY(Wait_Worker());
        // The two failed threats were already recorded, so leaving them writes no second record.
        QCOMPARE(Lines("SetLogDetailInfo").size(), 5);
        QCOMPARE(Lines("SetScanFinished").size(), 1);
        QVERIFY(Lines("SetScanFinished").at(0).contains("threats=5 dealt=3"));
    }

    // Two of five chosen: the other three stay listed and wait.
    void disposalOfSomeRows() {
        QVERIFY(Build());
        m_fake->SetScript(FiveThreats().toStdString());
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        CScanVirusListWidget* list = Scan()->Virus_List();
        list->slt_checkBoxClicked();  // all checked: none
        QCOMPARE(list->Checked_Count(), 0);
        // With nothing chosen the page says so and starts nothing.
        Scan()->onNowDealThreadClicked();
        // With no row chosen, a box says so and no question is asked.
        QCOMPARE(Open_Notices(), QStringList{Text(675)});
        QCOMPARE(Status(), int(Enum_KillResultPage));
        Close_Notices();
        // Zero-based: row 0 is /t1; the Trojan title checks rows 1 and 3, and row 3 is unchecked
        // again, leaving {0, 1}.
        list->slt_virusCheckBoxClicked(0, true);
        list->slt_threatTitleCheckBoxClicked("Trojan", true);
        list->slt_virusCheckBoxClicked(3, false);
        QCOMPARE(list->Checked_In_Order(), (QVector<int>{0, 1}));
        m_hooks->Push_Modal(QDialog::Accepted);
        Scan()->onNowDealThreadClicked();
        // A disposal of part of the rows asks first; the Accepted queued above answers it.
        QCOMPARE(m_hooks->asked, QStringList{Text(676)});
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        QCOMPARE(list->Row_Count(), 3);
        // Left: /t3 and /t5 of the Test group, then /t4 of the Trojan group, in group order.
        QCOMPARE(list->Rows_In_Order(), (QVector<int>{2, 4, 3}));
        QCOMPARE(Calls("Dispose "), 2);
    }

    // A trust that fails keeps its row, says so, and writes nothing yet; one that
    // works takes the row out with its record.
    void trustFailureKeepsRow() {
        QVERIFY(Build());
        m_fake->SetScript(FiveThreats().toStdString());
        // Only the trust of /t1 fails.
        m_fake->SetResult("AddTrust:/t1", KY_ERR_FAILED);
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        // The trust runs on the worker, so the box appears later.
        Scan()->onTrustBtnClicked(0);
        QTRY_COMPARE_WITH_TIMEOUT(Open_Notices(), QStringList{Text(6024)}, kWaitMs);
        QVERIFY(Scan()->Book().Is_Listed(0));
        // The failed row carries the page's failure note.
        QCOMPARE(Scan()->Book().Note(0), Text(6023));
        QCOMPARE(Calls("SetLogDetailInfo"), 0);
        Close_Notices();

        Scan()->onTrustBtnClicked(1);
        QTRY_VERIFY_WITH_TIMEOUT(!Scan()->Book().Is_Listed(1), kWaitMs);
        QVERIFY(Wait_Worker());
        // The log's first AddTrust line is the failed one for /t1; the second is for /t2.
        QCOMPARE(Lines("AddTrust").at(1),
                 QStringLiteral("AddTrust path=/t2 value=1 name=id-Agent"));
        QCOMPARE(Lines("SetLogDetailInfo"),
                 QStringList{"SetLogDetailInfo path=/t2 name=Agent type=20 res=3 scan=1 "
                             "start=1700000000"});
        const ThreatTally tally = Scan()->Book().Tally();
        QCOMPARE(tally.trusted, 1);
        // 0 dealt + 4 undealt + 1 trusted = 5 found.
        QCOMPARE(tally.undealt, 4);
        QCOMPARE(tally.dealt + tally.undealt + tally.trusted, tally.found);
        QCOMPARE(Status(), int(Enum_KillResultPage));
    }

    // Trusting the last threat while the scan runs does not end the scan's page; the
    // scan's own end does.
    void trustLastThreatDuringScan() {
        QVERIFY(Build());
        // The 1.5 s sleep keeps the scan running while the only threat is trusted.
        m_fake->SetScript(("state 0\n" + Threat(1, "Eicar", "Test", "/only") +
                           "sleep 1500\nfile 101 0 900 40 /z\nend 999\n")
                              .toStdString());
        QSignalSpy done(Scan(), &VirusScanWidget::sigDoneWidget);
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Scan()->Book().Count(), 1, kWaitMs);
        Scan()->onTrustBtnClicked(0);
        QTRY_VERIFY_WITH_TIMEOUT(!Scan()->Book().Is_Listed(0), kWaitMs);
        // With no threat left listed, the page still stays on scanning until the script ends.
        QCOMPARE(Status(), int(Enum_KillScanningPage));
        QCOMPARE(done.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        QCOMPARE(done.count(), 1);
        const auto result = done.at(0).at(0).value<ResultWidgetStruct>();
        QCOMPARE(result.trustNum, 1);
        QCOMPARE(result.unDealNum, 0);
        // The file count comes from the last file report, which arrives after the trust.
        QCOMPARE(result.fileCount, QStringLiteral("40"));
    }

    // Counts come from the threats: a clean report after them changes none.
    void countsIdentity() {
        QVERIFY(Build());
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = 2;  // leave them
        QString script = "state 0\n" + Threat(1, "Eicar", "Test", "/a") +
                         Threat(2, "Eicar", "Test", "/b") + "file 101 0 990 9 /clean\nend 999\n";
        m_fake->SetScript(script.toStdString());
        QSignalSpy done(Scan(), &VirusScanWidget::sigDoneWidget);
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
        QCOMPARE(Calls("Dispose"), 0);
        const auto result = done.at(0).at(0).value<ResultWidgetStruct>();
        QCOMPARE(result.unDealNum, 2);
        QCOMPARE(result.dealNum, 0);
        QVERIFY(Wait_Worker());
        // Each threat that is left gets one record, with result 0.
        QCOMPARE(Lines("SetLogDetailInfo").size(), 2);
        for (const QString& line : Lines("SetLogDetailInfo")) {
            QVERIFY(line.contains("res=0"));
        }
        QVERIFY(Lines("SetScanFinished").at(0).contains("files=9 threats=2 dealt=0"));
        // The count appears in the label's markup as the content of an element.
        QVERIFY(Scan()->Threat_Label()->text().contains(">2<"));
    }

    // The rule read at the start: automatic disposal into the quarantine, or removal.
    void automaticDisposal_data() {
        QTest::addColumn<int>("quarantine");
        QTest::newRow("into the quarantine") << 1;
        QTest::newRow("removed") << 0;
    }
    void automaticDisposal() {
        QFETCH(int, quarantine);
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = 1;
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_QUAR] = quarantine;
        QVERIFY(Build());
        m_fake->SetScript(FiveThreats().toStdString());
        QVERIFY(Request(e_QuickScan, false));
        // The rule is read now: a change during the scan does not count.
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = 0;
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_RESULT));
        // All five threats are disposed of with no question asked.
        QCOMPARE(Calls(QStringLiteral("Dispose type=0")), 5);
        // Every Dispose line carries the quarantine value configured before the start.
        QCOMPARE(Calls(QStringLiteral("Dispose")),
                 Lines("Dispose").filter(QStringLiteral("quarantine=%1").arg(quarantine)).size());
        QCOMPARE(m_page->Result_Page()->Result().dealNum, 5);
        QCOMPARE(m_page->Result_Page()->State_Label()->text(), Text(686));
        QCOMPARE(m_page->Result_Page()->Title_Label()->text(), Text(650));
        QVERIFY(m_hooks->asked.isEmpty());
    }

    // A forced quit while disposing: what was done is recorded as done, the rest as left.
    void quitDuringDisposalRecords() {
        QVERIFY(Build());
        QVERIFY(Reach("dealing"));
        QVERIFY(Wait_Worker());
        // The one disposal done while reaching the setup has been recorded already.
        QCOMPARE(Lines("SetLogDetailInfo").size(), 1);
        m_page->Force_Quit_Scan_Deal();
        // The status is done at once after the forced quit.
        QCOMPARE(Status(), int(Enum_KillDonePage));
        m_page.reset();  // joins the worker: the records are written
        QStringList records;
        for (const QString& line : Lines("SetLogDetailInfo")) {
            records << line.section("res=", 1).section(' ', 0, 0);
        }
        // The disposed threat has result 3; the four not reached are recorded as left, with result
        // 0.
        QCOMPARE(records, (QStringList{"3", "0", "0", "0", "0"}));
        QCOMPARE(Lines("SetScanFinished").size(), 1);
        QVERIFY(Lines("SetScanFinished").at(0).contains("threats=5 dealt=1"));
    }

    // A quit while scanning stops the scan and writes what was found.
    void quitWhileScanning() {
        QVERIFY(Build());
        // The sleep keeps the scan running when the quit comes.
        m_fake->SetScript(
            ("state 0\n" + Threat(1, "Eicar", "Test", "/q") + "sleep 30000\nend 999\n")
                .toStdString());
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Scan()->Book().Count(), 1, kWaitMs);
        m_page->Force_Quit_Scan_Deal();
        m_page.reset();
        // The forced quit sends one stop to the adapter.
        QCOMPARE(Calls("ScanControl 2"), 1);
        QCOMPARE(Lines("SetLogDetailInfo").size(), 1);
        // The finish record marks the scan as not finished.
        QVERIFY(Lines("SetScanFinished").at(0).startsWith("SetScanFinished finished=0"));
        // The fake's scan thread has ended after the stop.
        QVERIFY(m_fake->WaitIdle(kWaitMs));
    }

    // File and threat names are the files' own: shown as they are, never as markup.
    void namesArePlainText() {
        QVERIFY(Build());
        // The path holds tags that a rich-text label would turn into markup.
        const QString path = "/tmp/<b>bold</b><img src=x>";
        m_fake->SetScript(
            ("state 0\n" + Threat(1, "<i>Name</i>", "<u>Type</u>", path) + "end 999\n")
                .toStdString());
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillResultPage), kWaitMs);
        CScanVirusListWidget* list = Scan()->Virus_List();
        list->Refresh();
        QCOMPARE(list->Shown_Rows().size(), 1);
        CVirusItem* row = list->Shown_Rows().first();
        // A plain-text format makes the label show the tags as characters.
        QCOMPARE(row->Path_Label()->textFormat(), Qt::PlainText);
        QCOMPARE(row->Path_Label()->fullText(), path);
        QCOMPARE(row->Name_Label()->textFormat(), Qt::PlainText);
        QCOMPARE(row->Name_Label()->text(), QStringLiteral("<i>Name</i>"));
        QCOMPARE(Scan()->File_Label()->textFormat(), Qt::PlainText);
        // The detail window is built straight from the book's first row.
        virusdetailwidget detail(Scan()->Book().Row(0), nullptr);
        QCOMPARE(detail.Name_Label()->textFormat(), Qt::PlainText);
        QVERIFY(detail.Info()->toPlainText().contains(path));
        // The detail window's folder link shows the file.
        Scan()->onShowFolder(0);
        // The path is handed to the hooks as it is, tags included.
        QCOMPARE(m_hooks->Shown_Files(), QStringList{path});
    }

    // A second custom scan scans its own paths only.
    void secondCustomScanOwnPaths() {
        QVERIFY(Build());
        // "relative" is refused, so three paths are scanned.
        QVERIFY(Request(e_CustomScan, false, "/a|/b\n/c|relative"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        QVERIFY(Request(e_CustomScan, false, "/d"));
        QTRY_COMPARE_WITH_TIMEOUT(Calls("FileScan"), 2, kWaitMs);
        const QStringList scans = Lines("FileScan");
        // On failure the actual line is printed.
        QVERIFY2(scans.at(0).contains("count=3 reserved=0 paths=/a|/b|/c "),
                 qPrintable(scans.at(0)));
        QVERIFY2(scans.at(1).contains("count=1 reserved=0 paths=/d "), qPrintable(scans.at(1)));
        // Nothing usable named: nothing starts, and the user hears why.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        // Called directly rather than through Request; every part is refused, so no FileScan is
        // made and the user box appears.
        m_page->Ipc_Call_Custom_Scan(e_CustomScan, "relative|./x");
        QCOMPARE(Calls("FileScan"), 2);
        QCOMPARE(Open_Notices(), QStringList{Text(690)});
    }

    // -customscanfile: the list is read off the GUI thread; what cannot be a list
    // starts nothing.
    void customScanFile() {
        QVERIFY(Build());
        const QString list = m_dir.filePath("scanlist.txt");
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // "notes.txt" is relative and is dropped, so two paths remain.
            file.write("/srv/one\n/srv/two|notes.txt\r\n");
        }
        const QString fifo = m_dir.filePath("fifo");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        // The FIFO would block a reader; the call returns within 500 ms because the read runs off
        // the GUI thread.
        m_page->Ipc_Call_Custom_Scan_File(e_CustomScan, fifo);
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(m_page->Is_Reading_List());
        // Another scan waits for the list.
        QVERIFY(!m_page->Is_Scan_Condition(true));
        // The read of the FIFO ends without a scan, since a FIFO is not a regular file.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->Is_Reading_List(), kWaitMs);
        // A directory and a relative name are both refused without starting a scan.
        m_page->Ipc_Call_Custom_Scan_File(e_CustomScan, m_dir.path());
        m_page->Ipc_Call_Custom_Scan_File(e_CustomScan, "relative/list.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->Is_Reading_List(), kWaitMs);
        QTest::qWait(100);
        QCOMPARE(Calls("FileScan"), 0);
        QCOMPARE(Status(), int(Enum_KillNone));

        m_page->Ipc_Call_Custom_Scan_File(e_ServerCustomScan, list);
        QTRY_COMPARE_WITH_TIMEOUT(Calls("FileScan"), 1, kWaitMs);
        // The two absolute lines become one FileScan joined with '|'.
        QVERIFY(Lines("FileScan").at(0).contains("count=2 reserved=0 paths=/srv/one|/srv/two "));
        // A server scan shows no box.
        QVERIFY(Open_Notices().isEmpty());
        // m_dir outlives the test, so the FIFO is removed here.
        QFile::remove(fifo);
    }

    // The tray's quick scan, the home page's buttons, and the chooser's answer.
    void homeButtons() {
        QVERIFY(Build());
        VirusMainWidget* home = m_page->Home_Page();
        // The next chooser returns these two paths.
        m_hooks->Push_Paths(QStringList{"/home/u/a b", "/srv/x"});
        home->onSpecifyScanBtnClicked();
        QCOMPARE(m_hooks->Count("choose(filesandfolders)"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Calls("FileScan"), 1, kWaitMs);
        // The paths are joined with '|' and their spaces are kept.
        QVERIFY(Lines("FileScan").at(0).contains("paths=/home/u/a b|/srv/x "));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        // The done button returns the page to home.
        m_page->Result_Page()->onDealDoneClicked();
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_HOME));
        // Cancelled: nothing.
        home->onSpecifyScanBtnClicked();
        QTest::qWait(100);
        QCOMPARE(Calls("FileScan"), 1);

        home->onTrustZoneBtnClicked();
        home->onInsulateBtnClicked();
        home->onKillLogBtnClicked();
        home->onUnDealVulNumClicked();  // 0 unfixed: nothing
        m_page->Update_Unfix_Vul(3);
        home->onUnDealVulNumClicked();
        // One start per button; the fourth program is started only once an unfixed count exists.
        QCOMPARE(m_hooks->started, (QStringList{"KyTrustStores.exe|", "KyRecycle.exe|",
                                                "KyLogManager.exe|", "dazovivov.exe|"}));
        QVERIFY(home->Vul_Button()->Caption()->text().endsWith("3"));
    }

    // The home page's numbers come from the settings; the last scan from the UI file.
    void homeCounts() {
        // Set before Build so the page has them when it loads.
        m_config.ints[ENUM_CONFIG_NOT_HANDLE_NUMBER] = 2;
        m_config.ints[ENUM_CONFIG_HANDLE_NUMBER] = 7;
        m_config.texts[ENUM_CONFIG_BASIC_VIRUS_VERSION] = "20240601";
        m_config.ints[ENUM_CONFIG_BASIC_LEAK_COUNT] = 4;
        QVERIFY(Build());
        VirusMainWidget* home = m_page->Home_Page();
        // The numbers arrive asynchronously, hence the retrying compares.
        QTRY_COMPARE_WITH_TIMEOUT(home->Undealt(), 2, kWaitMs);
        QCOMPARE(home->Dealt(), 7);
        QTRY_COMPARE_WITH_TIMEOUT(home->Unfix_Vul(), 4, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(home->Virus_Version_Shown(), QStringLiteral("20240601"), kWaitMs);
        // With threats left, the state title shows the risk text and the link to them is visible.
        QCOMPARE(home->State_Title()->text(), Text(401));
        QVERIFY(home->Undealt_Link()->isVisible());
        // The left-over scan from the link.
        home->slt_UndealClick();
        // The link starts the scan of the left threats as ScanUntreated.
        QTRY_COMPARE_WITH_TIMEOUT(Calls("ScanUntreated"), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        // The start time was written and is shown.
        int written = 0;
        // The scan's start time is written to the UI settings file in the data folder.
        QVERIFY(CommonUtils::ReadIniInt(m_dir.filePath("UiCommonSetting.ini"), "CommonSetting",
                                        "LastScanTime", written));
        QVERIFY(written > 0);
        // Changed before the return home, so the page reads 0 when it refreshes.
        m_config.ints[ENUM_CONFIG_NOT_HANDLE_NUMBER] = 0;
        m_page->Result_Page()->onDealDoneClicked();
        QTRY_COMPARE_WITH_TIMEOUT(home->Undealt(), 0, kWaitMs);
        QCOMPARE(home->State_Title()->text(), Text(400));
        // The last-scan line begins with its caption text.
        QVERIFY(home->Last_Scan_Label()->text().startsWith(Text(402)));
    }

    // A running program's file dealt with: the restart notice, and the restart asked
    // for from it.
    void restartNotice() {
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = 1;
        QVERIFY(Build());
        m_fake->SetScript(
            ("state 0\n" + Threat(1, "Miner", "Unix", "/usr/bin/miner", 2) + "end 999\n")
                .toStdString());
        QVERIFY(Request(e_QuickScan, false));
        QTRY_VERIFY_WITH_TIMEOUT(m_page->Home_Page()->Reboot_Notice() != nullptr, kWaitMs);
        // No reboot file is written for the notice.
        QVERIFY(!QFile::exists(m_dir.filePath("reboot.evo")));
        CRebootNotice* notice = m_page->Home_Page()->Reboot_Notice();
        QCOMPARE(notice->Text_Label()->text(), Text(652));
        // The confirm button's clicked signal is emitted directly, without a mouse click.
        emit notice->Confirm_Button()->clicked();
        QTRY_COMPARE(m_hooks->exitCodes, QList<int>{0});
        // Confirming asks the program to end with code 0 and sets the restart flag.
        QVERIFY(CommonUtils::IsRestartRequested());
    }

    // Without its adapter the program cannot work: it is asked to end, and a start
    // that waited for the adapter ends.
    void adapterMissing() {
        // Built by hand with an adapter path that does not exist in the data folder.
        m_page = std::make_unique<VirusKillWidget>(
            m_hooks->Context(&m_config, m_dir.filePath("missing.so"), m_dir.path()));
        m_page->Set_Config_Interface_Handle(&m_config);
        QVERIFY(Request(e_ServerQuickScan, true));
        // The server request is accepted and waits on the scanning status, with no adapter loaded
        // yet.
        QCOMPARE(Status(), int(Enum_KillScanningPage));  // waits for the adapter
        m_page->Load_Scan_Sdk();
        // The failed load asks the program to end with code -1.
        QTRY_COMPARE_WITH_TIMEOUT(m_hooks->exitCodes, QList<int>{-1}, kWaitMs);
        QCOMPARE(Status(), int(Enum_KillDonePage));
        // The waiting server scan ends without a box.
        QVERIFY(Open_Notices().isEmpty());
        QVERIFY(Request(e_QuickScan, false));
        // A later user request passes the condition but the page shows a box instead of starting.
        QCOMPARE(Open_Notices(), QStringList{Text(690)});
    }

    // Files the engine could not judge: counted apart from the scanned ones, never read as
    // clean, and listed with their reasons on the result page.
    void notScannedShown_data() {
        QTest::addColumn<int>("dealType");
        QTest::addColumn<QString>("threats");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<int>("state");  // the result page's state line
        QTest::addColumn<int>("undealt");

        // The two skip lines differ in the field before the path, and that field picks the reason
        // text each row shows (6051 and 6050 at the end of notScannedShown). The second path holds
        // markup.
        const QString locked = "skip 101 0 200 2 2 /data/locked file\n";
        const QString big = "skip 101 0 300 2 1 /data/<b>disk</b>.iso\n";
        const QString threat = Threat(2, "Eicar", "Test", "/data/eicar.com");
        // The clean result without skips shows 686; any skip turns it to 6057 unless a threat is
        // left, which shows 682.
        QTest::newRow("none skipped, clean") << 0 << QString() << QString() << 686 << 0;
        QTest::newRow("two skipped, clean") << 0 << QString() << locked + big << 6057 << 0;
        QTest::newRow("two skipped, threat handled") << 1 << threat << locked + big << 6057 << 0;
        QTest::newRow("two skipped, threat left") << 2 << threat << locked + big << 682 << 1;
    }
    void notScannedShown() {
        QFETCH(int, dealType);
        QFETCH(QString, threats);
        QFETCH(QString, skipped);
        QFETCH(int, state);
        QFETCH(int, undealt);
        m_config.ints[ENUM_CONFIG_MALWARE_DEAL_TYPE] = dealType;
        QVERIFY(Build());
        // Skips and threats sit between two file reports; the last one sets the file count to 2.
        m_fake->SetScript(("state 0\nfile 101 0 100 1 /data/ok.txt\n" + skipped + threats +
                           "file 101 0 900 2 /data/last.txt\nend 999\n")
                              .toStdString());
        QSignalSpy done(Scan(), &VirusScanWidget::sigDoneWidget);
        QVERIFY(Request(e_CustomScan, false, "/data"));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
        const int count = skipped.count("skip ");
        const auto result = done.at(0).at(0).value<ResultWidgetStruct>();
        QCOMPARE(result.notScanned, count);
        QCOMPARE(result.notScannedFiles.size(), count);
        // Skipped files are not counted among the scanned ones.
        QCOMPARE(result.fileCount, QStringLiteral("2"));
        QCOMPARE(result.unDealNum, undealt);

        // The scan page counts them beside the threats.
        auto* scanLabel = Scan()->findChild<QLabel*>("ScanNotScannedLabel");
        QVERIFY(scanLabel != nullptr);
        QCOMPARE(scanLabel->isVisibleTo(Scan()), count > 0);
        if (count > 0) {
            QCOMPARE(scanLabel->text(), Text(6046) + QString::number(count));
            // The label sits to the right of the threat count.
            QVERIFY(scanLabel->x() > Scan()->Threat_Label()->geometry().right());
        }

        VirusDoneWidget* page = m_page->Result_Page();
        QCOMPARE(m_page->Current_Page(), int(VirusKillWidget::PAGE_RESULT));
        QCOMPARE(page->State_Label()->text(), Text(state));
        // The object name follows the state and picks the line's look.
        QCOMPARE(page->State_Label()->objectName(), state == 686 ? QStringLiteral("ResultStateSafe")
                                                    : state == 682
                                                        ? QStringLiteral("ResultStateRisk")
                                                        : QStringLiteral("ResultStateWarn"));
        auto* line = page->findChild<QLabel*>("ResultNotScannedLabel");
        auto* link = page->findChild<CSkinLabel*>("DetailLink");
        QVERIFY(line != nullptr && link != nullptr);
        QCOMPARE(line->isVisibleTo(page), count > 0);
        QCOMPARE(link->isVisibleTo(page), count > 0);
        if (count == 0) {
            return;
        }
        QCOMPARE(line->text(), Text(6044) + " " + QString::number(count));
        // The detail link sits to the right of the not-scanned line.
        QVERIFY(link->x() > line->geometry().right());

        // The link opens the list: each file with the page's words for its reason.
        QStringList rows;
        QStringList tips;
        // Runs while the dialog is open, so its rows are read before it closes.
        m_hooks->onModal = [&](QDialog& dialog) {
            auto* list = dialog.findChild<QTreeWidget*>("NotScannedList");
            QVERIFY(qobject_cast<CNotScannedDialog*>(&dialog) != nullptr && list != nullptr);
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                rows << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
                tips << list->topLevelItem(i)->toolTip(0) + " | " +
                            list->topLevelItem(i)->toolTip(1);
            }
        };
        QTest::mouseClick(link, Qt::LeftButton);
        // One modal dialog opened with no queued answer.
        QCOMPARE(m_hooks->Count("modal(unscripted)"), 1);
        QCOMPARE(rows, (QStringList{"/data/locked file | " + Text(6051),
                                    "/data/<b>disk</b>.iso | " + Text(6050)}));
        // A tip that looks like markup is shown as it is; the adapter's words are kept.
        QVERIFY2(tips.at(1).contains("&lt;b&gt;disk&lt;/b&gt;.iso"), qPrintable(tips.at(1)));
        // The tip keeps the adapter's own words for why the file was skipped.
        QVERIFY2(tips.at(0).contains("cannot be read: Permission denied"), qPrintable(tips.at(0)));
    }

    // A scan of a tree it cannot enter keeps counting beyond the files it keeps; each
    // name stays on one line.
    void notScannedKeptBounded() {
        QVERIFY(Build());
        QVERIFY(Reach("scanning"));
        // Reports are handed straight to the page here, bypassing the fake, so 10005 can be sent
        // quickly.
        queryScanResult skip;
        skip.nMsgType = KY_SCAN_MSG_FILE;
        skip.nFileState = KY_FILE_NOT_SCANNED;
        skip.nReason = 99;  // a reason this page does not know
        constexpr int kTotal = 10005;
        for (int i = 1; i <= kTotal; ++i) {
            // Each path holds a line break.
            skip.strFilePath = QStringLiteral("/deny/d%1\nsecond line").arg(i);
            // The running count of files not scanned goes up with each report.
            skip.nNotScannedCnt = static_cast<uint32_t>(i);
            Scan()->Deliver_For_Test(skip);
        }
        queryScanResult end;
        end.nMsgType = KY_SCAN_MSG_END;
        end.nScanProgress = KY_SCAN_PROGRESS_DONE;
        Scan()->Deliver_For_Test(end);
        // The end report makes the status done at once.
        QCOMPARE(Status(), int(Enum_KillDonePage));
        const ResultWidgetStruct& result = m_page->Result_Page()->Result();
        QCOMPARE(result.notScanned, kTotal);
        // All 10005 are counted, but only the first 10000 are kept.
        QCOMPARE(result.notScannedFiles.size(), 10000);
        CNotScannedDialog dialog(result.notScannedFiles, result.notScanned);
        auto* list = dialog.findChild<QTreeWidget*>("NotScannedList");
        QCOMPARE(list->topLevelItemCount(), 10000);
        // The line break in the name is shown as U+FFFD, so each name stays on one line.
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("/deny/d1\uFFFDsecond line"));
        // A reason the page does not know shows the page's general reason text.
        QCOMPARE(list->topLevelItem(0)->text(1), Text(6055));
        auto* note = dialog.findChild<QLabel*>("InfoContent");
        // The note gives both numbers, kept and total: 10000 of 10005.
        QVERIFY(note->text().contains(Text(6056).arg(10000).arg(kTotal)));
        // The next scan starts with none. (The fake's scan still sleeps: end it.)
        m_fake->Reset();
        QVERIFY(m_fake->WaitIdle(kWaitMs));
        QVERIFY(Request(e_QuickScan, false));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        // The next scan's result starts again from zero not-scanned files.
        QCOMPARE(m_page->Result_Page()->Result().notScanned, 0);
        QVERIFY(!Scan()->findChild<QLabel*>("ScanNotScannedLabel")->isVisibleTo(Scan()));
    }

    // A server scan that arrives before the adapter is loaded waits for it.
    void serverScanBeforeAdapter() {
        m_page = std::make_unique<VirusKillWidget>(
            m_hooks->Context(&m_config, QStringLiteral(KY_FAKE_SCAN_ADAPTER_PATH), m_dir.path()));
        m_page->Set_Config_Interface_Handle(&m_config);
        // Load_Scan_Sdk has not run, so the scan waits and no start call is made.
        QVERIFY(Request(e_ServerQuickScan, true));
        QCOMPARE(Status(), int(Enum_KillScanningPage));
        QCOMPARE(Calls("OneKeyScan"), 0);
        m_page->Load_Scan_Sdk();
        // Loading the adapter starts the waiting scan once.
        QTRY_COMPARE_WITH_TIMEOUT(Calls("OneKeyScan"), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), int(Enum_KillDonePage), kWaitMs);
        // The finish record carries type=7 for this server quick scan.
        QVERIFY(Lines("SetScanFinished").at(0).contains("type=7"));
    }

    // The home page closes an open chooser when a forwarded scan takes over.
    void forwardedScanClosesChooser() {
        bool closedInside = false;
        // Runs while the chooser is open: asking whether a server scan may run must itself close
        // the chooser, which shows up as one cancelchoice.
        m_hooks->duringChoice = [this, &closedInside]() {
            closedInside = m_page->Is_Scan_Condition(true) && m_hooks->Count("cancelchoice") == 1;
        };
        // The chooser needs no adapter, so the page is built without loading it.
        m_page = std::make_unique<VirusKillWidget>(
            m_hooks->Context(&m_config, QStringLiteral(KY_FAKE_SCAN_ADAPTER_PATH), m_dir.path()));
        m_page->Home_Page()->onSpecifyScanBtnClicked();
        QVERIFY(closedInside);
    }
};

// The page's widgets need a full GUI application.
QTEST_MAIN(TestVirusScan)
#include "test_virusscan.moc"
