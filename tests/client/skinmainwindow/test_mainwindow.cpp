// The main window over the settings double: start-up steps, the side bar and its
// pages, the exit request, the title menu, the tray clicks and removable volumes.
#include <QtTest>

#include <QLabel>
#include <QMenu>

#include <pthread.h>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/skinmainwindow/volumemonitor.h"
#include "client/widgets/tray/traywidget.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/skinmainwindow/smwfixture.h"

using namespace SmwTest;

namespace {

// What each box asked: its mode and main text.
struct BoxLog {
    // One entry per box shown through the hooks, in the order shown: "mode:text" for a
    // CInfoMessageBox, "contact:phone|email" for a CContactBox; other dialogs leave no entry.
    QStringList texts;
    // Replaces hooks.onModal outright, so any earlier handler is dropped; the lambda keeps this,
    // so the BoxLog must outlive every box the window raises.
    void Watch(FakeSystemHooks& hooks) {
        hooks.onModal = [this](QDialog& shown) {
            QDialog* dialog = &shown;
            if (auto* box = qobject_cast<CInfoMessageBox*>(dialog)) {
                // The content label's fullText is taken first; a box with a prompt label reports
                // that label's text instead, so password boxes are logged by their prompt.
                QString text =
                    box->Content_Label() != nullptr ? box->Content_Label()->fullText() : QString();
                if (box->Prompt_Label() != nullptr) {
                    text = box->Prompt_Label()->text();
                }
                // Mode is printed as a number, so expectations are written as "0:", "1:" or "2:"
                // followed by the text.
                texts << QStringLiteral("%1:%2").arg(box->Mode()).arg(text);
            } else if (auto* contact = qobject_cast<CContactBox*>(dialog)) {
                texts << QStringLiteral("contact:%1|%2")
                             .arg(contact->Phone_Label()->text(), contact->Email_Label()->text());
            }
        };
    }
};

// Rebuilds a text the way the window shows it: every occurrence of text 2020, the default product
// name, becomes the configured product name; used for texts 421 and 431.
QString WithProduct(int textId) {
    return CControlSetting::Get_Text(textId).replace(CControlSetting::Get_Text(2020),
                                                     CommonUtils::GetProductName());
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Created once for the whole run and cleared by Reset in init, so no value or injected failure
    // carries from one test or data row to the next.
    std::unique_ptr<FakeSettingsControl> m_fake;
    // Mark sets a point in the captured log and Since returns only what was written after it, so
    // earlier tests' lines never match.
    std::unique_ptr<LogCapture> m_log;
    // Shared by every test for the whole run, so a file written by one test is still there in the
    // next unless removed.
    QTemporaryDir m_dir;

    // The settings store is keyed by plain numbers; Number turns the enum into that key.
    void SetInt(__ENUM_CONFIG_INFO_INT__ id, int value) { m_fake->SetInt(Number(id), value); }

    // The file's open result is not checked; the returned path is what a test puts in
    // context.sideBarFile.
    QString WriteSideBar(const QString& name, const QString& items) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Items are <s id="..." system="..."> elements inside a single <sidebar> root, for example
        // <s id="100" system="win,linux">V</s>.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sidebar>%1</sidebar>")
                       .arg(items)
                       .toUtf8());
        return path;
    }

