// Forwarded commands: each message of the table goes to receiveIpcMessage of a window
// over the settings double with a virus page that records what it is asked.
#include <QtTest>

#include <csignal>
#include "base_ui/controls/tabbar.h"
#include "base_ui/utils/singleapplication.h"
#include "foundation/log.h"

#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/skinmainwindow/smwfixture.h"

using namespace SmwTest;

namespace {

// Builds one message from its tokens with the command separator SingleApplication defines, so each
// row can list tokens instead of writing separators; an empty token stays as an empty part.
QString Join(const QStringList& tokens) {
    return tokens.join(SingleApplication::CMD_SEPARATOR);
}

}  // namespace

// Each test builds its own Harness, so exit codes, started programs and page records never carry
// over from one test or data row to the next.
class TestCommandDispatch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeSettingsControl> m_fake;
    // Captures log output so terminationSignalOnce can count the lines written after its mark.
    std::unique_ptr<LogCapture> m_log;

private slots:
    // The capture is made before the level is raised, so it is already in place for every log line
    // the tests write.
    void initTestCase() {
        m_log = std::make_unique<LogCapture>();
        KY::Log::SetLevel(KY::LOG_LEVEL_TRACE);
        // Resources load once per run; every window built later uses the style sheets and the menu
        // xml loaded here.
        QVERIFY(LoadResources());
        m_fake = std::make_unique<FakeSettingsControl>();
    }

    // Reset runs before each test and each data row, so settings one row sets do not leak into the
    // next.
    void init() {
        m_fake->Reset();
        m_fake->SetDefaultInt(1, 0);
        // The page-show setting is set through its library number, the form the settings double is
        // keyed by.
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW), 1);
    }

    void dispatch_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accept");        // the virus page accepts a scan
        QTest::addColumn<bool>("shownBefore");   // the window is up when the message comes
        QTest::addColumn<QStringList>("calls");  // what the virus page is asked
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<int>("exitCode");  // -1: none

        // For rows where the virus page must be asked nothing at all.
        const QStringList none;
        QTest::newRow("server quick scan")
            << Join({"/fastscan7", "/server"}) << true << false
            << QStringList{"condition(1)", "server(1)", "scan(7,)"} << false << -1;
        // Without "/server" the quick scan still asks condition(1) and server(1), but its type is
        // 1 instead of 7.
        QTest::newRow("quick scan alone")
            << "/fastscan7" << true << false << QStringList{"condition(1)", "server(1)", "scan(1,)"}
            << false << -1;
        // A scan that runs swallows the next token, so "-hidewindow" never runs and a window shown
        // before stays shown.
        QTest::newRow("quick scan consumes -hidewindow")
            << Join({"/fastscan7", "-hidewindow"}) << true << true
            << QStringList{"condition(1)", "server(1)", "scan(1,)"} << true << -1;
        // Same message, but the page refuses: the token is left as a command and hides the window.
        QTest::newRow("refused quick scan: the next token is a command")
            << Join({"/fastscan7", "-hidewindow"}) << false << true << QStringList{"condition(1)"}
            << false << -1;
        QTest::newRow("server full scan")
            << Join({"/fullscan8", "/server"}) << true << false
            << QStringList{"condition(1)", "server(1)", "scan(8,)"} << false << -1;
        // Any token other than "/server" gives the full scan type 2 instead of 8.
        QTest::newRow("full scan, other token")
            << Join({"/fullscan8", "Show"}) << true << false
            << QStringList{"condition(1)", "server(1)", "scan(2,)"} << false << -1;
        // "/server" with nothing after it is taken as the path to scan, with type 0.
        QTest::newRow("custom scan of /server itself")
            << Join({"-customscan", "/server"}) << true << false
            << QStringList{"condition(0)", "scan(0,/server)"} << true << -1;
        // "/server" followed by a path gives type 6 and passes the path unchanged, "|" included.
        QTest::newRow("server custom scan")
            << Join({"-customscan", "/server", "/a|/b"}) << true << false
            << QStringList{"condition(0)", "scan(6,/a|/b)"} << true << -1;
        QTest::newRow("custom scan with spaces")
            << Join({"-customscan", "/home/x y"}) << true << false
            << QStringList{"condition(0)", "scan(0,/home/x y)"} << true << -1;
        QTest::newRow("custom scan without a path shows the window")
            << "-customscan" << true << false << none << true << -1;
        // The refused scan leaves the path and "-hidewindow" behind, and the window ends hidden.
        QTest::newRow("custom scan refused")
            << Join({"-customscan", "/tmp", "-hidewindow"}) << false << false
            << QStringList{"condition(0)"} << false << -1;
        // The page reads the list itself, off the GUI thread.
        QTest::newRow("custom scan list from a file")
            << Join({"-customscanfile", "/srv/list.txt"}) << true << false
            << QStringList{"condition(0)", "scanfile(0,/srv/list.txt)"} << true << -1;
        QTest::newRow("server custom scan list from a file")
            << Join({"-customscanfile", "/server", "/srv/list.txt"}) << true << false
            << QStringList{"condition(0)", "scanfile(6,/srv/list.txt)"} << true << -1;
        // Unlike the refused custom scan, a refused list file still leaves the window shown.
        QTest::newRow("scan list refused by the page's condition")
            << Join({"-customscanfile", "/srv/list.txt"}) << false << false
            << QStringList{"condition(0)"} << true << -1;
        QTest::newRow("hide then show")
            << Join({"-hidewindow", "Show"}) << true << true << none << true << -1;
        QTest::newRow("show then hide")
            << Join({"Show", "-hidewindow"}) << true << false << none << false << -1;
        QTest::newRow("empty message shows") << "" << true << false << none << true << -1;
        QTest::newRow("/kymain") << "/kymain" << true << false << none << true << -1;
        QTest::newRow("0") << "0" << true << false << none << true << -1;
        QTest::newRow("-elevation") << "-elevation" << true << false << none << true << -1;
        // None of these differ from known commands except by case or digit, so nothing is run and
        // the window stays hidden.
        QTest::newRow("case matters") << Join({"show", "-SHOW", "/KYMAIN", "-trayquit2"}) << true
                                      << false << none << false << -1;
        QTest::newRow("empty parts are skipped")
            << Join({"", "", "Show"}) << true << false << none << true << -1;
        QTest::newRow("-UpdateRIX")
            << "-UpdateRIX" << true << false << QStringList{"version"} << false << -1;
        // The number after the command is parsed and handed to the page: "7" becomes unfixvul(7).
        QTest::newRow("unfixed vulnerabilities") << Join({"-updateunfixvul", "7"}) << true << false
                                                 << QStringList{"unfixvul(7)"} << false << -1;
        QTest::newRow("unfixed vulnerabilities without a number")
            << "-updateunfixvul" << true << false << none << false << -1;
        // Exit code 1; the trailing "Show" is not checked, since visibility is skipped once the
        // window is released.
        QTest::newRow("forced quit") << Join({"-forcequit", "Show"}) << true << false
                                     << QStringList{"forcequit"} << false << 1;
    }

    void dispatch() {
        QFETCH(QString, message);
        QFETCH(bool, accept);
        QFETCH(bool, shownBefore);
        QFETCH(QStringList, calls);
        QFETCH(bool, shownAfter);
        QFETCH(int, exitCode);

        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        QVERIFY(pages.virus != nullptr);
        // Init already recorded calls such as the config handle; calls refers to virusCalls, so
        // this clears what the row compares to the calls the message causes.
        pages.virus->calls.clear();
        pages.virus->acceptScan = accept;
        if (shownBefore) {
            harness.window->show();
        }

        harness.window->receiveIpcMessage(message);

        // After an exit the window is released, so its visibility says nothing; only the released
        // state is checked.
        if (exitCode >= 0) {
            QCOMPARE(harness.exitCodes, QList<int>{exitCode});
            QVERIFY(harness.window->Is_Released());
        } else {
            QVERIFY(harness.exitCodes.isEmpty());
            QCOMPARE(harness.window->isVisible(), shownAfter);
        }
        QCOMPARE(pages.virusCalls, calls);
    }

    void forcedQuitHidesTheTrayAndDeletesThePages() {
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        QPointer<QWidget> page = pages.virus;
        QPointer<CTrayWidget> tray = Tray(harness.window.get());
        QVERIFY(!tray.isNull());
        harness.window->receiveIpcMessage("-forcequit");
        // The page is deleted at once, inside receiveIpcMessage.
        QVERIFY(page.isNull());
        // Handed to the event loop: the command may have come from the tray itself.
        QTRY_VERIFY(tray.isNull());
        // The second command below must add no second exit code.
        QVERIFY(harness.window->Is_Quitting());
        // A second one finds nothing left to do.
        harness.window->receiveIpcMessage("-forcequit");
        QCOMPARE(harness.exitCodes, QList<int>{1});
    }

    // Without a virus page the scan commands do nothing, and consume nothing.
    void scanCommandsWithoutVirusPage() {
        // No Pages are registered, so the window is built without a virus page.
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        QVERIFY(harness.window->Page(PAGE_VIRUS) == nullptr);
        harness.window->show();
        harness.window->receiveIpcMessage(Join({"/fastscan7", "-hidewindow"}));
        // The scan did nothing, so "-hidewindow" ran and hid the window.
        QVERIFY(!harness.window->isVisible());
        harness.window->receiveIpcMessage(Join({"-customscan", "/tmp", "-UpdateRIX"}));
        // After the second message the window is visible again and no exit was asked.
        QVERIFY(harness.window->isVisible());
        QVERIFY(harness.exitCodes.isEmpty());
    }

    void logLevel_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("shown");
        QTest::newRow("number") << Join({"-UpdateLogLevel", "2"}) << 2 << false;
        // A token that is not a number gives level 0 and is still consumed.
        QTest::newRow("not a number gives 0") << Join({"-UpdateLogLevel", "abc"}) << 0 << false;
        QTest::newRow("the number is consumed")
            << Join({"-UpdateLogLevel", "1", "Show"}) << 1 << true;
        // "Show" is read as the level, so it gives 0 and never shows the window.
        QTest::newRow("Show is no number") << Join({"-UpdateLogLevel", "Show"}) << 0 << false;
        // No settings file beside the test program: the default level.
        QTest::newRow("last token re-reads the file") << "-UpdateLogLevel" << 5 << false;
    }
    void logLevel() {
        QFETCH(QString, message);
        QFETCH(int, level);
        QFETCH(bool, shown);
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        // Level 3 is set first so that any change the message makes is visible.
        KY::Log::SetLevel(3);
        harness.window->receiveIpcMessage(message);
        const int after = KY::Log::GetLevel();
        // The level is restored before the compare, since a failing QCOMPARE returns and would
        // leave the level changed for the tests after.
        KY::Log::SetLevel(KY::LOG_LEVEL_TRACE);
        QCOMPARE(after, level);
        QCOMPARE(harness.window->isVisible(), shown);
    }

    void compatibilityMode() {
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        STabBar* bar = SideBar(harness.window.get());
        // The realtime item starts visible; the start command hides it and tells the settings page
        // realtime(0), and the stop command reverses both.
        QVERIFY(bar->isItemVisible(PAGE_REALTIME));
        harness.window->receiveIpcMessage("-compatibilitystart");
        QVERIFY(!bar->isItemVisible(PAGE_REALTIME));
        QCOMPARE(pages.setting->calls.last(), QString("realtime(0)"));
        harness.window->receiveIpcMessage("-compatibilitystop");
        QVERIFY(bar->isItemVisible(PAGE_REALTIME));
        QCOMPARE(pages.setting->calls.last(), QString("realtime(1)"));
    }

    void serverUpdateRefreshesTheSettingsPage() {
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        harness.window->receiveIpcMessage("-serverupdate");
        // While another page is selected, "-serverupdate" does not move the settings page to tab
        // 0.
        QVERIFY(!pages.setting->calls.contains("tab(0)"));
        SideBar(harness.window.get())->setSelected(PAGE_SYSTEM_SETTING);
        harness.window->receiveIpcMessage("-serverupdate");
        QCOMPARE(pages.setting->calls.last(), QString("tab(0)"));
    }

    // The handler keeps the first termination signal only; the signal thread hands
    // it to the GUI thread, which forces the exit. Once per process, so once here.
    void terminationSignalOnce() {
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        auto options = Harness::Quiet();
        // Only this test installs the signal handler; Quiet turns it off everywhere else.
        options.signalHandler = true;
        QCOMPARE(harness.Build(options), 0);
        // Since() then holds only the log lines written after this mark.
        m_log->Mark();
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(harness.exitCodes, QList<int>{1});
        QCOMPARE(pages.virusCalls.last(), QString("forcequit"));
        // Two signals were raised but one line is logged, and the second count shows its number is
        // 2, that of SIGINT, the first one raised.
        QCOMPARE(m_log->Since().count("begin force quit.Recv SIG No:"), 1);
        QCOMPARE(m_log->Since().count("begin force quit.Recv SIG No:2"), 1);
        QVERIFY(harness.window->Is_Released());
        // Further signals change nothing.
        QCOMPARE(::raise(SIGTERM), 0);
        // Gives a late signal time to reach the GUI thread before checking that no second exit was
        // asked.
        QTest::qWait(100);
        QCOMPARE(harness.exitCodes, QList<int>{1});
    }

    // "-trayquit" runs the exit request: the confirmation decides.
    void trayQuit_data() {
        // answer is the result the hooks double gives the confirmation dialog; exits is what the
        // window must then ask to exit with.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("exits");
        QTest::newRow("confirmed") << int(QDialog::Accepted) << QList<int>{0};
        QTest::newRow("cancelled") << int(QDialog::Rejected) << QList<int>{};
    }
    void trayQuit() {
        QFETCH(int, answer);
        QFETCH(QList<int>, exits);
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        // Queues one answer for the next modal dialog; Pending_Modals() being 0 afterwards shows
        // the confirmation was shown and used it.
        harness.hooks.Push_Modal(answer);
        harness.window->receiveIpcMessage(Join({"-trayquit", "Show"}));
        QCOMPARE(harness.exitCodes, exits);
        QCOMPARE(harness.hooks.Pending_Modals(), 0);
        // After an exit nothing more runs; after a refusal the next command does.
        QCOMPARE(harness.window->isVisible(), exits.isEmpty());
    }
};

// QTEST_MAIN creates the application before initTestCase, which needs qApp for the style sheet.
QTEST_MAIN(TestCommandDispatch)
#include "test_commanddispatch.moc"
