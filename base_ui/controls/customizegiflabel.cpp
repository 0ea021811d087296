/*
 * Animates a frame strip. It owns a pixmap and a parentless timer and deletes both in its
 * destructor. Each 200 ms tick advances m_currentFrame and wraps it to the range start on reaching
 * the range end. paintEvent copies the current frame's slice into m_frameRect. Set_Frame stops the
 * timer and Start runs it again.
 */
#include "base_ui/controls/customizegiflabel.h"

#include <QPainter>
#include <QTimer>

CCustomizeGifLabel::CCustomizeGifLabel(const QString& picturePath, int frameCount, QWidget* parent)
    : QWidget(parent) {
    // Taking at least 1 keeps the divisions by m_frameCount defined.
    m_frameCount = frameCount < 1 ? 1 : frameCount;
    m_rangeEnd = m_frameCount;
    // A path that fails to load gives a null pixmap; paintEvent then draws nothing.
    m_picture = new QPixmap(picturePath);
    Compute_Frame_Rect();
    // No parent: the label deletes its timer itself.
    m_timer = new QTimer();
    connect(m_timer, &QTimer::timeout, this, &CCustomizeGifLabel::onTimerUpdateOut);
    m_timer->start(m_interval);
    resize(m_frameRect.size());
}

CCustomizeGifLabel::~CCustomizeGifLabel() {
    delete m_timer;
    delete m_picture;
}

bool CCustomizeGifLabel::Set_Picture(const QString& picturePath, int frameCount) {
    if (frameCount < 1) {
        return false;
    }
    delete m_picture;
    m_frameCount = frameCount;
    m_rangeEnd = frameCount;
    m_picture = new QPixmap(picturePath);
    Compute_Frame_Rect();
    resize(m_frameRect.size());
    return true;
}

void CCustomizeGifLabel::Set_Range(int start, int end) {
    m_rangeStart = start;
    m_rangeEnd = end;
    update();
}

void CCustomizeGifLabel::Set_Frame(int frame) {
    m_currentFrame = frame;
    update();
    // Stopping after the repaint holds the label on the chosen frame.
    m_timer->stop();
}

void CCustomizeGifLabel::Start() {
    m_timer->start(m_interval);
}

void CCustomizeGifLabel::Fit_To_Frame() {
    resize(m_frameRect.size());
}

bool CCustomizeGifLabel::Is_Running() const {
    return m_timer->isActive();
}

QPixmap CCustomizeGifLabel::Frame_Picture(int frame) const {
    const int width = m_picture->width() / m_frameCount;
    return m_picture->copy(frame * width, 0, width, m_picture->height());
}

void CCustomizeGifLabel::onTimerUpdateOut() {
    // Range [0, 4): 0, 1, 2, 3, then 4 wraps to 0. Range [2, 4) from frame 0: 1, 2, 3, then back
    // to 2.
    if (m_currentFrame < m_rangeEnd) {
        ++m_currentFrame;
    }
    if (m_currentFrame == m_rangeEnd) {
        m_currentFrame = m_rangeStart;
    }
    update();
}

void CCustomizeGifLabel::Compute_Frame_Rect() {
    m_frameRect = QRect(0, 0, m_picture->width() / m_frameCount, m_picture->height());
}

void CCustomizeGifLabel::paintEvent(QPaintEvent*) {
    if (m_picture == nullptr || m_picture->isNull()) {
        return;
    }
    QPainter painter(this);
    const int width = m_picture->width();
    // Multiplies before dividing: a 400 px strip of 4 frames, frame 2, gives x = 200 and width
    // 100.
    const QRect source(width * m_currentFrame / m_frameCount, 0, width / m_frameCount,
                       m_picture->height());
    // Drawn at the frame's own size from the top-left corner, not scaled to the widget.
    painter.drawPixmap(m_frameRect, *m_picture, source);
}