private slots:
    void initTestCase() {
        m_log = std::make_unique<LogCapture>();
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
        // Texts, object names and pixmap paths looked up through CControlSetting later in the run
        // depend on these resources.
        QVERIFY(LoadResources());
        QVERIFY(m_dir.isValid());
        m_fake = std::make_unique<FakeSettingsControl>();
    }

    // Runs before each test function and before each data row; setting the page-show value to 1
    // makes the real-time item visible by default, and install time 0 gives the tray a known day
    // count.
    void init() {
        m_fake->Reset();
        m_fake->SetDefaultInt(1, 0);
        SetInt(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW, 1);
        CommonUtils::SetInstallTime(0);
    }

    void initFailsWithoutSettingsLibrary() {
        Harness harness;
        // A library path inside the temporary directory that is never created, so loading it must
        // fail.
        harness.context.settingsLibrary = m_dir.filePath("missing.so");
        m_log->Mark();
        // Build reports the failure as -1 and logs it rather than going on without settings.
        QCOMPARE(harness.Build(), -1);
        QVERIFY(m_log->Since().contains("Load config so failed"));
    }

    void initConfigReadsAndWrites() {
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_PRODUCT_NAME, "Acme Guard");
        // An install time in seconds since the epoch; it is read into CommonUtils unchanged.
        SetInt(ENUM_CONFIG_BASIC_INSTALL_TIME, 1700000000);
        SetInt(ENUM_CONFIG_BASIC_AD_DOMAIN, 7);
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        QCOMPARE(CommonUtils::GetProductName(), QString("Acme Guard"));
        QCOMPARE(CommonUtils::GetInstallTime(), 1700000000);
        // The writes run beside start-up; Release waits for them.
        harness.window->Release();
        int value = -1;
        // GetInt returns 1 on success; after start-up the AD-domain value reads 0 even though 7
        // was stored before Build.
        QCOMPARE(m_fake->GetInt(Number(ENUM_CONFIG_BASIC_AD_DOMAIN), &value), 1);
        QCOMPARE(value, 0);
        m_fake->GetInt(Number(ENUM_CONFIG_BASIC_REFRESH_MEMORY), &value);
        QCOMPARE(value, 1);
        m_fake->GetInt(Number(ENUM_CONFIG_BASIC_UPDATE), &value);
        QCOMPARE(value, 1);
        // The window title follows the configured product name.
        QCOMPARE(harness.window->windowTitle(), QString("Acme Guard"));
    }

    // A worker the system refuses to create is a failed start: logged, and start-up
    // goes on without it.
    void refusedWorkersDoNotStopStartUp() {
        // A default stack larger than the address space: every thread creation
        // without a stack size of its own fails until the guard restores the default.
        struct DefaultStack {
            // Holds the process-wide default thread attributes as they were before the test, so
            // the destructor can put them back even when a check returns early.
            pthread_attr_t saved;
            // When the read fails there is nothing to restore; the QVERIFY below then ends the
            // test, and the destructor does nothing.
            bool ok = pthread_getattr_default_np(&saved) == 0;
            ~DefaultStack() {
                if (ok) {
                    pthread_setattr_default_np(&saved);
                    pthread_attr_destroy(&saved);
                }
            }
        } guard;
        QVERIFY(guard.ok);
        pthread_attr_t huge;
        QCOMPARE(pthread_attr_init(&huge), 0);
        // 1 << 48 bytes is 256 TiB, more stack than any thread can be given, so a thread created
        // with the default attributes cannot start.
        QCOMPARE(pthread_attr_setstacksize(&huge, std::size_t(1) << 48), 0);
        const int set = pthread_setattr_default_np(&huge);
        // The attributes are destroyed before set is checked, so a failing QCOMPARE cannot return
        // with them still initialised.
        pthread_attr_destroy(&huge);
        QCOMPARE(set, 0);

        Harness harness;
        auto options = Harness::Quiet();
        // Adds the tray thread to the threads Build starts, so two starts fail instead of one.
        options.trayThread = true;
        m_log->Mark();
        QCOMPARE(harness.Build(options), 0);
        // The tray thread and the settings writes.
        QCOMPARE(m_log->Since().count("thread start failed."), 2);
        // Release still returns 0 when the writer thread never ran.
        QCOMPARE(harness.window->Release(), 0);
    }

    // Texts are measured and side-bar pictures read at the first show, not while the
    // client sits in the tray; a long product name still pushes the edition badge aside.
    void firstShowCompletesTheWindow() {
        // A name long enough that the caption is wide, so the badge position really depends on the
        // caption's measured width.
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_PRODUCT_NAME,
                         "Acme Guard Endpoint Protection Enterprise Suite");
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        SkinMainWindow* window = harness.window.get();
        auto* caption = window->findChild<QLabel*>(CControlSetting::Get_Object_Name(436));
        auto* edition = window->findChild<QLabel*>(CControlSetting::Get_Object_Name(442));
        QVERIFY(caption != nullptr && edition != nullptr);
        QLabel* net = NetText(window);
        // Neither label is polished yet, so nothing has been measured before the first show.
        QVERIFY(!caption->testAttribute(Qt::WA_WState_Polished));
        QVERIFY(!net->testAttribute(Qt::WA_WState_Polished));
        auto* item = SideBar(window)->findChild<SChangeButtonIcon*>();
        QVERIFY(item != nullptr);
        // The side-bar item is captured before the first show; the comparison after onShowWidget
        // proves its picture was loaded then and not earlier.
        const QImage bare = item->grab().toImage();

        window->onShowWidget();
        QVERIFY(item->grab().toImage() != bare);  // its picture drawn
        QCOMPARE(caption->text(), QString("Acme Guard Endpoint Protection Enterprise Suite"));
        QCOMPARE(caption->size(), caption->sizeHint());
        QCOMPARE(edition->size(), edition->sizeHint());
        // The badge begins at least 8 px past the caption's right edge, however long the name is.
        QVERIFY(edition->x() >= caption->x() + caption->width() + 8);
        QCOMPARE(net->size(), net->sizeHint());
        const QWidget* icon = NetIcon(window);
        // Network text sits 10 px right of the icon and is centred on it with integer division: an
        // icon 24 px high and text 17 px high put the text 3 px below the icon's top.
        QCOMPARE(net->x(), icon->x() + icon->width() + 10);
        QCOMPARE(net->y(), icon->y() + (icon->height() - net->height()) / 2);

        // Once shown, a new state is fitted at once.
        const int before = net->width();
        window->updateConnectShow(
            NET_ICON_DISCONNECTED,
            CControlSetting::Get_Text(1115) + " " + CControlSetting::Get_Text(1115), QString());
        QCOMPARE(net->size(), net->sizeHint());
        QVERIFY(net->width() > before);
    }

    void emptyProductNameKeepsTheDefault() {
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_PRODUCT_NAME, "");
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        // An empty name does not replace the default; the product name stays text 2020.
        QCOMPARE(CommonUtils::GetProductName(), CControlSetting::Get_Text(2020));
    }

    // Real-time item 200: the page-show setting and the compatibility mode.
    void realtimeItem_data() {
        // A -1 row does not store a value; it makes the store's read of that key fail.
        QTest::addColumn<int>("pageShow");  // -1: the read fails
        QTest::addColumn<int>("compat");    // -1: the read fails
        QTest::addColumn<bool>("visible");
        QTest::newRow("shown") << 1 << 0 << true;
        QTest::newRow("compatibility mode hides") << 1 << 1 << false;
        QTest::newRow("compatibility unreadable") << 1 << -1 << true;
        QTest::newRow("page off") << 0 << 0 << false;
        QTest::newRow("page setting unreadable") << -1 << 0 << false;
    }
    // The item is visible only when the page-show value reads 1 and the compatibility mode does
    // not read 1; a failed compatibility read counts as not in that mode, and a failed page-show
    // read hides the item.
    void realtimeItem() {
        QFETCH(int, pageShow);
        QFETCH(int, compat);
        QFETCH(bool, visible);
        if (pageShow >= 0) {
            SetInt(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW, pageShow);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW), -1);
        }
        if (compat >= 0) {
            SetInt(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE, compat);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE), -1);
        }
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        STabBar* bar = SideBar(harness.window.get());
        // Hidden items still count, so there are five slots whatever the row.
        QCOMPARE(bar->count(), 5);
        QCOMPARE(bar->isItemVisible(PAGE_REALTIME), visible);
        // Leaving compatibility mode never brings back a page the setting keeps out.
        harness.window->Set_Realtime_Item_Visible(true);
        // Forcing the item visible obeys only the page-show setting: rows with 1 show it, and rows
        // with 0 or a failed read keep it hidden.
        QCOMPARE(bar->isItemVisible(PAGE_REALTIME), pageShow == 1);
    }

    void sideBarFollowsTheFile() {
        Harness harness;
        Pages pages;
        // Registering page factories on the context lets the test see which pages were created and
        // which calls each received.
        pages.Register(harness.context);
        harness.context.sideBarFile = WriteSideBar(
            "order.xml",
            "<s id=\"400\" system=\"linux\">S</s><s id=\"100\" system=\"win,linux\">V</s>"
            "<s id=\"300\" system=\"win\">T</s>");
        QCOMPARE(harness.Build(), 0);
        STabBar* bar = SideBar(harness.window.get());
        QCOMPARE(bar->count(), 2);
        // The item listed first in the file sits above the other.
        QVERIFY(bar->button(PAGE_SYSTEM_SETTING)->y() < bar->button(PAGE_VIRUS)->y());
        QVERIFY(bar->button(PAGE_SAFE_TOOLS) == nullptr);
        // No side-bar entry means the tools factory is never called, so no page object exists at
        // all.
        QVERIFY(pages.tools == nullptr);
        // The virus page is selected at start even though it is second in the file.
        QCOMPARE(bar->getCurrentId(), int(PAGE_VIRUS));
        QVERIFY(pages.virus->isVisibleTo(harness.window.get()));
        QVERIFY(!pages.setting->isVisibleTo(harness.window.get()));
        // A virus page receives exactly config then loadsdk during Build, with no visit.
        QCOMPARE(pages.virusCalls, (QStringList{"config", "loadsdk"}));
    }

    // No factories are registered, so all five slots exist but none has a page.
    void unfilledSlotShowsNothing() {
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        QCOMPARE(SideBar(harness.window.get())->count(), 5);
        SideBar(harness.window.get())->setSelected(PAGE_SAFE_TOOLS);
        // Selecting an empty slot still moves Current_Page to it; Page then returns nullptr and
        // nothing is shown.
        QCOMPARE(harness.window->Current_Page(), int(PAGE_SAFE_TOOLS));
        QVERIFY(harness.window->Page(PAGE_SAFE_TOOLS) == nullptr);
    }

    void noPlatformItems() {
        Harness harness;
        // The only item is windows only, so this platform gets an empty side bar.
        harness.context.sideBarFile = WriteSideBar("win.xml", "<s id=\"100\" system=\"win\">V</s>");
        QCOMPARE(harness.Build(), 0);
        QCOMPARE(SideBar(harness.window.get())->count(), 0);
        // No virus page: the exit still asks.
        BoxLog boxes;
        boxes.Watch(harness.hooks);
        // A rejected answer to the confirm box must leave the process running.
        harness.hooks.Push_Modal(QDialog::Rejected);
        harness.window->onBtnClose();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("1:") + WithProduct(421)});
        QVERIFY(harness.exitCodes.isEmpty());
    }

    void sideBarFileFailures_data() {
        QTest::addColumn<QString>("content");
        // A null string means no file is written, so the missing-file row reads a path that does
        // not exist.
        QTest::newRow("missing") << QString();
        QTest::newRow("no items") << QString("<sidebar/>");
    }
    void sideBarFileFailures() {
        QFETCH(QString, content);
        Harness harness;
        const QString path = m_dir.filePath("bad.xml");
        // The temporary directory is shared, so a file left by an earlier row is removed first.
        QFile::remove(path);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        harness.context.sideBarFile = path;
        // Both a missing file and a file with no items end start-up with -1.
        QCOMPARE(harness.Build(), -1);
    }

    void pageVisits() {
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        BoxLog boxes;
        boxes.Watch(harness.hooks);
        STabBar* bar = SideBar(harness.window.get());
        // Visits in order 400, 300, 400, 500, 100, 500; each revisit tells whether a page is set
        // up again or only refreshed.
        for (int id : {400, 300, 400, 500, 100, 500}) {
            bar->setSelected(id);
        }
        QCOMPARE(pages.settingCalls,
                 (QStringList{"config", "realtime(1)", "init", "refresh", "refresh"}));
        QCOMPARE(pages.toolsCalls, (QStringList{"config", "reload"}));
        QCOMPARE(pages.privacyCalls, QStringList{"init"});
        // Skipping virusCalls' first two entries, which Build makes, leaves only what the visits
        // caused: one home call on returning to 100.
        QCOMPARE(pages.virusCalls.mid(2), QStringList{"home"});

        // The real-time item is a page like the others.
        bar->setSelected(PAGE_REALTIME);
        QCOMPARE(harness.window->Current_Page(), int(PAGE_REALTIME));
        QCOMPARE(bar->getCurrentId(), int(PAGE_REALTIME));
        // Visiting the real-time item raises no box.
        QVERIFY(boxes.texts.isEmpty());
    }

    // The exit request: scan state, password setting and the boxes' answers.
    void exitRequest_data() {
        // Per the row names: 10 scanning, 11 threats listed, 12 dealing, 13 idle; 0 is used with
        // the password rows.
        QTest::addColumn<int>("status");        // virus page state
        QTest::addColumn<int>("needPassword");  // -1: the read fails
        // 1 accepts, 0 rejects or closes; it is ignored when password is not empty.
        QTest::addColumn<int>("answer");        // the box's answer, or
        QTest::addColumn<QString>("password");  // the typed password
        // Each entry is "mode:textId", which exitRequest turns into the text the box should show.
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<bool>("forced");  // Force_Quit_Scan_Deal was called
        // The page's state once the first box is up (a scan forwarded meanwhile); -1: as before.
        QTest::addColumn<int>("statusInBox");

        // During a scan or a disposal, one mode-0 box is shown and the window stays up whatever
        // the answer.
        QTest::newRow("scanning") << 10 << 0 << 1 << QString() << QStringList{"0:518"}
                                  << QList<int>{} << false << -1;
        QTest::newRow("dealing") << 12 << 0 << 1 << QString() << QStringList{"0:691"}
                                 << QList<int>{} << false << -1;
        QTest::newRow("threats listed, confirmed")
            << 11 << 0 << 1 << QString() << QStringList{"1:421"} << QList<int>{0} << true << -1;
        // Leaving the exit leaves the threats waiting, not written off.
        QTest::newRow("threats listed, cancelled")
            << 11 << 0 << 0 << QString() << QStringList{"1:421"} << QList<int>{} << false << -1;
        QTest::newRow("idle, cancelled")
            << 13 << 0 << 0 << QString() << QStringList{"1:421"} << QList<int>{} << false << -1;
        // The state is checked again after the confirm box closes: a scan or disposal that began
        // meanwhile shows its box and cancels the exit.
        QTest::newRow("scan forwarded while confirming")
            << 13 << 0 << 1 << QString() << QStringList{"1:421", "0:518"} << QList<int>{} << false
            << 10;
        QTest::newRow("disposal started while confirming")
            << 13 << 0 << 1 << QString() << QStringList{"1:421", "0:691"} << QList<int>{} << false
            << 12;
        // Threats listed during the confirm box lead to a forced quit of the scan, the same as
        // when they were already listed.
        QTest::newRow("threats listed while confirming")
            << 13 << 0 << 1 << QString() << QStringList{"1:421"} << QList<int>{0} << true << 11;
        // A failed read of the password setting is treated as no password needed, so the plain
        // confirm box is shown.
        QTest::newRow("password setting unreadable")
            << 0 << -1 << 1 << QString() << QStringList{"1:421"} << QList<int>{0} << false << -1;
        // A password exit shows one mode-2 box with text 431 in place of the confirm box.
        QTest::newRow("right password") << 0 << 1 << 0 << QString("s3cret!") << QStringList{"2:431"}
                                        << QList<int>{0} << false << -1;
        QTest::newRow("scan forwarded while the password box is open")
            << 0 << 1 << 0 << QString("s3cret!") << QStringList{"2:431", "0:518"} << QList<int>{}
            << false << 10;
        QTest::newRow("wrong password") << 0 << 1 << 0 << QString("guess") << QStringList{"2:431"}
                                        << QList<int>{} << false << -1;
        // No password typed: the queued answer 0 closes the box, nothing is verified and the
        // window stays.
        QTest::newRow("password box closed")
            << 0 << 1 << 0 << QString() << QStringList{"2:431"} << QList<int>{} << false << -1;
    }
    void exitRequest() {
        QFETCH(int, status);
        QFETCH(int, needPassword);
        QFETCH(int, answer);
        QFETCH(QString, password);
        QFETCH(QStringList, boxes);
        QFETCH(QList<int>, exits);
        QFETCH(bool, forced);
        QFETCH(int, statusInBox);

        if (needPassword >= 0) {
            SetInt(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, needPassword);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT), -1);
        }
        // The exit password kept in the store; rows type it, type a wrong one, or type none.
        m_fake->SetPassword(u"s3cret!");
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        // The state is set after Build, so it governs only the exit request.
        pages.virus->status = status;
        BoxLog seen;
        seen.Watch(harness.hooks);
        if (statusInBox >= 0) {
            // A copy of BoxLog's handler, so the new handler keeps logging and then changes the
            // page state each time a box is shown.
            const auto log = harness.hooks.onModal;
            harness.hooks.onModal = [log, &pages, statusInBox](QDialog& dialog) {
                log(dialog);
                pages.virus->status = statusInBox;
            };
        }
        QSignalSpy verdicts(harness.window.get(), &SkinMainWindow::sigPasswdIsRight);
        // Exactly one answer is queued: a typed password for password rows, otherwise the row's
        // plain answer.
        if (!password.isEmpty()) {
            harness.hooks.Push_Modal(TypePassword(password));
        } else {
            harness.hooks.Push_Modal(answer);
        }
        m_log->Mark();
        harness.window->onBtnClose();

        QStringList expected;
        for (const QString& box : boxes) {
            // "1:421" splits into mode 1 and id 421; ids 421 and 431 contain the product name, so
            // WithProduct builds their text.
            const int mode = box.section(':', 0, 0).toInt();
            const int id = box.section(':', 1).toInt();
            expected << QStringLiteral("%1:%2").arg(mode).arg(
                id == 421 || id == 431 ? WithProduct(id) : CControlSetting::Get_Text(id));
        }
        QCOMPARE(seen.texts, expected);
        QCOMPARE(harness.exitCodes, exits);
        QCOMPARE(pages.virusCalls.contains("forcequit"), forced);
        // The window counts as released exactly when it produced an exit code.
        QCOMPARE(harness.window->Is_Released(), !exits.isEmpty());
        if (!password.isEmpty()) {
            QCOMPARE(verdicts.count(), 1);
            // Exactly one verdict per typed password, true only for the stored one.
            QCOMPARE(verdicts.at(0).at(0).toBool(), password == QLatin1String("s3cret!"));
            // The typed password, right or wrong, never appears in the log after the mark.
            QVERIFY(!m_log->Since().contains(password));
        }
    }

    void titleMenu_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rootItem");
        // Any user name other than root keeps item 2100; root drops it.
        QTest::newRow("user") << "alice" << true;
        QTest::newRow("root") << "root" << false;
    }
    void titleMenu() {
        QFETCH(QString, user);
        QFETCH(bool, rootItem);
        // Set before Build so the window reads the row's user name; unset again at the end.
        qputenv("USERNAME", user.toUtf8());
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        harness.window->show();
        // The title menu is opened only after the window is shown.
        harness.window->onConfigWindowShow();
        QMenu* menu = TitleMenu(harness.window.get());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->objectName(), CControlSetting::Get_Object_Name(2106));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            QVERIFY(!action->icon().isNull());
        }
        QStringList expected;
        // Expected items come from the menu pool in pool order, kept when meant for this platform
        // and, for root, without item 2100, so order and content are both checked.
        for (const MenuItem& item : MenuPool::GetItemsByType("menu")) {
            if (CKyUiResources::Is_Platform_Item(item.sys) &&
                (rootItem || item.text != CControlSetting::Get_Text(2100))) {
                expected << item.text;
            }
        }
        QCOMPARE(texts, expected);
        QCOMPARE(texts.contains(CControlSetting::Get_Text(2100)), rootItem);
        menu->hide();
        qunsetenv("USERNAME");
    }

    void titleActions() {
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_ADMININFO_PHONE, "+1 555 0100");
        // The phone number is stored, but the email read fails.
        m_fake->Fail(FAKE_CALL_GET_STRING, Number(ENUM_CONFIG_BASIC_ADMININFO_EMAIL), -1);
        Harness harness;
        Pages pages;
        pages.Register(harness.context);
        QCOMPARE(harness.Build(), 0);
        harness.window->onConfigWindowShow();
        QMenu* menu = TitleMenu(harness.window.get());
        menu->hide();
        // Finds the menu action by its pool item's img key; returns nullptr when no shown action
        // has that key.
        auto action = [menu](const QString& key) -> QAction* {
            for (QAction* a : menu->actions()) {
                MenuItem item;
                if (MenuPool::GetItemByText(a->text(), item) && item.img == key) {
                    return a;
                }
            }
            return nullptr;
        };
        BoxLog boxes;
        boxes.Watch(harness.hooks);
        // The one queued answer is taken by the contact box.
        harness.hooks.Push_Modal(QDialog::Accepted);
        harness.window->triggerTitleAction(action("admin"));
        QCOMPARE(boxes.texts,
                 QStringList{"contact:+1 555 0100|" + CControlSetting::Get_Text(4203)});
        // The contact box stays a child of the window after it closes.
        QVERIFY(harness.window->findChild<CContactBox*>() != nullptr);

        harness.window->triggerTitleAction(action("update"));
        harness.window->triggerTitleAction(action("offline"));
        harness.window->triggerTitleAction(action("root"));
        // Each start is logged as "program|arguments"; update and offline start their program with
        // no arguments, and the root action starts nothing.
        QCOMPARE(harness.started, (QStringList{"KyUpdate.exe|", "offline_upgrade_ui.exe|"}));

        harness.window->triggerTitleAction(action("set"));
        // The set action shows the window and selects the settings page.
        QCOMPARE(harness.window->Current_Page(), int(PAGE_SYSTEM_SETTING));
        QVERIFY(harness.window->isVisible());
        // No about box yet: nothing opens.
        harness.window->triggerTitleAction(action("about"));
        // No box is opened, so the about action uses up no queued answer and adds no entry.
        QCOMPARE(harness.hooks.Pending_Modals(), 0);
        QCOMPARE(boxes.texts.size(), 1);
    }

    // The programs that run beside the client start once the loop runs, not before; no
    // removable-media scan without a volume (it would open the chooser at every log-in).
    void launches() {
        Harness harness;
        MainWindowContext::InitOptions options = Harness::Quiet();
        options.launches = true;
        QCOMPARE(harness.Build(options), 0);
        // Build returns before anything is started.
        QVERIFY(harness.started.isEmpty());
        // Once the event loop runs only the scheduler starts; with no volume present, no
        // removable-media scan starts.
        QTRY_COMPARE(harness.started, QStringList{"KySchedule.exe|"});
    }

    // Removable volumes: the record written for the settings library, and the scan on
    // arrival, which is the real-time monitor's when the window supervises one.
    void volumes_data() {
        QTest::addColumn<bool>("guard");
        QTest::addColumn<int>("event");
        // -1 makes the store's read of the scan-on-arrival setting fail.
        QTest::addColumn<int>("scanOnArrival");  // -1: the read fails
        QTest::addColumn<bool>("diskIdFails");
        // An empty string means the record's value stays empty after the event.
        QTest::addColumn<QString>("record");  // empty: nothing written
        QTest::addColumn<QStringList>("started");
        const int arrival = SkinMainWindow::DBT_DEVICEARRIVAL;
        const int removal = SkinMainWindow::DBT_DEVICEREMOVECOMPLETE;
        // The record joins fields with "||||||": 1 for arrival or 0 for removal, 4, the device
        // symbol, then its disk id.
        QTest::newRow("arrival") << false << arrival << 0 << false
                                 << "1||||||4||||||sdb1||||||USB-1234" << QStringList{};
        QTest::newRow("arrival, scanned")
            << false << arrival << 1 << false << "1||||||4||||||sdb1||||||USB-1234"
            << QStringList{"KyUsbScan.exe|sdb1"};
        // A failed read of the scan setting or of the disk id stops the arrival before anything is
        // written or started.
        QTest::newRow("arrival, scan setting unreadable")
            << false << arrival << -1 << false << QString() << QStringList{};
        QTest::newRow("arrival, disk id unreadable")
            << false << arrival << 0 << true << QString() << QStringList{};
        // A removal writes the record with an empty disk id, even with diskIdFails set.
        QTest::newRow("removal") << false << removal << 1 << true << "0||||||4||||||sdb1||||||"
                                 << QStringList{};
        // When the window supervises a guard program, an arrival still writes the record, but the
        // window starts no scan of its own.
        QTest::newRow("arrival, the monitor scans it")
            << true << arrival << 1 << false << "1||||||4||||||sdb1||||||USB-1234" << QStringList{};
        // Any other event leaves the record empty and starts nothing.
        QTest::newRow("other event") << false << 0x8003 << 1 << false << QString() << QStringList{};
    }
    void volumes() {
        QFETCH(bool, guard);
        QFETCH(int, event);
        QFETCH(int, scanOnArrival);
        QFETCH(bool, diskIdFails);
        QFETCH(QString, record);
        QFETCH(QStringList, started);
        if (scanOnArrival >= 0) {
            SetInt(ENUM_CONFIG_PROTECT_SAVEDEVICE, scanOnArrival);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_PROTECT_SAVEDEVICE), -1);
        }
        // A keyed read of the disk-id key with "sdb1" returns "USB-1234".
        m_fake->SetKeyed(Number(ENUM_CONFIG_SYMBOL_TO_DISKID), u"sdb1", u"USB-1234");
        if (diskIdFails) {
            m_fake->Fail(FAKE_CALL_GET_STRING, Number(ENUM_CONFIG_SYMBOL_TO_DISKID), -1);
        }
        Harness harness;
        if (guard) {
            // A non-empty guard program path is enough for the window to count as supervising one,
            // even though the path does not exist.
            harness.context.guardProgram = QStringLiteral("/nonexistent/KyGuard");
        }
        QCOMPARE(harness.Build(), 0);
        // String reads made during Build are counted here, so the check below only sees reads the
        // event caused.
        const int keyedReads = m_fake->Calls(FAKE_CALL_GET_STRING);
        // Cleared after Build, so a record that is still empty means the event wrote nothing.
        m_fake->SetText(Number(ENUM_CONFIG_UPDATE_USBINFO), u"");

        harness.window->deviceChange(event, "sdb1");

        QCOMPARE(QString::fromStdU16String(m_fake->Text(Number(ENUM_CONFIG_UPDATE_USBINFO))),
                 record);
        QCOMPARE(harness.started, started);
        if (event == SkinMainWindow::DBT_DEVICEREMOVECOMPLETE) {
            // A removal has no disk id to look up.
            QCOMPARE(m_fake->Calls(FAKE_CALL_GET_STRING), keyedReads);
        }
    }

    // Which udev block devices count as removable volumes.
    void removableVolume_data() {
        // The row's values are set directly on a VolumeInfo, so no real device or udev query is
        // needed.
        QTest::addColumn<QString>("devType");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("fsType");
        QTest::addColumn<QString>("removable");
        QTest::addColumn<QString>("bus");
        QTest::addColumn<bool>("mmc");
        QTest::addColumn<bool>("volume");
        QTest::newRow("stick partition") << "partition"
                                         << "filesystem"
                                         << "vfat"
                                         << "1"
                                         << "usb" << false << true;
        // A USB device is counted even when it reports itself as not removable.
        QTest::newRow("USB disk saying fixed") << "partition"
                                               << "filesystem"
                                               << "ext4"
                                               << "0"
                                               << "usb" << false << true;
        QTest::newRow("unpartitioned stick") << "disk"
                                             << "filesystem"
                                             << "exfat"
                                             << "1"
                                             << "usb" << false << true;
        // A memory card is counted without any bus name.
        QTest::newRow("memory card") << "partition"
                                     << "filesystem"
                                     << "vfat"
                                     << "0"
                                     << "" << true << true;
        // An internal disk on another bus is not counted.
        QTest::newRow("internal disk") << "partition"
                                       << "filesystem"
                                       << "ext4"
                                       << "0"
                                       << "ata" << false << false;
        // Only a file-system usage counts: swap, crypto and no usage are all left out, even on
        // USB.
        QTest::newRow("swap on a stick") << "partition"
                                         << "other"
                                         << "swap"
                                         << "1"
                                         << "usb" << false << false;
        QTest::newRow("crypto container") << "partition"
                                          << "crypto"
                                          << "crypto_LUKS"
                                          << "1"
                                          << "usb" << false << false;
        QTest::newRow("no file system") << "disk"
                                        << ""
                                        << ""
                                        << "1"
                                        << "usb" << false << false;
        // An empty device type is not counted, whatever the other fields say.
        QTest::newRow("not a block volume") << ""
                                            << "filesystem"
                                            << "vfat"
                                            << "1"
                                            << "usb" << false << false;
    }
    void removableVolume() {
        CVolumeMonitor::VolumeInfo info;
        QFETCH(QString, devType);
        QFETCH(QString, usage);
        QFETCH(QString, fsType);
        QFETCH(QString, removable);
        QFETCH(QString, bus);
        QFETCH(bool, mmc);
        QFETCH(bool, volume);
        info.devType = devType;
        info.fsUsage = usage;
        info.fsType = fsType;
        info.removable = removable;
        info.bus = bus;
        info.mmc = mmc;
        QCOMPARE(CVolumeMonitor::Is_Removable_Volume(info), volume);
    }

    void trayToggle() {
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        SkinMainWindow* window = harness.window.get();
        QVERIFY(!window->isVisible());
        // Trigger clicks cycle: a hidden window is shown, a shown one is minimised, and a
        // minimised one is restored.
        window->iconIsActived(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QVERIFY(window->Is_Widget_Shown());
        window->iconIsActived(QSystemTrayIcon::Trigger);
        QVERIFY(window->isMinimized());
        // Is_Widget_Shown follows the minimised state, not just visibility.
        QVERIFY(!window->Is_Widget_Shown());
        window->iconIsActived(QSystemTrayIcon::Trigger);
        QVERIFY(!window->isMinimized());
        // Double and middle clicks do nothing.
        window->iconIsActived(QSystemTrayIcon::DoubleClick);
        window->iconIsActived(QSystemTrayIcon::MiddleClick);
        QVERIFY(window->Is_Widget_Shown());
        // The close button hides; the next click shows again.
        window->onWindowCloseBtnClicked();
        QVERIFY(!window->isVisible());
        window->iconIsActived(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
    }

    // The tray panel's day count is worked out again on each context click.
    void contextClickRefreshesThePanel() {
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        CTrayWidget* tray = Tray(harness.window.get());
        // Install time 0, set in init, shows as 0 days.
        QCOMPARE(tray->Day_Count_Label()->text(), QString("0"));
        // 3 × 86400 + 10 = 259210 seconds ago; whole days give 3, and the extra 10 s keeps the
        // result from being cut to 2 by timing.
        CommonUtils::SetInstallTime(QDateTime::currentSecsSinceEpoch() - 3 * 86400 - 10);
        harness.window->iconIsActived(QSystemTrayIcon::Context);
        QCOMPARE(tray->Day_Count_Label()->text(), QString("3"));
    }

    void neverMaximised() {
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        const QSize size = harness.window->size();
        harness.window->showMaximized();
        // Maximising is undone after the call returns, so the check waits for it.
        QTRY_VERIFY(!harness.window->isMaximized());
        QCOMPARE(harness.window->size(), size);
        // The window's fixed size is the size of background pixmap 10066.
        QCOMPARE(size, QPixmap(CControlSetting::Get_Pixmap_Path(10066)).size());
    }

    void closeHidesAndReleaseRunsOnce() {
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        harness.window->onShowWidget();
        // close() returns false: the close event is ignored and the window hides, so it does not
        // start quitting.
        QVERIFY(harness.window->close() == false);  // the event is refused: hidden instead
        QVERIFY(!harness.window->isVisible());
        QVERIFY(!harness.window->Is_Quitting());
        m_log->Mark();
        QCOMPARE(harness.window->Release(), 0);
        // A second Release also returns 0 but does nothing; only one "<Release>" line is logged.
        QCOMPARE(harness.window->Release(), 0);
        QVERIFY(harness.window->Is_Quitting());
        QCOMPARE(m_log->Since().count("<Release>"), 1);
        // After Release the side bar no longer exists.
        QVERIFY(SideBar(harness.window.get()) == nullptr);
    }

    // Two windows on two contexts in one process: each makes its own pages from its
    // own factories, shows its own page, hands notices to its own handler, acts
    // through its own hooks and ends alone.
    void twoWindowsShareNothing() {
        // Records each notice's message, the hooks passed with it, and how many times Close_All
        // was called.
        struct Notices : INoticeHandler {
            QStringList seen;
            SystemHooks* hooks = nullptr;
            int closed = 0;
            void On_Notice(const QString& message, const NoticeEnv& env) override {
                seen << message;
                hooks = env.hooks;
            }
            void Close_All() override { ++closed; }
        };
        Harness first;
        Harness second;
        Pages firstPages;
        Pages secondPages;
        Notices firstNotices;
        Notices secondNotices;
        firstPages.Register(first.context);
        secondPages.Register(second.context);
        first.context.noticeHandler = &firstNotices;
        second.context.noticeHandler = &secondNotices;
        // The second window gets only two items, so its factories build fewer pages than the
        // first's.
        second.context.sideBarFile = WriteSideBar(
            "second.xml",
            "<s id=\"100\" system=\"linux\">V</s><s id=\"300\" system=\"linux\">T</s>");
        QCOMPARE(first.Build(), 0);
        QCOMPARE(second.Build(), 0);

        QVERIFY(firstPages.virus != nullptr && secondPages.virus != nullptr);
        QCOMPARE(first.window->Page(PAGE_VIRUS), static_cast<QWidget*>(firstPages.virus));
        QCOMPARE(second.window->Page(PAGE_VIRUS), static_cast<QWidget*>(secondPages.virus));
        QCOMPARE(SideBar(first.window.get())->count(), 5);
        QCOMPARE(SideBar(second.window.get())->count(), 2);
        // The second side bar has no settings item, so its settings factory was never called.
        QVERIFY(secondPages.setting == nullptr);

        first.window->Select_Page(PAGE_SAFE_TOOLS);
        QCOMPARE(first.window->Current_Page(), int(PAGE_SAFE_TOOLS));
        QCOMPARE(second.window->Current_Page(), int(PAGE_VIRUS));
        QCOMPARE(firstPages.toolsCalls, (QStringList{"config", "reload"}));
        // The second tools page was created during Build but never visited, so it has no reload.
        QCOMPARE(secondPages.toolsCalls, QStringList{"config"});

        // The IPC command reaches only the second window's virus page, which logs the condition,
        // server and scan calls after its start-up calls.
        second.window->receiveIpcMessage("/fastscan7");
        QCOMPARE(secondPages.virusCalls,
                 (QStringList{"config", "loadsdk", "condition(1)", "server(1)", "scan(1,)"}));
        QCOMPARE(firstPages.virusCalls, (QStringList{"config", "loadsdk"}));

        first.window->onPopMsg("{\"method\":\"pop\"}");
        QCOMPARE(firstNotices.seen, QStringList{"{\"method\":\"pop\"}"});
        // The notice comes with the first window's own hooks.
        QCOMPARE(firstNotices.hooks, static_cast<SystemHooks*>(&first.hooks));
        QVERIFY(secondNotices.seen.isEmpty());

        // The first one ends: the second keeps its pages, its workers' flag, its notices.
        first.hooks.Push_Modal(QDialog::Accepted);
        first.window->onBtnClose();
        QCOMPARE(first.hooks.exitCodes, QList<int>{0});
        QVERIFY(first.window->Is_Released() && first.window->Is_Quitting());
        QCOMPARE(firstNotices.closed, 1);
        QVERIFY(!second.window->Is_Released());
        QVERIFY(!second.window->Is_Quitting());
        QCOMPARE(secondNotices.closed, 0);
        QVERIFY(second.window->Page(PAGE_VIRUS) != nullptr);
        // No hook of the second window was used while the first one ended.
        QVERIFY(second.hooks.calls.isEmpty());

        // "-forcequit" ends the second window with exit code 1 without asking, and only its own
        // notices are closed.
        second.window->receiveIpcMessage("-forcequit");
        QCOMPARE(second.hooks.exitCodes, QList<int>{1});
        QCOMPARE(first.hooks.exitCodes, QList<int>{0});
        QCOMPARE(secondNotices.closed, 1);
    }

    void tooltipShowsKnownVersions() {
        SmwTest::SetText(*m_fake, ENUM_CONFIG_BASIC_PRODUCT_NAME, "Acme Guard");
        // Both versions are cleared before Build, so the first tooltip has nothing to add to the
        // product name.
        CommonUtils::SetAppVersion("");
        CommonUtils::SetVirusVersion("");
        Harness harness;
        QCOMPARE(harness.Build(), 0);
        QCOMPARE(Tray(harness.window.get())->toolTip(), QString("Acme Guard"));
        CommonUtils::SetAppVersion("1.2.3");
        CommonUtils::SetVirusVersion("2026.12.01");
        // With both versions known, the tooltip adds one line for each, labelled with texts 432
        // and 433 trimmed.
        harness.window->onUpdateSystemTrayTooltip("2026.12.01");
        QCOMPARE(Tray(harness.window.get())->toolTip(),
                 QString("Acme Guard\n%1 1.2.3\n%2 2026.12.01")
                     .arg(CControlSetting::Get_Text(432).trimmed(),
                          CControlSetting::Get_Text(433).trimmed()));
    }
};

// Creates the application and runs every private slot in order, with each _data function feeding
// rows to the slot of the same name.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
