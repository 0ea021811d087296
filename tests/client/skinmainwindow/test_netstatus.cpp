// The cloud connection indicator against the settings double: what one pass of the
// thread decides, what the indicator then shows, and the thread itself.
#include <QtTest>

#include <QLabel>

#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/tools/controlsetting.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/skinmainwindow/smwfixture.h"
#include "tests/queuedspy.h"

using namespace SmwTest;

// Drives the window's status pass and updateConnectShow by hand first, then lets the real network
// thread run against the same settings double.
class TestNetStatus : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeSettingsControl> m_fake;
    // Each test calls Mark before the step it checks, and Since returns only what was logged after
    // that mark, so earlier tests' lines are not counted.
    std::unique_ptr<LogCapture> m_log;

    // -1: the read fails.
    void Preset(int cloud, int connected) {
        // A negative argument sets up a failing read for that key instead of storing a value, so a
        // row can test unreadable settings.
        if (cloud >= 0) {
            m_fake->SetInt(Number(ENUM_CONFIG_SCAN_PUBLIC_CLOUD), cloud);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_SCAN_PUBLIC_CLOUD), -1);
        }
        if (connected >= 0) {
            m_fake->SetInt(Number(ENUM_CONFIG_BASIC_ISCONNECTED_PUBLIC_CLOUD), connected);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_BASIC_ISCONNECTED_PUBLIC_CLOUD), -1);
        }
    }

