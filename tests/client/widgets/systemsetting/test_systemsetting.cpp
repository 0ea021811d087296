// The system settings page over the settings double and the hooks double, with the
// real resource files: tabs by their flags, building from description files, every
// kind of control's read and write, the locks, the boxes and passwords that guard
// some changes, the tools, and compatibility mode moving the window's side bar.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/tabbar.h"
#include "client/widgets/systemsetting/schedulerows.h"
#include "client/widgets/systemsetting/serveripswitchwidget.h"
#include "client/widgets/systemsetting/systemsettingsubitem.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/widgets/settingpages.h"

using namespace SettingTest;

// Lets the setting enumerator be carried in QVariant, which includes signal arguments seen by
// QSignalSpy. It is registered at run time in initTestCase.
Q_DECLARE_METATYPE(__ENUM_CONFIG_INFO_INT__)

namespace {

using Sub = CSystemSettingSubitem;
using Rows = CScheduleRows;

// One settings page with its own hooks double and box recorder. Boxes start watching before the
// widget exists, so boxes raised while the page is built are also recorded. hooks is declared
// before widget, so the widget is destroyed first and never outlives the hooks it was given.
struct Page {
    FakeSystemHooks hooks;
    Boxes boxes;
    std::unique_ptr<SystemSettingWidget> widget;

    explicit Page(IConfigInterface* config,
                  const QString& file = Fixture(QStringLiteral("setting_faults.xml"))) {
        boxes.Watch(hooks);
        widget = std::make_unique<SystemSettingWidget>(&hooks, config, nullptr, file);
        widget->show();
        widget->Init_Page();
        widget->Refresh_Page();
    }

    // The page's tab bar, found by its object name.
    STabBar* Tabs() const {
        return widget->findChild<STabBar*>(QLatin1String(SystemSettingWidget::TAB_BAR_NAME));
    }
    // Page types in the order the widget keeps its category pages; tests compare this list with
    // the order in which tabs are expected.
    QList<int> Tab_Ids() const {
        QList<int> ids;
        for (Sub* page : widget->Category_Pages()) {
            ids << page->Page_Type();
        }
        return ids;
    }
    // Switching tabs also reads the chosen tab's settings again, so tests call this after changing
    // the double to see what is shown.
    void Show(int type) const { widget->onChangeTabPageClicked(type); }
    template <class W>
    W* Find(const QString& name) const {
        return widget->findChild<W*>(name);
    }
    // Check boxes and radio buttons are named from their setting identifier (and option index) by
    // the subitem's naming helpers.
    QCheckBox* Check(__ENUM_CONFIG_INFO_INT__ id) const {
        return Find<QCheckBox>(Sub::Check_Name(id));
    }
    QRadioButton* Radio(__ENUM_CONFIG_INFO_INT__ id, int index) const {
        return Find<QRadioButton>(Sub::Radio_Name(id, index));
    }
    void Click(QWidget* w) const { QTest::mouseClick(w, Qt::LeftButton); }
};

}  // namespace

class TestSystemSetting : public QObject {
    Q_OBJECT

private:
    // The settings double behind m_config. Tests set values, make reads or writes fail, and read
    // back what was stored through the SettingTest helpers.
    std::unique_ptr<FakeSettingsControl> m_fake;
    // One log file for the whole run: records after a test go somewhere that exists.
    std::unique_ptr<LogCapture> m_log;
    // Loads the double's library, so every read and write the page makes goes to m_fake.
    std::unique_ptr<ConfigInterface> m_config;

private slots:
    void initTestCase() {
        // Registered before any page is built, so QSignalSpy can record sigConfigChanged and its
        // enumerator argument.
        qRegisterMetaType<__ENUM_CONFIG_INFO_INT__>();
        QVERIFY(SmwTest::LoadResources());
        m_log = std::make_unique<LogCapture>();
        m_fake = std::make_unique<FakeSettingsControl>();
        m_config = std::make_unique<ConfigInterface>(u"" KY_FAKE_SETTINGS_PATH);
    }
    // Resets the double before each test, so stored values and injected failures never carry from
    // one test to the next.
    void init() { Fresh(*m_fake); }
    // realDescriptions switches the language; reloading after each test puts back the default
    // resources for the tests that follow.
    void cleanup() { QVERIFY(SmwTest::LoadResources()); }

