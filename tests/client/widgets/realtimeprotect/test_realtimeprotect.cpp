// The real-time protection page over the settings double and the hooks double, with
// the real resource files: building from description files, each switch's read and
// write, the all-off warning and reset, states, locks, the password guard, the record
// tool, and the page in the main window.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "base_ui/controls/switchbutton.h"
#include "base_ui/controls/tabbar.h"
#include "client/widgets/realtimeprotect/realtimeprosubwidget.h"
#include "client/widgets/realtimeprotect/realtimeprotectitem.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/widgets/settingpages.h"

using namespace SettingTest;

// Lets the spy arguments in switchesReadAndWrite be turned back into an identifier with
// value<__ENUM_CONFIG_INFO_INT__>(); initTestCase also registers the type at run time so
// QSignalSpy can record it.
Q_DECLARE_METATYPE(__ENUM_CONFIG_INFO_INT__)

namespace {

// The page as a user sees it, over the given settings.
struct Page {
    // The hooks are declared first, so they outlive the widget that holds a pointer to them:
    // members are destroyed in reverse order, widget first.
    FakeSystemHooks hooks;
    Boxes boxes;
    std::unique_ptr<RealtimeProtectWidget> widget;

    explicit Page(IConfigInterface* config,
                  const QString& file = Real_Description(QStringLiteral("English"),
                                                         "realtimepro")) {
        // Watching starts before the widget is built, so a box raised while the page is
        // constructed is recorded too.
        boxes.Watch(hooks);
        // The settings pointer may be null; the "no settings" row of states builds the page that
        // way.
        widget = std::make_unique<RealtimeProtectWidget>(&hooks, config, nullptr, file);
        widget->show();
    }

    STabBar* Tabs() const {
        return widget->findChild<STabBar*>(QLatin1String(RealtimeProtectWidget::TAB_BAR_NAME));
    }
    // Linear search over every sub page below the widget; the first one whose Page_Type matches
    // wins, and null comes back when none does.
    CRealTimeProSubWiget* Category(int type) const {
        for (CRealTimeProSubWiget* page : widget->findChildren<CRealTimeProSubWiget*>()) {
            if (page->Page_Type() == type) {
                return page;
            }
        }
        return nullptr;
    }
    // Rows without an identifier never match, whatever their configId holds, so text rows cannot
    // be found this way.
    CRealtimeProtectItem* Row(__ENUM_CONFIG_INFO_INT__ id) const {
        for (CRealtimeProtectItem* row : widget->findChildren<CRealtimeProtectItem*>()) {
            if (row->Item().hasId && row->Item().configId == id) {
                return row;
            }
        }
        return nullptr;
    }
    // Takes the first switch below the row; it is null when the row is missing.
    CSwitchButton* Switch(__ENUM_CONFIG_INFO_INT__ id) const {
        CRealtimeProtectItem* row = Row(id);
        return row != nullptr ? row->findChild<CSwitchButton*>() : nullptr;
    }
    void Click(__ENUM_CONFIG_INFO_INT__ id) const { QTest::mouseClick(Switch(id), Qt::LeftButton); }
    // Dereferences Category's result without a check, so the category asked for must exist on the
    // page.
    QWidget* Part(int type, const char* name) const {
        return Category(type)->findChild<QWidget*>(QLatin1String(name));
    }
    // Ids of the rows of a category, in order ("text" rows as -1).
    QList<int> Rows(int type) const {
        QList<int> ids;
        // findChildren returns the rows in child order, which is the order the tests compare
        // against, for example {DOWNLOAD, -1} for the faults fixture.
        for (CRealtimeProtectItem* row : Category(type)->findChildren<CRealtimeProtectItem*>()) {
            ids << (row->Item().hasId ? int(row->Item().configId) : -1);
        }
        return ids;
    }
};

// The three monitors of the file category, in the order realDescriptions expects; tests set all of
// them to 0 to reach the all-off state.
const QList<__ENUM_CONFIG_INFO_INT__> kFileMonitors = {ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
                                                       ENUM_CONFIG_PROTECT_NEWFILEPROTECT,
                                                       ENUM_CONFIG_PROTECT_SAVEDEVICE};

}  // namespace

