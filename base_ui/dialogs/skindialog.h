// The frame every skinned box shares: frameless, a title bar over a plain body inside
// a one-pixel border (colours from the string pool), the program's icon, a close
// button at the skin's place, and dragged by any spot no child takes.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>

class CCommonButton;

class CSkinDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int TITLE_BAR_HEIGHT = 41;

    explicit CSkinDialog(QWidget* parent = nullptr);

    // The colour a string-pool entry names; the fallback when it names none.
    static QColor Pool_Color(int id, const char* fallback);

protected:
    // The close button in the title bar, placed for the box's present width.
    CCommonButton* Create_Close_Button();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_dragOffset;
};