private slots:
    void initTestCase() {
        m_log = std::make_unique<LogCapture>();
        // Logging at trace level lets every level reach the capture, whatever level the checked
        // lines are written at.
        KY::Log::SetLevel(KY::LOG_LEVEL_TRACE);
        QVERIFY(LoadResources());
        m_fake = std::make_unique<FakeSettingsControl>();
    }

    void init() {
        // init runs before every test and data row, so no preset or failure carries over; Preset
        // then overrides the two cloud keys.
        m_fake->Reset();
        m_fake->SetDefaultInt(1, 0);
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW), 1);
    }

    void states_data() {
        QTest::addColumn<int>("cloud");
        QTest::addColumn<int>("connected");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("textId");
        QTest::addColumn<int>("tipId");  // 0: no tooltip
        QTest::addColumn<int>("frame");  // the frame the indicator stops on
        // Only connected == 1 gives status 1 and text 1102. Any other flag, including 2 or an
        // unreadable one, gives status 2 and text 1103. With cloud 0 the flag is ignored: text
        // 1115, tooltip 1116. An unreadable cloud switch makes the pass return false.
        QTest::newRow("connected") << 1 << 1 << true << 1 << 1102 << 0 << 1857;
        QTest::newRow("not connected") << 1 << 0 << true << 2 << 1103 << 0 << 1858;
        QTest::newRow("any other value") << 1 << 2 << true << 2 << 1103 << 0 << 1858;
        QTest::newRow("flag unreadable") << 1 << -1 << true << 2 << 1103 << 0 << 1858;
        QTest::newRow("cloud off, whatever the flag")
            << 0 << 1 << true << 2 << 1115 << 1116 << 1858;
        QTest::newRow("cloud switch unreadable") << -1 << 1 << false << 0 << 0 << 0 << 0;
    }
    void states() {
        QFETCH(int, cloud);
        QFETCH(int, connected);
        QFETCH(bool, goesOn);
        QFETCH(int, status);
        QFETCH(int, textId);
        QFETCH(int, tipId);
        QFETCH(int, frame);
        Preset(cloud, connected);
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        SkinMainWindow* window = harness.window.get();
        // Before any pass the icon animates, which means it is still checking.
        QVERIFY(NetIcon(window)->Is_Running());  // checking at first

        int lastPublic = 0;
        __NET_ICON_STATUS__ state = NET_ICON_CHECKING;
        QString text;
        QString tip;
        QCOMPARE(window->Net_Status_Pass(lastPublic, state, text, tip), goesOn);
        // When the pass returns false it has decided nothing, so state, text and tip are not
        // checked.
        if (!goesOn) {
            return;
        }
        QCOMPARE(int(state), status);
        QCOMPARE(text, CControlSetting::Get_Text(textId));
        QCOMPARE(tip, tipId != 0 ? CControlSetting::Get_Text(tipId) : QString());

        window->updateConnectShow(state, text, tip);
        CCustomizeGifLabel* icon = NetIcon(window);
        // A settled state stops the animation on the row's frame, using a frame count (1859)
        // different from the checking range.
        QVERIFY(!icon->Is_Running());
        QCOMPARE(icon->Current_Frame(), CControlSetting::Get_Number(frame));
        QCOMPARE(icon->Frame_Count(), CControlSetting::Get_Number(1859));
        QCOMPARE(NetText(window)->text(), text);
        QCOMPARE(NetText(window)->toolTip(), tip);

        // Back to checking: the animation runs over its range again.
        window->updateConnectShow(NET_ICON_CHECKING, text, tip);
        // The same icon object is reused: returning to checking restarts it with the 1855 count
        // and the 1856 end.
        QVERIFY(icon->Is_Running());
        QCOMPARE(icon->Frame_Count(), CControlSetting::Get_Number(1855));
        QCOMPARE(icon->Range_End(), CControlSetting::Get_Number(1856));
    }

    // Only a change of the public flag is logged, and only a change of what is shown.
    void logsChangesOnly() {
        Preset(1, 1);
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        int lastPublic = 0;
        __NET_ICON_STATUS__ state;
        QString text;
        QString tip;
        m_log->Mark();
        // Three identical passes: the first moves lastPublic from 0 to 1 and logs the change,
        // while the next two see the same value and stay silent.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(harness.window->Net_Status_Pass(lastPublic, state, text, tip));
            harness.window->updateConnectShow(state, text, tip);
        }
        QCOMPARE(m_log->Since().count("public status:1"), 1);
        QCOMPARE(m_log->Since().count("update connect show icon status:1"), 1);
        QCOMPARE(lastPublic, 1);
    }

    // The thread: the first pass reaches the GUI thread at once, then once a second.
    void threadUpdatesTheIndicator() {
        Preset(1, 1);
        Harness harness;
        auto options = Harness::Quiet();
        options.netThread = true;
        // The quiet options with netThread set start the real thread inside Build.
        QCOMPARE(harness.Build(options), 0);
        QueuedSpy updates(harness.window.get(), &SkinMainWindow::sigUpdateConnect);
        QTRY_COMPARE_WITH_TIMEOUT(NetText(harness.window.get())->text(),
                                  CControlSetting::Get_Text(1102), 3000);
        // The settings double is changed while the thread runs, and the thread's next pass, within
        // about a second, must show text 1103.
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_ISCONNECTED_PUBLIC_CLOUD), 0);
        QTRY_COMPARE_WITH_TIMEOUT(NetText(harness.window.get())->text(),
                                  CControlSetting::Get_Text(1103), 3000);
        QVERIFY(!NetIcon(harness.window.get())->Is_Running());
        // Release wakes the sleeping thread: it does not wait out its second.
        QElapsedTimer timer;
        timer.start();
        harness.window->Release();
        // The limit of 500 ms is below the thread's one-second sleep, so passing it shows that
        // Release woke the thread.
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QCoreApplication::processEvents();  // what it sent before it stopped
        // Signals queued before the stop are delivered first. Then no new one may arrive over 1.2
        // s, longer than one interval.
        const int seen = updates.count();
        QTest::qWait(1200);
        QCOMPARE(updates.count(), seen);
    }

    void unreadableCloudSwitchKeepsChecking() {
        Preset(-1, 1);
        Harness harness;
        auto options = Harness::Quiet();
        options.netThread = true;
        m_log->Mark();
        QCOMPARE(harness.Build(options), 0);
        QueuedSpy updates(harness.window.get(), &SkinMainWindow::sigUpdateConnect);
        // With the cloud switch unreadable, the thread logs the failure and never emits an update,
        // so the icon keeps animating.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->Since().contains("GetConfigInfo ENUM_CONFIG_SCAN_PUBLIC_CLOUD fails."), 3000);
        QTest::qWait(1200);
        QCOMPARE(updates.count(), 0);
        QVERIFY(NetIcon(harness.window.get())->Is_Running());
        // The failure appears only once in the log, even after more than one interval has passed.
        QCOMPARE(m_log->Since().count("ENUM_CONFIG_SCAN_PUBLIC_CLOUD fails."), 1);
    }
};

// QTEST_MAIN creates a GUI application, which the labels and the icon widget need.
QTEST_MAIN(TestNetStatus)
#include "test_netstatus.moc"