class TestRealtimeProtect : public QObject {
    Q_OBJECT

private:
    // The settings double that tests write, make fail and count writes on; pages never see it
    // directly and read and write only through m_config.
    std::unique_ptr<FakeSettingsControl> m_fake;
    // One log file for the whole run: records after a test go somewhere that exists.
    std::unique_ptr<LogCapture> m_log;
    // Loaded from the fake settings path; tests expect values set on m_fake to show through this
    // interface and its writes to land in m_fake.
    std::unique_ptr<ConfigInterface> m_config;

private slots:
    void initTestCase() {
        // Needed before any QSignalSpy on sigConfigChanged, whose argument is this enum.
        qRegisterMetaType<__ENUM_CONFIG_INFO_INT__>();
        QVERIFY(SmwTest::LoadResources());
        // Made once, before any page, so every test can Mark it and read only its own lines with
        // Since.
        m_log = std::make_unique<LogCapture>();
        m_fake = std::make_unique<FakeSettingsControl>();
        m_config = std::make_unique<ConfigInterface>(u"" KY_FAKE_SETTINGS_PATH);
    }
    // Runs before each test function and each data row; tests such as switchesReadAndWrite expect
    // NEWFILEPROTECT on without setting it, so they rely on this reset.
    void init() { Fresh(*m_fake); }
    // realDescriptions loads one language's resources per row, so each test ends by loading the
    // default resources again for the next one.
    void cleanup() { QVERIFY(SmwTest::LoadResources()); }

