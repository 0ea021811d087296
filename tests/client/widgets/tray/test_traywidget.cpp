// The tray icon's panel with the real resource files and the settings double: the
// protected-days counter, the rows and what they emit, the real-time row.
#include <QtTest>

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <memory>

#include "base_ui/controls/traystylebutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/tray/traywidget.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tests/fakes/settings/fake_settings.h"

namespace {

// Drives CTrayWidget against the real compiled resources and style sheets, with settings read
// through a ConfigInterface whose values the test sets, and makes fail, via m_fake. initTestCase
// registers the resources and builds the shared objects once. Before each test, init reloads the
// menu file, clears m_fake and zeroes the install time, so no test's menu or values leak into the
// next. Each test builds its own tray and attaches a config or hooks where needed. It then checks
// the panel's rows, label text and geometry, emitted signals, the programs the hooks record and
// the lines captured in the log.
constexpr qint64 kDay = 86400;
const QString kLanguage = QStringLiteral(":/src_personal/xmls/English/");

// Left click at the widget's centre with no modifiers, used for both the row buttons and the quit
// label.
void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

}  // namespace

class TestTrayWidget : public QObject {
    Q_OBJECT

private:
    // Tests call Mark before the step under test and Since to read only what was logged after it.
    std::unique_ptr<LogCapture> m_log;
    // Shared by all tests and cleared by Reset in init; SetInt and Fail decide what the config
    // interface reads back or fails to write.
    std::unique_ptr<FakeSettingsControl> m_fake;
    // Reads and writes through this interface reach the values m_fake holds, as configState shows
    // by setting on one side and reading on the other.
    std::unique_ptr<ConfigInterface> m_config;
    // Holds the hand-written menu file of noTrayItems; its validity is checked once in
    // initTestCase.
    QTemporaryDir m_dir;

    // Turns a config id into the key that m_fake's SetInt, GetInt and Fail take.
    int Number(__ENUM_CONFIG_INFO_INT__ id) { return ConfigInterface::LibraryNumber(id); }

private slots:
    void initTestCase() {
        m_log = std::make_unique<LogCapture>();
        // Resource files come from the build tree named by KY_BUILD_DIR; a failed registration
        // here stops the whole run.
        const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
        QVERIFY(CKyUiResources::Register_Resource_Files(rcc));
        QString css;
        QString baseCss;
        QCOMPARE(CKyUiResources::Load_Client_Xml(css, kLanguage), 0);
        QCOMPARE(CKyUiResources::Load_Base_Xml(baseCss, ":/src_personal/base_ui_xml/English/"), 0);
        // Client and base style sheets together, so the labels get the styling the geometry checks
        // below measure against.
        qApp->setStyleSheet(css + baseCss);
        m_fake = std::make_unique<FakeSettingsControl>();
        m_config = std::make_unique<ConfigInterface>(u"" KY_FAKE_SETTINGS_PATH);
        QVERIFY(m_dir.isValid());
    }

    void init() {
        // Reloaded before every test because noTrayItems replaces the pool with its own file.
        QVERIFY(MenuPool::LoadXml(kLanguage + "menu.xml"));
        m_fake->Reset();
        // Zero means no install time, so every tray starts at count 0 unless a test sets one.
        CommonUtils::SetInstallTime(0);
    }

    void dayCount_data() {
        QTest::addColumn<qint64>("installed");  // seconds before now; 0: no install time
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("unit");
        QTest::newRow("no install time") << qint64(0) << "0" << 919;
        QTest::newRow("in the future") << qint64(-5 * kDay) << "0" << 919;
        QTest::newRow("under a day") << qint64(kDay - 1) << "0" << 919;
        QTest::newRow("one day") << qint64(kDay) << "1" << 919;
        QTest::newRow("364 days") << qint64(364 * kDay) << "364" << 919;
        // At 365 days the unit id changes and the count becomes whole 365-day spans: 364 days
        // gives 364, while 365 and 729 give 1 and 730 gives 2. Under a day, in the future or
        // absent gives 0.
        QTest::newRow("365 days") << qint64(365 * kDay) << "1" << 923;
        QTest::newRow("729 days") << qint64(729 * kDay) << "1" << 923;
        QTest::newRow("730 days") << qint64(730 * kDay) << "2" << 923;
    }
    void dayCount() {
        QFETCH(qint64, installed);
        QFETCH(QString, count);
        QFETCH(int, unit);
        // A fixed now keeps the pure computation off the clock; the panel check below offsets from
        // the real clock instead.
        const qint64 now = 1800000000;
        QString text;
        int unitId = -1;
        // Zero stays zero so the no-install case is not turned into an install at now.
        CTrayWidget::Compute_Day_Count(installed == 0 ? 0 : now - installed, now, text, unitId);
        QCOMPARE(text, count);
        QCOMPARE(unitId, unit);

        // The panel shows the same, the number before its unit.
        CommonUtils::SetInstallTime(
            installed == 0 ? 0 : QDateTime::currentSecsSinceEpoch() - installed);
        CTrayWidget tray;
        QCOMPARE(tray.Day_Count_Label()->text(), count);
        QCOMPARE(tray.Day_Unit_Label()->text(), CControlSetting::Get_Text(unit));
        // Measured once the panel opens, not while it stays closed.
        QVERIFY(!tray.Day_Count_Label()->testAttribute(Qt::WA_WState_Polished));
        // Showing polishes the labels; the count must then sit right of the title, the unit right
        // of the count, and the count be exactly as wide as its text needs.
        tray.Panel()->show();
        QVERIFY(tray.Day_Count_Label()->x() >=
                tray.Title_Label()->x() + tray.Title_Label()->width());
        QVERIFY(tray.Day_Unit_Label()->x() >=
                tray.Day_Count_Label()->x() + tray.Day_Count_Label()->width());
        QCOMPARE(tray.Day_Count_Label()->width(), tray.Day_Count_Label()->sizeHint().width());
    }