    // This build's description, in each language, against that language's pool.
    void realDescriptions_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("English");
        QTest::newRow("Chinese") << QStringLiteral("Chinese");
    }
    // Builds from this build's real description for each language and expects the five tabs, the
    // named controls and three options in each radio group, with no [ERROR] line logged.
    void realDescriptions() {
        QFETCH(QString, language);
        QVERIFY(SmwTest::LoadResources(language));
        LogCapture& log = *m_log;
        // Only records written after Mark are returned by Since, so lines left by earlier tests
        // are ignored.
        log.Mark();
        Page page(m_config.get(), Real_Description(language, "systemsetting"));
        QCOMPARE(page.Tab_Ids(), (QList<int>{Sub::PAGE_BASE, Sub::PAGE_SCAN, Sub::PAGE_SCHEDULE,
                                             Sub::PAGE_MEDIA, Sub::PAGE_PROTECT}));
        for (auto id : {ENUM_CONFIG_SCAN_PUBLIC_CLOUD, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
                        ENUM_CONFIG_SCAN_PACKAGE, ENUM_CONFIG_SCAN_SKIP_PACKAGE,
                        ENUM_CONFIG_MALWARE_DEAL_QUAR, ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE,
                        ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT}) {
            QVERIFY2(page.Check(id) != nullptr, ConfigIdName(id));
        }
        for (int i = 0; i < 3; ++i) {
            QVERIFY(page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, i) != nullptr);
            QVERIFY(page.Radio(ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE, i) != nullptr);
        }
        QVERIFY(page.Find<QLineEdit>(QLatin1String(Sub::AUTH_PATH_NAME)) != nullptr);
        QVERIFY(page.Find<QPushButton>(QLatin1String(Sub::SERVER_CHANGE_NAME)) != nullptr);
        QVERIFY2(!log.Since().contains(QStringLiteral("[ERROR]")), qPrintable(log.Since()));
    }

    // Each category shows when its flag lets it; a flag that cannot be read shows it.
    void tabsByFlags_data() {
        // With the enumerator values these rows use, base is 1, scan 2, protect 3, media 4 and
        // schedule 5. The scan flag shows both scan and schedule, so "scan only" gives {2, 5}. An
        // unreadable flag counts as shown, so the last row gives base and media.
        QTest::addColumn<QList<int>>("flags");  // base, scan, media, protect: -1 unreadable
        QTest::addColumn<QList<int>>("tabs");
        QTest::newRow("all") << QList<int>{1, 1, 1, 1} << QList<int>{1, 2, 5, 4, 3};
        QTest::newRow("none") << QList<int>{0, 0, 0, 0} << QList<int>{};
        QTest::newRow("scan only") << QList<int>{0, 1, 0, 0} << QList<int>{2, 5};
        QTest::newRow("unreadable shows") << QList<int>{-1, 0, -1, 0} << QList<int>{1, 4};
    }
    void tabsByFlags() {
        QFETCH(QList<int>, flags);
        QFETCH(QList<int>, tabs);
        const __ENUM_CONFIG_INFO_INT__ ids[] = {
            ENUM_CONFIG_BASIC_BASE_PAGE_SHOW, ENUM_CONFIG_SCAN_PAGE_SHOW,
            ENUM_CONFIG_MEDIUM_PAGE_SHOW, ENUM_CONFIG_DEFEND_PAGE_SHOW};
        // A flag of -1 makes reads of that setting fail instead of storing a value.
        for (int i = 0; i < 4; ++i) {
            if (flags[i] >= 0) {
                Set(*m_fake, ids[i], flags[i]);
            } else {
                Fail_Reads(*m_fake, ids[i]);
            }
        }
        Page page(m_config.get());
        QCOMPARE(page.Tab_Ids(), tabs);
        // The first shown tab is selected; with no tabs the current id is 0.
        QCOMPARE(page.Tabs()->getCurrentId(), tabs.isEmpty() ? 0 : tabs.first());
    }

    // Entries that cannot be used are skipped with a line each, never made
    // identifier 0; a category name of no tab is not built.
    void descriptionFaults() {
        // The fault fixture mixes usable entries with broken ones. Only the auto-run box is built,
        // and each broken entry must leave its own log line.
        LogCapture& log = *m_log;
        log.Mark();
        Page page(m_config.get());
        QCOMPARE(page.Tab_Ids(), (QList<int>{1, 2, 5, 4, 3}));
        QVERIFY(page.Check(ENUM_CONFIG_BASIC_AUTO_RUN) != nullptr);
        QVERIFY(page.Check(ENUM_CONFIG_BASIC_RESET_UUID) == nullptr);
        QVERIFY(page.Check(ENUM_CONFIG_BASIC_CONTEXT_MENU) == nullptr);
        QVERIFY(page.Check(ENUM_CONFIG_BASIC_AUTO_UPDATE) == nullptr);
        QVERIFY(page.Check(ENUM_CONFIG_SCAN_PAGE_SHOW) == nullptr);
        const QString text = log.Since();
        for (const char* line :
             {"setting entry with unknown id skipped: ENUM_CONFIG_BASIC_RESET_UUID",
              "setting entry with unknown id skipped: NO_SUCH_IDENTIFIER",
              "setting entry without class, title, type or id skipped",
              "setting entry of unknown type skipped: slider",
              "setting entry with a malformed number skipped",
              "schedule entry of another setting skipped: ENUM_CONFIG_BASIC_AUTO_UPDATE",
              "setting category not shown, no such category name: Firewall"}) {
            // Each expected line is the message for one broken entry in the fixture; a missing
            // line points to the entry whose handling changed.
            QVERIFY2(text.contains(QLatin1String(line)), line);
        }
    }

    void unreadableDescription_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/linux_systemsetting.xml")
                                 << QStringLiteral("open file failed");
        QTest::newRow("broken") << Fixture(QStringLiteral("setting_broken.xml"))
                                << QStringLiteral("set document failed");
    }
    // A description that cannot be opened, or cannot be parsed, leaves the page with no tabs and
    // logs both its own line and the general failure line.
    void unreadableDescription() {
        QFETCH(QString, file);
        QFETCH(QString, line);
        LogCapture& log = *m_log;
        log.Mark();
        Page page(m_config.get(), file);
        QVERIFY(page.Tab_Ids().isEmpty());
        QVERIFY(log.Since().contains(line));
        QVERIFY(log.Since().contains(QStringLiteral("Init value set failed.")));
    }

    void noSettings() {
        LogCapture& log = *m_log;
        log.Mark();
        // Passing no settings interface must still build a widget: with no tabs, and a log line.
        Page page(nullptr);
        QVERIFY(page.Tab_Ids().isEmpty());
        QVERIFY(log.Since().contains(QStringLiteral("m_pConfigHandle is null.")));
    }

    // A check box shows checked exactly when the setting equals its "select" value and
    // writes "select" or "unSelect"; a failed read leaves it, a failed write restores it.
    void checkBoxes_data() {
        // In the fixture the auto-run box selects at 2 and unselects at 5. For example, stored 2
        // shows checked and a click writes 5; any other stored value, such as 1 or 5, shows
        // unchecked and a click writes 2.
        QTest::addColumn<int>("stored");  // -1: the read fails
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("writeFails");
        // -1000 is documented as "nothing stored"; no row here uses it.
        QTest::addColumn<int>("written");  // after the click; -1000: nothing stored
        QTest::newRow("2 is checked, clearing writes 5") << 2 << true << false << 5;
        QTest::newRow("1 is not checked, checking writes 2") << 1 << false << false << 2;
        QTest::newRow("5 is not checked") << 5 << false << false << 2;
        QTest::newRow("failed write restores") << 2 << true << true << 2;
        QTest::newRow("failed read leaves it") << -1 << false << false << 2;
    }
    void checkBoxes() {
        QFETCH(int, stored);
        QFETCH(bool, checked);
        QFETCH(bool, writeFails);
        QFETCH(int, written);
        if (stored >= 0) {
            Set(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN, stored);
        } else {
            Fail_Reads(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN);
        }
        if (writeFails) {
            Fail_Writes(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN);
        }
        Page page(m_config.get());
        QCheckBox* box = page.Check(ENUM_CONFIG_BASIC_AUTO_RUN);
        QCOMPARE(box->isChecked(), checked);
        // Spying starts after construction, so only signals caused by the click are counted.
        QSignalSpy changed(page.widget.get(), &SystemSettingWidget::sigConfigChanged);
        page.Click(box);
        // With a failed read the box keeps its unchecked start, the click checks it, and 2 is
        // written. Only the stored value is checked in this case.
        if (stored < 0) {
            QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN), written);
            return;
        }
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN), written);
        QCOMPARE(box->isChecked(), writeFails ? checked : !checked);
        // sigConfigChanged fires once for a successful write and not at all when the write fails.
        QCOMPARE(changed.count(), writeFails ? 0 : 1);
    }

    // Each option stands for its own index as a value. A failed write puts the stored choice back,
    // and a value with no option leaves every option unchecked.
    void radioGroups() {
        Set(*m_fake, ENUM_CONFIG_MALWARE_DEAL_TYPE, 2);
        Page page(m_config.get());
        page.Show(Sub::PAGE_SCAN);
        QVERIFY(page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, 2)->isChecked());
        page.Click(page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, 1));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_MALWARE_DEAL_TYPE), 1);
        // A failed write shows the stored choice again.
        Fail_Writes(*m_fake, ENUM_CONFIG_MALWARE_DEAL_TYPE);
        page.Click(page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, 0));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_MALWARE_DEAL_TYPE), 1);
        QVERIFY(page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, 1)->isChecked());
        // A value no option stands for shows none chosen.
        Set(*m_fake, ENUM_CONFIG_MALWARE_DEAL_TYPE, 7);
        // Tab switching reads again, so the 7 set behind the page's back is shown.
        page.Show(Sub::PAGE_SCAN);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!page.Radio(ENUM_CONFIG_MALWARE_DEAL_TYPE, i)->isChecked());
        }
    }

    // The depth list offers 10, 15, 20, 30 for a range of 10 to 30 and writes the
    // depth chosen, never its place in the full list.
    void depthList() {
        // The fixture gives a depth range of 10 to 30.
        Set(*m_fake, ENUM_CONFIG_MALWARE_SCAN_LAYER, 15);
        Page page(m_config.get());
        page.Show(Sub::PAGE_SCAN);
        auto* list = page.Find<QComboBox>(QLatin1String(Sub::DEPTH_LIST_NAME));
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
            items << list->itemText(i);
        }
        QCOMPARE(items, (QStringList{"10", "15", "20", "30"}));
        QCOMPARE(list->currentText(), QStringLiteral("15"));
        QVERIFY(list->isEnabled());
        // activated(3) is the fourth item, "30", and 30 is stored — not 3.
        list->activated(3);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_MALWARE_SCAN_LAYER), 30);
        // A depth set elsewhere is shown as it is.
        Set(*m_fake, ENUM_CONFIG_MALWARE_SCAN_LAYER, 12);
        page.Show(Sub::PAGE_SCAN);
        QCOMPARE(list->currentText(), QStringLiteral("12"));
        // The list follows its check box.
        page.Click(page.Check(ENUM_CONFIG_SCAN_PACKAGE));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCAN_PACKAGE), 0);
        QVERIFY(!list->isEnabled());
    }

    // An archive size outside 20 to 500 is answered and the stored value comes back;
    // 20 and 500 are written.
    void archiveSize_data() {
        // The field starts at 100 and accepts 20 to 500. Out-of-range input raises one notice with
        // the bounds and restores 100; an empty field writes nothing, raises no notice and shows
        // the stored 100 again.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("notice");
        QTest::newRow("19") << "19" << 100 << true;
        QTest::newRow("501") << "501" << 100 << true;
        QTest::newRow("0") << "0" << 100 << true;
        QTest::newRow("20") << "20" << 20 << false;
        QTest::newRow("500") << "500" << 500 << false;
        QTest::newRow("empty") << "" << 100 << false;
    }
    void archiveSize() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(bool, notice);
        Page page(m_config.get());
        page.Show(Sub::PAGE_SCAN);
        auto* field = page.Find<QLineEdit>(QLatin1String(Sub::ARCHIVE_SIZE_NAME));
        QCOMPARE(field->text(), QStringLiteral("100"));
        // Queues the answer for the notice box; it is consumed only in rows that raise one.
        page.hooks.Push_Modal(QDialog::Accepted);
        field->setFocus();
        field->selectAll();
        // Clearing first makes the empty row submit empty text instead of leaving 100 in place.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCAN_PACKAGE_SIZE), stored);
        QCOMPARE(field->text(), QString::number(stored));
        // The notice is recorded as "0:" followed by message 4028 with 20 and 500 filled in; the
        // other rows must record nothing.
        QCOMPARE(page.boxes.texts,
                 notice ? QStringList{QStringLiteral("0:") +
                                      CControlSetting::Get_Text(4028).arg(20).arg(500)}
                        : QStringList());
        // Letters never get in.
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(field->text(), QString::number(stored));
    }

    // A lock reads 1 when the user may change what it governs, on every page.
    void locks_data() {
        // Each row names a tab, a lock setting and its value, the check boxes that must be
        // disabled or stay enabled, and whether that tab's managed notice shows. In these rows the
        // OPT_ locks disable at 0, while the disable and limit settings disable at 1.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("lockId");
        QTest::addColumn<int>("value");  // -1: the read fails
        QTest::addColumn<QList<int>>("locked");
        QTest::addColumn<QList<int>>("free");
        QTest::addColumn<bool>("notice");
        const QList<int> base = {ENUM_CONFIG_BASIC_AUTO_RUN};
        // Compatibility mode stays enabled even while the base settings are locked.
        const QList<int> exempt = {ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE};
        QTest::newRow("base allowed") << 1 << int(ENUM_CONFIG_OPT_BASE_SETTING) << 1 << QList<int>{}
                                      << base + exempt << false;
        QTest::newRow("base locked")
            << 1 << int(ENUM_CONFIG_OPT_BASE_SETTING) << 0 << base << exempt << true;
        QTest::newRow("base unreadable")
            << 1 << int(ENUM_CONFIG_OPT_BASE_SETTING) << -1 << QList<int>{} << base << false;
        QTest::newRow("scan locked")
            << 2 << int(ENUM_CONFIG_OPT_VIRUS_KILL) << 0
            << QList<int>{ENUM_CONFIG_SCAN_PACKAGE, ENUM_CONFIG_SCAN_SKIP_PACKAGE} << QList<int>{}
            << true;
        QTest::newRow("scan page disabled")
            << 2 << int(ENUM_CONFIG_SCAN_PAGE_DISABLE) << 1 << QList<int>{ENUM_CONFIG_SCAN_PACKAGE}
            << QList<int>{} << true;
        // The file and system defence locks each govern their own controls on the protect tab, so
        // locking one leaves the other's controls enabled.
        QTest::newRow("file defence locked")
            << 3 << int(ENUM_CONFIG_OPT_FILE_DEFEND) << 0
            << QList<int>{ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, ENUM_CONFIG_DEFEND_FILE_POSSITION}
            << QList<int>{ENUM_CONFIG_MEDIUM_USB_RUN} << true;
        QTest::newRow("system defence locked")
            << 3 << int(ENUM_CONFIG_OPT_SYSTEM_DEFEND) << 0
            << QList<int>{ENUM_CONFIG_MEDIUM_USB_RUN}
            << QList<int>{ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT} << true;
        QTest::newRow("file defence allowed")
            << 3 << int(ENUM_CONFIG_OPT_FILE_DEFEND) << 1 << QList<int>{}
            << QList<int>{ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, ENUM_CONFIG_MEDIUM_USB_RUN}
            << false;
        QTest::newRow("usb limited") << 4 << int(ENUM_CONFIG_BASIC_USB_LIMIT) << 1
                                     << QList<int>{ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE}
                                     << QList<int>{ENUM_CONFIG_MEDIUM_RUN} << true;
        QTest::newRow("media limited")
            << 4 << int(ENUM_CONFIG_BASIC_MEDIUM_LIMIT) << 1 << QList<int>{ENUM_CONFIG_MEDIUM_RUN}
            << QList<int>{ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE} << true;
        QTest::newRow("user limited")
            << 4 << int(ENUM_CONFIG_SCAN_USER_LIMIT_STATE) << 1
            << QList<int>{ENUM_CONFIG_MEDIUM_RUN, ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE}
            << QList<int>{} << true;
    }
    void locks() {
        QFETCH(int, page);
        QFETCH(int, lockId);
        QFETCH(int, value);
        QFETCH(QList<int>, locked);
        QFETCH(QList<int>, free);
        QFETCH(bool, notice);
        const auto lock = static_cast<__ENUM_CONFIG_INFO_INT__>(lockId);
        if (value >= 0) {
            Set(*m_fake, lock, value);
        } else {
            Fail_Reads(*m_fake, lock);
        }
        Page settings(m_config.get());
        settings.Show(page);
        for (int id : locked) {
            QVERIFY2(!settings.Check(__ENUM_CONFIG_INFO_INT__(id))->isEnabled(),
                     ConfigIdName(__ENUM_CONFIG_INFO_INT__(id)));
        }
        for (int id : free) {
            QVERIFY2(settings.Check(__ENUM_CONFIG_INFO_INT__(id))->isEnabled(),
                     ConfigIdName(__ENUM_CONFIG_INFO_INT__(id)));
        }
        // Finds the category page of the tab under test; the managed notice belongs to each
        // category page, not to the widget.
        Sub* shown = nullptr;
        for (Sub* category : settings.widget->Category_Pages()) {
            shown = category->Page_Type() == page ? category : shown;
        }
        QCOMPARE(shown->findChild<QLabel*>(QLatin1String(Sub::MANAGED_NOTICE_NAME))->isVisible(),
                 notice);
    }

    // Compatibility mode is confirmed before it is turned on (and the password asked
    // when leaving the client needs it); the window's side bar follows at once.
    void compatibilityMode() {
        // Builds the whole main window with a factory that places the fixture-built settings page,
        // so the effect on the side bar can be seen. Build returns 0 on success.
        SmwTest::Harness harness;
        harness.context.pageFactories[PAGE_SYSTEM_SETTING] = [](const MainPageEnv& env) {
            return new SystemSettingWidget(env.context.hooks, env.config, env.parent,
                                           Fixture(QStringLiteral("setting_faults.xml")));
        };
        QCOMPARE(harness.Build(), 0);
        Boxes boxes;
        boxes.Watch(harness.hooks);
        STabBar* bar = SmwTest::SideBar(harness.window.get());
        bar->setSelected(PAGE_SYSTEM_SETTING);
        auto* page = harness.window->Page(PAGE_SYSTEM_SETTING);
        auto* box = page->findChild<QCheckBox*>(
            Sub::Check_Name(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE));
        QVERIFY(bar->isItemVisible(PAGE_REALTIME));

        // A refused confirmation records box 1:4010 only, leaves the box unchecked, stores nothing
        // and keeps the real-time entry in the side bar.
        harness.hooks.Push_Modal(QDialog::Rejected);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{Box(1, 4010)});
        QVERIFY(!box->isChecked());
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE), 0);
        QVERIFY(bar->isItemVisible(PAGE_REALTIME));

        // Once confirmed, 1 is stored and the real-time entry leaves the side bar at once, without
        // rebuilding the window.
        harness.hooks.Push_Modal(QDialog::Accepted);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE), 1);
        QVERIFY(!bar->isItemVisible(PAGE_REALTIME));
        // The real-time entries of the settings page step aside too.
        auto* realtime =
            page->findChild<QCheckBox*>(Sub::Check_Name(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT));
        // isVisibleTo(page) tests whether the entry is hidden on the page itself, independently of
        // whether the page is on screen.
        QVERIFY(!realtime->isVisibleTo(page));

        // Turning it off asks nothing.
        boxes.texts.clear();
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE), 0);
        QVERIFY(bar->isItemVisible(PAGE_REALTIME));

        // With the exit password required: confirmed, then the password.
        m_fake->SetPassword(u"secret");
        Set(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, 1);
        harness.hooks.Push_Modal(QDialog::Accepted);
        harness.hooks.Push_Modal(SmwTest::TypePassword(QStringLiteral("guess")));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(boxes.texts, (QStringList{Box(1, 4010), Box(2, 4008)}));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE), 0);
        QVERIFY(!box->isChecked());
    }

    // The USB port change: the administrator password when the product asks for it,
    // else a confirmation. A wrong password writes nothing at all.
    void usbPort_data() {
        // needPassword selects the password dialog (box 2:4012) over the confirmation (box
        // 1:4011). written says whether the port change is stored.
        QTest::addColumn<int>("needPassword");
        QTest::addColumn<QString>("typed");  // empty: a confirmation, answered `confirm`
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("written");
        QTest::newRow("confirmed") << 0 << QString() << true << true;
        QTest::newRow("refused") << 0 << QString() << false << false;
        QTest::newRow("right password") << 1 << QStringLiteral("secret") << false << true;
        QTest::newRow("wrong password") << 1 << QStringLiteral("guess") << false << false;
    }
    void usbPort() {
        QFETCH(int, needPassword);
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(bool, written);
        m_fake->SetPassword(u"secret");
        Set(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_USB, needPassword);
        Set(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN, 1);
        Page page(m_config.get());
        page.Show(Sub::PAGE_MEDIA);
        // An empty typed value queues a plain accept or reject; otherwise the queued answer types
        // that password into the dialog.
        if (typed.isEmpty()) {
            page.hooks.Push_Modal(confirm ? QDialog::Accepted : QDialog::Rejected);
        } else {
            page.hooks.Push_Modal(SmwTest::TypePassword(typed));
        }
        QCheckBox* box = page.Check(ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE);
        QVERIFY(box->isChecked());
        // Counting every write made by the double shows that a refused change writes nothing, not
        // even a restore. The unchanged auto-run value shows that no other setting was touched.
        const int writes = Writes(*m_fake);
        page.Click(box);
        QCOMPARE(page.boxes.texts, QStringList{typed.isEmpty() ? Box(1, 4011) : Box(2, 4012)});
        QCOMPARE(Writes(*m_fake) - writes, written ? 1 : 0);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE), written ? 0 : 1);
        QCOMPARE(box->isChecked(), !written);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_AUTO_RUN), 1);
    }

    // Turning real-time protection off asks for the exit password: a wrong password keeps it on
    // and checked, the right one stores 0. Turning it on again and choosing a disposal option
    // raise no box.
    void realtimeMasterOff() {
        m_fake->SetPassword(u"secret");
        Set(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, 1);
        Page page(m_config.get());
        page.Show(Sub::PAGE_PROTECT);
        page.hooks.Push_Modal(SmwTest::TypePassword(QStringLiteral("guess")));
        page.Click(page.Check(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 1);
        QVERIFY(page.Check(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT)->isChecked());
        page.hooks.Push_Modal(SmwTest::TypePassword(QStringLiteral("secret")));
        page.Click(page.Check(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT));
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 0);
        // On again without a word; the disposal rule is one click.
        page.boxes.texts.clear();
        page.Click(page.Check(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT));
        page.Click(page.Radio(ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE, 1));
        QVERIFY(page.boxes.texts.isEmpty());
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT), 1);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE), 1);
    }

    // The authorization row needs a chosen file. Inserting with an empty path raises notice
    // 0:4014. A chooser with nothing queued returns nothing and leaves the path empty.
    void fileAuthorization() {
        Page page(m_config.get());
        page.Show(Sub::PAGE_MEDIA);
        auto* path = page.Find<QLineEdit>(QLatin1String(Sub::AUTH_PATH_NAME));
        auto* add = page.Find<QPushButton>(QLatin1String(Sub::AUTH_ADD_NAME));
        auto* insert = page.Find<QPushButton>(QLatin1String(Sub::AUTH_INSERT_NAME));
        // Nothing chosen yet.
        page.Click(insert);
        QCOMPARE(page.boxes.texts, QStringList{Box(0, 4014)});
        // Cancelled chooser: nothing changes.
        page.Click(add);
        QVERIFY(path->text().isEmpty());
        page.hooks.Push_Paths({QStringLiteral("/media/usb\\tool.bin")});
        page.Click(add);
        QCOMPARE(page.hooks.calls.filter("choose").size(), 2);
        // Backslashes in the chosen path come back as forward slashes, and the tooltip repeats the
        // full path.
        QCOMPARE(path->text(), QStringLiteral("/media/usb/tool.bin"));
        QCOMPARE(path->toolTip(), path->text());
        page.boxes.texts.clear();
        // Two accepts, for the confirmation 1:4015 and then the result notice 0:4016.
        page.hooks.Push_Modal(QDialog::Accepted);
        page.hooks.Push_Modal(QDialog::Accepted);
        page.Click(insert);
        QCOMPARE(page.boxes.texts, (QStringList{Box(1, 4015), Box(0, 4016)}));
        int32_t value = 0;
        char16_t text[256] = {};
        int32_t length = 0;
        // LastWrite fills the last written number and up to 256 UTF-16 units of text with their
        // length. A negative return would mean nothing was written.
        QVERIFY(m_fake->LastWrite(&value, text, 256, &length) >= 0);
        QCOMPARE(QString::fromUtf16(text, length), QStringLiteral("/media/usb/tool.bin"));
        QCOMPARE(value, 1);
        // After a successful insert the field and its tooltip are cleared for the next file.
        QVERIFY(path->text().isEmpty());
        QVERIFY(path->toolTip().isEmpty());
    }

    void toolButtons() {
        Page page(m_config.get());
        page.Show(Sub::PAGE_MEDIA);
        page.Click(page.Find<QPushButton>(QLatin1String(Sub::USB_TOOL_NAME)));
        page.Click(page.Find<QPushButton>(QLatin1String(Sub::MEDIA_TOOL_NAME)));
        // Each start is recorded as the program name followed by a bar and its argument text,
        // which is empty here.
        QCOMPARE(page.hooks.started, (QStringList{"terminalControl|", "media_management_ui|"}));
        QVERIFY(page.boxes.texts.isEmpty());
        // Making the next start fail must raise notice 0:4020.
        page.hooks.startResult = false;
        page.Click(page.Find<QPushButton>(QLatin1String(Sub::USB_TOOL_NAME)));
        QCOMPARE(page.boxes.texts, QStringList{Box(0, 4020)});
    }

    // The management server: shown with its address; changing it asks the password
    // when leaving the client does, and opens the switch dialog only then.
    void serverEntry() {
        // The address is stored as text with its port. The queued answer accepts the switch dialog
        // only if its port field already holds 8443, which proves the dialog was filled from the
        // stored address.
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_CLOUD_IP, QStringLiteral("10.0.0.5:8443"));
        Page page(m_config.get());
        auto* address = page.Find<QLabel>(QLatin1String(Sub::SERVER_ADDRESS_NAME));
        QCOMPARE(address->text(), QStringLiteral("10.0.0.5:8443"));
        auto* change = page.Find<QPushButton>(QLatin1String(Sub::SERVER_CHANGE_NAME));
        page.hooks.Push_Modal([](QDialog& dialog) {
            auto* edit =
                dialog.findChild<QLineEdit*>(QLatin1String(CServerIpSwitchWidget::PORT_EDIT_NAME));
            return edit != nullptr && edit->text() == QLatin1String("8443")
                       ? int(QDialog::Accepted)
                       : int(QDialog::Rejected);
        });
        page.Click(change);
        // A dialog shown through the hooks is recorded by its class name, so this entry means the
        // switch dialog opened.
        QCOMPARE(page.boxes.texts, QStringList{"CServerIpSwitchWidget"});

        page.boxes.texts.clear();
        m_fake->SetPassword(u"secret");
        Set(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, 1);
        // With the exit password required and a wrong one typed, only password box 2:4009 appears
        // and the switch dialog never opens.
        page.hooks.Push_Modal(SmwTest::TypePassword(QStringLiteral("guess")));
        page.Click(change);
        QCOMPARE(page.boxes.texts, QStringList{Box(2, 4009)});

        // Hidden when the server's address is not to be shown.
        Set(*m_fake, ENUM_CONFIG_BASIC_SERVICE_IP_SHOW, 0);
        page.Show(Sub::PAGE_BASE);
        QVERIFY(!address->isVisibleTo(page.widget.get()));
    }

    // A generic number field: in range written, outside answered and restored.
    void numberField() {
        // In the fixture the update-type field accepts 0 to 9. Typing 12 raises notice 4029 with
        // those bounds and puts back the stored 3; then 7 is in range and is written.
        Set(*m_fake, ENUM_CONFIG_BASIC_UPDATE_TYPE, 3);
        Page page(m_config.get());
        auto* field = page.Find<QLineEdit>(Sub::Input_Name(ENUM_CONFIG_BASIC_UPDATE_TYPE));
        QCOMPARE(field->text(), QStringLiteral("3"));
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("12"));
        page.hooks.Push_Modal(QDialog::Accepted);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_UPDATE_TYPE), 3);
        QCOMPARE(field->text(), QStringLiteral("3"));
        QCOMPARE(page.boxes.texts,
                 QStringList{QStringLiteral("0:") + CControlSetting::Get_Text(4029).arg(0).arg(9)});
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("7"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_UPDATE_TYPE), 7);
    }

    // The Schedule tab shows what is stored: a minute or an interval set elsewhere in
    // its place in the list, the weekday only for weekly scans, the time and weekday
    // parts only while scans are scheduled, updates off while automatic updates are.
    void scheduleReads_data() {
        // The time is stored as minutes after midnight, so 13 * 60 + 30 = 810 shows as hour 13 and
        // minute 30, and 7 shows as 00:07. With automatic updates off the update list shows 0 even
        // though 6 hours are stored. The weekday list shows exactly when weekly is 1.
        QTest::addColumn<QList<int>>("stored");  // kind, weekly, weekday, time, hours, auto
        QTest::addColumn<QList<int>>("shown");   // kind, weekly, weekday, hour, minute, hours
        QTest::addColumn<bool>("weekdayShown");
        QTest::addColumn<QString>("next");  // a text the next-scan line holds
        QTest::newRow("weekly full, Friday 13:30, every 4 hours")
            << QList<int>{2, 1, 5, 13 * 60 + 30, 4, 1} << QList<int>{2, 1, 5, 13, 30, 4} << true
            << CControlSetting::Get_Text(4061);
        QTest::newRow("daily quick at 00:07, every 3 hours")
            << QList<int>{1, 0, 3, 7, 3, 1} << QList<int>{1, 0, 3, 0, 7, 3} << false
            << QStringLiteral("00:07");
        QTest::newRow("no scans, updates off with automatic updates")
            << QList<int>{0, 1, 2, 60, 6, 0} << QList<int>{0, 1, 2, 1, 0, 0} << true
            << CControlSetting::Get_Text(4065);
    }
    void scheduleReads() {
        QFETCH(QList<int>, stored);
        QFETCH(QList<int>, shown);
        QFETCH(bool, weekdayShown);
        QFETCH(QString, next);
        const __ENUM_CONFIG_INFO_INT__ ids[] = {
            ENUM_CONFIG_SCHEDULE_SCAN_KIND,    ENUM_CONFIG_SCHEDULE_SCAN_WEEKLY,
            ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY, ENUM_CONFIG_SCHEDULE_SCAN_TIME,
            ENUM_CONFIG_SCHEDULE_UPDATE_HOURS, ENUM_CONFIG_BASIC_AUTO_UPDATE};
        for (int i = 0; i < 6; ++i) {
            Set(*m_fake, ids[i], stored[i]);
        }
        Page page(m_config.get());
        page.Show(Sub::PAGE_SCHEDULE);
        const char* names[] = {Rows::KIND_NAME, Rows::WEEKLY_NAME, Rows::WEEKDAY_NAME,
                               Rows::HOUR_NAME, Rows::MINUTE_NAME, Rows::UPDATE_NAME};
        for (int i = 0; i < 6; ++i) {
            auto* list = page.Find<QComboBox>(QLatin1String(names[i]));
            QVERIFY2(list != nullptr, names[i]);
            // Each list keeps the setting value as item data, so currentData is compared rather
            // than the index.
            QCOMPARE(list->currentData().toInt(), shown[i]);
        }
        auto* minute = page.Find<QComboBox>(QLatin1String(Rows::MINUTE_NAME));
        // Minutes are shown zero-padded to two digits, for example 7 as "07".
        QCOMPARE(minute->currentText(),
                 QStringLiteral("%1").arg(shown[4], 2, 10, QLatin1Char('0')));
        // The time parts are enabled only while the scan kind is not 0.
        QVERIFY(minute->isEnabled() == (shown[0] != 0));
        QCOMPARE(page.Find<QComboBox>(QLatin1String(Rows::WEEKDAY_NAME))->isVisible(),
                 weekdayShown);
        // Without a lock the kind list stays enabled even when no scans are scheduled.
        QVERIFY(page.Find<QComboBox>(QLatin1String(Rows::KIND_NAME))->isEnabled());
        const QString line = page.Find<QLabel>(QLatin1String(Rows::NEXT_NAME))->text();
        QVERIFY2(line.contains(next), qPrintable(line));
    }

    // Each choice writes its one setting at once; an interval turns automatic updates
    // on, off leaves them; a failed write shows the stored value again, a failed read
    // leaves the control; the scanning lock locks the tab.
    void scheduleWrites() {
        // No scans are scheduled and automatic updates are off, so every choice below starts from
        // a known state.
        Set(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_KIND, 0);
        Set(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY, 1);
        Set(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_TIME, 720);
        Set(*m_fake, ENUM_CONFIG_SCHEDULE_UPDATE_HOURS, 4);
        Set(*m_fake, ENUM_CONFIG_BASIC_AUTO_UPDATE, 0);
        Page page(m_config.get());
        page.Show(Sub::PAGE_SCHEDULE);
        QSignalSpy changed(page.widget.get(), &SystemSettingWidget::sigConfigChanged);
        // setCurrentIndex alone does not emit activated, since Qt emits that signal only for user
        // choices, so choose emits it to go down the path a user would.
        auto list = [&page](const char* name) { return page.Find<QComboBox>(QLatin1String(name)); };
        auto choose = [&list](const char* name, int value) {
            QComboBox* box = list(name);
            const int index = box->findData(value);
            QVERIFY2(index >= 0, name);
            box->setCurrentIndex(index);
            emit box->activated(index);
        };
        choose(Rows::KIND_NAME, 2);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_KIND), 2);
        // Choosing a scan kind enables the time lists that kind 0 kept disabled.
        QVERIFY(list(Rows::HOUR_NAME)->isEnabled());
        choose(Rows::WEEKLY_NAME, 1);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_WEEKLY), 1);
        QVERIFY(list(Rows::WEEKDAY_NAME)->isVisible());
        choose(Rows::WEEKDAY_NAME, 7);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY), 7);
        choose(Rows::HOUR_NAME, 22);
        choose(Rows::MINUTE_NAME, 45);
        // The hour and minute choices each write the combined time: 22 * 60 + 45 = 1365.
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_TIME), 22 * 60 + 45);
        QVERIFY(page.Find<QLabel>(QLatin1String(Rows::NEXT_NAME))
                    ->text()
                    .contains(CControlSetting::Get_Text(4063)));
        // Updates are off while automatic updates are; an interval turns them on.
        QCOMPARE(list(Rows::UPDATE_NAME)->currentData().toInt(), 0);
        choose(Rows::UPDATE_NAME, 12);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_UPDATE_HOURS), 12);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_AUTO_UPDATE), 1);
        choose(Rows::UPDATE_NAME, 0);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_UPDATE_HOURS), 0);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_BASIC_AUTO_UPDATE), 1);
        // Seven choices give eight signals, because choosing the first interval also wrote
        // automatic updates on; the later choice of 0 left that setting alone.
        QCOMPARE(changed.count(), 8);

        LogCapture& log = *m_log;
        log.Mark();
        Fail_Writes(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_KIND);
        // The failed write keeps the stored 2, the list goes back to 2, and the failure is logged
        // under the setting's name.
        choose(Rows::KIND_NAME, 1);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_KIND), 2);
        QCOMPARE(list(Rows::KIND_NAME)->currentData().toInt(), 2);
        QVERIFY(log.Since().contains(
            QStringLiteral("SetConfigInfo ENUM_CONFIG_SCHEDULE_SCAN_KIND fails.")));
        // The failing read hides the newly set 2, so the weekday list keeps the 7 chosen earlier,
        // and the failed read is logged.
        Fail_Reads(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY);
        Set(*m_fake, ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY, 2);
        page.Show(Sub::PAGE_SCHEDULE);
        QCOMPARE(list(Rows::WEEKDAY_NAME)->currentData().toInt(), 7);
        QVERIFY(log.Since().contains(
            QStringLiteral("GetConfigInfo ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY fails.")));

        // A scanning lock of 0 disables the schedule lists after the reread and shows that tab's
        // managed notice.
        Set(*m_fake, ENUM_CONFIG_OPT_VIRUS_KILL, 0);
        page.Show(Sub::PAGE_SCHEDULE);
        for (const char* name : {Rows::KIND_NAME, Rows::HOUR_NAME, Rows::UPDATE_NAME}) {
            QVERIFY2(!list(name)->isEnabled(), name);
        }
        for (Sub* tab : page.widget->Category_Pages()) {
            if (tab->Page_Type() == Sub::PAGE_SCHEDULE) {
                QVERIFY(
                    tab->findChild<QLabel*>(QLatin1String(Sub::MANAGED_NOTICE_NAME))->isVisible());
            }
        }
    }
};

QTEST_MAIN(TestSystemSetting)
#include "test_systemsetting.moc"
