/*
 * Checks two frame-strip widgets built from images that StripFixture::Write puts in the shared
 * temporary directory. CSkinPixmap numbers its frames from 1, shrinks itself to one frame and
 * emits clicked. CCustomizeGifLabel numbers its frames from 0 and steps through a start/end range,
 * either on its own timer or when a test calls onTimerUpdateOut directly. Pixel checks compare the
 * painted frame with StripFixture::FrameColor, whose index is always 0-based.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/skinpixmap.h"
#include "tests/base_ui/controls/stripfixture.h"

// Registers QList<int> as a metatype so it can serve as the type of a test data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(QList<int>)

class TestFrameStrips : public QObject {
    Q_OBJECT

private:
    // Every test writes its strip images here, and QTemporaryDir removes the folder when the test
    // object is destroyed.
    QTemporaryDir m_dir;

private slots:
    // A 120 x 20 strip of 6 frames: 20 x 20, frame k shows pixels 20(k-1) to 20k-1.
    void skinPixmapFrames_data() {
        QTest::addColumn<int>("frame");
        // Runs once for each of the six 1-based frame numbers, so both the first and the last
        // slice are covered.
        for (int frame = 1; frame <= 6; ++frame) {
            QTest::addRow("frame %d", frame) << frame;
        }
    }
    void skinPixmapFrames() {
        QFETCH(int, frame);
        CSkinPixmap pixmap(StripFixture::Write(m_dir, 6, 20, 20));
        // Before Set_Frames the widget takes the whole strip: 6 frames x 20 px = 120 px wide.
        QCOMPARE(pixmap.size(), QSize(120, 20));
        QVERIFY(pixmap.Set_Frames(6, frame));
        QCOMPARE(pixmap.size(), QSize(20, 20));
        QCOMPARE(pixmap.Frame_Width(), 20);
        const QImage image = pixmap.grab().toImage();
        // Sampling x 0 and x 19 shows that the painted slice starts and ends exactly on the
        // frame's borders. For frame 3 these are strip pixels 40 and 59, and FrameColor gets index
        // 2.
        QCOMPARE(image.pixelColor(0, 10), StripFixture::FrameColor(frame - 1));
        QCOMPARE(image.pixelColor(19, 10), StripFixture::FrameColor(frame - 1));
    }

    void skinPixmapRefusals() {
        CSkinPixmap pixmap(StripFixture::Write(m_dir, 6, 20, 20));
        QVERIFY(!pixmap.Set_Frames(0, 1));
        // A refused count leaves the default of 1 in place.
        QCOMPARE(pixmap.Frame_Count(), 1);
        QVERIFY(!pixmap.Set_Frame_Count(-2));
        QCOMPARE(pixmap.Frame_Count(), 1);
        // An out-of-range frame keeps the old one but the count is stored.
        QVERIFY(!pixmap.Set_Frames(6, 7));
        QCOMPARE(pixmap.Frame_Count(), 6);
        QCOMPARE(pixmap.Current_Frame(), 1);
        // With a count of 3 each frame becomes 120 / 3 = 40 px wide, and the widget resizes to
        // match.
        QVERIFY(pixmap.Set_Frame_Count(3));
        QCOMPARE(pixmap.size(), QSize(40, 20));
    }

    void skinPixmapClicks() {
        CSkinPixmap pixmap(StripFixture::Write(m_dir, 6, 20, 20));
        // Shrinks the widget to 20 x 20, so the release at x 25 below lands outside it.
        pixmap.Set_Frames(6, 1);
        QSignalSpy clicked(&pixmap, &CSkinPixmap::clicked);
        QTest::mouseClick(&pixmap, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mousePress(&pixmap, Qt::LeftButton);
        // The press happens inside the widget and the release outside it, so no click is counted.
        QTest::mouseRelease(&pixmap, Qt::LeftButton, {}, QPoint(25, 5));
        QCOMPARE(clicked.count(), 0);
        // QTest clicks at the widget's centre by default, which lies inside, so this click counts.
        QTest::mouseClick(&pixmap, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // Steps of onTimerUpdateOut from a given frame over a range.
    void gifStepping_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("shown");
        // The end bound is exclusive. In "range 2..5" the step after 4 goes back to 2, not on to
        // 5. Starting at the end also returns to start, while starting at 6 past an end of 4
        // leaves the frame where it is.
        QTest::newRow("whole strip") << 4 << 0 << 4 << 0 << QList<int>{1, 2, 3, 0, 1};
        QTest::newRow("range 2..5") << 8 << 2 << 5 << 0 << QList<int>{1, 2, 3, 4, 2, 3};
        QTest::newRow("range of one") << 8 << 3 << 4 << 3 << QList<int>{3, 3};
        QTest::newRow("at the end jumps to the start") << 8 << 2 << 5 << 5 << QList<int>{2, 3};
        QTest::newRow("beyond the end stays") << 8 << 0 << 4 << 6 << QList<int>{6, 6};
    }
    void gifStepping() {
        QFETCH(int, frames);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, from);
        QFETCH(QList<int>, shown);
        CCustomizeGifLabel label(StripFixture::Write(m_dir, frames, 10, 10), frames);
        label.Set_Frame(from);  // also stops the timer: the test steps by hand
        // The range is set after positioning, so the first step starts from `from` even when that
        // frame lies below the range.
        label.Set_Range(start, end);
        QList<int> seen;
        for (int i = 0; i < shown.size(); ++i) {
            // Calls the timer slot directly, once for each expected entry.
            label.onTimerUpdateOut();
            seen.append(label.Current_Frame());
        }
        QCOMPARE(seen, shown);
    }

    void gifPaintsCurrentFrame() {
        CCustomizeGifLabel label(StripFixture::Write(m_dir, 5, 12, 10), 5);
        // Five frames of 12 x 10 leave a widget the size of one frame.
        QCOMPARE(label.size(), QSize(12, 10));
        for (int frame = 0; frame < 5; ++frame) {
            label.Set_Frame(frame);
            QCOMPARE(StripFixture::FrameAt(&label, 6, 5), frame);
            // Frame_Picture must return the same frame that the widget paints.
            QCOMPARE(label.Frame_Picture(frame).toImage().pixelColor(6, 5),
                     StripFixture::FrameColor(frame));
        }
    }

    // Running from construction, one frame every 200 ms; Set_Frame stops it there and
    // Start resumes from that frame.
    void gifTimer() {
        CCustomizeGifLabel label(StripFixture::Write(m_dir, 4, 10, 10), 4);
        QVERIFY(label.Is_Running());
        QCOMPARE(label.Current_Frame(), 0);
        // Each 1000 ms wait covers several 200 ms steps. Reaching 0 after 3 shows that a
        // full-strip range wraps back to the start.
        QTRY_COMPARE_WITH_TIMEOUT(label.Current_Frame(), 1, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(label.Current_Frame(), 3, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(label.Current_Frame(), 0, 1000);
        label.Set_Frame(2);
        QVERIFY(!label.Is_Running());
        // 450 ms is more than two steps, so a running timer would have moved off frame 2.
        QTest::qWait(450);
        QCOMPARE(label.Current_Frame(), 2);
        label.Start();
        // Start keeps the current frame, so the next step shows 3.
        QTRY_COMPARE_WITH_TIMEOUT(label.Current_Frame(), 3, 1000);
    }

    void gifPictureAndRefusals() {
        // A count of 0 is stored as 1, so the whole 40 x 10 strip counts as one frame.
        CCustomizeGifLabel zero(StripFixture::Write(m_dir, 4, 10, 10), 0);
        QCOMPARE(zero.Frame_Count(), 1);
        QCOMPARE(zero.size(), QSize(40, 10));
        CCustomizeGifLabel label(StripFixture::Write(m_dir, 4, 10, 10), 4);
        label.Set_Frame(1);
        label.Set_Range(1, 3);
        QVERIFY(
            !label.Set_Picture(StripFixture::Write(m_dir, 6, 8, 8, QStringLiteral("b.png")), 0));
        QCOMPARE(label.Frame_Count(), 4);
        QVERIFY(label.Set_Picture(StripFixture::Write(m_dir, 6, 8, 8, QStringLiteral("b.png")), 6));
        QCOMPARE(label.Frame_Count(), 6);
        // After the new picture the range end follows the new count, while range start, current
        // frame and the 8 x 8 size come from the call sequence above.
        QCOMPARE(label.Range_End(), 6);
        QCOMPARE(label.Range_Start(), 1);
        QCOMPARE(label.Current_Frame(), 1);
        QCOMPARE(label.size(), QSize(8, 8));
        QCOMPARE(StripFixture::FrameAt(&label, 4, 4), 1);
        // Without a picture nothing is drawn.
        CCustomizeGifLabel empty(m_dir.filePath(QStringLiteral("none.png")), 3);
        QCOMPARE(empty.size(), QSize(0, 0));
    }
};

// QTEST_MAIN creates the application and runs each private slot. The .moc include is needed
// because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFrameStrips)
#include "test_framestrips.moc"
