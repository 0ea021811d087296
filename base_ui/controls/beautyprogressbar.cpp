/*
 * Paints a rounded track and a gradient chunk whose width is m_shown out of m_maximum. setValue
 * moves m_shown straight to the value only while the timer is idle. While Start_Animation has the
 * timer running, each UpdateTimterPage tick eases m_shown toward m_value and advances a white
 * shine band, which paintEvent draws clipped to the chunk. resetValue and Stop_Animation both snap
 * m_shown to m_value.
 */
#include "base_ui/controls/beautyprogressbar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Width in pixels of the shine band and its gradient.
constexpr int kShineWidth = 60;
// Pixels the band moves per tick: at kTickMs = 30 that is 200 px per second.
constexpr int kShineStep = 6;
// Each tick closes this share of the distance to the value.
constexpr double kEase = 0.2;

}  // namespace

CBeautyProgressBar::CBeautyProgressBar(QWidget* parent)
    : QWidget(parent),
      m_track(QStringLiteral("#E4E8F0")),
      m_chunkStart(QStringLiteral("#1F6FEB")),
      m_chunkEnd(QStringLiteral("#5C9BFF")),
      m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &CBeautyProgressBar::UpdateTimterPage);
    // Default size; paintEvent rounds the ends with half the height, so 8 px tall gives a 4 px
    // radius.
    resize(400, 8);
}

CBeautyProgressBar::~CBeautyProgressBar() = default;

void CBeautyProgressBar::setMaximum(int maximum) {
    // Keeping the maximum at least 1 keeps every division by m_maximum defined. Value and shown
    // are reclamped: lowering 100 to 50 with value 80 leaves 50.
    m_maximum = std::max(1, maximum);
    m_value = std::clamp(m_value, 0, m_maximum);
    m_shown = std::clamp(m_shown, 0.0, double(m_maximum));
    update();
}

void CBeautyProgressBar::setValue(int value) {
    m_value = std::clamp(value, 0, m_maximum);
    // While the timer runs, m_shown is left for the ticks to ease toward m_value.
    if (!m_timer->isActive()) {
        m_shown = m_value;
    }
    update();
}

void CBeautyProgressBar::resetValue(int value) {
    m_value = std::clamp(value, 0, m_maximum);
    m_shown = m_value;
    update();
}

void CBeautyProgressBar::setColors(const QColor& track, const QColor& chunkStart,
                                   const QColor& chunkEnd) {
    m_track = track;
    m_chunkStart = chunkStart;
    m_chunkEnd = chunkEnd;
    update();
}

void CBeautyProgressBar::Start_Animation() {
    m_timer->start(kTickMs);
}

void CBeautyProgressBar::Stop_Animation() {
    m_timer->stop();
    m_shown = m_value;
    update();
}

bool CBeautyProgressBar::isAnimating() const {
    return m_timer->isActive();
}

void CBeautyProgressBar::UpdateTimterPage() {
    const double gap = m_value - m_shown;
    // Snaps once within 0.05% of the maximum (0.05 for 100). From 0 toward 100 the ticks give 20,
    // 36, 48.8 and so on; the gap is 100·0.8^n, which drops below 0.05 after 35 ticks, about 1.05
    // s.
    if (std::fabs(gap) < 0.05 * m_maximum / 100.0) {
        m_shown = m_value;
    } else {
        m_shown += gap * kEase;
    }
    m_shinePos += kShineStep;
    // Chunk width in pixels. With width 400 and shown 50 of 100 it is 200, so the band wraps back
    // to -60 once its left edge passes 260.
    const int chunk = static_cast<int>(width() * m_shown / m_maximum);
    if (m_shinePos > chunk + kShineWidth) {
        m_shinePos = -kShineWidth;
    }
    update();
}

void CBeautyProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2.0;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, m_track);

    const qreal chunkWidth = track.width() * m_shown / m_maximum;
    // At zero progress only the track is drawn.
    if (chunkWidth <= 0.0) {
        return;
    }
    QPainterPath chunkPath;
    // The chunk is at least as wide as it is tall so its round ends form a full circle.
    // Intersecting with the track keeps a short chunk inside the track's rounded edge.
    chunkPath.addRoundedRect(QRectF(0, 0, std::max(chunkWidth, track.height()), track.height()),
                             radius, radius);
    chunkPath = chunkPath.intersected(trackPath);
    // The gradient stretches over the chunk's current width, kept at least 1 px.
    QLinearGradient gradient(0, 0, std::max(chunkWidth, 1.0), 0);
    gradient.setColorAt(0.0, m_chunkStart);
    gradient.setColorAt(1.0, m_chunkEnd);
    painter.fillPath(chunkPath, gradient);

    // The band is drawn only while animating, clipped so it never leaves the chunk.
    if (m_timer->isActive()) {
        QLinearGradient shine(m_shinePos, 0, m_shinePos + kShineWidth, 0);
        shine.setColorAt(0.0, QColor(255, 255, 255, 0));
        shine.setColorAt(0.5, QColor(255, 255, 255, 110));
        shine.setColorAt(1.0, QColor(255, 255, 255, 0));
        painter.setClipPath(chunkPath);
        painter.fillRect(QRectF(m_shinePos, 0, kShineWidth, track.height()), shine);
    }
}
