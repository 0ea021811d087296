// Both pages over the real settings library on a private store: clicks, typing and
// choices made through the pages are read back by kytray-config, as an administrator
// would; a store held by another writer past the busy time-out puts each control back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <tuple>

#include "base_ui/controls/switchbutton.h"
#include "client/widgets/realtimeprotect/realtimeprosubwidget.h"
#include "client/widgets/realtimeprotect/realtimeprotectitem.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "client/widgets/systemsetting/schedulerows.h"
#include "client/widgets/systemsetting/systemsettingsubitem.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "tests/client/widgets/settingpages.h"

using namespace SettingTest;
using Sub = CSystemSettingSubitem;

namespace {

// Result of one run of the configuration tool. status is the exit code when the tool exited
// normally and -1 when it crashed or was killed; out is everything it wrote to standard output.
struct Run {
    int status;
    QByteArray out;
};

// Runs the tool named by KY_CONFIG_TOOL with the given arguments and blocks for up to 60 seconds.
// The status lets a caller tell a refused command from a crash or a time-out.
Run Tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KY_CONFIG_TOOL), args);
    // waitForFinished also returns false when the tool never started. On a time-out the process is
    // killed and then awaited, so it has ended before QProcess is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Reads one setting by its enumerator name and trims the trailing newline, so the result compares
// directly with values such as "1". The exit status is ignored, so a failed get shows up as output
// that does not match.
QByteArray Get(const char* name) {
    return Tool({QStringLiteral("get"), QLatin1String(name)}).out.trimmed();
}

// Finds the row on the page whose item carries this setting identifier and returns the first
// switch inside it. Returns nullptr when no row on the current tab has that identifier.
CSwitchButton* Switch(QWidget* page, __ENUM_CONFIG_INFO_INT__ id) {
    for (CRealtimeProtectItem* row : page->findChildren<CRealtimeProtectItem*>()) {
        if (row->Item().configId == id) {
            return row->findChild<CSwitchButton*>();
        }
    }
    return nullptr;
}

}  // namespace

