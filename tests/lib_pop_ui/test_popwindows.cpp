// The notice router and its windows, offscreen with the real resource files:
// routing, joining, countdowns driven tick by tick, replies, bad input.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <memory>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "foundation/errors.h"
#include "lib_pop_ui/commonpop/mainwindow.h"
#include "lib_pop_ui/commonpop/poplistwidget.h"
#include "lib_pop_ui/dazovivov/dazovivovwidget.h"
#include "lib_pop_ui/media/mediawindows.h"
#include "lib_pop_ui/notify/weakpasswidget.h"
#include "lib_pop_ui/popmanager.h"
#include "lib_pop_ui/popplacement.h"
#include "lib_pop_ui/updateexe/updateexewidget.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tests/lib_pop_ui/popfixture.h"

using namespace PopFixture;

namespace {

// Presses a countdown button's timer `ticks` times, as a second each would.
void Tick(CCommonButton* button, int ticks) {
    // Each call stands for one second of the button's countdown; a null button, meaning one not
    // shown, takes no ticks.
    for (int i = 0; i < ticks && button != nullptr; ++i) {
        button->slotUpdateButtonText();
    }
}

// Calls the close-timer slot directly, once per second it stands for, so tests need not wait on a
// real timer; the window must not be null.
void Tick(CPopWindowBase* window, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        window->Slot_Timer_Close();
    }
}

// Clicks the middle of the widget with the left button, as a user would.
void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

}  // namespace

// Drives CPopManager with fixture notices and checks which windows open, what they show, and the
// replies each action sends.
class TestPopWindows : public QObject {
    Q_OBJECT

private:
    // Log text written after the mark set in init() is read back with Since().
    LogCapture m_log;
    // Records every reply handed to the env's sender; Count, Last and Callback read what was
    // recorded.
    Replies m_replies;
    // Lets a test queue the answer to the next modal dialog, so a question box never blocks the
    // test.
    FakeSystemHooks m_hooks;
    // What the main window hands with each notice.
    NoticeEnv m_env;
    std::unique_ptr<CPopManager> m_manager;

    // Builds a fresh env and manager; the default countdown of 20 is also the value a manager
    // falls back to when given zero or less.
    CPopManager* Manager(int countdown = 20) {
        m_env = NoticeEnv();
        m_env.sendReply = m_replies.Sender();
        m_env.countdown = countdown;
        m_env.hooks = &m_hooks;
        m_manager = std::make_unique<CPopManager>();
        return m_manager.get();
    }
    // The bytes are read as UTF-8 and handed to the manager together with the current env.
    void Send(const QByteArray& notice) { m_manager->On_Notice(QString::fromUtf8(notice), m_env); }
    void Send(const QJsonObject& notice) { Send(Bytes(notice)); }
    QStringList WarnLines() const {
        QStringList lines;
        // Keeps only WARN lines and cuts each to the text after the "> " that follows "<line:", so
        // rows can compare the message alone.
        for (const QString& line : m_log.Since().split("\r\n")) {
            if (line.contains("][WARN]")) {
                lines << line.mid(line.indexOf("> ", line.indexOf("<line:")) + 2);
            }
        }
        return lines;
    }
    template <class T>
    T* Only() const {
        const QList<QWidget*> windows = m_manager->Windows();
        // Gives null when there is no window, more than one, or a window of another class.
        return windows.size() == 1 ? qobject_cast<T*>(windows.front()) : nullptr;
    }

private slots:
    // The windows load the real resource files, so those are loaded once before any test runs.
    void initTestCase() { QVERIFY(LoadResources()); }

    // Each test starts with no replies, fresh hooks, a manager with a countdown of 20, and a log
    // mark so it sees only its own lines.
    void init() {
        m_replies = Replies();
        m_hooks = FakeSystemHooks();
        Manager();
        m_log.Mark();
    }

    void cleanup() {
        // The manager goes first, then the deferred deletes are run, so windows freed with
        // deleteLater are gone before the next test.
        m_manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Which window each message opens, and the line that says so.
    void routing_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("trace");
        QTest::newRow("warning") << Bytes({{"method", "pop"},
                                           {"type", "warning"},
                                           {"fileName", "/tmp/a.exe"},
                                           {"warnDescript", "Blocked"}})
                                 << "CInfoMessageBox"
                                 << "warn message box show";
        QTest::newRow("updateexe")
            << Bytes({{"method", "pop"}, {"type", "updateexe"}}) << "UpdateExeWidget"
            << "update exe message box show";
        QTest::newRow("notify") << Bytes({{"method", "pop"}, {"type", "notify"}})
                                << "WeakPassWidget"
                                << "notify widget show";
        QTest::newRow("medium_notify")
            << Bytes({{"method", "pop"}, {"type", "medium_notify"}}) << "MediaNotify"
            << "medium_notify widget show";
        QTest::newRow("medium_register")
            << Bytes({{"method", "pop"},
                      {"type", "medium_register"},
                      {"content", QJsonArray{QJsonObject(), QJsonObject()}}})
            << "MediaRegister"
            << "medium_register widget show";
        QTest::newRow("medium_regist_warning")
            << Bytes({{"method", "pop"}, {"type", "medium_regist_warning"}}) << "MediaRegisterWarn"
            << "medium_register warn widget show";
        QTest::newRow("dazovivov")
            << Bytes({{"method", "pop"}, {"type", "dazovivov"}}) << "dazovivovwidget"
            << "dazovivov widget show";
        // Common(type, address, index) builds a notice for the common window; the address and
        // index come back in the reply's callback.
        QTest::newRow("common") << Bytes(Common("virus", "svc", 1)) << "MainWindow"
                                << "pop widget show";
        QJsonObject notPop = Common("notify", "svc", 1);
        notPop["method"] = "other";
        // A type with a window of its own still goes to the common window when method is not
        // "pop".
        QTest::newRow("own type without pop is common") << Bytes(notPop) << "MainWindow"
                                                        << "pop widget show";
    }
    void routing() {
        QFETCH(QByteArray, message);
        QFETCH(QString, window);
        QFETCH(QString, trace);
        Send(message);
        const QList<QWidget*> windows = m_manager->Windows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(QString(windows.front()->metaObject()->className()), window);
        QVERIFY(windows.front()->isVisible());
        // The trace line must end with the expected text and the "\r\n" that closes each log line.
        QVERIFY(m_log.Since().contains("[TRACE]") && m_log.Since().contains("> " + trace + "\r\n"));
        // Only the register form takes the keyboard.
        auto* notice = qobject_cast<CPopWindowBase*>(windows.front());
        const bool focus = window == "MediaRegister";
        // Every window but the register form is shown without activating, so it does not take the
        // keyboard away from the user.
        QCOMPARE(windows.front()->testAttribute(Qt::WA_ShowWithoutActivating), !focus);
        if (notice != nullptr) {
            QCOMPARE(notice->Takes_Focus(), focus);
        }
        // Routing a valid notice logs no warning.
        QVERIFY(WarnLines().isEmpty());
    }

