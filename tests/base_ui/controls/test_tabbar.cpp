/*
 * Checks STabBar, which pairs each SChangeButtonIcon with a page through insert_data and looks
 * both up by the button's id. updateLayout places the visible buttons in a column or a row, from
 * the start or aligned to the end, with the given spacing and start offset. setSelected checks the
 * matching button and shows only its page, and clicks on a checkable bar select in the same way.
 * The remaining tests cover removal by id, a null button and background painting.
 */
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/tabbar.h"
#include "tests/base_ui/tools/logcapture.h"

// Lets QList<int> be used as a data column type.
Q_DECLARE_METATYPE(QList<int>)

class TestTabBar : public QObject {
    Q_OBJECT

private:
    // A bar with one button (and page) per id; buttons are w x h.
    static STabBar* MakeBar(QWidget* host, const QList<int>& ids, int w, int h,
                            QList<QWidget*>* pages = nullptr) {
        auto* bar = new STabBar(host);
        for (int id : ids) {
            auto* button = new SChangeButtonIcon(id, QString(), bar);
            button->resize(w, h);
            // Pages are children of the host, not of the bar. The optional list hands them back
            // for the visibility checks.
            auto* page = new QWidget(host);
            if (pages != nullptr) {
                pages->append(page);
            }
            bar->insert_data(button, page);
        }
        return bar;
    }

private slots:
    void layoutPositions_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("alignEnd");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("hiddenId");          // 0: none hidden
        QTest::addColumn<QList<int>>("positions");  // x (row) or y (column); -1 hidden
        // Column: buttons 48 high in a bar 165 wide, 40 wide buttons centred at x 62.
        QTest::newRow("column") << false << false << 15 << 10 << 0 << QList<int>{10, 73, 136};
        QTest::newRow("column, second hidden")
            << false << false << 15 << 10 << 2 << QList<int>{10, -1, 73};
        QTest::newRow("column, no spacing")
            << false << false << 0 << 0 << 0 << QList<int>{0, 48, 96};
        // Row: buttons 40 wide in a bar 300 wide.
        QTest::newRow("row") << true << false << 5 << 3 << 0 << QList<int>{3, 48, 93};
        QTest::newRow("row, first hidden") << true << false << 5 << 3 << 1 << QList<int>{-1, 3, 48};
        // 300 - 3 x (40 + 5) = 165, plus the start offset.
        QTest::newRow("row to the end") << true << true << 5 << 3 << 0 << QList<int>{168, 213, 258};
        // The end offset still counts the hidden item.
        QTest::newRow("row to the end, one hidden")
            << true << true << 5 << 3 << 2 << QList<int>{168, -1, 213};
    }
    void layoutPositions() {
        QFETCH(bool, horizontal);
        QFETCH(bool, alignEnd);
        QFETCH(int, spacing);
        QFETCH(int, start);
        QFETCH(int, hiddenId);
        QFETCH(QList<int>, positions);
        QWidget host;
        STabBar* bar = MakeBar(&host, {1, 2, 3}, 40, 48);
        bar->resize(horizontal ? 300 : 165, horizontal ? 48 : 400);
        bar->setHorizontal(horizontal);
        bar->setAlignEnd(alignEnd);
        bar->setSpacing(spacing);
        bar->setStartOffset(start);
        if (hiddenId != 0) {
            QVERIFY(bar->setItemVisible(hiddenId, false));
            QVERIFY(!bar->isItemVisible(hiddenId));
        }
        // Positions are only checked after an explicit updateLayout that follows all the settings.
        bar->updateLayout();
        for (int i = 0; i < 3; ++i) {
            SChangeButtonIcon* button = bar->button(i + 1);
            if (positions[i] < 0) {
                QVERIFY(button->isHidden());
                continue;
            }
            QVERIFY(!button->isHidden());
            if (horizontal) {
                QCOMPARE(button->pos(), QPoint(positions[i], 0));
            } else {
                // Every button of the column sits at the same centred x.
                QCOMPARE(button->pos(), QPoint(62, positions[i]));
            }
        }
    }

    void emptyRowDoesNothing() {
        STabBar bar;
        bar.setHorizontal(true);
        bar.setAlignEnd(true);
        // updateLayout on an empty bar with end alignment leaves the bar with no items.
        bar.updateLayout();
        QCOMPARE(bar.count(), 0);
    }

    void nullButtonIsRefused() {
        LogCapture log;
        STabBar bar;
        QWidget page;
        QCOMPARE(bar.insert_data(nullptr, &page), -1);
        QCOMPARE(bar.count(), 0);
        // A null button is rejected with -1 and a logged message, and nothing is added.
        QVERIFY(log.Text().contains(QStringLiteral(" p_button_icon == NULL,invalid parameters.")));
    }

    void selectionShowsOnePage() {
        QWidget host;
        QList<QWidget*> pages;
        STabBar* bar = MakeBar(&host, {100, 200, 300}, 40, 48, &pages);
        // isVisible() is true only when every ancestor is shown, so the host must be visible for
        // the page checks.
        host.show();
        QSignalSpy changed(bar, &STabBar::sigSelectChanged);
        bar->setSelected(200);
        QCOMPARE(bar->getCurrentId(), 200);
        QVERIFY(!pages[0]->isVisible() && pages[1]->isVisible() && !pages[2]->isVisible());
        QVERIFY(!bar->button(100)->isChecked() && bar->button(200)->isChecked());
        // The same id again repeats everything, signal included.
        bar->setSelected(200);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 200);
        // An id no button carries hides every page.
        bar->setSelected(999);
        QVERIFY(!pages[0]->isVisible() && !pages[1]->isVisible() && !pages[2]->isVisible());
        // Even an unknown id emits the signal.
        QCOMPARE(changed.count(), 3);
    }

    void clickingAButtonSelectsItsPage() {
        QWidget host;
        QList<QWidget*> pages;
        auto* bar = new STabBar(&host);
        // Setting the bar checkable before inserting makes each inserted button checkable, as the
        // check below confirms.
        bar->setCheckable(true);
        for (int id : {1, 2}) {
            auto* button = new SChangeButtonIcon(id, QStringLiteral("tab"), bar);
            button->resize(80, 30);
            pages.append(new QWidget(&host));
            bar->insert_data(button, pages.last());
        }
        QVERIFY(bar->button(1)->isCheckable());
        bar->resize(200, 100);
        bar->updateLayout();
        host.show();
        bar->setSelected(1);
        // The spy is created after the initial selection, so only the click is recorded.
        QSignalSpy changed(bar, &STabBar::sigSelectChanged);
        QTest::mouseClick(bar->button(2), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
        QVERIFY(pages[1]->isVisible() && !pages[0]->isVisible());
        QVERIFY(bar->button(2)->isChecked() && !bar->button(1)->isChecked());
        // A press dragged off the button selects nothing.
        QTest::mousePress(bar->button(1), Qt::LeftButton);
        QTest::mouseRelease(bar->button(1), Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(changed.count(), 1);
    }

    void removeAndVisibilityById() {
        QWidget host;
        QList<QWidget*> pages;
        STabBar* bar = MakeBar(&host, {1, 2, 3}, 40, 48, &pages);
        // QPointer turns null once its object is deleted, which makes the deletion of button and
        // page observable.
        QPointer<SChangeButtonIcon> button = bar->button(2);
        QPointer<QWidget> page = pages[1];
        // An id that no item carries leaves the bar unchanged.
        bar->remove_data(42);
        QCOMPARE(bar->count(), 3);
        bar->remove_data(2);
        QCOMPARE(bar->count(), 2);
        QVERIFY(bar->button(2) == nullptr);
        // Deferred deletions are flushed before the guarded pointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(button.isNull() && page.isNull());
        // A removed id can neither be shown nor be reported as visible.
        QVERIFY(!bar->setItemVisible(2, true));
        QVERIFY(!bar->isItemVisible(2));
        QVERIFY(bar->isItemVisible(3));
    }

    void paintsBackgroundUnlessTransparent() {
        STabBar bar;
        bar.resize(20, 20);
        // The default background is #465eab.
        QCOMPARE(bar.grab().toImage().pixelColor(5, 5), QColor(QStringLiteral("#465eab")));
        bar.setBackgroundColor(10, 20, 30);
        QCOMPARE(bar.grab().toImage().pixelColor(5, 5), QColor(10, 20, 30));
        bar.setTransparent(true);
        // Transparent mode is applied through a style sheet.
        QCOMPARE(bar.styleSheet(), QStringLiteral("background:transparent;"));
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Rendering onto a fully transparent image leaves alpha 0 at (5, 5), which shows that no
        // background was painted there.
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(5, 5).alpha(), 0);
    }
};

// Creates the application and runs each private slot.
QTEST_MAIN(TestTabBar)
#include "test_tabbar.moc"
