// The security tools page and its grid: geometry, hit testing, bad id lists, what a
// click starts or opens through the hooks, the notice when a tool cannot start, and
// that no tool name reaches a shell.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "base_ui/controls/iconbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/safetools/safetoolswidget.h"
#include "client/widgets/safetools/toolswidget.h"
#include "tests/client/skinmainwindow/smwfixture.h"
#include "tests/fakes/hooks/fake_hooks.h"

namespace {

const QString kAllTools = QStringLiteral("100213,100101,100214,100211,100222,100216");

// Writes go into the hooks' call list, so their order against starts shows.
class RecordingConfig : public IConfigInterface {
public:
    // The list is owned by the caller, here the hooks' call list in toolStarts, and must outlive
    // this object.
    explicit RecordingConfig(QStringList* calls) : m_calls(calls) {}
    // Every override except the integer write reports failure and records nothing, so only integer
    // writes reach the call list.
    bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__, AString&) override { return false; }
    bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__, int&) override { return false; }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__, int, const AString&) override {
        return false;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__, const AString&) override { return false; }
    // Each integer write is logged as "set(id=value)", the form the expected lists in
    // toolStarts_data use; id 609 with value 1 gives "set(609=1)".
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int value) override {
        *m_calls << QStringLiteral("set(%1=%2)").arg(int(id)).arg(value);
        return true;
    }
    bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__, const AString&) override { return false; }
    bool Reserved() override { return false; }

private:
    QStringList* m_calls;
};

// Starts only what the build produced: a program of the build's bin folder.
class BuildHooks : public FakeSystemHooks {
public:
    // Keeps whatever the fake base does with the call, then replaces its answer: true only when
    // KY_BUILD_DIR/bin/<name> exists and is executable, so an unbuilt tool takes the failure path.
    bool Start_Program(const QString& name, const QString& argument) override {
        (void)FakeSystemHooks::Start_Program(name, argument);
        return QFileInfo(qEnvironmentVariable("KY_BUILD_DIR") + "/bin/" + name).isExecutable();
    }
};

// The program's own hooks, with boxes answered instead of run.
class DesktopHooksNoModal : public CDesktopHooks {
public:
    // Records the dialog's class name and returns Rejected without running it, so noShell can
    // check which boxes came up without blocking.
    int Exec_Modal(QDialog& dialog) override {
        modals << QString::fromLatin1(dialog.metaObject()->className());
        return QDialog::Rejected;
    }
    QStringList modals;
};

// Buttons are looked up by the object name "ToolButton_<id>"; null when the grid made no button
// for that id.
CIconButton* Button(QWidget* parent, int id) {
    return parent->findChild<CIconButton*>(QStringLiteral("ToolButton_%1").arg(id));
}

void Click(QWidget* parent, int id) {
    CIconButton* button = Button(parent, id);
    QVERIFY(button != nullptr);
    // The point (20, 20) lies inside every button, which gridGeometry checks to be 200 by 60.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
}

}  // namespace

class TestSafeTools : public QObject {
    Q_OBJECT

private slots:
    // The skin resources must be loaded before any page or grid is built; every later slot depends
    // on this.
    void initTestCase() { QVERIFY(SmwTest::LoadResources()); }