class TestSettingPagesReal : public QObject {
    Q_OBJECT

private:
    // Holds the private data directory. It is deleted with the test object.
    QTemporaryDir m_dir;
    // The real settings library. It is reset in cleanupTestCase, so it is released while its data
    // directory still exists.
    std::unique_ptr<ConfigInterface> m_config;
    // Shared by every test. m_boxes watches these hooks for the whole run.
    FakeSystemHooks m_hooks;
    // texts collects every message box raised through m_hooks. It is never cleared here, so a box
    // raised in one test is still seen by the emptiness checks of later ones.
    Boxes m_boxes;

private slots:
    // The order matters: the data directory and KY_DATA_DIR must exist before the library is
    // loaded, so that the library's store is created under the temporary directory.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        qputenv("KY_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QVERIFY(SmwTest::LoadResources());
        // The empty u"" literal joined with the macro makes the library path a UTF-16 string
        // literal.
        m_config = std::make_unique<ConfigInterface>(u"" KY_SETTINGS_LIBRARY);
        m_boxes.Watch(m_hooks);
    }
    void cleanupTestCase() { m_config.reset(); }

    // Reading back through the tool after each click proves that each toggle was written to the
    // store at once, where a separate process can see it, and not only shown on the page.
    void realtimeSwitchesReachTheStore() {
        RealtimeProtectWidget page(
            &m_hooks, m_config.get(), nullptr,
            Real_Description(QStringLiteral("English"), QStringLiteral("realtimepro")));
        page.show();
        // The starting value is 1, so the first click must write 0 and the second must write 1
        // again.
        QCOMPARE(Get("ENUM_CONFIG_PROTECT_NEWFILEPROTECT"), QByteArray("1"));
        QTest::mouseClick(Switch(&page, ENUM_CONFIG_PROTECT_NEWFILEPROTECT), Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_PROTECT_NEWFILEPROTECT"), QByteArray("0"));
        QTest::mouseClick(Switch(&page, ENUM_CONFIG_PROTECT_NEWFILEPROTECT), Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_PROTECT_NEWFILEPROTECT"), QByteArray("1"));

        // Rows of the system tab exist only once that tab is chosen, so Switch can find the
        // preload row only after this call.
        page.onChangeTabPageClicked(CRealTimeProSubWiget::PAGE_SYSTEM);
        QTest::mouseClick(Switch(&page, ENUM_CONFIG_LINUX_PRELOAD), Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_LINUX_PRELOAD"), QByteArray("0"));
        // Set by the administrator's tool: shown when the tab is read again.
        QCOMPARE(Tool({"set", "ENUM_CONFIG_LINUX_PRELOAD", "1"}).status, 0);
        // Choosing a tab reads its rows from the store again, so the value set by the tool must
        // now appear on the switch.
        page.onChangeTabPageClicked(0);
        QVERIFY(Switch(&page, ENUM_CONFIG_LINUX_PRELOAD)->getState());
        QVERIFY(m_boxes.texts.isEmpty());
    }

    void settingsReachTheStore() {
        SystemSettingWidget page(
            &m_hooks, m_config.get(), nullptr,
            Real_Description(QStringLiteral("English"), QStringLiteral("systemsetting")));
        page.show();
        // Init_Page builds the controls and Refresh_Page loads the stored values into them; both
        // must run before any control is looked up.
        page.Init_Page();
        page.Refresh_Page();

        // The public cloud box starts checked, so this click is expected to write 0.
        QTest::mouseClick(
            page.findChild<QCheckBox*>(Sub::Check_Name(ENUM_CONFIG_SCAN_PUBLIC_CLOUD)),
            Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_SCAN_PUBLIC_CLOUD"), QByteArray("0"));

        page.onChangeTabPageClicked(Sub::PAGE_SCAN);
        auto* archives = page.findChild<QCheckBox*>(Sub::Check_Name(ENUM_CONFIG_SCAN_PACKAGE));
        QTest::mouseClick(archives, Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_SCAN_PACKAGE"), QByteArray("0"));
        // The second click turns archive scanning back on, which keeps the depth list enabled for
        // the keyboard step that follows.
        QTest::mouseClick(archives, Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_SCAN_PACKAGE"), QByteArray("1"));

        // The depth is chosen with the keyboard: 10 is stored, one down is 15.
        auto* depth = page.findChild<QComboBox*>(QLatin1String(Sub::DEPTH_LIST_NAME));
        QCOMPARE(depth->currentText(), QStringLiteral("10"));
        // Key_Down on a focused combo box moves to the next item and emits activated, the same
        // path a user takes, and that path is what writes the depth.
        depth->setFocus();
        QTest::keyClick(depth, Qt::Key_Down);
        QCOMPARE(Get("ENUM_CONFIG_MALWARE_SCAN_LAYER"), QByteArray("15"));

        auto* size = page.findChild<QLineEdit*>(QLatin1String(Sub::ARCHIVE_SIZE_NAME));
        size->setFocus();
        // selectAll makes the typed digits replace the current text, and Return commits the field.
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("250"));
        QTest::keyClick(size, Qt::Key_Return);
        QCOMPARE(Get("ENUM_CONFIG_SCAN_PACKAGE_SIZE"), QByteArray("250"));

        // Choosing option 2 of the disposal group stores 2, the option's own value.
        QTest::mouseClick(
            page.findChild<QRadioButton*>(Sub::Radio_Name(ENUM_CONFIG_MALWARE_DEAL_TYPE, 2)),
            Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_MALWARE_DEAL_TYPE"), QByteArray("2"));

        // The Schedule tab with the keyboard: no scan stored, one down is a quick scan;
        // 12:00, one down is 13:00; updates every 4 hours, one down is every 6.
        page.onChangeTabPageClicked(Sub::PAGE_SCHEDULE);
        // The scan time is stored as minutes after midnight: 12:00 is 720 and 13:00 is 780. The
        // order of these entries matters, because the hour list is enabled only once a scan kind
        // other than none is stored, and the first entry does that.
        for (const auto& [name, setting, value] :
             {std::tuple{CScheduleRows::KIND_NAME, "ENUM_CONFIG_SCHEDULE_SCAN_KIND", "1"},
              std::tuple{CScheduleRows::HOUR_NAME, "ENUM_CONFIG_SCHEDULE_SCAN_TIME", "780"},
              std::tuple{CScheduleRows::UPDATE_NAME, "ENUM_CONFIG_SCHEDULE_UPDATE_HOURS", "6"}}) {
            auto* list = page.findChild<QComboBox*>(QLatin1String(name));
            // A disabled list would ignore the key, so this check tells a locked control apart
            // from a write that was lost.
            QVERIFY2(list != nullptr && list->isEnabled(), name);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(Get(setting), QByteArray(value));
        }

        page.onChangeTabPageClicked(Sub::PAGE_PROTECT);
        QTest::mouseClick(page.findChild<QRadioButton*>(
                              Sub::Radio_Name(ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE, 1)),
                          Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE"), QByteArray("1"));
        QVERIFY(m_boxes.texts.isEmpty());
    }

    // Another writer holds the store past the busy time-out (a setting, short here):
    // each write fails, is logged, and the control shows what is stored.
    void busyStoreRestores() {
        // A short busy time-out makes each write against the held store fail after 200 ms instead
        // of the usual 15000 ms. The value is put back at the end of the test.
        QVERIFY(m_config->SetConfigInfo(ENUM_CONFIG_BASIC_STORE_BUSY_TIMEOUT, 200));
        RealtimeProtectWidget realtime(
            &m_hooks, m_config.get(), nullptr,
            Real_Description(QStringLiteral("English"), QStringLiteral("realtimepro")));
        realtime.show();
        SystemSettingWidget settings(
            &m_hooks, m_config.get(), nullptr,
            Real_Description(QStringLiteral("English"), QStringLiteral("systemsetting")));
        settings.show();
        settings.Init_Page();
        settings.onChangeTabPageClicked(Sub::PAGE_SCAN);
        auto* quarantine =
            settings.findChild<QCheckBox*>(Sub::Check_Name(ENUM_CONFIG_MALWARE_DEAL_QUAR));
        // Quarantine starts checked; if the failed write is undone, it will still be checked after
        // the click.
        QVERIFY(quarantine->isChecked());

        // The holder prints "held" once it has the store, and keeps it until its standard input is
        // closed.
        QProcess holder;
        holder.start(QStringLiteral(KY_STORE_HOLDER), QStringList());
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        CSwitchButton* download = Switch(&realtime, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD);
        // The switch starts on. The click tries to write off, that write times out, and the switch
        // must show on again.
        QTest::mouseClick(download, Qt::LeftButton);
        QVERIFY(download->getState());
        QTest::mouseClick(quarantine, Qt::LeftButton);
        QVERIFY(quarantine->isChecked());

        // Closing the holder's input lets it release the store and exit. The reads that follow
        // confirm that neither failed click changed anything.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(Get("ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD"), QByteArray("1"));
        QCOMPARE(Get("ENUM_CONFIG_MALWARE_DEAL_QUAR"), QByteArray("1"));
        // Free again: the same click is written.
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(Get("ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD"), QByteArray("0"));
        // Puts back the normal time-out, so the store seen by later runs is not left with the
        // short value.
        QVERIFY(m_config->SetConfigInfo(ENUM_CONFIG_BASIC_STORE_BUSY_TIMEOUT, 15000));
    }
};

QTEST_MAIN(TestSettingPagesReal)
#include "test_settingpages_real.moc"