    void noticesOfOneTypeJoinOneWindow() {
        // "NULL" stands for a button that is not there, and the last argument is the check box
        // text.
        Send(Common("virus", "svc-a", 1, Buttons("Ignore", "NULL", "Quarantine"), "Don't ask"));
        auto* window = m_manager->Common_Window("virus");
        QVERIFY(window != nullptr);
        // The headline is the first title with "#" replaced by the number of notices in the
        // window.
        QCOMPARE(window->Headline_Label()->text(), QString("Found 1 threats"));
        window->Check_Box()->click();
        QVERIFY(window->Check_Flag());
        QVERIFY(m_log.Since().contains("first init pop widget!"));
        // The numbers after the captions are the left, middle and right button times; -1 leaves a
        // button without a countdown.
        Send(Common("virus", "svc-b", 2, Buttons("Ignore", "NULL", "Quarantine", -1, -1, 9)));
        QCOMPARE(m_manager->Windows().size(), 1);
        QCOMPARE(window->Notice_Count(), 2);
        QCOMPARE(window->Headline_Label()->text(), QString("Found 2 threats"));
        // A notice that joins clears the check box and its flag, so a check given for earlier
        // notices does not carry over.
        QVERIFY(!window->Check_Box()->isChecked());
        QVERIFY(!window->Check_Flag());
        QVERIFY(m_log.Since().contains("pop widget is exit,start insert data!"));
        // The joining notice's time restarted the right button's countdown.
        QVERIFY(window->Right_Button()->isCountingDown());
        QCOMPARE(window->Right_Button()->text(), QString("Quarantine(9s)"));
        // While a button counts down, the close timer does not run.
        QVERIFY(!window->Close_Timer_Running());
        // The list holds one entry for each notice joined.
        QCOMPARE(window->List()->Count(), 2);
        // Another type, another window; the weak-password notice opens one each time.
        Send(Common("device", "svc-c", 3));
        Send(QJsonObject{{"method", "pop"}, {"type", "notify"}});
        Send(QJsonObject{{"method", "pop"}, {"type", "notify"}});
        // Two common types give two windows, and each weak-password notice adds one, making four.
        QCOMPARE(m_manager->Windows().size(), 4);
        QVERIFY(m_manager->Common_Window("device") != window);
    }

    void headline_data() {
        QTest::addColumn<QString>("firstTitle");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("headline");
        // Without a "#" the first title is used as it is.
        QTest::newRow("no mark") << "Threats found" << 3 << "Threats found";
        QTest::newRow("mark in words") << "Found # threats" << 2 << "Found 2 threats";
        // The number gets a space on each side that has a neighbour other than a space, so
        // "发现#个威胁" becomes "发现 2 个威胁", while "#" alone becomes just "1".
        QTest::newRow("chinese") << QString::fromUtf8("发现#个威胁") << 2
                                 << QString::fromUtf8("发现 2 个威胁");
        // Only the first "#" is replaced; later ones stay as text.
        QTest::newRow("only the first mark") << "# of #" << 5 << "5 of #";
        QTest::newRow("mark alone") << "#" << 1 << "1";
    }
    void headline() {
        QFETCH(QString, firstTitle);
        QFETCH(int, count);
        QFETCH(QString, headline);
        QCOMPARE(CPopNoticeWindow::Headline_Text(firstTitle, count), headline);
    }