    // A refresh while the panel is open moves the unit along with a longer number.
    void openPanelRefits() {
        CTrayWidget tray;
        tray.Panel()->show();
        const int unitX = tray.Day_Unit_Label()->x();
        CommonUtils::SetInstallTime(QDateTime::currentSecsSinceEpoch() - 300 * kDay);
        // The refresh rereads the install time; with the panel open the labels refit at once,
        // leaving a 3-pixel gap between count and unit.
        tray.Update_Config_Setting();
        QCOMPARE(tray.Day_Count_Label()->text(), QString("300"));
        QCOMPARE(tray.Day_Count_Label()->width(), tray.Day_Count_Label()->sizeHint().width());
        QVERIFY(tray.Day_Unit_Label()->x() > unitX);
        QCOMPARE(tray.Day_Unit_Label()->x(),
                 tray.Day_Count_Label()->x() + tray.Day_Count_Label()->width() + 3);
    }

    // The panel has no parent and goes with the tray, shown or not; the events of
    // its destruction no longer reach the tray's filter, where it would be taken
    // for the menu it has stopped being (the undefined-behaviour build checks it;
    // the fuzzed command "-forcequit" found it).
    void panelGoesWithTheTray() {
        auto tray = std::make_unique<CTrayWidget>();
        QPointer<QMenu> panel = tray->Panel();
        panel->show();
        QVERIFY(panel->isVisible());
        // Destroying the tray must delete the panel too, which the QPointer reports by going null.
        tray.reset();
        QVERIFY(panel.isNull());
    }

    void panelRows() {
        CTrayWidget tray;
        QMenu* panel = tray.Panel();
        QVERIFY(panel != nullptr);
        // The panel doubles as the tray's context menu.
        QCOMPARE(tray.contextMenu(), panel);
        QCOMPARE(panel->actions().size(), 3);
        QStringList texts;
        for (CTrayStyleButton* button : tray.Buttons()) {
            texts << button->text();
        }
        QStringList expected;
        for (const MenuItem& item : MenuPool::GetItemsByType("tray")) {
            expected << item.text;
        }
        QCOMPARE(texts, expected);
        QVERIFY(tray.Realtime_Row() != nullptr);
        // One ROW_HEIGHT per menu button plus one for the real-time row, which is kept when no
        // config interface is attached.
        QCOMPARE(tray.Middle_Widget()->height(),
                 CTrayWidget::ROW_HEIGHT * (int(tray.Buttons().size()) + 1));
        QCOMPARE(tray.Quit_Label()->text(), "     " + CControlSetting::Get_Text(914));
    }

    // Every row hides the panel and asks for its action.
    void rowsEmit() {
        // One row emits nothing and instead starts a program through the hooks, recorded as the
        // single entry checked below.
        FakeSystemHooks hooks;
        CTrayWidget tray;
        tray.Set_System_Hooks(&hooks);
        QSignalSpy open(&tray, &CTrayWidget::openWindowClicked);
        QSignalSpy scan(&tray, &CTrayWidget::scanVirusClicked);
        QSignalSpy setting(&tray, &CTrayWidget::sysSettingClicked);
        QSignalSpy quit(&tray, &CTrayWidget::sigAppQuit);
        const QList<MenuItem> items = MenuPool::GetItemsByType("tray");
        QCOMPARE(items.size(), tray.Buttons().size());
        for (int i = 0; i < items.size(); ++i) {
            // Shown again before each click because every row hides it.
            tray.Panel()->show();
            Click(tray.Buttons().at(i));
            QVERIFY(!tray.Panel()->isVisible());
        }
        QCOMPARE(open.count(), 1);
        QCOMPARE(scan.count(), 1);
        QCOMPARE(setting.count(), 1);
        QCOMPARE(hooks.started, QStringList{"KyUpdate.exe|"});
        // No row may emit quit; only the quit label does.
        QCOMPARE(quit.count(), 0);
        tray.Panel()->show();
        Click(tray.Quit_Label());
        QCOMPARE(quit.count(), 1);
        QVERIFY(!tray.Panel()->isVisible());
    }

