/*
 * Reports a click to subclasses only when the left button is pressed on the widget and released
 * inside it. Entering and leaving set the hover flag and call hoverChanged.
 */
#include "base_ui/controls/clickablewidget.h"

#include <QEnterEvent>
#include <QMouseEvent>

void CClickableWidget::enterEvent(QEnterEvent*) {
    m_hovered = true;
    hoverChanged();
}

void CClickableWidget::leaveEvent(QEvent*) {
    m_hovered = false;
    // Clearing the press means press, leave, re-enter, release yields no click.
    m_pressed = false;
    hoverChanged();
}

void CClickableWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    }
}

void CClickableWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    if (rect().contains(event->position().toPoint())) {
        clickEvent(event);
    }
}
