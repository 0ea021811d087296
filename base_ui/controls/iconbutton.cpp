/*
 * A card-style button built on CClickableWidget: a rounded bordered card, an optional icon at the
 * left and a caption of up to two lines. All of it switches to hover colours and picture while
 * isHovered(). A click emits the release point in global coordinates. The full constructor
 * delegates to the plain one for defaults, then applies its own arguments.
 */
#include "base_ui/controls/iconbutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Inner margin at left and right, and the space between icon and caption.
constexpr int kPadding = 12;
constexpr int kGap = 12;
constexpr int kRadius = 8;

}  // namespace

CIconButton::CIconButton(QWidget* parent)
    : CClickableWidget(parent),
      m_textColor(QStringLiteral("#1F2533")),
      m_hoverTextColor(QStringLiteral("#1F6FEB")),
      m_background(QStringLiteral("#FFFFFF")),
      m_hoverBackground(QStringLiteral("#EEF4FF")) {
    setCursor(Qt::PointingHandCursor);
    resize(200, 60);
}

CIconButton::CIconButton(const QString& normalPicture, const QString& hoverPicture,
                         const QString& text, const QColor& textColor, const QColor& hoverTextColor,
                         const QColor& background, const QColor& hoverBackground, QWidget* parent)
    : CIconButton(parent) {
    setPictures(normalPicture, hoverPicture);
    setColors(textColor, hoverTextColor, background, hoverBackground);
    m_text = text;
}

CIconButton::~CIconButton() = default;

void CIconButton::setPictures(const QString& normalPicture, const QString& hoverPicture) {
    // An empty path gives a null pixmap, so no icon is drawn.
    m_normal = normalPicture.isEmpty() ? QPixmap() : QPixmap(normalPicture);
    m_hover = hoverPicture.isEmpty() ? QPixmap() : QPixmap(hoverPicture);
    update();
}

void CIconButton::setColors(const QColor& textColor, const QColor& hoverTextColor,
                            const QColor& background, const QColor& hoverBackground) {
    // Each invalid colour keeps its current value.
    if (textColor.isValid()) {
        m_textColor = textColor;
    }
    if (hoverTextColor.isValid()) {
        m_hoverTextColor = hoverTextColor;
    }
    if (background.isValid()) {
        m_background = background;
    }
    if (hoverBackground.isValid()) {
        m_hoverBackground = hoverBackground;
    }
    update();
}

void CIconButton::setText(const QString& text) {
    m_text = text;
    update();
}

void CIconButton::clickEvent(QMouseEvent* event) {
    emit clicked(event->globalPosition().toPoint());
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset puts the 1 px border on pixel centres inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The border is grey at rest and takes the hover text colour on hover.
    painter.setPen(QPen(isHovered() ? m_hoverTextColor : QColor(0xE4, 0xE8, 0xF0), 1));
    painter.setBrush(isHovered() ? m_hoverBackground : m_background);
    painter.drawRoundedRect(card, kRadius, kRadius);

    // Without a hover picture the normal one stays on hover.
    const QPixmap& icon = (isHovered() && !m_hover.isNull()) ? m_hover : m_normal;
    int textLeft = kPadding;
    if (!icon.isNull()) {
        painter.drawPixmap(kPadding, (height() - icon.height()) / 2, icon);
        // With a 32 px icon the caption starts at 12 + 32 + 12 = 56.
        textLeft += icon.width() + kGap;
    }
    if (m_text.isEmpty()) {
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(isHovered() ? m_hoverTextColor : m_textColor);
    const QRect textRect(textLeft, 0, width() - textLeft - kPadding, height());
    // Two lines at most; a longer caption is cut with an ellipsis on the second line.
    const QFontMetrics metrics(font);
    const QRect needed =
        metrics.boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    // The wrapped text's height decides. Within two line spacings it is drawn wrapped; otherwise
    // one unwrapped line, elided at the rect's width, is drawn.
    if (needed.height() <= 2 * metrics.lineSpacing()) {
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    } else {
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_text, Qt::ElideRight, textRect.width()));
    }
}
