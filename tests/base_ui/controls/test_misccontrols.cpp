// The small controls the pages build on: icon and tray buttons, the label-button
// pair, the skinned label and the progress bar.
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "base_ui/controls/beautyprogressbar.h"
#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/iconbutton.h"
#include "base_ui/controls/lblbtnpair.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/controls/traystylebutton.h"
#include "tests/base_ui/controls/hoverevents.h"
#include "tests/base_ui/controls/stripfixture.h"

// Each slot builds its own control and checks it through signal spies, grabbed pixels and hover
// events. m_dir only holds the icon images for the hover test.
class TestMiscControls : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void iconButtonReportsGlobalPosition() {
        QWidget host;
        // The host is offset from the screen origin, so a local position and its global position
        // can't be mistaken for each other.
        host.move(130, 70);
        auto* button = new CIconButton(&host);
        button->move(20, 10);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy clicked(button, &CIconButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(31, 17));
        QCOMPARE(clicked.count(), 1);
        // The signal carries the screen position of the click. Comparing it against mapToGlobal
        // makes the test independent of where the window manager actually placed the window.
        QCOMPARE(clicked.at(0).at(0).toPoint(), button->mapToGlobal(QPoint(31, 17)));
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        // The release is well left of the button, so the press alone produces no second click.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-40, 5));
        QCOMPARE(clicked.count(), 1);
    }

    void iconButtonHoverSwapsPictureAndColours() {
        // Two solid images in distinct strip colours let a single grabbed pixel tell which icon is
        // being painted.
        QImage normal(16, 16, QImage::Format_RGB32);
        normal.fill(StripFixture::FrameColor(0));
        QImage hover(16, 16, QImage::Format_RGB32);
        hover.fill(StripFixture::FrameColor(1));
        normal.save(m_dir.filePath(QStringLiteral("n.png")));
        hover.save(m_dir.filePath(QStringLiteral("h.png")));
        // The last two colours are the card fill for normal and hovered, as the checks at (190, 8)
        // show.
        CIconButton button(m_dir.filePath(QStringLiteral("n.png")),
                           m_dir.filePath(QStringLiteral("h.png")), QStringLiteral("Tool"),
                           Qt::black, Qt::blue, QColor(1, 2, 3), QColor(4, 5, 6));
        // At 200 x 60, the point (20, 30) lies on the vertically centred icon and (190, 8) lies on
        // the card fill away from it.
        button.resize(200, 60);
        // Icon at the left padding, vertically centred; card fill elsewhere.
        QImage image = button.grab().toImage();
        QCOMPARE(image.pixelColor(20, 30), StripFixture::FrameColor(0));
        QCOMPARE(image.pixelColor(190, 8), QColor(1, 2, 3));
        HoverEvents::Enter(&button);
        QVERIFY(button.isHovered());
        image = button.grab().toImage();
        QCOMPARE(image.pixelColor(20, 30), StripFixture::FrameColor(1));
        QCOMPARE(image.pixelColor(190, 8), QColor(4, 5, 6));
        HoverEvents::Leave(&button);
        // Leaving swaps the normal icon back in.
        QCOMPARE(button.grab().toImage().pixelColor(20, 30), StripFixture::FrameColor(0));
    }

    void trayButtonHoverFill() {
        // An empty icon path and the text "Open".
        CTrayStyleButton button(QString(), QStringLiteral("Open"));
        button.resize(152, 30);
        QSignalSpy clicked(&button, &CTrayStyleButton::clicked);
        // The point (140, 15) is on the right part of the 152 x 30 button. It is white at rest and
        // #ddf4ff once hovered.
        QCOMPARE(button.grab().toImage().pixelColor(140, 15), QColor(QStringLiteral("#ffffff")));
        HoverEvents::Enter(&button);
        QCOMPARE(button.grab().toImage().pixelColor(140, 15), QColor(QStringLiteral("#ddf4ff")));
        // New hover colours apply while the button is already hovered, on the very next grab. The
        // second colour shows at the corner pixel (0, 0).
        button.setHoverColors(QColor(9, 9, 9), QColor(8, 8, 8));
        const QImage image = button.grab().toImage();
        QCOMPARE(image.pixelColor(140, 15), QColor(9, 9, 9));
        QCOMPARE(image.pixelColor(0, 0), QColor(8, 8, 8));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // Hover follows the mouse; a press forgotten on leaving is no click when the mouse
    // comes back, a press and release over the control is one.
    void leavingForgetsThePress_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("icon button") << "icon";
        QTest::newRow("tray button") << "tray";
        QTest::newRow("tab button") << "tab";
    }
    void leavingForgetsThePress() {
        QFETCH(QString, control);
        // The three controls expose hover state and clicks through different types and names, so
        // the test reaches them through an owner, a spy and a lambda. Since clicked is declared
        // after widget, it is destroyed first and never outlives the object it watches.
        std::unique_ptr<QWidget> widget;
        std::unique_ptr<QSignalSpy> clicked;
        std::function<bool()> hovered;
        if (control == QLatin1String("icon")) {
            auto* button = new CIconButton;
            widget.reset(button);
            clicked = std::make_unique<QSignalSpy>(button, &CIconButton::clicked);
            hovered = [button] { return button->isHovered(); };
        } else if (control == QLatin1String("tray")) {
            auto* button = new CTrayStyleButton;
            widget.reset(button);
            clicked = std::make_unique<QSignalSpy>(button, &CTrayStyleButton::clicked);
            hovered = [button] { return button->isHovered(); };
        } else {
            auto* button = new SChangeButtonIcon(7, QStringLiteral("Tab"));
            widget.reset(button);
            clicked = std::make_unique<QSignalSpy>(button, &SChangeButtonIcon::clicked);
            // This control spells its accessor Is_Hovered instead of isHovered.
            hovered = [button] { return button->Is_Hovered(); };
        }
        // At 100 x 40 the point (5, 5) lies inside every control.
        widget->resize(100, 40);
        QVERIFY(!hovered());
        HoverEvents::Enter(widget.get());
        QVERIFY(hovered());
        QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(5, 5));
        HoverEvents::Leave(widget.get());
        QVERIFY(!hovered());
        HoverEvents::Enter(widget.get());
        // The press was dropped on leaving, so releasing over the control after re-entering must
        // not count as a click.
        QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked->count(), 0);
        // A right-button click never counts.
        QTest::mouseClick(widget.get(), Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(clicked->count(), 0);
        QTest::mouseClick(widget.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked->count(), 1);
    }

    void labelButtonPairObeysEnabled() {
        CLblBtnPair pair(QStringLiteral("ID"), QStringLiteral("Reset"));
        pair.show();
        QSignalSpy clicked(&pair, &CLblBtnPair::clicked);
        // While enabled, the button shows a pointing-hand cursor.
        QCOMPARE(pair.button()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(pair.button(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        pair.setButtonEnabled(false);
        // The text is changed while disabled to show that setButtonText still applies in that
        // state (checked below).
        pair.setButtonText(QStringLiteral("Resetting"));
        // Disabling also switches the cursor back to the arrow.
        QCOMPARE(pair.button()->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(pair.button(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(pair.buttonText(), QStringLiteral("Resetting"));
        // A click on the caption is not a click on the button.
        pair.setButtonEnabled(true);
        QTest::mouseClick(pair.label(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void skinLabelElidesWithToolTip() {
        CSkinLabel label;
        label.setElideMode(Qt::ElideRight);
        label.resize(60, 20);
        label.show();  // resizes of a hidden widget reach it only when it is shown
        // 36 characters cannot fit into 60 px, so the text must be elided.
        const QString longText = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
        label.setText(longText);
        QVERIFY(label.isElided());
        // text() returns the elided form, while fullText() and the tool tip keep the original.
        QVERIFY(label.text() != longText);
        QCOMPARE(label.fullText(), longText);
        QCOMPARE(label.toolTip(), longText);
        // The size hint measures the full text, so it is wider than the current 60 px.
        QVERIFY(label.sizeHint().width() > 60);
        label.resize(label.sizeHint().width() + 10, 20);
        QVERIFY(!label.isElided());
        QCOMPARE(label.text(), longText);
        // Its own size hint holds the whole text (layouts give it exactly that).
        label.resize(label.sizeHint().width(), 20);
        QVERIFY(!label.isElided());
        // Once nothing is elided, the tool tip that eliding had set is cleared.
        QVERIFY(label.toolTip().isEmpty());
        // A tool tip of the owner's is kept.
        label.setToolTip(QStringLiteral("mine"));
        // At 30 px the text is elided again, which on its own would set the full text as the tool
        // tip.
        label.resize(30, 20);
        QCOMPARE(label.toolTip(), QStringLiteral("mine"));
    }

    void skinLabelClicks() {
        QWidget host;
        // The host owns the label, so only the host lives on the stack.
        auto* label = new CSkinLabel(QStringLiteral("Quit"), &host);
        label->resize(60, 20);
        host.show();
        QSignalSpy clicked(label, &CSkinLabel::clicked);
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseClick(label, Qt::RightButton);
        // The left click counts, the right one does not.
        QCOMPARE(clicked.count(), 1);
    }

    void progressBarClampsAndEases() {
        CBeautyProgressBar bar;
        bar.resize(200, 8);
        bar.setValue(150);
        // Values are clamped to 0..100: 150 becomes 100 and -3 becomes 0.
        QCOMPARE(bar.value(), 100);
        bar.setValue(-3);
        QCOMPARE(bar.value(), 0);
        bar.Start_Animation();
        QVERIFY(bar.isAnimating());
        bar.setValue(50);
        // While animating, value() changes at once but the displayed value starts from the old 0
        // and eases toward 50.
        QCOMPARE(bar.displayedValue(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(bar.displayedValue(), 50.0, 3000);
        // The chunk is painted up to the value, the track after it.
        const QImage image = bar.grab().toImage();
        // At 50 % of a 200 px bar, x 40 lies on the chunk and x 170 on the #E4E8F0 track.
        QVERIFY(image.pixelColor(40, 4) != QColor(QStringLiteral("#E4E8F0")));
        QCOMPARE(image.pixelColor(170, 4), QColor(QStringLiteral("#E4E8F0")));
        bar.Stop_Animation();
        QVERIFY(!bar.isAnimating());
        bar.setValue(80);
        // With the animation stopped, the displayed value jumps straight to the new value.
        QCOMPARE(bar.displayedValue(), 80.0);
    }
};

QTEST_MAIN(TestMiscControls)
#include "test_misccontrols.moc"
