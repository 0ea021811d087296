// A widget clicked like a button: the left button pressed on it and released over
// it. It knows whether the mouse is over it; leaving forgets a press.
#pragma once

#include <QWidget>

class CClickableWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    bool isHovered() const { return m_hovered; }

protected:
    // The click, with the release that completed it.
    virtual void clickEvent(QMouseEvent* event) = 0;
    // The mouse came or went; a repaint unless the control fades its hover look.
    virtual void hoverChanged() { update(); }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};
