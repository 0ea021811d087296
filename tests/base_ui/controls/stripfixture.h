// Frame strips for the tests: each frame filled with its own colour, so a grab of
// the widget tells which frame it shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace StripFixture {

inline QColor FrameColor(int frame) {
    static const QColor colors[] = {QColor(200, 0, 0),   QColor(0, 200, 0),   QColor(0, 0, 200),
                                    QColor(200, 200, 0), QColor(0, 200, 200), QColor(200, 0, 200),
                                    QColor(90, 90, 90),  QColor(250, 120, 0)};
    return colors[frame % 8];
}

// Writes a strip of `frames` frames of frameWidth x height into dir; returns its path.
inline QString Write(const QTemporaryDir& dir, int frames, int frameWidth, int height,
                     const QString& name = QStringLiteral("strip.png")) {
    QImage image(frames * frameWidth, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < frames; ++i) {
        painter.fillRect(i * frameWidth, 0, frameWidth, height, FrameColor(i));
    }
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// Which frame colour the widget shows at (x, y); -1 for none of them.
inline int FrameAt(QWidget* widget, int x, int y) {
    const QColor shown = widget->grab().toImage().pixelColor(x, y);
    for (int i = 0; i < 8; ++i) {
        if (shown == FrameColor(i)) {
            return i;
        }
    }
    return -1;
}

}  // namespace StripFixture