    // Three to a row, 20 apart; rows 10 apart; as high as the rows, 0 with none.
    void gridGeometry_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        // Rows are 60 high with 10 between them: 4 tools make 2 rows, 60 + 10 + 60 = 130; 7 make 3
        // rows, 3 * 60 + 2 * 10 = 200.
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 60;
        QTest::newRow("one row") << 3 << 60;
        QTest::newRow("four") << 4 << 130;
        QTest::newRow("the page's five") << 5 << 130;
        QTest::newRow("seven") << 7 << 200;
    }
    void gridGeometry() {
        QFETCH(int, count);
        QFETCH(int, height);
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            // Ids from 900000 up are made-up ids; as badIdLists shows, unknown ids still get
            // buttons, so any count can be laid out.
            ids << QString::number(900000 + i);
        }
        QWidget parent;
        // The grid takes the parent's 670 width, checked below; three 200-wide columns with two 20
        // gaps need 640 of it.
        parent.resize(670, 530);
        ToolsWidget grid("#000000", "#111111", "#FFFFFF", "#EEEEEE", &parent);
        grid.initShow(ids.join(','));
        QCOMPARE(grid.height(), height);
        // Grid_Height is static, so a height can be worked out from a count alone; it must match
        // what initShow sets.
        QCOMPARE(ToolsWidget::Grid_Height(count), height);
        QCOMPARE(grid.width(), 670);
        for (int i = 0; i < count; ++i) {
            CIconButton* button = Button(&grid, 900000 + i);
            QVERIFY(button != nullptr);
            // Button i sits in column i % 3 and row i / 3: i = 4 gives column 1, row 1, so (220,
            // 70, 200, 60).
            QCOMPARE(button->geometry(), QRect((i % 3) * 220, (i / 3) * 70, 200, 60));
        }
    }

    // A click on a button reports its id; anywhere between buttons nothing.
    void hitTesting_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("id");
        QTest::newRow("first") << QPoint(1, 1) << 100213;
        QTest::newRow("first, far corner") << QPoint(199, 59) << 100213;
        // x = 540 lies in the third column (440 to 639), so the third id of the list answers.
        QTest::newRow("third") << QPoint(440 + 100, 30) << 100214;
        // (225, 75) is column 1, row 1, slot 4, the fifth id.
        QTest::newRow("second row") << QPoint(220 + 5, 70 + 5) << 100222;
        // x = 205 falls in the 20-pixel gap from 200 to 219.
        QTest::newRow("between columns") << QPoint(205, 30) << 0;
        // y = 65 falls in the 10-pixel gap from 60 to 69.
        QTest::newRow("between rows") << QPoint(50, 65) << 0;
        // Slot 5 is empty because the list has only five ids.
        QTest::newRow("empty slot") << QPoint(440 + 50, 70 + 30) << 0;
        QTest::newRow("outside") << QPoint(-3, 10) << 0;
    }
    void hitTesting() {
        QFETCH(QPoint, point);
        QFETCH(int, id);
        QWidget parent;
        parent.resize(670, 530);
        ToolsWidget grid("", "", "", "", &parent);
        grid.initShow("100213,100101,100214,100211,100222");
        // The parent is shown so that mapToGlobal gives real screen positions.
        parent.show();
        QSignalSpy spy(&grid, &ToolsWidget::sigToolButtonClicked);
        // Calls the handler directly with a global point instead of clicking, so points between
        // buttons can be tried too.
        grid.onBtnTools(grid.mapToGlobal(point));
        if (id == 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), id);
        }
    }

    // Empty and non-numeric parts are skipped; an unknown id still gets a (blank)
    // button.
    void badIdLists_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("commas") << ",, ," << QStringList();
        QTest::newRow("words") << "abc,1e3,0x10,12.5" << QStringList();
        // Empty, blank and non-numeric parts are dropped; spaces around "100101" do not stop it;
        // the buttons keep the order of the list.
        QTest::newRow("mixed") << ",,100213, ,x1,999999,100222,  100101 "
                               << QStringList{"100213", "999999", "100222", "100101"};
    }
    void badIdLists() {
        QFETCH(QString, list);
        QFETCH(QStringList, buttons);
        ToolsWidget grid("", "", "", "", nullptr);
        grid.initShow(list);
        QStringList built;
        // findChildren lists children in the order they were added, so the comparison also checks
        // that the buttons are made in list order.
        for (CIconButton* button : grid.findChildren<CIconButton*>()) {
            built << button->objectName().mid(QStringLiteral("ToolButton_").size());
        }
        QCOMPARE(built, buttons);
        QVERIFY(grid.height() >= 0);
        if (buttons.contains("999999")) {
            // 999999 has no tool entry, so its button has no text.
            QVERIFY(Button(&grid, 999999)->text().isEmpty());
        }
    }

    // What a click on the page does, in order, through the hooks and the settings.
    void toolStarts_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("startResult");
        QTest::addColumn<QString>("logFolder");  // "dir", "missing", "outside", "link inside"
        QTest::addColumn<QStringList>("calls");
        // Starts are logged as "start(name|argument)"; here the argument is empty.
        QTest::newRow("usb scan") << 100213 << true << "dir" << QStringList{"start(KyUsbScan|)"};
        QTest::newRow("records") << 100214 << true << "dir"
                                 << QStringList{"start(KyPreventRecord|)"};
        // The setting write and the start share one list, so this row checks that the write comes
        // before the start.
        QTest::newRow("doc protection: setting first")
            << 100211 << true << "dir" << QStringList{"set(609=1)", "start(KySafeDoc|)"};
        // The start fails, so the notice box follows it.
        QTest::newRow("not installed")
            << 100101 << false << "dir"
            << QStringList{"start(dazovivov|)", "modal(CInfoMessageBox)"};
        QTest::newRow("doc protection not installed")
            << 100211 << false << "dir"
            << QStringList{"set(609=1)", "start(KySafeDoc|)", "modal(CInfoMessageBox)"};
        // The log tool starts no program; it opens the folder through the hooks.
        QTest::newRow("log folder") << 100222 << true << "dir" << QStringList{"folder(<dir>/log)"};
        QTest::newRow("log folder missing")
            << 100222 << true << "missing" << QStringList{"modal(CInfoMessageBox)"};
        // A log link that leads to a folder outside the program directory is refused with the
        // notice.
        QTest::newRow("log folder leads outside")
            << 100222 << true << "outside" << QStringList{"modal(CInfoMessageBox)"};
        // A link that stays inside the program directory is opened at its resolved target.
        QTest::newRow("log folder linked inside")
            << 100222 << true << "link inside" << QStringList{"folder(<dir>/data/logs)"};
    }
    void toolStarts() {
        QFETCH(int, id);
        QFETCH(bool, startResult);
        QFETCH(QString, logFolder);
        QFETCH(QStringList, calls);
        QTemporaryDir programDir;
        QTemporaryDir elsewhere;
        // The canonical path resolves any links in the temporary path, so the expected "<dir>"
        // paths match resolved ones.
        const QString dir = QDir(programDir.path()).canonicalPath();
        if (logFolder == "dir") {
            QVERIFY(QDir().mkpath(dir + "/log"));
        } else if (logFolder == "outside") {
            QVERIFY(QFile::link(elsewhere.path(), dir + "/log"));
        } else if (logFolder == "link inside") {
            QVERIFY(QDir().mkpath(dir + "/data/logs"));
            QVERIFY(QFile::link(dir + "/data/logs", dir + "/log"));
        }
        FakeSystemHooks hooks;
        hooks.startResult = startResult;
        QString shown;
        // Keeps the text of an information box, so it can be compared with text 4400 below.
        hooks.onModal = [&shown](QDialog& dialog) {
            if (auto* box = qobject_cast<CInfoMessageBox*>(&dialog)) {
                shown = box->Content_Label()->fullText();
            }
        };
        // One Accepted answer is queued for the notice; rows without a notice leave it unused.
        hooks.Push_Modal(QDialog::Accepted);  // the notice, if one comes
        RecordingConfig config(&hooks.calls);
        SafeToolsWidget page(&hooks, dir);
        page.Set_Config_Interface_Handle(&config);
        // The grid's buttons exist only after a reload, so it must come before the click.
        page.Reload_Safe_Tools();
        page.show();
        Click(&page, id);
        calls.replaceInStrings("<dir>", dir);
        QCOMPARE(hooks.calls, calls);
        const bool notice = calls.contains("modal(CInfoMessageBox)");
        // No notice means nothing was captured, so an empty string is expected.
        QCOMPARE(shown, notice ? CControlSetting::Get_Text(4400) : QString());
    }

    // Every visit builds the grid again (a changed tools file shows at once).
    void reloadRebuilds() {
        FakeSystemHooks hooks;
        SafeToolsWidget page(&hooks, QDir::tempPath());
        page.Reload_Safe_Tools();
        // QPointer turns null when the button is deleted, which shows the second reload destroys
        // the old grid rather than reusing it.
        QPointer<CIconButton> first = Button(&page, 100213);
        QVERIFY(first);
        page.Reload_Safe_Tools();
        QVERIFY(first.isNull());
        // Five buttons and a single grid: the old grid is deleted, not just hidden beside the new
        // one.
        QCOMPARE(page.findChildren<CIconButton*>().size(), 5);
        QCOMPARE(page.findChildren<ToolsWidget*>().size(), 1);
    }

    // Each tool of the grids is built into the program's directory, or its button
    // says it is not available.
    void everyToolBuiltOrNotice() {
        BuildHooks hooks;
        QTemporaryDir programDir;
        // The log folder exists, so the log tool's click succeeds and shows no notice.
        QVERIFY(QDir().mkpath(programDir.path() + "/log"));
        SafeToolsWidget page(&hooks, programDir.path());
        page.Reload_Safe_Tools();
        page.show();
        const QString bin = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/";
        for (const QString& idText : QString(SafeToolsWidget::TOOL_LIST).split(',')) {
            const int id = idText.toInt();
            ToolItem tool;
            // Every listed id must be in the tool pool, or its file name cannot be checked.
            QVERIFY(CKySafeToolsPool::Get()->GetItem(id, tool));
            // Calls are cleared for each tool, so each click is judged on its own.
            hooks.calls.clear();
            QString notice;
            // Any box's object name is kept and compared with the not-available name below.
            hooks.onModal = [&notice](QDialog& dialog) { notice = dialog.objectName(); };
            Click(&page, id);
            const QString name = QString::fromUtf8(tool.FileName);
            // The log folder tool runs no program, so it counts as built.
            const bool built =
                id == ToolsWidget::TOOL_LOG_FOLDER ? true : QFileInfo(bin + name).isExecutable();
            const bool shown = notice == QLatin1String(ToolsWidget::NOT_AVAILABLE_NAME);
            qInfo("%d %s: %s", id, qPrintable(name),
                  built ? "built" : (shown ? "not built, notice shown" : "not built, no notice"));
            // Exactly one holds: a built tool shows no notice, and an unbuilt one shows it.
            QVERIFY2(built != shown, qPrintable(name));
        }
    }

    // A tool's file name is a program name, never a command line: the program's own
    // hooks start nothing that is not a file of the program's directory.
    void noShell_data() {
        QTest::addColumn<QByteArray>("fileName");
        // Each value would, if handed to a shell, create the probe file in the working directory,
        // which the test checks for later.
        QTest::newRow("command") << QByteArray("true;touch kytray-shell-probe");
        QTest::newRow("substitution") << QByteArray("$(touch kytray-shell-probe)");
        QTest::newRow("path") << QByteArray("../../../bin/touch kytray-shell-probe");
        QTest::newRow("option") << QByteArray("--help");
    }
    void noShell() {
        QFETCH(QByteArray, fileName);
        QTemporaryDir dir;
        const QString tools = dir.path() + "/tools.xml";
        QFile file(tools);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name is HTML-escaped so quotes and ampersands keep the XML well formed while the raw
        // bytes reach FileName.
        file.write("<tools><item id=\"990001\" FileName=\"" +
                   QString::fromUtf8(fileName).toHtmlEscaped().toUtf8() +
                   "\" showText=\"x\"/></tools>");
        file.close();
        // The pool is reached through Get(), so the item loaded here is the one the grid looks up
        // for id 990001.
        QCOMPARE(CKySafeToolsPool::Get()->LoadXml(tools), 0);
        const QString cwd = QDir::currentPath();
        // The working directory becomes the temporary one, so a relative "touch" would land where
        // the check below looks; it is restored at the end.
        QVERIFY(QDir::setCurrent(dir.path()));
        DesktopHooksNoModal hooks;
        QWidget parent;
        parent.resize(670, 200);
        ToolsWidget grid("", "", "", "", &parent);
        // Gives the grid the program's own hooks and the temporary folder as the program
        // directory, where no program of that name exists.
        grid.Set_Launcher(&hooks, dir.path());
        grid.initShow("990001");
        parent.show();
        Click(&grid, 990001);
        // Leaves 300 ms for any started process to create the file before checking.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(dir.path() + "/kytray-shell-probe"));
        // The only box is the information box, because nothing of that name could be started.
        QCOMPARE(hooks.modals, QStringList{"CInfoMessageBox"});
        QVERIFY(QDir::setCurrent(cwd));
    }
};

QTEST_MAIN(TestSafeTools)
#include "test_safetools.moc"
