/*
 * Paints one frame of a horizontal picture strip or, after setPixmaps, one of four separate
 * pictures, picked by m_state; with neither it paints a flat placeholder colour. Mouse events move
 * the state between normal, hover, pressed and released, and a disabled button ignores them.
 * setState is the single place that updates the cursor and repaints. A one-second QTimer counts
 * m_seconds down in the caption and emits signalTimerend at zero.
 */
#include "base_ui/controls/commonbutton.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "foundation/log.h"

namespace {

// Size of a button whose picture is missing, so that its placeholder can be seen.
constexpr int kPlaceholderWidth = 88;
constexpr int kPlaceholderHeight = 30;
// Captions shrink down to this pixel size before they wrap.
constexpr int kMinCaptionPixelSize = 9;

// Frame for a state, capped at the last frame. With N = 2, pressed gives 1; with N = 3, disabled
// gives 2; with N = 1 every state gives 0.
int FrameIndex(int state, int frameCount) {
    int frame = 0;
    switch (state) {
        case CCommonButton::STATE_PRESSED:
            frame = frameCount > 2 ? 2 : 1;
            break;
        case CCommonButton::STATE_HOVER:
        case CCommonButton::STATE_EMPHASISED:
            frame = 1;
            break;
        case CCommonButton::STATE_DISABLED:
            frame = frameCount == 4 ? 3 : 2;
            break;
        default:
            frame = 0;
            break;
    }
    return std::min(frame, frameCount - 1);
}

// Placeholder shade per state, used when no picture painted.
QColor PlaceholderColor(int state) {
    switch (state) {
        case CCommonButton::STATE_PRESSED:
            return QColor(0x5B, 0x62, 0x75);
        case CCommonButton::STATE_HOVER:
        case CCommonButton::STATE_EMPHASISED:
            return QColor(0x7D, 0x86, 0x9A);
        case CCommonButton::STATE_DISABLED:
            return QColor(0xC4, 0xC9, 0xD4);
        default:
            return QColor(0x6B, 0x73, 0x85);
    }
}

}  // namespace

CCommonButton::CCommonButton(const QString& picturePath, int frameCount, QWidget* parent)
    : QWidget(parent) {
    // Refusing counts below 1 keeps strip width / m_frameCount from dividing by zero.
    if (frameCount < 1) {
        KYLOG_ERROR << "invalid frame count:" << frameCount;
        frameCount = 1;
    }
    m_frameCount = frameCount;
    if (!picturePath.isEmpty()) {
        m_strip.load(picturePath);
    }
    setMouseTracking(true);
    if (m_strip.isNull()) {
        m_frameRect = QRect(0, 0, kPlaceholderWidth, kPlaceholderHeight);
    } else {
        // A 360 px strip of 4 frames gives 90 px frames; integer division drops leftover columns.
        m_frameRect = QRect(0, 0, m_strip.width() / m_frameCount, m_strip.height());
    }
    resize(m_frameRect.size());
    // Default caption: the application font at 12 px, light weight, white.
    m_font = QGuiApplication::font();
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Light);
    m_textColor = QColor(QStringLiteral("#ffffff"));
}

CCommonButton::~CCommonButton() = default;

void CCommonButton::setPixmaps(const QString& normal, const QString& hover, const QString& pressed,
                               const QString& disabled) {
    // References into the members let one loop load each non-empty path into its own pixmap.
    const struct {
        const QString& path;
        QPixmap& pixmap;
    } entries[] = {
        {normal, m_normal}, {hover, m_hover}, {pressed, m_pressed}, {disabled, m_disabled}};
    for (const auto& entry : entries) {
        if (entry.path.isEmpty()) {
            continue;
        }
        entry.pixmap.load(entry.path);
        if (!entry.pixmap.isNull()) {
            // Only a successful load resizes, so a failed path leaves the size from an earlier
            // picture.
            m_frameRect = QRect(QPoint(0, 0), entry.pixmap.size());
            resize(m_frameRect.size());
        }
    }
    // From here paintEvent ignores the strip. States without a picture use the normal one, and the
    // placeholder appears when that is missing too.
    m_separatePixmaps = true;
    update();
}

void CCommonButton::setText(const QString& text) {
    m_text = text;
    update();
}

void CCommonButton::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void CCommonButton::setFont(const QFont& font) {
    m_font = font;
    update();
}

void CCommonButton::setDisabledState(bool disabled) {
    setState(disabled ? STATE_DISABLED : STATE_NORMAL);
}

// Any int is stored; FrameIndex and separatePixmap treat unknown values as normal.
void CCommonButton::setState(int state) {
    m_state = state;
    updateCursor();
    update();
}

int CCommonButton::frameOffsetForState(int state) const {
    if (m_strip.isNull()) {
        return -1;
    }
    // Strip 360 px, 4 frames, disabled: 3 · 90 = 270.
    return FrameIndex(state, m_frameCount) * (m_strip.width() / m_frameCount);
}

