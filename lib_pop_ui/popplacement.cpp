/*
 * Computes where notice windows go: the screen holding the tray icon, that screen's work area, and
 * a corner or centred top-left inside that area.
 */
#include "lib_pop_ui/popplacement.h"

#include <algorithm>

QRect Pop_Work_Area(const PopScreenArea& screen) {
    const QRect area = screen.available & screen.geometry;
    return area.isEmpty() ? screen.geometry : area;
}

QPoint Pop_Corner_Position(const PopScreenArea& screen, const QSize& size) {
    const QRect area = Pop_Work_Area(screen);
    // E.g. an area of (0,0,1920,1040) and a 336x250 window give (1584,790); the max below pins a
    // window larger than the area to the area's top-left.
    const int x = area.x() + area.width() - size.width();
    const int y = area.y() + area.height() - size.height();
    return QPoint(std::max(area.x(), x), std::max(area.y(), y));
}

QPoint Pop_Centre_Position(const PopScreenArea& screen, const QSize& size) {
    const QRect area = Pop_Work_Area(screen);
    return QPoint(area.x() + (area.width() - size.width()) / 2,
                  area.y() + (area.height() - size.height()) / 2);
}

int Pop_Tray_Screen(const QList<PopScreenArea>& screens, const QRect& trayIcon, int primary) {
    if (trayIcon.isValid() && !trayIcon.isEmpty()) {
        const QPoint centre = trayIcon.center();
        for (int i = 0; i < screens.size(); ++i) {
            if (screens[i].geometry.contains(centre)) {
                return i;
            }
        }
    }
    // When no icon place is given, or no screen contains the icon's centre, the primary index is
    // returned.
    return primary;
}
