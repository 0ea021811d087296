// Where notice windows go: the bottom-right corner of the work area (the screen
// less its panels) of the screen that holds the tray icon, or its centre.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

struct PopScreenArea {
    QRect geometry;   // the whole screen
    QRect available;  // less the panels; may be empty when nobody says
};

// The work area to use: the available area when it is a real part of the
// screen, else the screen.
QRect Pop_Work_Area(const PopScreenArea& screen);

// Top-left of a window of `size` in the bottom-right corner; a window larger than
// the area keeps its top-left corner inside it.
QPoint Pop_Corner_Position(const PopScreenArea& screen, const QSize& size);
// Top-left of a window of `size` centred in the work area (halves rounded toward zero).
QPoint Pop_Centre_Position(const PopScreenArea& screen, const QSize& size);

// Index of the screen that holds the tray icon (its centre), else of the primary
// screen (`primary`), which is also the answer for an unknown (empty) icon place.
int Pop_Tray_Screen(const QList<PopScreenArea>& screens, const QRect& trayIcon, int primary);