void CCommonButton::setBtnTimeOut(int seconds, const QString& caption) {
    KYLOG_TRACE << "the button time is:" << seconds;
    if (m_timer != nullptr) {
        m_timer->stop();
        // An owner may restart the countdown from a slot of the running timer.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    // The caption is not changed until the first tick. With 5 seconds and "OK" it reads "OK(4s)"
    // after one second and "OK(0s)" after five. The sixth tick stops the timer and emits
    // signalTimerend.
    m_baseText = caption;
    m_seconds = seconds;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CCommonButton::slotUpdateButtonText);
    KYLOG_TRACE << "the button start timer!";
    m_timer->start(1000);
}

void CCommonButton::pauseBtnTimeOut() {
    if (m_timer != nullptr) {
        m_timer->stop();
    }
}

void CCommonButton::resumeBtnTimeOut() {
    // Restarts only a countdown that exists and is stopped.
    if (m_timer != nullptr && !m_timer->isActive()) {
        m_timer->start(1000);
    }
}

void CCommonButton::stopBtnTimeOut() {
    if (m_timer != nullptr) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

bool CCommonButton::isCountingDown() const {
    return m_timer != nullptr && m_timer->isActive();
}

void CCommonButton::slotUpdateButtonText() {
    if (m_seconds >= 1) {
        --m_seconds;
        KYLOG_TRACE << " update button text!the time is" << m_seconds;
        setText(QStringLiteral("%1(%2s)").arg(m_baseText).arg(m_seconds));
        return;
    }
    KYLOG_TRACE << "the timer is end!";
    // The timer is stopped but kept, so isCountingDown turns false.
    if (m_timer != nullptr) {
        m_timer->stop();
    }
    emit signalTimerend();
}

const QPixmap* CCommonButton::separatePixmap(int state) const {
    const QPixmap* chosen = &m_normal;
    switch (state) {
        case STATE_PRESSED:
            chosen = &m_pressed;
            break;
        case STATE_HOVER:
        case STATE_EMPHASISED:
            chosen = &m_hover;
            break;
        case STATE_DISABLED:
            chosen = &m_disabled;
            break;
        default:
            break;
    }
    // A state whose picture is missing shows the normal picture.
    return chosen->isNull() ? &m_normal : chosen;
}

void CCommonButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = rect();
    bool drawn = false;
    if (m_separatePixmaps) {
        const QPixmap* pixmap = separatePixmap(m_state);
        if (!pixmap->isNull()) {
            painter.drawPixmap(target, *pixmap);
            drawn = true;
        }
    } else if (!m_strip.isNull()) {
        const int frameWidth = m_strip.width() / m_frameCount;
        const QRect source(FrameIndex(m_state, m_frameCount) * frameWidth, 0, frameWidth,
                           m_strip.height());
        painter.drawPixmap(target, m_strip, source);
        drawn = true;
    }
    if (!drawn) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlaceholderColor(m_state));
        painter.drawRoundedRect(target.adjusted(0, 0, -1, -1), 4, 4);
    }
    if (m_text.isEmpty()) {
        return;
    }
    // A caption wider than the button shrinks a little before it wraps.
    QFont font = m_font;
    // Leaves 4 px each side. Fonts sized in points report pixelSize() -1 and are not shrunk.
    const int available = target.width() - 8;
    if (font.pixelSize() > 0) {
        while (font.pixelSize() > kMinCaptionPixelSize &&
               QFontMetrics(font).horizontalAdvance(m_text) > available) {
            font.setPixelSize(font.pixelSize() - 1);
        }
    }
    painter.setFont(font);
    painter.setPen(m_textColor);
    // A caption still too wide after shrinking wraps at word boundaries.
    painter.drawText(target, Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

void CCommonButton::mousePressEvent(QMouseEvent* event) {
    if (m_state == STATE_DISABLED) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        setState(STATE_PRESSED);
    }
}

void CCommonButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_state == STATE_DISABLED || event->button() != Qt::LeftButton) {
        return;
    }
    // A release outside the widget still ends the press, but emits nothing.
    setState(STATE_RELEASED);
    if (rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void CCommonButton::mouseMoveEvent(QMouseEvent*) {
    // Nothing follows the mouse; a disabled button ignores it like everything else.
}

void CCommonButton::enterEvent(QEnterEvent*) {
    if (m_state == STATE_DISABLED) {
        return;
    }
    setState(STATE_HOVER);
}

void CCommonButton::leaveEvent(QEvent*) {
    if (m_state == STATE_DISABLED) {
        return;
    }
    setState(STATE_NORMAL);
}

void CCommonButton::updateCursor() {
    // Normal and released leave the cursor as it is.
    if (m_state == STATE_HOVER || m_state == STATE_PRESSED || m_state == STATE_EMPHASISED) {
        setCursor(Qt::PointingHandCursor);
    } else if (m_state == STATE_DISABLED) {
        setCursor(Qt::ArrowCursor);
    }
}
