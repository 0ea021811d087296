/*
 * Shows one frame of a picture that holds several frames of equal width side by side, and sizes
 * the widget to one frame. The owner picks the count and frame through Set_Frames or
 * Set_Frame_Count, which recompute the frame rectangle and resize. paintEvent copies the chosen
 * slice into that rectangle.
 */
#include "base_ui/controls/skinpixmap.h"

#include <QMouseEvent>
#include <QPainter>

CSkinPixmap::CSkinPixmap(const QString& picturePath, QWidget* parent)
    : QWidget(parent), m_picture(new QPixmap(picturePath)) {
    m_picture->detach();
    m_path = picturePath.toStdString();
    m_frameRect = QRect(QPoint(0, 0), m_picture->size());
    resize(m_frameRect.size());
}

CSkinPixmap::~CSkinPixmap() {
    delete m_picture;
}

bool CSkinPixmap::Set_Frames(int frameCount, int currentFrame) {
    if (frameCount < 1) {
        return false;
    }
    m_frameCount = frameCount;
    if (currentFrame < 1 || currentFrame > frameCount) {
        return false;
    }
    m_currentFrame = currentFrame;
    Compute_Frame_Rect();
    resize(m_frameRect.size());
    show();
    update(m_frameRect);
    return true;
}

bool CSkinPixmap::Set_Frame_Count(int frameCount) {
    if (frameCount < 1) {
        return false;
    }
    m_frameCount = frameCount;
    Compute_Frame_Rect();
    resize(m_frameRect.size());
    return true;
}

void CSkinPixmap::Load_Picture(const QString& picturePath) {
    m_picture->load(picturePath);
    m_picture->detach();
    m_path = picturePath.toStdString();
    update();
}

int CSkinPixmap::Frame_Width() const {
    // Integer division: a 100-pixel strip of 6 frames gives 16-pixel frames, and the 4 leftover
    // pixels on the right are never shown.
    return m_picture->width() / m_frameCount;
}

void CSkinPixmap::Compute_Frame_Rect() {
    m_frameRect = QRect(0, 0, Frame_Width(), m_picture->height());
}

void CSkinPixmap::paintEvent(QPaintEvent*) {
    if (m_picture->isNull()) {
        return;
    }
    QPainter painter(this);
    const int width = Frame_Width();
    // Frame 3 of 16-pixel frames reads x 32 to 47 of the picture.
    const QRect source((m_currentFrame - 1) * width, 0, width, m_frameRect.height());
    painter.drawPixmap(m_frameRect, *m_picture, source);
}

void CSkinPixmap::mouseReleaseEvent(QMouseEvent* event) {
    // Fires on release inside the widget, so a press dragged off the widget gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}