    // This build's own description, in each language, against that language's pool.
    void realDescriptions_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("English");
        QTest::newRow("Chinese") << QStringLiteral("Chinese");
    }
    void realDescriptions() {
        QFETCH(QString, language);
        // The description and the text pool must be of the same language, so the pool is swapped
        // before the page is built.
        QVERIFY(SmwTest::LoadResources(language));
        LogCapture& log = *m_log;
        log.Mark();
        Page page(m_config.get(), Real_Description(language, "realtimepro"));
        // One tab for each category, file and system.
        QCOMPARE(page.Tabs()->count(), 2);
        QCOMPARE(page.Rows(CRealTimeProSubWiget::PAGE_FILE),
                 (QList<int>{ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, ENUM_CONFIG_PROTECT_NEWFILEPROTECT,
                             ENUM_CONFIG_PROTECT_SAVEDEVICE}));
        QCOMPARE(page.Rows(CRealTimeProSubWiget::PAGE_SYSTEM),
                 (QList<int>{ENUM_CONFIG_LINUX_STARTINIT, ENUM_CONFIG_LINUX_TASKPLAN,
                             ENUM_CONFIG_LINUX_PRELOAD}));
        // Both category types must show a non-empty tip in either language.
        for (int type : {1, 2}) {
            auto* tip = qobject_cast<QLabel*>(page.Part(type, CRealTimeProSubWiget::TIP_NAME));
            QVERIFY(!tip->text().isEmpty());
        }
        // Any error logged while building fails the row, and the captured log becomes the failure
        // message.
        QVERIFY2(!log.Since().contains(QStringLiteral("[ERROR]")), qPrintable(log.Since()));
    }

    // Rows that cannot be used are skipped with a line each, never made identifier 0;
    // an identifier outside the page's list gets no row.
    void descriptionFaults() {
        LogCapture& log = *m_log;
        log.Mark();
        // With the program monitor's flag at 0 its row stays out, so the file category holds only
        // the download row and a text row.
        Set(*m_fake, ENUM_CONFIG_PROTECT_APP_SHOW, 0);
        Page page(m_config.get(), Fixture(QStringLiteral("realtime_faults.xml")));
        QCOMPARE(page.Tabs()->count(), 2);
        QCOMPARE(page.Rows(CRealTimeProSubWiget::PAGE_FILE),
                 (QList<int>{ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, -1}));
        QCOMPARE(page.Rows(CRealTimeProSubWiget::PAGE_SYSTEM),
                 QList<int>{ENUM_CONFIG_LINUX_STARTINIT});
        const QString text = log.Since();
        // Each faulty entry in the fixture must leave its own line; the third one has an empty
        // identifier.
        for (const char* line :
             {"realtime entry with unknown id skipped: ENUM_CONFIG_BASIC_RESET_UUID",
              "realtime entry with unknown id skipped: NO_SUCH_IDENTIFIER",
              "realtime entry with unknown id skipped: , line",
              "realtime entry of unknown type skipped: slider", "realtime entry without class",
              "realtime category not shown, no such category name: Firewall"}) {
            QVERIFY2(text.contains(QLatin1String(line)), line);
        }
        // The row of the program monitor shows when its flag says so.
        Set(*m_fake, ENUM_CONFIG_PROTECT_APP_SHOW, 1);
        // The same fixture again, now with the flag at 1: the program monitor's row appears
        // between the download row and the text row.
        Page shown(m_config.get(), Fixture(QStringLiteral("realtime_faults.xml")));
        QCOMPARE(shown.Rows(CRealTimeProSubWiget::PAGE_FILE),
                 (QList<int>{ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, ENUM_CONFIG_PROTECT_APP, -1}));
    }

    // A description that cannot be read whole gives an empty page and its log line.
    void unreadableDescription_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/linux_realtimepro.xml")
                                 << QStringLiteral("open file failed");
        QTest::newRow("broken") << Fixture(QStringLiteral("realtime_broken.xml"))
                                << QStringLiteral("set document failed");
    }
    void unreadableDescription() {
        QFETCH(QString, file);
        QFETCH(QString, line);
        LogCapture& log = *m_log;
        log.Mark();
        Page page(m_config.get(), file);
        // An unreadable description gives no tabs and no rows, but the record button is still
        // built.
        QCOMPARE(page.Tabs()->count(), 0);
        QVERIFY(page.widget->findChildren<CRealtimeProtectItem*>().isEmpty());
        QVERIFY(log.Since().contains(line));
        QVERIFY(page.widget->findChild<QPushButton*>(
                    QLatin1String(RealtimeProtectWidget::RECORD_BUTTON_NAME)) != nullptr);
    }

    void switchesReadAndWrite() {
        Set(*m_fake, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, 0);
        Page page(m_config.get());
        // The signal fires once per stored change, so two clicks that both write give a count of
        // 2.
        QSignalSpy changed(page.widget.get(), &RealtimeProtectWidget::sigConfigChanged);
        QVERIFY(!page.Row(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD)->Is_On());
        QVERIFY(page.Row(ENUM_CONFIG_PROTECT_NEWFILEPROTECT)->Is_On());

        // A click flips the switch and writes it: off (0) becomes 1 here, and NEWFILEPROTECT's
        // default on becomes 0 below.
        page.Click(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD), 1);
        page.Click(ENUM_CONFIG_PROTECT_NEWFILEPROTECT);
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_PROTECT_NEWFILEPROTECT), 0);
        QVERIFY(!page.Row(ENUM_CONFIG_PROTECT_NEWFILEPROTECT)->Is_On());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<__ENUM_CONFIG_INFO_INT__>(),
                 ENUM_CONFIG_PROTECT_NEWFILEPROTECT);

        // The store changed elsewhere: the tab shows it when it is selected again.
        Set(*m_fake, ENUM_CONFIG_PROTECT_SAVEDEVICE, 0);
        // Leaving the file tab and selecting it again rereads the store, which is how the 0 set
        // behind the page reaches the SAVEDEVICE row.
        page.widget->onChangeTabPageClicked(CRealTimeProSubWiget::PAGE_SYSTEM);
        page.widget->onChangeTabPageClicked(CRealTimeProSubWiget::PAGE_FILE);
        QVERIFY(!page.Row(ENUM_CONFIG_PROTECT_SAVEDEVICE)->Is_On());
    }

    void allOffWarningAndReset() {
        for (auto id : kFileMonitors) {
            Set(*m_fake, id, 0);
        }
        Page page(m_config.get());
        CRealTimeProSubWiget* file = page.Category(CRealTimeProSubWiget::PAGE_FILE);
        QWidget* warning = page.Part(1, CRealTimeProSubWiget::ALL_OFF_NAME);
        QVERIFY(warning->isVisible());
        // All three monitors start at 0, so the file category counts 3 off and shows the all-off
        // warning.
        QCOMPARE(file->Off_Count(), 3);

        // One monitor on: the warning goes; off again: it comes back.
        page.Click(ENUM_CONFIG_PROTECT_SAVEDEVICE);
        QVERIFY(!warning->isVisible());
        page.Click(ENUM_CONFIG_PROTECT_SAVEDEVICE);
        QVERIFY(warning->isVisible());

        // Reset writes 1 to each monitor that is off, through the same path as a click.
        const int writes = Writes(*m_fake);
        QTest::mouseClick(page.Part(1, CRealTimeProSubWiget::RESET_BUTTON_NAME), Qt::LeftButton);
        QCOMPARE(Writes(*m_fake) - writes, 3);
        for (auto id : kFileMonitors) {
            QCOMPARE(Stored(*m_fake, id), 1);
            QVERIFY(page.Row(id)->Is_On());
        }
        QCOMPARE(file->Off_Count(), 0);
        QVERIFY(!warning->isVisible());
    }

    // A write that fails puts the switch back; what is off is counted from the rows.
    void failedWritesPutSwitchesBack() {
        Page page(m_config.get());
        CRealTimeProSubWiget* file = page.Category(CRealTimeProSubWiget::PAGE_FILE);
        QWidget* warning = page.Part(1, CRealTimeProSubWiget::ALL_OFF_NAME);
        // Writes of SAVEDEVICE now fail: its click is undone, it stays on with 1 stored, and no
        // signal follows, so only the first two clicks count.
        Fail_Writes(*m_fake, ENUM_CONFIG_PROTECT_SAVEDEVICE);
        QSignalSpy changed(page.widget.get(), &RealtimeProtectWidget::sigConfigChanged);
        page.Click(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD);
        page.Click(ENUM_CONFIG_PROTECT_NEWFILEPROTECT);
        page.Click(ENUM_CONFIG_PROTECT_SAVEDEVICE);
        QVERIFY(page.Row(ENUM_CONFIG_PROTECT_SAVEDEVICE)->Is_On());
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_PROTECT_SAVEDEVICE), 1);
        QCOMPARE(changed.count(), 2);
        // Download and new-file are off, SAVEDEVICE is still on, so 2 are off and the warning
        // stays hidden.
        QCOMPARE(file->Off_Count(), 2);
        QVERIFY(!warning->isVisible());

        // Reset with one write failing: that monitor stays off, the others come on.
        for (auto id : kFileMonitors) {
            Set(*m_fake, id, 0);
        }
        // Selecting a tab rereads the three zeros written directly to the double, so the warning
        // shows again.
        page.widget->onChangeTabPageClicked(0);
        QVERIFY(warning->isVisible());
        QTest::mouseClick(page.Part(1, CRealTimeProSubWiget::RESET_BUTTON_NAME), Qt::LeftButton);
        // The reset writes to all three; SAVEDEVICE's write still fails, so one stays off, and
        // with two on the warning is hidden.
        QCOMPARE(file->Off_Count(), 1);
        QVERIFY(!page.Row(ENUM_CONFIG_PROTECT_SAVEDEVICE)->Is_On());
        QVERIFY(!warning->isVisible());
    }

    // The limit, the management lock and a missing settings library.
    void states_data() {
        // In each row -1 stands for a failing read; for example "lock unreadable" keeps the
        // switches usable, while "limit unreadable" disables them, shows the unavailable notice
        // and shows every switch off.
        QTest::addColumn<int>("limit");  // -1: the read fails
        QTest::addColumn<int>("lock");   // -1: the read fails
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("notice");  // the notice shown, empty: none
        QTest::addColumn<bool>("allOff");     // every switch shows off
        const QString unavailable = QLatin1String(CRealTimeProSubWiget::UNAVAILABLE_NOTICE_NAME);
        const QString limited = QLatin1String(CRealTimeProSubWiget::LIMITED_NOTICE_NAME);
        const QString managed = QLatin1String(CRealTimeProSubWiget::MANAGED_NOTICE_NAME);
        QTest::newRow("normal") << 0 << 1 << true << true << QString() << false;
        QTest::newRow("limited") << 1 << 1 << true << false << limited << false;
        QTest::newRow("limit unreadable") << -1 << 1 << true << false << unavailable << true;
        QTest::newRow("managed") << 0 << 0 << true << false << managed << false;
        QTest::newRow("lock 2 is managed") << 0 << 2 << true << false << managed << false;
        QTest::newRow("lock unreadable") << 0 << -1 << true << true << QString() << false;
        // With both limit and lock set only the limited notice shows.
        QTest::newRow("limited and managed") << 1 << 0 << true << false << limited << false;
        QTest::newRow("no settings") << 0 << 1 << false << false << unavailable << true;
    }
    void states() {
        QFETCH(int, limit);
        QFETCH(int, lock);
        QFETCH(bool, settings);
        QFETCH(bool, enabled);
        QFETCH(QString, notice);
        QFETCH(bool, allOff);
        // A non-negative value is stored; -1 makes the read of that setting fail instead.
        if (limit >= 0) {
            Set(*m_fake, ENUM_CONFIG_SCAN_USER_LIMIT_STATE, limit);
        } else {
            Fail_Reads(*m_fake, ENUM_CONFIG_SCAN_USER_LIMIT_STATE);
        }
        if (lock >= 0) {
            Set(*m_fake, ENUM_CONFIG_OPT_FILE_DEFEND, lock);
        } else {
            Fail_Reads(*m_fake, ENUM_CONFIG_OPT_FILE_DEFEND);
        }
        // The "no settings" row builds the page over a null settings pointer.
        Page page(settings ? m_config.get() : nullptr);
        for (auto id : kFileMonitors) {
            QCOMPARE(page.Row(id)->Is_Switch_Enabled(), enabled);
            QCOMPARE(page.Row(id)->Is_On(), !allOff);
        }
        for (const char* name : {CRealTimeProSubWiget::UNAVAILABLE_NOTICE_NAME,
                                 CRealTimeProSubWiget::LIMITED_NOTICE_NAME,
                                 CRealTimeProSubWiget::MANAGED_NOTICE_NAME}) {
            // At most one of the three notices is visible, and only the one the row names.
            QCOMPARE(page.Part(1, name)->isVisible(), notice == QLatin1String(name));
        }
        // Off-and-locked never offers the reset.
        QVERIFY(!page.Part(1, CRealTimeProSubWiget::ALL_OFF_NAME)->isVisible());
        // A click on a locked switch changes nothing.
        const int writes = Writes(*m_fake);
        // A disabled switch takes the click but writes nothing and keeps its shown state; an
        // enabled one writes exactly once.
        page.Click(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD);
        if (!enabled) {
            QCOMPARE(Writes(*m_fake), writes);
            QCOMPARE(page.Row(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD)->Is_On(), !allOff);
        } else {
            QCOMPARE(Writes(*m_fake), writes + 1);
        }
    }

    // The system category answers to its own lock.
    void systemLock() {
        // Only the system category's lock is set to 0, so the system rows are disabled while the
        // file rows stay enabled.
        Set(*m_fake, ENUM_CONFIG_OPT_SYSTEM_DEFEND, 0);
        Page page(m_config.get());
        page.widget->onChangeTabPageClicked(CRealTimeProSubWiget::PAGE_SYSTEM);
        QVERIFY(!page.Row(ENUM_CONFIG_LINUX_STARTINIT)->Is_Switch_Enabled());
        page.widget->onChangeTabPageClicked(CRealTimeProSubWiget::PAGE_FILE);
        QVERIFY(page.Row(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD)->Is_Switch_Enabled());
    }

    // Turning a monitor off asks for the administrator password when leaving the
    // client does; a refusal puts the switch back and writes nothing.
    void turningOffAsksPassword_data() {
        // A failing read of the password flag is treated like 0: no box is shown and the write
        // goes through.
        QTest::addColumn<int>("needPassword");  // -1: the read fails
        QTest::addColumn<QString>("typed");     // empty: no box expected
        QTest::addColumn<bool>("written");
        QTest::newRow("not asked") << 0 << QString() << true;
        QTest::newRow("unreadable: not asked") << -1 << QString() << true;
        QTest::newRow("right password") << 1 << QStringLiteral("secret") << true;
        QTest::newRow("wrong password") << 1 << QStringLiteral("guess") << false;
    }
    void turningOffAsksPassword() {
        QFETCH(int, needPassword);
        QFETCH(QString, typed);
        QFETCH(bool, written);
        // The stored password the typed text is checked against; only "secret" passes.
        m_fake->SetPassword(u"secret");
        if (needPassword >= 0) {
            Set(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, needPassword);
        } else {
            Fail_Reads(*m_fake, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT);
        }
        Page page(m_config.get());
        // An answer is queued only when a box is expected, so rows with an empty typed text fail
        // if any box does appear.
        if (!typed.isEmpty()) {
            page.hooks.Push_Modal(SmwTest::TypePassword(typed));
        }
        const int writes = Writes(*m_fake);
        page.Click(ENUM_CONFIG_PROTECT_NEWFILEPROTECT);
        // Either no box, or exactly one password box, was recorded.
        QCOMPARE(page.boxes.texts, typed.isEmpty() ? QStringList() : QStringList{Box(2, 4008)});
        QCOMPARE(Writes(*m_fake) - writes, written ? 1 : 0);
        // NEWFILEPROTECT starts on (1): a turn-off that goes through stores 0 and shows off; a
        // refused one leaves 1 and on.
        QCOMPARE(Stored(*m_fake, ENUM_CONFIG_PROTECT_NEWFILEPROTECT), written ? 0 : 1);
        QCOMPARE(page.Row(ENUM_CONFIG_PROTECT_NEWFILEPROTECT)->Is_On(), !written);

        // Turning it on again never asks.
        page.boxes.texts.clear();
        // Only after a turn-off that went through can the switch be turned on again.
        if (written) {
            page.Click(ENUM_CONFIG_PROTECT_NEWFILEPROTECT);
            QVERIFY(page.boxes.texts.isEmpty());
            QCOMPARE(Stored(*m_fake, ENUM_CONFIG_PROTECT_NEWFILEPROTECT), 1);
        }
    }

    void recordTool() {
        Page page(m_config.get());
        auto* button = page.widget->findChild<QPushButton*>(
            QLatin1String(RealtimeProtectWidget::RECORD_BUTTON_NAME));
        QTest::mouseClick(button, Qt::LeftButton);
        // The first click starts the record tool through the hooks and raises no box.
        QCOMPARE(page.hooks.started, QStringList{"KyPreventRecord|"});
        QVERIFY(page.boxes.texts.isEmpty());
        // Not installed: the user is told, the page goes on.
        page.hooks.startResult = false;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(page.boxes.texts, QStringList{Box(0, 4020)});
    }

    // Page 200 in the window: reachable from the side bar, read again on each visit
    // and on the server's refresh.
    void pageInTheWindow() {
        SmwTest::Harness harness;
        // The window builds its real-time page through this factory, so it uses the English
        // description from the build.
        harness.context.pageFactories[PAGE_REALTIME] = [](const MainPageEnv& env) -> QWidget* {
            return new RealtimeProtectWidget(
                env.context.hooks, env.config, env.parent,
                Real_Description(QStringLiteral("English"), QStringLiteral("realtimepro")));
        };
        // Build is expected to return 0 before the page is looked up.
        QCOMPARE(harness.Build(), 0);
        auto* page = qobject_cast<RealtimeProtectWidget*>(harness.window->Page(PAGE_REALTIME));
        QVERIFY(page != nullptr);
        // Unlike Page::Row this lookup does not check hasId; the first row with a matching
        // configId is returned.
        auto row = [page](__ENUM_CONFIG_INFO_INT__ id) {
            for (CRealtimeProtectItem* item : page->findChildren<CRealtimeProtectItem*>()) {
                if (item->Item().configId == id) {
                    return item;
                }
            }
            return static_cast<CRealtimeProtectItem*>(nullptr);
        };
        // Set before the page is selected, so the visit itself must reread the store to show
        // download off.
        Set(*m_fake, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, 0);
        SmwTest::SideBar(harness.window.get())->setSelected(PAGE_REALTIME);
        QCOMPARE(harness.window->Current_Page(), int(PAGE_REALTIME));
        QVERIFY(page->isVisibleTo(harness.window.get()));
        QVERIFY(!row(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD)->Is_On());
        // Reaching the page and reading it raises no dialog and makes no other hook call.
        QVERIFY(harness.hooks.calls.isEmpty());

        Set(*m_fake, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD, 1);
        // The server's refresh message alone, without a new visit, makes the page read the store
        // again.
        harness.window->receiveIpcMessage(QStringLiteral("-serverupdate"));
        QVERIFY(row(ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD)->Is_On());
    }
};

QTEST_MAIN(TestRealtimeProtect)
#include "test_realtimeprotect.moc"
