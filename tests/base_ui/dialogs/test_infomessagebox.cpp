/*
 * Qt Test checks for CInfoMessageBox in its notice, confirm and password modes: geometry, text
 * handling, buttons, result codes, countdown, dragging, centring, painting, and CModalTestSeam
 * answering exec() without showing the box. initTestCase registers the compiled resources and
 * applies the base style sheet once, and init clears the seam before every test function. Modal
 * flows run through ExecWith, which queues timed steps that fire inside exec()'s own event loop,
 * plus a guard timer that ends any box still open. PasswordOwner sits on the other end of the
 * password round trip: the box emits the typed text, the owner records it and sends back whether
 * it matched.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/dialogs/modaltestseam.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "tests/base_ui/tools/logcapture.h"

// What a guarded page does: checks the typed password and answers the box.
class PasswordOwner : public QObject {
    Q_OBJECT

public:
    // Keeps the one password that counts as right; every other string, including an empty one, is
    // answered with false.
    explicit PasswordOwner(const QString& right) : m_right(right) {}
    // Every password received, in arrival order and including empty ones, so tests can assert
    // exactly which attempts reached the owner.
    QStringList tried;

signals:
    // Sent back to the box; Connect wires it to CInfoMessageBox::onPasswdIsRight.
    void sigPasswdIsRight(bool right);

public slots:
    // Records the attempt before answering. Both objects live in one thread, so the default
    // connection is direct and the answer reaches the box before the box's own emit returns.
    void onVerifyPasswd(const QString& password) {
        tried.append(password);
        emit sigPasswdIsRight(password == m_right);
    }

private:
    QString m_right;
};

class TestInfoMessageBox : public QObject {
    Q_OBJECT

private:
    // Wires both directions of the handshake. Without the second connection the box never gets an
    // answer, so a password box would stay open until the ExecWith guard ends it.
    static void Connect(CInfoMessageBox& box, PasswordOwner& owner) {
        connect(&box, &CInfoMessageBox::sigPasswdString, &owner, &PasswordOwner::onVerifyPasswd);
        connect(&owner, &PasswordOwner::sigPasswdIsRight, &box, &CInfoMessageBox::onPasswdIsRight);
    }

    // exec() with `steps` run one after the other inside its loop. A box still open
    // after the steps and a grace period ends with -99, so no test can hang.
    static int ExecWith(CInfoMessageBox& box, const QList<std::function<void()>>& steps,
                        int graceMs = 300) {
        // Steps are spaced 20 ms apart so each one runs after the events raised by the one before
        // have been handled. With three steps they fire at 0, 20 and 40 ms, and the guard fires at
        // 60 + 300 = 360 ms.
        int delay = 0;
        for (const auto& step : steps) {
            // Using the box as the timer context drops any pending step if the box is destroyed
            // first.
            QTimer::singleShot(delay, &box, step);
            delay += 20;
        }
        // The guard only acts on a box that is still visible, so a box the steps already closed
        // keeps its real result. -99 is neither Accepted nor Rejected, so a test can tell a
        // timeout from a real answer.
        QTimer::singleShot(delay + graceMs, &box, [&box] {
            if (box.isVisible()) {
                box.done(-99);
            }
        });
        // The timers were queued before exec(), so they fire inside the dialog's local event loop
        // while it blocks.
        return box.exec();
    }

    // sendEvent delivers a single key press straight to the given widget, with no release,
    // whatever widget has focus.
    static void Key(QWidget* widget, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

private slots:
    // Resources come from the build tree named by KY_BUILD_DIR. Both checks stop the whole suite
    // on failure, because every later check reads texts, numbers and pictures through these pools.
    // The style sheet is applied to the whole application so that the object names checked below
    // are styled.
    void initTestCase() {
        const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
        QVERIFY(CKyUiResources::Register_Resource_Files(rcc));
        QString css;
        QCOMPARE(CKyUiResources::Load_Base_Xml(css, ":/src_personal/base_ui_xml/Chinese/"), 0);
        qApp->setStyleSheet(css);
    }

    // Runs before each test function, so answers or an observer left in the seam by one test
    // cannot answer another test's exec().
    void init() { CModalTestSeam::Clear(); }

    // A detail of only blanks counts as no detail: the detail label stays hidden and the content
    // keeps the single-block position and a two-line height.
    void infoLayoutWithoutDetail() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Scan running."),
                            QStringLiteral("   "));
        // The notice box is 420 by 207; later placement checks build on these two numbers.
        QCOMPARE(box.size(), QSize(420, 207));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.testAttribute(Qt::WA_NoSystemBackground));
        QCOMPARE(box.windowTitle(), CControlSetting::Get_Text(5002));
        QCOMPARE(box.Title_Label()->text(), CControlSetting::Get_Text(5002));
        QCOMPARE(box.Title_Label()->x(), 15);
        const QLabel* content = box.Content_Label();
        QCOMPARE(content->objectName(), QStringLiteral("ListItemLabelState"));
        QCOMPARE(content->pos(), QPoint(90, 83));
        QCOMPARE(content->width(), 315);
        QVERIFY(content->wordWrap());
        // A short text still gets exactly two lines of height, not one.
        QCOMPARE(content->height(), 2 * content->fontMetrics().height());
        QVERIFY(box.Detail_Label()->isHidden());
        QCOMPARE(box.Icon_Label()->pos(), QPoint(40, 83));
        const int right = CControlSetting::Get_Number(5026);
        // The close button is measured from the right edge: its x is the box width minus the
        // configured number 5026, and its y is the configured number 5027.
        QCOMPARE(box.Close_Button()->pos(), QPoint(420 - right, CControlSetting::Get_Number(5027)));
        QCOMPARE(box.Confirm_Button()->text(), CControlSetting::Get_Text(5004));
        QCOMPARE(box.Cancel_Button()->text(), CControlSetting::Get_Text(5005));
        QCOMPARE(box.Confirm_Button()->textColor(), QColor(CControlSetting::Get_Text(5024)));
    }

    // A real detail turns the content label into a title with its own object name, 8 px higher
    // than the single-block position, and puts the detail label under it.
    void infoLayoutWithDetail() {
        CInfoMessageBox box(CInfoMessageBox::MODE_CONFIRM, QStringLiteral("Reset?"),
                            QStringLiteral("The server will see a new client."));
        QCOMPARE(box.windowTitle(), CControlSetting::Get_Text(5003));
        const QLabel* title = box.Content_Label();
        QCOMPARE(title->objectName(), QStringLiteral("ListItemLabelStateTitle"));
        QCOMPARE(title->pos(), QPoint(90, 75));
        const QLabel* detail = box.Detail_Label();
        QVERIFY(!detail->isHidden());
        QCOMPARE(detail->objectName(), QStringLiteral("DlgInfoContent"));
        // geometry().bottom() is top + height - 1, so adding 1 places the detail directly below
        // the title, with no gap and no overlap.
        QCOMPARE(detail->pos(), QPoint(90, title->geometry().bottom() + 1));
        QCOMPARE(detail->width(), 315);
        QCOMPARE(detail->height(), 36);
        QVERIFY(detail->wordWrap());
        // Back to one block of text.
        box.Set_Texts(QStringLiteral("Only this."), QString());
        QCOMPARE(box.Content_Label()->pos(), QPoint(90, 83));
        QVERIFY(box.Detail_Label()->isHidden());
    }

    // A sentence over a detail line wraps onto two lines instead of being cut; a path
    // that cannot be broken stays one line cut in its middle.
    void titleOverDetailWrapsWhenItCan() {
        const QString sentence =
            QStringLiteral("A scan is in progress, so the program cannot exit now, not yet.");
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, sentence,
                            QStringLiteral("Please try again when it has finished."));
        auto* title = box.Content_Label();
        // Precondition: the sentence really is wider than the label, so the checks below prove
        // wrapping rather than a text that simply fits.
        QVERIFY(title->fontMetrics().horizontalAdvance(sentence) > title->width());
        QVERIFY(!title->isElided());
        QVERIFY(title->wordWrap());
        QCOMPARE(title->text(), sentence);
        // Taller than one line plus a 2 px margin means the title wrapped onto more than one line.
        QVERIFY(title->height() > title->fontMetrics().height() + 2);
        QCOMPARE(box.Detail_Label()->y(), title->geometry().bottom() + 1);
        // Even with a wrapped title, the detail must end above the buttons.
        QVERIFY(box.Detail_Label()->geometry().bottom() < box.Confirm_Button()->y());

        // Folder prefix plus 120 x's with no break point, so wrapping cannot help; the whole path
        // must still be reachable through the tool tip.
        const QString path =
            QStringLiteral("/home/user/") + QString(QStringLiteral("x")).repeated(120);
        box.Set_Texts(path, QStringLiteral("Detail."));
        QVERIFY(box.Content_Label()->isElided());
        QCOMPARE(box.Content_Label()->toolTip(), path);
    }

    // A text longer than two lines gets the room above the buttons instead of being cut.
    void longTextIsNotCut() {
        // 60 repetitions of "word " make 300 characters, far more than two lines at a width of 315
        // px.
        const QString text = QString(QStringLiteral("word ")).repeated(60);
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, text);
        const QLabel* content = box.Content_Label();
        QVERIFY(content->height() > 2 * content->fontMetrics().height());
        QVERIFY(content->geometry().bottom() < box.Confirm_Button()->y());
    }

    void buttonPlacement() {
        CInfoMessageBox box(CInfoMessageBox::MODE_CONFIRM, QStringLiteral("Sure?"));
        // isVisible() is only true for a shown widget, so the visibility checks after the button
        // changes need the box shown first.
        box.show();
        const CCommonButton* confirm = box.Confirm_Button();
        const CCommonButton* cancel = box.Cancel_Button();
        // right() + 1 equals x + width: the confirm button ends 20 px from the right edge, and its
        // top is 46 px above the bottom (207 - 46 = 161).
        QCOMPARE(confirm->geometry().right() + 1, 420 - 20);
        QCOMPARE(confirm->y(), 207 - 46);
        // Cancel sits to the left of confirm with a 10 px gap, on the same row.
        QCOMPARE(cancel->geometry().right() + 1, confirm->x() - 10);
        QCOMPARE(cancel->y(), confirm->y());
        box.Hide_Cancel_Button();
        QVERIFY(!cancel->isVisible() && confirm->isVisible());
        QCOMPARE(confirm->geometry().right() + 1, 420 - 20);
        // With only cancel kept, cancel moves into the slot confirm held.
        box.Keep_Cancel_Only();
        QVERIFY(cancel->isVisible() && !confirm->isVisible());
        QCOMPARE(cancel->pos(), confirm->pos());
        // The bool argument decides visibility, so these two calls bring back confirm alone while
        // still changing both captions.
        box.Set_Confirm_Button(QStringLiteral("Yes"), true);
        box.Set_Cancel_Button(QStringLiteral("No"), false);
        QVERIFY(confirm->isVisible() && !cancel->isVisible());
        QCOMPARE(confirm->text(), QStringLiteral("Yes"));
        QCOMPARE(cancel->text(), QStringLiteral("No"));
    }

    // Kinds 0 to 3 each choose a picture; any other value, here 7 and -1, falls back to the same
    // picture as kind 2.
    void iconKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("picture");
        QTest::newRow("0") << 0 << 5010;
        QTest::newRow("1") << 1 << 5009;
        QTest::newRow("2") << 2 << 5008;
        QTest::newRow("3") << 3 << 5011;
        QTest::newRow("other") << 7 << 5008;
        QTest::newRow("negative") << -1 << 5008;
    }
    void iconKinds() {
        QFETCH(int, kind);
        QFETCH(int, picture);
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("x"));
        // Starts from kind 3, or from kind 2 when the row tests kind 3, so the label's picture
        // really changes and a leftover picture cannot pass the check.
        box.Set_Icon_Kind(3 - (kind == 3 ? 1 : 0));  // start from another picture
        box.Set_Icon_Kind(kind);
        const QImage expected = QPixmap(CControlSetting::Get_Pixmap_Path(picture)).toImage();
        // Guards against a missing picture file, where two null images would compare equal.
        QVERIFY(!expected.isNull());
        // Compared as image data, because two separately loaded pixmaps are distinct objects even
        // when their pixels match.
        QCOMPARE(box.Icon_Label()->pixmap().toImage(), expected);
        QCOMPARE(box.Icon_Label()->pos(), QPoint(40, 83));
        // The user icon replaces whichever kind was set.
        box.Set_User_Icon();
        QCOMPARE(box.Icon_Label()->pixmap().toImage(),
                 QPixmap(CControlSetting::Get_Pixmap_Path(5012)).toImage());
    }

    // Outside text is shown as it is, never read as markup; a file path is split at
    // its last separator and its parts escaped.
    void textsAreNotMarkup() {
        // Text passed to the constructor stays plain, so the tags show as characters rather than
        // bold.
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("<b>x</b>"));
        QCOMPARE(box.Content_Label()->textFormat(), Qt::PlainText);
        QCOMPARE(box.Content_Label()->text(), QStringLiteral("<b>x</b>"));
        box.Set_Texts(QStringLiteral("Trust?"), QString());
        // The folder and file name both contain tag-like parts; the checks expect the file name
        // after the last separator in a coloured font with its brackets escaped, the folder
        // escaped, and no raw "<img" anywhere in the label's rich text.
        box.Set_File_Text(QStringLiteral("/tmp/<img src=x>/evil<b>.run"));
        const QString html = box.Content_Label()->text();
        QCOMPARE(box.Content_Label()->textFormat(), Qt::RichText);
        QVERIFY2(
            html.startsWith(QStringLiteral("Trust? <font color=#FF9933>evil&lt;b&gt;.run</font>")),
            qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("/tmp/&lt;img src=x&gt;/")));
        QVERIFY(!html.contains(QStringLiteral("<img")));
        // A backslash also counts as a separator, so the file name of a Windows path is split out
        // the same way.
        box.Set_File_Text(QStringLiteral("C:\\data\\file.doc"));
        QVERIFY(box.Content_Label()->text().contains(QStringLiteral(">file.doc</font>")));
    }

    // A box that showed a detail line cuts its first line; the file text is cut part by
    // part instead, its markup left whole.
    void fileTextAfterADetailKeepsItsMarkup() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Trust?"),
                            QStringLiteral("The program asks to run."));
        // Called after a box that showed a detail line, which is the case where the first line
        // gets cut.
        box.Set_File_Text(
            QStringLiteral("/home/user/Downloads/a-rather-long-folder-name/setup-tool-2.4.1.run"));
        const QString html = box.Content_Label()->text();
        // Together the three checks require the opening font tag, the whole file name with its
        // closing tag, and a closing tag at the very end, so the cut left the markup whole.
        QVERIFY2(html.startsWith(QStringLiteral("Trust? <font color=#FF9933>")), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("setup-tool-2.4.1.run</font>")), qPrintable(html));
        QVERIFY2(html.endsWith(QStringLiteral("</font>")), qPrintable(html));
    }

    // The tool tip shows the whole path as it is, whether or not it looks like markup.
    void fileToolTipShowsThePath_data() {
        // The rows cover an ampersand, tags inside the path, and a path that begins with a tag.
        QTest::addColumn<QString>("path");
        QTest::newRow("ampersand") << QStringLiteral("/home/u/R&D/a&b.run");
        QTest::newRow("tags") << QStringLiteral("/tmp/<img src=x>/evil<b>.run");
        QTest::newRow("starts with a tag") << QStringLiteral("<b>x</b>/y.run");
    }
    // Shows the tip the way the test's own comment describes: as markup if mightBeRichText says
    // so, else as plain text. Either way the text shown must equal the path, so a tip that is
    // escaped but read as plain text, or raw but read as markup, fails.
    void fileToolTipShowsThePath() {
        QFETCH(QString, path);
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Trust?"));
        box.Set_File_Text(path);
        // What a tool tip shows: its text as markup when it looks like markup, else as is.
        const QString tip = box.Content_Label()->toolTip();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip)) {
            shown.setHtml(tip);
        } else {
            shown.setPlainText(tip);
        }
        QCOMPARE(shown.toPlainText(), path);
    }

    void passwordLayout() {
        CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, QStringLiteral("Password to exit."));
        // The password box is 400 by 256; the prompt sits at y 68 with height 40, and the edit
        // begins right below it at 68 + 40 = 108.
        QCOMPARE(box.size(), QSize(400, 256));
        QCOMPARE(box.windowTitle(), CControlSetting::Get_Text(5000));
        QCOMPARE(box.Prompt_Label()->objectName(), QStringLiteral("PasswdContent"));
        QCOMPARE(box.Prompt_Label()->geometry(), QRect(40, 68, 325, 40));
        const QLineEdit* edit = box.Passwd_Edit();
        QCOMPARE(edit->objectName(), QStringLiteral("LineEditPasswd"));
        QCOMPARE(edit->geometry(), QRect(40, 108, 325, 40));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->textMargins().left(), 30);
        QVERIFY(!edit->placeholderText().isEmpty());
        QVERIFY(box.Error_Label()->isHidden());
        // The error label already holds its text while hidden, so showing it needs no text change.
        QCOMPARE(box.Error_Label()->text(), CControlSetting::Get_Text(5006));
        // The error label sits below the edit.
        QVERIFY(box.Error_Label()->y() > edit->geometry().bottom());
        // The same 20 px right and 46 px bottom rule as the notice box, applied to 400 by 256: the
        // button ends at 380 and its top is at 210.
        QCOMPARE(box.Confirm_Button()->geometry().right() + 1, 400 - 20);
        QCOMPARE(box.Confirm_Button()->y(), 256 - 46);
    }

    // Wrong, then empty, then right: the prompt stays open until the owner says yes.
    void passwordHandshake() {
        // Created before the box so that every log record written during the handshake lands in
        // the capture file checked at the end.
        LogCapture log;
        CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, QStringLiteral("Password"));
        PasswordOwner owner(QStringLiteral("s3cret!"));
        Connect(box, owner);
        QLineEdit* edit = box.Passwd_Edit();
        bool openAfterWrong = false;
        bool errorShown = false;
        // Type a wrong password and click confirm, which gets a "no"; record that the box is still
        // open and the error shows, then clear the edit; press Return on the empty edit; type the
        // right password and press Return, which gets a "yes" and accepts.
        const int result =
            ExecWith(box, {[&] { QTest::keyClicks(edit, QStringLiteral("wrong")); },
                           [&] { QTest::mouseClick(box.Confirm_Button(), Qt::LeftButton); },
                           [&] {
                               openAfterWrong = box.isVisible();
                               errorShown = box.Error_Label()->isVisible();
                               edit->clear();
                           },
                           [&] { QTest::keyClick(edit, Qt::Key_Return); },
                           [&] { QTest::keyClicks(edit, QStringLiteral("s3cret!")); },
                           [&] { QTest::keyClick(edit, Qt::Key_Return); }});
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(openAfterWrong);
        QVERIFY(errorShown);
        // The empty attempt is forwarded to the owner too, not filtered out by the box.
        QCOMPARE(owner.tried, (QStringList{"wrong", "", "s3cret!"}));
        // The right password must not appear in any log record.
        QVERIFY(!log.Text().contains(QStringLiteral("s3cret!")));
    }

    void passwordCancelAndCloseReject_data() {
        QTest::addColumn<bool>("useClose");
        QTest::newRow("cancel") << false;
        QTest::newRow("close") << true;
    }
    void passwordCancelAndCloseReject() {
        QFETCH(bool, useClose);
        CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, QStringLiteral("Password"));
        // A close code is set anyway so the row checks it is not used: cancel and close both end a
        // password box with Rejected.
        box.Set_Close_Code(2);  // only information boxes end with the close code
        PasswordOwner owner(QStringLiteral("right"));
        Connect(box, owner);
        const int result =
            ExecWith(box, {[&] {
                         QTest::mouseClick(useClose ? box.Close_Button() : box.Cancel_Button(),
                                           Qt::LeftButton);
                     }});
        QCOMPARE(result, int(QDialog::Rejected));
        // Neither way of leaving asks the owner anything.
        QVERIFY(owner.tried.isEmpty());
    }

    void closeButtonGivesCloseCode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        // Mode 0 is a notice and 1 a confirm box. -1 means Set_Close_Code is not called, and the
        // test then expects 0, which equals Rejected; code 1 equals Accepted.
        QTest::newRow("notice, code 2") << 0 << 2;
        QTest::newRow("confirm, code 2") << 1 << 2;
        QTest::newRow("confirm, default") << 1 << -1;
        QTest::newRow("notice, code 1") << 0 << 1;
    }
    void closeButtonGivesCloseCode() {
        QFETCH(int, mode);
        QFETCH(int, code);
        CInfoMessageBox box(mode, QStringLiteral("Question"));
        if (code >= 0) {
            box.Set_Close_Code(code);
        }
        QSignalSpy finished(&box, &QDialog::finished);
        const int result =
            ExecWith(box, {[&] { QTest::mouseClick(box.Close_Button(), Qt::LeftButton); }});
        // A set code comes back as exec()'s result unchanged; without one the result is 0.
        QCOMPARE(result, code >= 0 ? code : 0);
        QVERIFY(!box.isVisible());
        // finished carries the same code, so closing goes through the dialog's usual finish path.
        QCOMPARE(finished.last().at(0).toInt(), result);
    }

    void confirmAndCancelButtons() {
        // The same box is run twice; the second exec() shows it again after the first one
        // finished.
        CInfoMessageBox box(CInfoMessageBox::MODE_CONFIRM, QStringLiteral("Sure?"));
        QCOMPARE(ExecWith(box, {[&] { QTest::mouseClick(box.Confirm_Button(), Qt::LeftButton); }}),
                 int(QDialog::Accepted));
        QCOMPARE(ExecWith(box, {[&] { QTest::mouseClick(box.Cancel_Button(), Qt::LeftButton); }}),
                 int(QDialog::Rejected));
    }

    // Escape reaches neither kind of box; Return closes no information box.
    void keysDoNotClose_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("information") << 0;
        QTest::newRow("password") << 2;
    }
    // Escape is sent straight to the box and also clicked on whatever has focus. Return and Enter
    // are only sent in information mode, because in password mode Return submits the password.
    // With a 50 ms grace the second step records at 20 ms, and the guard's -99 at 40 + 50 = 90 ms
    // proves no key closed the box.
    void keysDoNotClose() {
        QFETCH(int, mode);
        CInfoMessageBox box(mode, QStringLiteral("Text"));
        PasswordOwner owner(QStringLiteral("right"));
        Connect(box, owner);
        bool stillOpen = false;
        const int result = ExecWith(box,
                                    {[&] {
                                         // Read before any key is sent; if nothing has focus, only
                                         // the direct send to the box happens.
                                         QWidget* focus = QApplication::focusWidget();
                                         Key(&box, Qt::Key_Escape);
                                         if (focus != nullptr) {
                                             QTest::keyClick(focus, Qt::Key_Escape);
                                         }
                                         if (mode != CInfoMessageBox::MODE_PASSWORD) {
                                             Key(&box, Qt::Key_Return);
                                             Key(&box, Qt::Key_Enter);
                                         }
                                     },
                                     [&] { stillOpen = box.isVisible(); }},
                                    50);
        QVERIFY(stillOpen);
        QCOMPARE(result, -99);
    }

    // A countdown of 0 closes, rejected, on the first tick: a second after the start.
    void countdownZeroClosesOnFirstTick() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Bye"));
        // The close code is set but the countdown still ends with Rejected, so the countdown path
        // does not use it.
        box.Set_Close_Code(2);
        QElapsedTimer clock;
        // The clock starts after Start_Countdown. The window of 900 to 2000 ms below expects the
        // close on the first tick, about one second in. The 5 s timer only ends a box that never
        // closes.
        box.Start_Countdown(0);
        clock.start();
        QTimer::singleShot(5000, &box, [&box] { box.done(-99); });
        const int result = box.exec();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY2(elapsed >= 900 && elapsed < 2000, qPrintable(QString::number(elapsed)));
    }

    // n closes on the tick that finds 0, after n + 1 ticks.
    void countdownTicks() {
        // The ticks are driven by calling Slot_Timer_Close directly instead of waiting.
        // Start_Countdown(2) goes to 1, then to 0 while the box stays open; the third tick finds 0
        // and closes.
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Bye"));
        box.show();
        box.Start_Countdown(2);
        box.Slot_Timer_Close();
        box.Slot_Timer_Close();
        QVERIFY(box.isVisible());
        QCOMPARE(box.Countdown(), 0);
        box.Slot_Timer_Close();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Rejected));
    }

    void dragMovesTheBox() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Drag me"));
        box.move(100, 100);
        // The box must be shown and exposed so mapToGlobal gives real screen points and pos()
        // follows moves.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QPoint start = box.pos();
        const QPoint grab = box.mapToGlobal(QPoint(200, 20));
        // The press carries both local and global positions; the move keeps the left button in the
        // held-buttons argument, so the drag shifts the box by the same (37, -12) the pointer
        // moved.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 20), QPointF(grab), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
        const QPoint to = grab + QPoint(37, -12);
        QMouseEvent move(QEvent::MouseMove, QPointF(box.mapFromGlobal(to)), QPointF(to),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &move);
        QCOMPARE(box.pos(), start + QPoint(37, -12));
        // Without the button held the box stays.
        QMouseEvent hover(QEvent::MouseMove, QPointF(10, 10),
                          QPointF(box.mapToGlobal(QPoint(10, 10))), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        // A move with no button held, the last two button arguments both NoButton, must not move
        // the box.
        QApplication::sendEvent(&box, &hover);
        QCOMPARE(box.pos(), start + QPoint(37, -12));
    }

    void moveToCenter() {
        QWidget owner;
        owner.setGeometry(200, 100, 840, 560);
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("x"));
        box.Move_To_Center(&owner);
        // Centring on the owner: x = 200 + (840 - 420) / 2 = 410 and y = 100 + (560 - 207) / 2 =
        // 100 + 176 = 276, with integer division.
        QCOMPARE(box.pos(), QPoint(200 + (840 - 420) / 2, 100 + (560 - 207) / 2));
        box.Move_To_Center(nullptr);
        // With no owner the test expects the same point, (410, 276).
        QCOMPARE(box.pos(), QPoint(410, 276));
    }

    void titleSetterFits() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QStringLiteral("x"));
        const QString title = QStringLiteral("A much longer title for this box");
        box.Set_Title_Text(title);
        QCOMPARE(box.Title_Label()->text(), title);
        // The title label is resized wide enough for the whole new title, so nothing is cut.
        QVERIFY(box.Title_Label()->width() >=
                box.Title_Label()->fontMetrics().horizontalAdvance(title));
        box.Set_Content_Center(true);
        // Set_Content_Center(true) centres the content label both ways.
        QCOMPARE(box.Content_Label()->alignment(), Qt::AlignCenter);
    }

    // grab() renders the box without showing it. The top band is read at y 30 and the body at y
    // 120; the left edge and the last pixel (419, 206) of the 420 by 207 image must both have the
    // frame colour.
    void paintsBandsAndFrame() {
        CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, QString());
        const QImage image = box.grab().toImage();
        QCOMPARE(image.pixelColor(200, 30), QColor(CControlSetting::Get_Text(5022)));
        QCOMPARE(image.pixelColor(200, 120), QColor(CControlSetting::Get_Text(5023)));
        QCOMPARE(image.pixelColor(0, 120), QColor(CControlSetting::Get_Text(5028)));
        QCOMPARE(image.pixelColor(419, 206), QColor(CControlSetting::Get_Text(5028)));
    }

    // The seam answers without showing the box.
    void seamAnswers() {
        QList<QDialog*> seen;
        // The observer sees each dialog the seam answers, and answers are used in the order they
        // were pushed: the first exec() gets Accepted, the second gets 2.
        CModalTestSeam::Set_Observer([&seen](QDialog* box) { seen.append(box); });
        CModalTestSeam::Push_Answer(QDialog::Accepted);
        CModalTestSeam::Push_Answer(2);
        CInfoMessageBox first(CInfoMessageBox::MODE_CONFIRM, QStringLiteral("One"));
        QSignalSpy accepted(&first, &QDialog::accepted);
        QCOMPARE(first.exec(), int(QDialog::Accepted));
        // accepted is emitted once, so a seam answer ends the box the same way a real Accepted
        // does.
        QCOMPARE(accepted.count(), 1);
        CInfoMessageBox second(CInfoMessageBox::MODE_NOTICE, QStringLiteral("Two"));
        QCOMPARE(second.exec(), 2);
        QCOMPARE(seen, (QList<QDialog*>{&first, &second}));
        // Both answers were used up, and neither box was ever shown.
        QCOMPARE(CModalTestSeam::Pending(), 0);
        QVERIFY(!first.isVisible() && !second.isVisible());
    }

    void seamTypesPasswords() {
        PasswordOwner owner(QStringLiteral("right"));
        // Each password is used by the next password box's exec(): "nope" makes the owner answer
        // no and the box ends Rejected, "right" makes it answer yes and ends Accepted.
        CModalTestSeam::Push_Password(QStringLiteral("nope"));
        CModalTestSeam::Push_Password(QStringLiteral("right"));
        CInfoMessageBox wrong(CInfoMessageBox::MODE_PASSWORD, QStringLiteral("P"));
        Connect(wrong, owner);
        QCOMPARE(wrong.exec(), int(QDialog::Rejected));
        CInfoMessageBox right(CInfoMessageBox::MODE_PASSWORD, QStringLiteral("P"));
        Connect(right, owner);
        QCOMPARE(right.exec(), int(QDialog::Accepted));
        // One owner serves both boxes, so its list holds both attempts in order.
        QCOMPARE(owner.tried, (QStringList{"nope", "right"}));
    }
};

// QTEST_MAIN creates the QApplication that widgets need, and the moc include is required because
// the Q_OBJECT classes are declared in this .cpp.
QTEST_MAIN(TestInfoMessageBox)
#include "test_infomessagebox.moc"
