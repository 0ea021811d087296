// Enter and leave events sent straight to a control: the offscreen platform moves
// no real pointer over it.
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace HoverEvents {

// The mouse arrives at the control's middle.
inline void Enter(QWidget* widget) {
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(local, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &event);
}

inline void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

}  // namespace HoverEvents