    void realtimeRow_data() {
        QTest::addColumn<int>("show");  // -1: the read fails
        QTest::addColumn<bool>("kept");
        QTest::newRow("shown") << 1 << true;
        QTest::newRow("switched off") << 0 << false;
        QTest::newRow("unreadable") << -1 << true;
    }
    void realtimeRow() {
        QFETCH(int, show);
        QFETCH(bool, kept);
        // For -1 nothing is set after Reset, so the read fails, the row is kept and the failure is
        // logged.
        if (show >= 0) {
            m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_SHOW), show);
        }
        m_log->Mark();
        CTrayWidget tray;
        tray.Set_Config_Interface_Handle(m_config.get());
        // Runs pending deleteLater calls, so a row dropped once the config is attached is
        // destroyed before Realtime_Row is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(tray.Realtime_Row() != nullptr, kept);
        const int rows = int(tray.Buttons().size()) + (kept ? 1 : 0);
        // The middle part shrinks by one row when the real-time row goes.
        QCOMPARE(tray.Middle_Widget()->height(), CTrayWidget::ROW_HEIGHT * rows);
        QCOMPARE(m_log->Since().contains("Get config ENUM_CONFIG_DEFEND_REAL_TIME_SHOW failed !"),
                 show < 0);
    }

    void realtimeRowShowsTheProtectionState() {
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_SHOW), 1);
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 0);
        CTrayWidget tray;
        tray.Set_Config_Interface_Handle(m_config.get());
        // The state label is found by object name; its realtimeOn property follows the protect
        // setting after each Update_Config_Setting.
        auto* state = tray.Realtime_Row()->findChild<QLabel*>("TrayRealtimeState");
        QVERIFY(state != nullptr);
        QCOMPARE(state->property("realtimeOn").toBool(), false);
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 1);
        tray.Update_Config_Setting();
        QCOMPARE(state->property("realtimeOn").toBool(), true);
    }

    // The rows' pictures are read when the panel opens, then follow the state.
    void picturesWaitForThePanel() {
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_SHOW), 1);
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 0);
        CTrayWidget tray;
        tray.Set_Config_Interface_Handle(m_config.get());
        auto* state = tray.Realtime_Row()->findChild<QLabel*>("TrayRealtimeState");
        QVERIFY(state != nullptr);
        // No picture is loaded while the panel has never been shown.
        QVERIFY(state->pixmap().isNull());
        QVERIFY(!tray.Buttons().isEmpty());
        // The first button rendered before showing, kept for comparison once its icon is loaded.
        const QImage bare = tray.Buttons().first()->grab().toImage();

        tray.Panel()->show();
        const QImage off = state->pixmap().toImage();
        QVERIFY(!off.isNull());
        QVERIFY(tray.Buttons().first()->grab().toImage() != bare);  // its icon drawn
        m_fake->SetInt(Number(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 1);
        tray.Update_Config_Setting();
        const QImage on = state->pixmap().toImage();
        QVERIFY(!on.isNull());
        // The off and on pictures must differ, so the picture tracks the protect value.
        QVERIFY(on != off);
    }

    // A menu file without tray items: the middle part holds only the real-time row.
    void noTrayItems() {
        const QString path = m_dir.filePath("menu.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The only entry has type menu, so the pool holds no tray items.
        file.write("<strings><s img=\"set\" type=\"menu\" sys=\"linux\">Settings</s></strings>");
        file.close();
        QVERIFY(MenuPool::LoadXml(path));
        CTrayWidget tray;
        QVERIFY(tray.Buttons().isEmpty());
        QVERIFY(tray.Realtime_Row() != nullptr);
        // Only the real-time row remains, one ROW_HEIGHT high.
        QCOMPARE(tray.Middle_Widget()->height(), CTrayWidget::ROW_HEIGHT);
    }

    void configState() {
        CTrayWidget tray;
        m_log->Mark();
        QCOMPARE(tray.Get_Config_State(ENUM_CONFIG_DEFEND_REAL_TIME_SHOW), -1);  // no interface
        tray.Set_Config_Interface_Handle(m_config.get());
        m_fake->SetInt(Number(ENUM_CONFIG_PROTECT_SAVEDEVICE), 4);
        QCOMPARE(tray.Get_Config_State(ENUM_CONFIG_PROTECT_SAVEDEVICE), 4);
        // Set_Config_State writes through the interface; the value is read back directly from
        // m_fake.
        tray.Set_Config_State(ENUM_CONFIG_PROTECT_SAVEDEVICE, 9);
        int value = 0;
        m_fake->GetInt(Number(ENUM_CONFIG_PROTECT_SAVEDEVICE), &value);
        QCOMPARE(value, 9);
        // Makes the write of this key fail, so the tray logs a line naming the id with the value
        // run on after it.
        m_fake->Fail(FAKE_CALL_SET_VALUE, Number(ENUM_CONFIG_PROTECT_SAVEDEVICE), 1);
        tray.Set_Config_State(ENUM_CONFIG_PROTECT_SAVEDEVICE, 1);
        QVERIFY(m_log->Since().contains("setConfigInfo ENUM_CONFIG_PROTECT_SAVEDEVICE1 fails."));
    }
};

// QTEST_MAIN creates the application object the widgets and the qApp style sheet need.
QTEST_MAIN(TestTrayWidget)
#include "test_traywidget.moc"