    void closedWindowIsForgotten_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("named") << "virus";
        // The empty type must be handled like any named type.
        QTest::newRow("empty type") << "";
    }
    void closedWindowIsForgotten() {
        QFETCH(QString, type);
        Manager(2);
        Send(Common(type, "svc", 1));
        QPointer<MainWindow> first = m_manager->Common_Window(type);
        QVERIFY(first);
        QVERIFY(first->Close_Timer_Running());
        // With a countdown of 2 the window is still open after two ticks.
        Tick(first, 2);
        QVERIFY(first->isVisible());
        // It closes on the third tick, the N+1-th for a countdown of N.
        Tick(first, 1);  // the third tick of a countdown of 2
        QVERIFY(!first->isVisible());
        QCOMPARE(m_replies.Count(), 1);
        // A close by timer answers once, with operate 0.
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 0);
        // The manager forgets the window as soon as it closes.
        QVERIFY(m_manager->Windows().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Running the deferred deletes frees it.
        QVERIFY(first.isNull());  // not left behind, whatever its type
        // A later notice of the same type must open a new window, not reach the freed one.
        Send(Common(type, "svc", 2));
        QVERIFY(m_manager->Common_Window(type) != nullptr);
        QCOMPARE(m_manager->Windows().size(), 1);
    }

    // A button with time N presses itself on the (N+1)-th tick, for every notice.
    void buttonPressesItself_data() {
        QTest::addColumn<QJsonObject>("buttons");
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("operate");
        // Each row names the button given a time of 3 and the operate its reply must carry.
        QTest::newRow("middle") << Buttons("NULL", "OK", "NULL", -1, 3) << "middle" << 20;
        QTest::newRow("left of two") << Buttons("Skip", "NULL", "Fix", 3) << "left" << 10;
        QTest::newRow("right of three") << Buttons("A", "B", "C", -1, -1, 3) << "right" << 30;
    }
    void buttonPressesItself() {
        QFETCH(QJsonObject, buttons);
        QFETCH(QString, which);
        QFETCH(int, operate);
        Send(Common("virus", "svc-a", 1, buttons));
        // Two notices of the same type share a window, so one press answers both.
        Send(Common("virus", "svc-b", 2, buttons));
        MainWindow* window = m_manager->Common_Window("virus");
        CCommonButton* button = which == "left"     ? window->Left_Button()
                                : which == "middle" ? window->Middle_Button()
                                                    : window->Right_Button();
        // A button counting down keeps the close timer stopped.
        QVERIFY(!window->Close_Timer_Running());
        Tick(button, 3);
        // After three ticks the caption shows "(0s)" and no reply has gone yet.
        QCOMPARE(button->text().endsWith("(0s)"), true);
        QCOMPARE(m_replies.Count(), 0);
        // The fourth tick presses the button.
        Tick(button, 1);
        QCOMPARE(m_replies.Count(), 1);
        const QJsonObject reply = m_replies.Last();
        QCOMPARE(reply["method"].toString(), QString("pop"));
        QCOMPARE(reply["type"].toString(), QString("virus"));
        const QJsonArray callbacks = reply["Callback"].toArray();
        // The reply holds one callback for each notice in arrival order, and only the last has
        // isDealDone true.
        QCOMPARE(callbacks.size(), 2);
        QCOMPARE(callbacks[0].toObject()["address"].toString(), QString("svc-a"));
        QCOMPARE(callbacks[0].toObject()["operate"].toInt(), operate);
        QCOMPARE(callbacks[0].toObject()["isDealDone"].toBool(), false);
        QCOMPARE(callbacks[1].toObject()["index"].toInt(), 2);
        QCOMPARE(callbacks[1].toObject()["operate"].toInt(), operate);
        QCOMPARE(callbacks[1].toObject()["isDealDone"].toBool(), true);
        QVERIFY(!window->isVisible());
    }

    void buttonLayouts() {
        Send(Common("three", "svc", 1, Buttons("Left", "Middle", "Right")));
        MainWindow* three = m_manager->Common_Window("three");
        // The bottom row is at y = 440 - 14 - 30 = 396, with the left button at x 20 and the right
        // at x 170.
        QCOMPARE(three->Left_Button()->pos(), QPoint(20, 440 - 14 - 30));
        QCOMPARE(three->Right_Button()->pos(), QPoint(170, 440 - 14 - 30));
        // With buttons on both sides, the middle one takes a row of its own above them, 10 higher
        // plus its 30: 396 - 40 = 356.
        QCOMPARE(three->Middle_Button()->pos(), QPoint(20, 440 - 14 - 30 - 10 - 30));
        Send(Common("one", "svc", 1, Buttons("NULL", "Only", "NULL"), "Don't ask"));
        MainWindow* one = m_manager->Common_Window("one");
        QVERIFY(one->Left_Button() == nullptr && one->Right_Button() == nullptr);
        // A middle button alone takes the bottom row.
        QCOMPARE(one->Middle_Button()->pos(), QPoint(20, 440 - 14 - 30));
        // The middle button starts 12 below the check box; QRect::bottom() is the last pixel row,
        // hence the + 1.
        QCOMPARE(one->Check_Box()->geometry().bottom() + 1 + 12, one->Middle_Button()->y());
        // A button without a caption is not shown (and so never counts down).
        Send(Common("none", "svc", 1, Buttons("", "NULL", "NULL", 5)));
        MainWindow* none = m_manager->Common_Window("none");
        QVERIFY(none->Left_Button() == nullptr);
        QVERIFY(none->Close_Timer_Running());
    }

    // A button that is not there never presses itself; the close countdown runs.
    void hiddenButtonDoesNotPressItself() {
        // Countdown 1: the window survives one tick and closes on the second.
        Manager(1);
        // The left button gets a time of 1 but is "NULL", so only the close countdown may answer.
        Send(Common("virus", "svc", 1, Buttons("NULL", "OK", "NULL", 1)));
        MainWindow* window = m_manager->Common_Window("virus");
        QVERIFY(window->Left_Button() == nullptr);
        QVERIFY(window->Close_Timer_Running());
        Tick(window, 1);
        QCOMPARE(m_replies.Count(), 0);
        Tick(window, 1);
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 0);
    }

    void closeCountdownSetting_data() {
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("used");
        QTest::newRow("set") << 2 << 2;
        // Zero and negative settings fall back to 20 seconds.
        QTest::newRow("zero") << 0 << 20;
        QTest::newRow("negative") << -5 << 20;
    }
    void closeCountdownSetting() {
        QFETCH(int, configured);
        QFETCH(int, used);
        Manager(configured);
        Send(Common("virus", "svc", 1));
        QCOMPARE(m_manager->Countdown(), used);
        MainWindow* window = m_manager->Common_Window("virus");
        // The window is still open after `used` ticks and closes on the next.
        Tick(window, used);
        QVERIFY(window->isVisible());
        Tick(window, 1);
        QVERIFY(!window->isVisible());
    }

    void lineActionAnswersForItsNotice() {
        QJsonObject notice = Common("virus", "svc-a", 7);
        // The first line's action code 5 is answered by its icon; the second line's code 8 is
        // answered by its description.
        notice["content"] = QJsonArray{Line("File:", "/tmp/x", 5), Line("More", "details", -1, 8)};
        Send(notice);
        MainWindow* window = m_manager->Common_Window("virus");
        PopListItemWidget* entry = window->List()->Entry(0);
        Click(entry->Lines()[0]->Action_Icon());
        QCOMPARE(m_replies.Count(), 1);
        const QJsonObject reply = m_replies.Last();
        // A line action replies with an empty method, unlike the "pop" of button and delete
        // replies.
        QCOMPARE(reply["method"].toString(), QString(""));
        QCOMPARE(reply["type"].toString(), QString("virus"));
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 5);
        QCOMPARE(m_replies.Callback()["index"].toInt(), 7);
        // The window holds only this notice, so its callback is also the last and isDealDone is
        // true.
        QCOMPARE(m_replies.Callback()["isDealDone"].toBool(), true);
        // A line action answers without closing the window.
        QVERIFY(window->isVisible());
        // The second line is made when the entry opens; its description is a link.
        entry->Set_Expanded(true);
        QCOMPARE(entry->Lines().size(), 2);
        Click(entry->Lines()[1]->Descript_Label());
        QCOMPARE(m_replies.Count(), 2);
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 8);
    }

    // Code 11 with the check box checked asks first; nothing counts or starts under
    // the question; declining sends nothing and resumes every countdown.
    void codeElevenAsksFirst() {
        QJsonObject first = Common("virus", "svc-a", 1, Buttons("Ignore", "NULL", "Fix"), "Always");
        first["content"] = QJsonArray{Line("File:", "/tmp/x", 11)};
        Send(first);
        MainWindow* window = m_manager->Common_Window("virus");
        QVERIFY(window->Close_Timer_Running());
        window->Check_Box()->click();
        bool countedUnderBox = true;
        // The queued hook runs when the question opens: it sends a joining notice, notes whether
        // any countdown runs, then declines.
        m_hooks.Push_Modal([&](QDialog&) {
            // A notice of the same type arrives while the question is open.
            Send(Common("virus", "svc-b", 2, Buttons("Ignore", "NULL", "Fix", 4)));
            countedUnderBox = window->Close_Timer_Running() ||
                              window->Left_Button()->isCountingDown() ||
                              window->Right_Button()->isCountingDown();
            return QDialog::Rejected;
        });
        // Code 11 with the box checked opens the question before anything is sent.
        Click(window->List()->Entry(0)->Lines()[0]->Action_Icon());
        QVERIFY(!countedUnderBox);
        QCOMPARE(m_replies.Count(), 0);
        // The notice sent during the question still joined the window.
        QCOMPARE(window->Notice_Count(), 2);
        // After the box: the joined notice's countdown runs.
        QVERIFY(window->Left_Button()->isCountingDown());

        // The joining notice cleared the check box, so it is checked again before asking a second
        // time.
        window->Check_Box()->click();
        m_hooks.Push_Modal(QDialog::Accepted);
        Click(window->List()->Entry(0)->Lines()[0]->Action_Icon());
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 11);
        // The reply carries the checked box as isNotice true, and isDealDone false for this line
        // action.
        QCOMPARE(m_replies.Callback()["isNotice"].toBool(), true);
        QCOMPARE(m_replies.Callback()["isDealDone"].toBool(), false);
        QVERIFY(window->Answered());
        // Answered: deleting an entry says nothing more.
        window->List()->Entry(0)->Set_Expanded(true);
        // After the answer, a delete removes the entry but sends no further reply.
        window->onDeleteItem(window->Notices()[0], 1, 0);
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(window->Notice_Count(), 1);
    }

    void deleteGoesByPosition() {
        Send(Common("virus", "svc-a", 5));
        // Two notices share index_id 5, so deleting the second entry must go by its place in the
        // list, not by id.
        Send(Common("virus", "svc-b", 5));  // the same index_id
        Send(Common("virus", "svc-c", 6));
        MainWindow* window = m_manager->Common_Window("virus");
        PopListItemWidget* second = window->List()->Entry(1);
        second->Set_Expanded(true);
        Click(second->Delete_Control());
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Last()["method"].toString(), QString("pop"));
        QCOMPARE(m_replies.Callback()["address"].toString(), QString("svc-b"));
        // A delete replies for that notice alone, with operate 1 and method "pop".
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 1);
        QCOMPARE(window->Notice_Count(), 2);
        QCOMPARE(QString::fromStdString(window->Notices()[0].address), QString("svc-a"));
        QCOMPARE(QString::fromStdString(window->Notices()[1].address), QString("svc-c"));
        QCOMPARE(window->Headline_Label()->text(), QString("Found 2 threats"));
        // Deleting the rest, last first, sends one reply each; the final one has isDealDone true
        // and the empty window closes.
        window->onDeleteItem(window->Notices()[1], 1, 1);
        window->onDeleteItem(window->Notices()[0], 1, 0);
        QCOMPARE(m_replies.Count(), 3);
        QCOMPARE(m_replies.Callback()["address"].toString(), QString("svc-a"));
        QCOMPARE(m_replies.Callback()["isDealDone"].toBool(), true);
        QVERIFY(!window->isVisible());
        QVERIFY(m_manager->Windows().isEmpty());
    }

    void weakPassword() {
        Send(QJsonObject{{"method", "pop"},
                         {"type", "notify"},
                         {"address", "svc-pw"},
                         {"title", "Account security"},
                         {"descript", "Your password is weak."},
                         {"explain", "Use twelve characters or more."},
                         {"btn_name", "Why?"},
                         {"checkbox", "Don't remind me"},
                         {"button", QJsonObject{{"button_left_text", "Later"},
                                                {"button_left_id", 3},
                                                {"button_right_text", "Change"},
                                                {"button_right_id", 4}}}});
        auto* window = Only<WeakPassWidget>();
        QVERIFY(window != nullptr);
        // The explanation is hidden until the link is clicked.
        QVERIFY(!window->Explain_Label()->isVisible());
        Click(window->About_Link());
        QVERIFY(window->Explain_Label()->isVisible());
        // Checking the box makes the reply's isNotice true.
        window->Check_Box()->click();
        Click(window->Change_Button());
        QCOMPARE(m_replies.Count(), 1);
        // The reply type is "weakpassword", not the "notify" the notice came with, and the index
        // is 0 because none was given.
        QCOMPARE(QByteArray::fromStdString(m_replies.texts.back()),
                 QByteArray("{\"Callback\":[{\"address\":\"svc-pw\",\"device_name\":\"\","
                            "\"device_user\":\"\",\"index\":0,\"isDealDone\":false,"
                            "\"isDelete\":false,\"isNotice\":true,\"operate\":4}],"
                            "\"method\":\"pop\",\"type\":\"weakpassword\"}\n"));
        QVERIFY(!window->isVisible());
    }

    void mediaNotifyLineIconKeepsTheWindow() {
        Send(QJsonObject{{"method", "pop"},
                         {"type", "medium_notify"},
                         {"address", "svc-usb"},
                         {"button_text", "OK"},
                         {"button_id", 2},
                         {"content", QJsonArray{QJsonObject{{"data_title", "Device:"},
                                                            {"data_descript", "sdb1"},
                                                            {"icon_text", "Scan"},
                                                            {"icon_id", 9}}}}});
        auto* window = Only<MediaNotify>();
        QVERIFY(window != nullptr);
        // A line icon replies with its icon_id of 9 and keeps the window open.
        Click(window->Line_Icons()[0]);
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Last()["type"].toString(), QString("medium_notify"));
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 9);
        QVERIFY(window->isVisible());
        // The OK button replies with button_id 2 and closes.
        Click(window->Ok_Button());
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 2);
        QVERIFY(!window->isVisible());
    }

    void registerFormWantsBothFields() {
        Send(QJsonObject{
            {"method", "pop"},
            {"type", "medium_register"},
            {"address", "svc-reg"},
            {"title", "Register device"},
            {"button", QJsonObject{{"button_left_text", "Later"},
                                   {"button_left_id", 1},
                                   {"button_right_text", "Register"},
                                   {"button_right_id", 2}}},
            {"content",
             QJsonArray{QJsonObject{{"data_title", "Device"}, {"data_descript", "USB disk"}},
                        QJsonObject{{"data_title", "User"}, {"text_null_desc", "Name"}}}}});
        auto* form = Only<MediaRegister>();
        QVERIFY(form != nullptr);
        // The first line has data_descript, so its field is shown with the object name that the
        // style sheet uses.
        QCOMPARE(form->Fields()[0]->objectName(), QString("CSASW_LineEdit"));
        QCOMPARE(form->Fields()[1]->placeholderText(), QString("Name"));
        // A field holding only spaces counts as empty: Register sends nothing and shows a hint for
        // that field only.
        form->Fields()[1]->setText("   ");
        Click(form->Register_Button());
        QCOMPARE(m_replies.Count(), 0);
        QVERIFY(form->isVisible());
        QVERIFY(form->Hints()[0]->isHidden());
        QVERIFY(!form->Hints()[1]->isHidden());
        QCOMPARE(form->Hints()[1]->objectName(), QString("NoticeHintLabel"));
        QVERIFY(!form->Hints()[1]->text().isEmpty());
        // Typing hides the hint; the keys are added after the three spaces, and the name is sent
        // untrimmed.
        QTest::keyClicks(form->Fields()[1], "Li Lei");
        QVERIFY(form->Hints()[1]->isHidden());
        Click(form->Register_Button());
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Last()["type"].toString(), QString("medium_register"));
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 2);
        // device_name is the data_descript of the first line.
        QCOMPARE(m_replies.Callback()["device_name"].toString(), QString("USB disk"));
        QCOMPARE(m_replies.Callback()["device_user"].toString(), QString("   Li Lei"));
        QVERIFY(!form->isVisible());
    }

    void registerWarning() {
        Send(QJsonObject{{"method", "pop"},
                         {"type", "medium_regist_warning"},
                         {"address", "svc-w"},
                         {"button_text", "OK"},
                         {"button_id", 6},
                         {"button_time", 2}});
        auto* window = Only<MediaRegisterWarn>();
        QVERIFY(window != nullptr);
        // A button_time of 2 presses the button on the third tick, replying with operate 6.
        Tick(window->Button(), 3);
        QCOMPARE(m_replies.Count(), 1);
        QCOMPARE(m_replies.Last()["type"].toString(), QString("medium_regist_warning"));
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 6);
    }

    void updatePlacedByPosition_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("corner");
        // Only "right" places the window in the corner; any other position centres it.
        QTest::newRow("right") << "right" << true;
        QTest::newRow("other") << "centre" << false;
    }
    void updatePlacedByPosition() {
        QFETCH(QString, position);
        QFETCH(bool, corner);
        Send(QJsonObject{{"method", "pop"},
                         {"type", "updateexe"},
                         {"address", "svc-up"},
                         {"title", "Update ready"},
                         {"descript", "Version 2.0 is ready to install."},
                         {"position", position},
                         {"button", Buttons("Later", "NULL", "Install")}});
        auto* window = Only<UpdateExeWidget>();
        QVERIFY(window != nullptr);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const PopScreenArea area{screen->geometry(), screen->availableGeometry()};
        // Both places are computed from the primary screen's full and available areas, as the
        // window did.
        QCOMPARE(window->pos(), corner ? Pop_Corner_Position(area, window->size())
                                       : Pop_Centre_Position(area, window->size()));
        Click(window->Left_Button());
        QCOMPARE(m_replies.Last()["type"].toString(), QString("updateexe"));
        // The left button replies with operate 10, and the index is 0 because none was given.
        QCOMPARE(m_replies.Callback()["operate"].toInt(), 10);
        QCOMPARE(m_replies.Callback()["index"].toInt(), 0);
    }

    void vulfixListsEveryNotice() {
        auto vulfix = [](const QString& address, int index, const QString& patch) {
            return QJsonObject{
                {"method", "pop"},
                {"type", "dazovivov"},
                {"address", address},
                {"index_id", index},
                {"title", QJsonObject{{"title", "Security updates"},
                                      {"first_title", "# updates missing"},
                                      {"second_title", "NULL"},
                                      {"checkbox_text", "NULL"}}},
                {"button", Buttons("Later", "NULL", "Install")},
                {"content", QJsonArray{QJsonObject{{"patch_name", patch},
                                                   {"patch_num", "KB" + patch},
                                                   {"patch_desc", "Fixes a flaw."}}}}};
        };
        Send(vulfix("svc-v", 1, "openssl"));
        Send(vulfix("svc-v", 2, "sudo"));
        // Two notices of this type share one window with one list row each.
        auto* window = Only<dazovivovwidget>();
        QVERIFY(window != nullptr);
        QCOMPARE(window->List()->count(), 2);
        QCOMPARE(window->Headline_Label()->text(), QString("2 updates missing"));
        // A second title of "NULL" hides the sub-headline.
        QVERIFY(window->Sub_Headline_Label()->isHidden());
        Click(window->Right_Button());
        QCOMPARE(m_replies.Count(), 1);
        // One press answers both notices in arrival order; only the last has isDealDone true.
        const QJsonArray callbacks = m_replies.Last()["Callback"].toArray();
        QCOMPARE(callbacks.size(), 2);
        QCOMPARE(callbacks[0].toObject()["index"].toInt(), 1);
        QCOMPARE(callbacks[1].toObject()["index"].toInt(), 2);
        QCOMPARE(callbacks[1].toObject()["operate"].toInt(), 30);
        QVERIFY(!callbacks[0].toObject()["isDealDone"].toBool());
        QVERIFY(callbacks[1].toObject()["isDealDone"].toBool());
        QCOMPARE(m_replies.Last()["type"].toString(), QString("dazovivov"));
    }

    // Undelivered replies are logged at FATAL; the window closes all the same.
    void undeliverableReply_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("no reply peer") << 0;
        QTest::newRow("peer stopped reading") << 1;
        QTest::newRow("sender says no") << 2;
    }
    void undeliverableReply() {
        QFETCH(int, failure);
        // Replaces the sender after Manager(); the env goes with each Send, so this sender is
        // used. 0 throws KY::Error, 1 throws KY::SystemException with an error number, and 2
        // returns false.
        m_env.sendReply = [failure](const QByteArray&) -> bool {
            if (failure == 0) {
                throw KY::Error(u"CCommServer::SendMsg(...)#Invalid Parameters.");
            }
            if (failure == 1) {
                throw KY::SystemException(u"CCommServer::SendMsg(...)#WriteFile timed out.", 121);
            }
            return false;
        };
        Send(Common("virus", "svc", 1));
        MainWindow* window = m_manager->Common_Window("virus");
        Click(window->Right_Button());
        // A reply that cannot be delivered still closes the window and removes it from the
        // manager.
        QVERIFY(!window->isVisible());
        QVERIFY(m_manager->Windows().isEmpty());
        const QString log = m_log.Since();
        QVERIFY(log.contains("[FATAL]"));
        if (failure == 0) {
            QVERIFY(log.contains("CCommServer::SendMsg(...)#Invalid Parameters."));
        } else if (failure == 1) {
            // The log adds ", ErrNum:" and the error number after the message.
            QVERIFY(log.contains("#WriteFile timed out., ErrNum:121"));
        }
    }

    void releaseClosesEveryWindow() {
        Send(Common("virus", "svc", 1));
        Send(Common("device", "svc", 1));
        Send(QJsonObject{{"method", "pop"}, {"type", "notify"}});
        Send(QJsonObject{{"method", "pop"}, {"type", "warning"}, {"fileName", "a"}});
        // Held as QPointer so the test can see each window being freed.
        const QList<QPointer<QWidget>> windows = [this] {
            QList<QPointer<QWidget>> list;
            for (QWidget* w : m_manager->Windows()) {
                list << w;
            }
            return list;
        }();
        QCOMPARE(windows.size(), 4);
        // Release closes every window without sending a reply.
        m_manager->Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closed and freed, the warning box too.
        for (const QPointer<QWidget>& window : windows) {
            QVERIFY(window.isNull());
        }
        QVERIFY(m_manager->Windows().isEmpty());
        QCOMPARE(m_replies.Count(), 0);
        // After Release, a new notice opens nothing.
        Send(Common("virus", "svc", 2));
        QVERIFY(m_manager->Windows().isEmpty());
    }

    // Every kind of bad input: one WARN line, nothing shown when dropped, no crash,
    // and the next notice is shown as usual.
    void badInput_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<int>("windows");
        const QByteArray good = Bytes(Common("virus", "svc", 1));
        QTest::newRow("not JSON") << QByteArray("hello")
                                  << QStringList{"pop msg dropped: not JSON ("} << 0;
        QTest::newRow("empty") << QByteArray() << QStringList{"pop msg dropped: empty message"}
                               << 0;
        QTest::newRow("array") << QByteArray("[{\"method\":\"pop\"}]")
                               << QStringList{"pop msg dropped: not a JSON object"} << 0;
        QTest::newRow("string") << QByteArray("\"pop\"")
                                << QStringList{"pop msg dropped: not a JSON object"} << 0;
        QTest::newRow("number") << QByteArray("42")
                                << QStringList{"pop msg dropped: not a JSON object"} << 0;
        // The depth limit of 64 is part of the reason.
        QTest::newRow("100000 brackets")
            << QByteArray(100000, '[') + QByteArray(100000, ']')
            << QStringList{"pop msg dropped: not JSON (nested deeper than 64)"} << 0;
        // Two objects in one read open two windows, with no warning.
        QTest::newRow("two objects in one read")
            << Bytes(Common("virus", "svc", 1)) + Bytes(Common("device", "svc", 2)) << QStringList{}
            << 2;
        QJsonObject titleText = Common("virus", "svc", 1);
        titleText["title"] = "Virus";
        // A title given as text leaves the common notice with no caption, so it is dropped and the
        // reason names the key.
        QTest::newRow("title as text")
            << Bytes(titleText) << QStringList{"pop msg dropped: no caption (key ignored: title)"}
            << 0;
        QJsonObject contentObject = Common("virus", "svc", 1);
        contentObject["content"] = QJsonObject{{"descript", "x"}};
        QTest::newRow("content an object")
            << Bytes(contentObject) << QStringList{"pop msg key ignored: content"} << 1;
        QJsonObject contentNull = Common("virus", "svc", 1);
        contentNull["content"] = QJsonArray{QJsonValue(), Line("a", "b")};
        QTest::newRow("content holding null")
            << Bytes(contentNull) << QStringList{"pop msg key ignored: content[0]"} << 1;
        QJsonObject noButtons = Common("virus", "svc", 1);
        noButtons["button"] = QJsonObject();
        QTest::newRow("empty button set")
            << Bytes(noButtons) << QStringList{"pop msg key ignored: button"} << 1;
        // Each spelling is put into the serialized text by replacing the text, which needs `good`
        // to contain exactly "\"index_id\":1".
        for (const char* index : {"\"7\"", "7.5", "1e12"}) {
            QByteArray text = good;
            text.replace("\"index_id\":1", QByteArray("\"index_id\":") + index);
            QTest::newRow(QByteArray("index ") + index)
                << text << QStringList{"pop msg key ignored: index_id"} << 1;
        }
        QJsonObject notBase64 = Common("virus", "svc", 1);
        notBase64["content"] = QJsonArray{QJsonObject{{"descript", "%%%"}}};
        QTest::newRow("description not Base64")
            << Bytes(notBase64) << QStringList{"pop msg key ignored: content[0].descript"} << 1;
        QJsonObject notUtf8 = Common("virus", "svc", 1);
        notUtf8["content"] = QJsonArray{QJsonObject{{"descript", "/w=="}}};
        QTest::newRow("description not UTF-8")
            << Bytes(notUtf8) << QStringList{"pop msg key ignored: content[0].descript"} << 1;
        QJsonObject markup = Common("virus", "svc", 1);
        markup["title"] =
            QJsonObject{{"title", "<b>bold</b><img src=x>"}, {"first_title", "<a href='x'>#</a>"}};
        // Markup in the texts is no error and logs nothing.
        QTest::newRow("markup") << Bytes(markup) << QStringList{} << 1;
        QJsonObject thousand = Common("virus", "svc", 1);
        QJsonArray lines;
        for (int i = 0; i < 1000; ++i) {
            lines.append(Line("Line", QString::number(i)));
        }
        thousand["content"] = lines;
        QTest::newRow("a thousand lines")
            << Bytes(thousand) << QStringList{"pop msg key ignored: content[200-999]"} << 1;
        // 300000 noted paths: the log line names ten and counts the rest, without
        // comparing every path with every other.
        QJsonObject zeros = Common("virus", "svc", 1);
        QJsonArray numbers;
        for (int i = 0; i < 300000; ++i) {
            numbers.append(0);
        }
        zeros["content"] = numbers;
        // Ten paths are named, then the remaining count, so 300000 non-objects give one bounded
        // line.
        QTest::newRow("300000 non-objects")
            << Bytes(zeros)
            << QStringList{"pop msg key ignored: content[0], content[1], content[2], content[3], "
                           "content[4], content[5], content[6], content[7], content[8], "
                           "content[9] (and 299990 more)"}
            << 1;
        // The register form needs two fields; with one, it is dropped.
        QTest::newRow("register form with one field")
            << Bytes({{"method", "pop"},
                      {"type", "medium_register"},
                      {"content", QJsonArray{QJsonObject{{"data_title", "Device"}}}}})
            << QStringList{"pop msg dropped: register form with 1 field(s), needs two"} << 0;
        // Each piece of one read gets its own warning, in order: the object has no caption and the
        // array is no object.
        QTest::newRow("object, then an array")
            << QByteArray("{\"a\":1}\r\n[\"x\"]")
            << QStringList{"pop msg dropped: no caption", "pop msg dropped: not a JSON object"}
            << 0;
    }
    void badInput() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, warnings);
        QFETCH(int, windows);
        Send(message);
        const QStringList lines = WarnLines();
        QCOMPARE(lines.size(), warnings.size());
        for (int i = 0; i < lines.size(); ++i) {
            // Warnings are compared by prefix, so the detail after a reason may vary.
            QVERIFY2(lines[i].startsWith(warnings[i]), qPrintable(lines[i]));
        }
        QCOMPARE(m_manager->Windows().size(), windows);
        // Still serving.
        Send(Common("after", "svc", 1));
        QCOMPARE(m_manager->Windows().size(), windows + 1);
    }

    void textsArePlain() {
        QJsonObject notice = Common("virus", "svc", 1);
        notice["title"] = QJsonObject{{"title", "<b>Caption</b>"}, {"first_title", "<i>#</i>"}};
        QJsonObject line = Line("<u>File</u>", "<img src=/etc/passwd>");
        line["text_color"] = "red; background: url(/tmp/x)";
        QJsonObject colored = Line("Name", "value");
        colored["text_color"] = "#00ff00";
        notice["content"] = QJsonArray{line, colored};
        Send(notice);
        MainWindow* window = m_manager->Common_Window("virus");
        // Plain-text labels show markup as literal text.
        QCOMPARE(window->Caption_Label()->textFormat(), Qt::PlainText);
        QCOMPARE(window->Caption_Label()->text(), QString("<b>Caption</b>"));
        QCOMPARE(window->windowTitle(), QString("<b>Caption</b>"));
        // The number goes between the tags with a space on each side, by the same rule as in
        // headline.
        QCOMPARE(window->Headline_Label()->text(), QString("<i> 1 </i>"));
        PopListItemWidget* entry = window->List()->Entry(0);
        entry->Set_Expanded(true);
        CSkinLabel* descript = entry->Lines()[0]->Descript_Label();
        QCOMPARE(descript->textFormat(), Qt::PlainText);
        // fullText is compared, since the shown text may be shortened to fit.
        QCOMPARE(descript->fullText(), QString("<img src=/etc/passwd>"));
        // A colour Qt does not know is not put into a style sheet.
        QVERIFY(descript->styleSheet().isEmpty());
        // A known colour is written as QColor's #AARRGGBB name, here with full alpha ff.
        QCOMPARE(entry->Lines()[1]->Descript_Label()->styleSheet(),
                 QString("QLabel{color:#ff00ff00;} QToolTip {background-color:white}"));
    }

    // The corner of the work area, whatever panel takes which edge.
    void cornerPosition_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QPoint>("centre");
        const QSize notice(336, 440);
        // Panel right: the corner is 1860 - 336 = 1524 and 1080 - 440 = 640, the centre is (1860 -
        // 336) / 2 = 762 and (1080 - 440) / 2 = 320.
        QTest::newRow("panel right, 60") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1860, 1080)
                                         << notice << QPoint(1524, 640) << QPoint(762, 320);
        QTest::newRow("panel bottom, 40") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1040)
                                          << notice << QPoint(1584, 600) << QPoint(792, 300);
        // Panel left: the corner is 48 + 1872 - 336 = 1584, the centre is 48 + (1872 - 336) / 2 =
        // 816.
        QTest::newRow("panel left") << QRect(0, 0, 1920, 1080) << QRect(48, 0, 1872, 1080) << notice
                                    << QPoint(1584, 640) << QPoint(816, 320);
        QTest::newRow("panel top") << QRect(0, 0, 1920, 1080) << QRect(0, 32, 1920, 1048) << notice
                                   << QPoint(1584, 640) << QPoint(792, 336);
        // Second screen: offsets come from the available area, so the corner is 1920 + 1280 - 336
        // = 2864 and 984 - 440 = 544.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 984)
                                       << notice << QPoint(2864, 544) << QPoint(2392, 272);
        // An empty available area falls back to the screen: 1024 - 336 = 688 and 768 - 440 = 328.
        QTest::newRow("no work area known")
            << QRect(0, 0, 1024, 768) << QRect() << notice << QPoint(688, 328) << QPoint(344, 164);
        // A window taller than the area is held to the top of the area in the corner, but its
        // centre y may go above it: 20 + (380 - 440) / 2 = -10.
        QTest::newRow("window larger than the area")
            << QRect(0, 0, 640, 400) << QRect(0, 20, 640, 380) << notice << QPoint(304, 20)
            << QPoint(152, 20 + (380 - 440) / 2);
        // Integer halves: (1001 - 100) / 2 = 450 and (701 - 100) / 2 = 300.
        QTest::newRow("odd halves round toward zero")
            << QRect(0, 0, 1001, 701) << QRect(0, 0, 1001, 701) << QSize(100, 100)
            << QPoint(901, 601) << QPoint(450, 300);
    }
    void cornerPosition() {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(QPoint, corner);
        QFETCH(QPoint, centre);
        QCOMPARE(Pop_Corner_Position({screen, available}, size), corner);
        QCOMPARE(Pop_Centre_Position({screen, available}, size), centre);
    }

    void trayScreen_data() {
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<int>("screen");
        // The tray rectangle picks the screen that contains it.
        QTest::newRow("on the second") << QRect(3100, 990, 24, 24) << 1;
        QTest::newRow("on the first") << QRect(1880, 1050, 24, 24) << 0;
        // An empty tray rectangle, or one on no screen, falls back to the primary index given as
        // the third argument, 1 here.
        QTest::newRow("unknown: primary") << QRect() << 1;
        QTest::newRow("off every screen: primary") << QRect(-500, -500, 24, 24) << 1;
    }
    void trayScreen() {
        QFETCH(QRect, tray);
        QFETCH(int, screen);
        const QList<PopScreenArea> screens = {{QRect(0, 0, 1920, 1080), QRect()},
                                              {QRect(1920, 0, 1280, 1024), QRect()}};
        QCOMPARE(Pop_Tray_Screen(screens, tray, 1), screen);
    }
};

// Widgets are built, so this needs a full application rather than a GUI-less one.
QTEST_MAIN(TestPopWindows)
#include "test_popwindows.moc"
