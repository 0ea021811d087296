// The page switcher: pairs of a button and the page it shows, laid out in a column
// (default) or a row. Exactly the selected page is shown; sigSelectChanged reports
// the selected id. Pages belong to the caller's layout; the bar only shows and hides
// them.
#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>

#include <cstddef>

class SChangeButtonIcon;

class STabBar : public QWidget {
    Q_OBJECT

public:
    explicit STabBar(QWidget* parent = nullptr);
    ~STabBar() override;

    // -1 for a null button; otherwise appends the pair and returns 0. The page may be
    // null (a button without a page).
    int insert_data(SChangeButtonIcon* button, QWidget* page);
    // Deletes (later) the first pair whose button has the id; an unknown id does nothing.
    void remove_data(size_t id);

    void setSpacing(int spacing) { m_spacing = spacing; }
    int spacing() const { return m_spacing; }
    void setStartOffset(int offset) { m_startOffset = offset; }
    int startOffset() const { return m_startOffset; }
    // true: a row; false (the default): a column.
    void setHorizontal(bool horizontal) { m_vertical = !horizontal; }
    bool isVertical() const { return m_vertical; }
    void setAlignEnd(bool alignEnd) { m_alignEnd = alignEnd; }
    void setCheckable(bool checkable) { m_checkable = checkable; }
    void setBackgroundColor(int red, int green, int blue, int alpha = 255);
    QColor backgroundColor() const { return m_background; }
    void setTransparent(bool transparent);
    bool isTransparent() const { return m_transparent; }

    int getCurrentId() const { return m_currentId; }
    int count() const { return m_items.size(); }
    SChangeButtonIcon* button(size_t id) const;

    bool isItemVisible(size_t id) const;
    // false for an unknown id. Takes effect at the next updateLayout().
    bool setItemVisible(size_t id, bool visible);

    // Places the buttons; owners call it after changing visibility or size.
    void updateLayout();

signals:
    void sigSelectChanged(int id);

public slots:
    void setSelected(size_t id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPair<SChangeButtonIcon*, QWidget*>> m_items;
    int m_spacing = 0;
    int m_startOffset = 0;
    bool m_vertical = true;
    bool m_alignEnd = false;
    int m_currentId = 0;
    bool m_checkable = false;
    bool m_transparent = false;
    QColor m_background;
};
