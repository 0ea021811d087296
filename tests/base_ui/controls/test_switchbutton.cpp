/*
 * Checks CSwitchButton, an on/off toggle painted by a six-frame CSkinPixmap reached through
 * picture(). It starts on at frame 1, and each change of state runs an animation in which
 * sltOnUnSelected steps toward frame 6 and sltOnSelected steps back toward frame 1. Most tests set
 * a one-hour frame interval and call those slots by hand through Steps, while one lets the real
 * timer run. Pressing toggles the state and emits two clicked overloads, and bad arguments are
 * logged or refused.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base_ui/controls/skinpixmap.h"
#include "base_ui/controls/switchbutton.h"
#include "tests/base_ui/controls/stripfixture.h"
#include "tests/base_ui/tools/logcapture.h"

class TestSwitchButton : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Six frames of 20 x 10 give a 120 x 10 strip and a button 20 x 10 in size.
    QString Strip() { return StripFixture::Write(m_dir, 6, 20, 10); }

    // Runs the animation by hand, one step per call, recording the frame shown.
    static QList<int> Steps(CSwitchButton& button, bool towardsOn) {
        QList<int> frames;
        // The guard stops the loop after 20 calls even if the animation never ends. The call that
        // finishes the animation is not recorded.
        for (int guard = 0; guard < 20 && button.isAnimating(); ++guard) {
            if (towardsOn) {
                button.sltOnSelected();
            } else {
                button.sltOnUnSelected();
            }
            if (button.isAnimating()) {
                frames.append(button.picture()->Current_Frame());
            }
        }
        return frames;
    }

private slots:
    void startsOnAtFrameOne() {
        CSwitchButton button(Strip());
        QVERIFY(button.getState());
        QCOMPARE(button.getFrameCount(), 6);
        QCOMPARE(button.size(), QSize(20, 10));
        // The picture counts frames from 1, so frame 1 paints strip colour index 0.
        QCOMPARE(button.picture()->Current_Frame(), 1);
        QCOMPARE(StripFixture::FrameAt(&button, 10, 5), 0);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    }

    void animationFramesEachWay() {
        CSwitchButton button(Strip());
        button.setFrameInterval(60 * 60 * 1000);  // steps are driven by hand
        button.setState(false);
        QCOMPARE(Steps(button, false), (QList<int>{2, 3, 4, 5, 6}));
        QVERIFY(!button.isAnimating());
        // Frame 6 paints colour index 5.
        QCOMPARE(StripFixture::FrameAt(&button, 10, 5), 5);
        button.setState(true);
        QCOMPARE(Steps(button, true), (QList<int>{5, 4, 3, 2, 1}));
        QVERIFY(!button.isAnimating());
        QCOMPARE(StripFixture::FrameAt(&button, 10, 5), 0);
    }

    // With 6 frames every 20 ms the knob settles on frame 1 after about 100 ms.
    void animationRunsOnItsTimer() {
        CSwitchButton button(Strip());
        button.setState(false);
        QTRY_VERIFY_WITH_TIMEOUT(!button.isAnimating(), 2000);
        QCOMPARE(button.picture()->Current_Frame(), 6);
        QElapsedTimer clock;
        clock.start();
        button.setState(true);
        QTRY_VERIFY_WITH_TIMEOUT(!button.isAnimating(), 2000);
        // Only a lower bound is checked, since the timer may run late but five 20 ms steps cannot
        // finish sooner.
        QVERIFY2(clock.elapsed() >= 90, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(button.picture()->Current_Frame(), 1);
    }

    void sameStateStartsNothing() {
        CSwitchButton button(Strip());
        button.setState(true);
        QVERIFY(!button.isAnimating());
        // Setting the state the button already has starts no animation.
        QCOMPARE(button.picture()->Current_Frame(), 1);
    }

    void offDuringOnAnimationRestartsFromFirstFrame() {
        CSwitchButton button(Strip());
        button.setFrameInterval(60 * 60 * 1000);
        button.setState(false);
        Steps(button, false);
        button.setState(true);
        button.sltOnSelected();
        button.sltOnSelected();
        // Two on-steps from 6 give 5 and then 4.
        QCOMPARE(button.picture()->Current_Frame(), 4);
        button.setState(false);
        // Switching off mid-animation resets the step counter to 1, so the off sequence replays in
        // full from 2 rather than continuing from 4.
        QCOMPARE(button.currentFrame(), 1);
        QCOMPARE(Steps(button, false), (QList<int>{2, 3, 4, 5, 6}));
    }

    void pressToggles() {
        CSwitchButton button(Strip());
        // qOverload picks the overload without arguments and the one taking a bool from the two
        // clicked signals.
        QSignalSpy plain(&button, qOverload<>(&CSwitchButton::clicked));
        QSignalSpy withState(&button, qOverload<bool>(&CSwitchButton::clicked));
        // The press alone toggles the state, so no release is needed.
        QTest::mousePress(&button, Qt::LeftButton);
        QVERIFY(!button.getState());
        QCOMPARE(plain.count(), 1);
        QCOMPARE(withState.count(), 1);
        QCOMPARE(withState.at(0).at(0).toBool(), false);
        QTest::mousePress(&button, Qt::LeftButton);
        QVERIFY(button.getState());
        QCOMPARE(withState.at(1).at(0).toBool(), true);
    }

    void disabledPressChangesNothing() {
        CSwitchButton button(Strip());
        QSignalSpy spy(&button, qOverload<bool>(&CSwitchButton::clicked));
        button.setClickEnabled(false);
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QTest::mousePress(&button, Qt::LeftButton);
        QVERIFY(button.getState());
        QVERIFY(!button.isAnimating());
        QCOMPARE(spy.count(), 0);
        button.setClickEnabled(true);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    }

    void badArgumentsAreRefused() {
        LogCapture log;
        // Braces avoid the most vexing parse: with parentheses, `button(QString())` would declare
        // a function. An empty path writes an ERROR line to the log.
        CSwitchButton button{QString()};
        QVERIFY(log.Text().contains(QStringLiteral("ERROR")));
        button.setFrameCount(0);
        // A count of 0 is refused and the count stays at 6.
        QCOMPARE(button.getFrameCount(), 6);
        button.setFrameCount(3);
        QCOMPARE(button.getFrameCount(), 3);
        // A valid count is passed on to the picture as well.
        QCOMPARE(button.picture()->Frame_Count(), 3);
    }
};

QTEST_MAIN(TestSwitchButton)
#include "test_switchbutton.moc"
