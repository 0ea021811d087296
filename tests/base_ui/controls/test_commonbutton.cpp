/*
 * Qt Test suite for CCommonButton, a widget that shows one frame of a picture strip, or one of
 * several separate pictures, according to its state. The tests build strips whose frames each have
 * their own colour, drive the button with sent hover events and QTest mouse events, and read back
 * which frame colour is painted at a pixel. The countdown caption is tested twice: once by calling
 * the tick slot by hand, and once by letting the button's own timer run. Each test builds its own
 * button, but all of them write their strips into the one folder m_dir.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base_ui/controls/commonbutton.h"
#include "tests/base_ui/controls/hoverevents.h"
#include "tests/base_ui/controls/stripfixture.h"
#include "tests/base_ui/tools/logcapture.h"

class TestCommonButton : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the strip files stay on disk for the whole run. Tests
    // that use the default name strip.png overwrite the same file with the same 4-frame 30x20
    // content.
    QTemporaryDir m_dir;

private slots:
    // With a 4-frame strip, normal and released map to frame 0, hover and emphasised to 1, pressed
    // to 2 and disabled to 3. Shorter strips expect a lower frame where that index would fall past
    // the end, e.g. a 3-frame strip shows frame 2 when disabled.
    void frameChoice_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("expected");
        const int normal = CCommonButton::STATE_NORMAL;
        const int pressed = CCommonButton::STATE_PRESSED;
        const int released = CCommonButton::STATE_RELEASED;
        const int hover = CCommonButton::STATE_HOVER;
        const int disabled = CCommonButton::STATE_DISABLED;
        const int emphasised = CCommonButton::STATE_EMPHASISED;
        QTest::newRow("4 normal") << 4 << normal << 0;
        QTest::newRow("4 released") << 4 << released << 0;
        QTest::newRow("4 hover") << 4 << hover << 1;
        QTest::newRow("4 emphasised") << 4 << emphasised << 1;
        QTest::newRow("4 pressed") << 4 << pressed << 2;
        QTest::newRow("4 disabled") << 4 << disabled << 3;
        QTest::newRow("3 pressed") << 3 << pressed << 2;
        QTest::newRow("3 disabled") << 3 << disabled << 2;
        QTest::newRow("5 disabled") << 5 << disabled << 2;
        QTest::newRow("2 pressed") << 2 << pressed << 1;
        QTest::newRow("2 hover") << 2 << hover << 1;
        // Frame 2 lies beyond a 2-frame strip: the last frame is shown instead of nothing.
        QTest::newRow("2 disabled") << 2 << disabled << 1;
        QTest::newRow("1 pressed") << 1 << pressed << 0;
        QTest::newRow("1 hover") << 1 << hover << 0;
    }
    // Each row names its file after the frame count, so rows with different strip lengths never
    // share a file. A frame is 30 pixels wide, so the button takes the size of one frame, and the
    // expected offset is in pixels: frame 2 gives 60.
    void frameChoice() {
        QFETCH(int, frames);
        QFETCH(int, state);
        QFETCH(int, expected);
        const QString path =
            StripFixture::Write(m_dir, frames, 30, 20, QStringLiteral("strip%1.png").arg(frames));
        CCommonButton button(path, frames);
        QCOMPARE(button.size(), QSize(30, 20));
        button.setState(state);
        QCOMPARE(StripFixture::FrameAt(&button, 15, 10), expected);
        QCOMPARE(button.frameOffsetForState(state), expected * 30);
    }

    // One full cycle: enter gives hover with a pointing-hand cursor, press gives pressed and
    // paints frame 2, release inside gives released and exactly one clicked, and leave returns to
    // normal.
    void mouseDrivesStates() {
        CCommonButton button(StripFixture::Write(m_dir, 4, 30, 20), 4);
        QSignalSpy clicks(&button, &CCommonButton::clicked);
        HoverEvents::Enter(&button);
        QCOMPARE(button.state(), int(CCommonButton::STATE_HOVER));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(15, 10));
        QCOMPARE(button.state(), int(CCommonButton::STATE_PRESSED));
        QCOMPARE(StripFixture::FrameAt(&button, 15, 10), 2);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(15, 10));
        QCOMPARE(button.state(), int(CCommonButton::STATE_RELEASED));
        QCOMPARE(clicks.count(), 1);
        HoverEvents::Leave(&button);
        QCOMPARE(button.state(), int(CCommonButton::STATE_NORMAL));
    }

    // (29, 19) is the last pixel inside the 30x20 button, so it still clicks. (45, 10) and (10,
    // -3) lie outside it, and a right-button press and release never clicks.
    void clickNeedsReleaseInside_data() {
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("clicks");
        QTest::newRow("inside") << QPoint(29, 19) << int(Qt::LeftButton) << 1;
        QTest::newRow("dragged off right") << QPoint(45, 10) << int(Qt::LeftButton) << 0;
        QTest::newRow("dragged off above") << QPoint(10, -3) << int(Qt::LeftButton) << 0;
        QTest::newRow("right button") << QPoint(15, 10) << int(Qt::RightButton) << 0;
    }
    void clickNeedsReleaseInside() {
        QFETCH(QPoint, release);
        QFETCH(int, button);
        QFETCH(int, clicks);
        CCommonButton widget(StripFixture::Write(m_dir, 4, 30, 20), 4);
        QSignalSpy spy(&widget, &CCommonButton::clicked);
        const auto which = static_cast<Qt::MouseButton>(button);
        QTest::mousePress(&widget, which, {}, QPoint(15, 10));
        QTest::mouseRelease(&widget, which, {}, release);
        QCOMPARE(spy.count(), clicks);
    }

    // Hover, press and release sent while disabled leave the state and frame 3 in place and emit
    // no click. Re-enabling returns to normal rather than to any state those events would have
    // set.
    void disabledIgnoresMouseButPaints() {
        CCommonButton button(StripFixture::Write(m_dir, 4, 30, 20), 4);
        QSignalSpy clicks(&button, &CCommonButton::clicked);
        button.setDisabledState(true);
        HoverEvents::Enter(&button);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(15, 10));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(15, 10));
        HoverEvents::Leave(&button);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(button.state(), int(CCommonButton::STATE_DISABLED));
        QCOMPARE(StripFixture::FrameAt(&button, 15, 10), 3);
        button.setDisabledState(false);
        QCOMPARE(button.state(), int(CCommonButton::STATE_NORMAL));
        QCOMPARE(StripFixture::FrameAt(&button, 15, 10), 0);
    }

    // A frame count of 0 is raised to 1, so the whole 4x30 strip counts as one frame and the
    // button is 120 pixels wide.
    void frameCountBelowOneIsRefused() {
        CCommonButton button(StripFixture::Write(m_dir, 4, 30, 20), 0);
        QCOMPARE(button.frameCount(), 1);
        QCOMPARE(button.size(), QSize(120, 20));
    }

    // Without a picture the button still has a size and paints a different
    // placeholder per state.
    void missingPicturePaintsPlaceholder() {
        CCommonButton button(m_dir.filePath(QStringLiteral("missing.png")), 4);
        QVERIFY(button.width() > 0 && button.height() > 0);
        const QColor normal = button.grab().toImage().pixelColor(button.width() / 2, 3);
        button.setState(CCommonButton::STATE_HOVER);
        const QColor hover = button.grab().toImage().pixelColor(button.width() / 2, 3);
        // The placeholder is painted fully opaque, so the sampled pixel is a real colour and not
        // see-through background.
        QCOMPARE(normal.alpha(), 255);
        QVERIFY(normal != hover);
    }

    // Each state gets its own 24x16 picture filled with one frame colour. The button takes its
    // size from the picture, and the loop checks that state i shows picture i.
    void separatePictures() {
        QTemporaryDir dir;
        QString paths[4];
        for (int i = 0; i < 4; ++i) {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(StripFixture::FrameColor(i));
            paths[i] = dir.filePath(QStringLiteral("p%1.png").arg(i));
            image.save(paths[i]);
        }
        CCommonButton button;
        button.setPixmaps(paths[0], paths[1], paths[2], paths[3]);
        QCOMPARE(button.size(), QSize(24, 16));
        const int states[] = {CCommonButton::STATE_NORMAL, CCommonButton::STATE_HOVER,
                              CCommonButton::STATE_PRESSED, CCommonButton::STATE_DISABLED};
        for (int i = 0; i < 4; ++i) {
            button.setState(states[i]);
            QCOMPARE(StripFixture::FrameAt(&button, 12, 8), i);
        }
    }

    // n = 3: the caption counts 2, 1, 0 on the first three ticks; the fourth ends it.
    void countdownCaptionsAndEnd() {
        // Captures log output during the test, so the messages the countdown writes can be checked
        // at the end.
        LogCapture log;
        CCommonButton button;
        QSignalSpy ended(&button, &CCommonButton::signalTimerend);
        button.setText(QStringLiteral("OK"));
        button.setBtnTimeOut(3, QStringLiteral("OK"));
        // Starting the countdown leaves the caption unchanged until the first tick.
        QCOMPARE(button.text(), QStringLiteral("OK"));
        const QStringList expected = {QStringLiteral("OK(2s)"), QStringLiteral("OK(1s)"),
                                      QStringLiteral("OK(0s)")};
        for (const QString& caption : expected) {
            button.slotUpdateButtonText();
            QCOMPARE(button.text(), caption);
            QCOMPARE(ended.count(), 0);
        }
        // The fourth tick emits signalTimerend exactly once and keeps the last caption, "OK(0s)".
        button.slotUpdateButtonText();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(button.text(), QStringLiteral("OK(0s)"));
        const QString text = log.Text();
        QVERIFY(text.contains(QStringLiteral("the button time is:3")));
        QVERIFY(text.contains(QStringLiteral("the button start timer!")));
        QVERIFY(text.contains(QStringLiteral(" update button text!the time is0")));
        QVERIFY(text.contains(QStringLiteral("the timer is end!")));
    }

    // The real timer: a countdown of 1 ends on the second tick, about two seconds in,
    // and the timer stops there.
    void countdownRunsOnItsTimer() {
        CCommonButton button;
        QSignalSpy ended(&button, &CCommonButton::signalTimerend);
        QElapsedTimer clock;
        clock.start();
        button.setBtnTimeOut(1, QStringLiteral("Go"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        // Accepts 1900 ms or more, 100 ms short of two full seconds, so small timer jitter does
        // not fail the check.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(button.text(), QStringLiteral("Go(0s)"));
        // Waiting longer than one more tick interval shows that no second end signal follows, so
        // the timer has stopped.
        QTest::qWait(1300);
        QCOMPARE(ended.count(), 1);
    }

    void newCountdownReplacesRunningOne() {
        CCommonButton button;
        button.setBtnTimeOut(10, QStringLiteral("Later"));
        button.setBtnTimeOut(5, QStringLiteral("Now"));
        // The second call takes over the count: 5, not 10.
        QCOMPARE(button.countdownSeconds(), 5);
        QTest::qWait(1300);
        // One timer ticked once: a second live timer would have counted twice.
        QCOMPARE(button.text(), QStringLiteral("Now(4s)"));
        // Counts the button's active QTimer children. Only one may run, so the earlier countdown's
        // timer was stopped or reused.
        int running = 0;
        for (QTimer* timer : button.findChildren<QTimer*>()) {
            running += timer->isActive() ? 1 : 0;
        }
        QCOMPARE(running, 1);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every private slot as a
// test. The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCommonButton)
#include "test_commonbutton.moc"
