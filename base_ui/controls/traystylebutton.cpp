/*
 * Paints a flat row button: a one-pixel border around a fill, an optional 16-pixel icon near the
 * left, and one line of caption elided to fit. The hover state from CClickableWidget picks the
 * hover fill and border, and clickEvent turns the base class's click into clicked(). The setters
 * store the value and ask for a repaint.
 */
#include "base_ui/controls/traystylebutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kIconLeft = 20;
constexpr int kIconSize = 16;
constexpr int kGap = 10;

}  // namespace

CTrayStyleButton::CTrayStyleButton(QWidget* parent)
    : CClickableWidget(parent),
      m_fill(QStringLiteral("#ffffff")),
      m_border(QStringLiteral("#ffffff")),
      m_hoverFill(QStringLiteral("#ddf4ff")),
      m_hoverBorder(QStringLiteral("#ddf4ff")),
      m_textColor(QStringLiteral("#615a83")) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(30);
    resize(152, 30);
}

CTrayStyleButton::CTrayStyleButton(const QString& iconPath, const QString& text, QWidget* parent)
    : CTrayStyleButton(parent) {
    setIcon(iconPath);
    m_text = text;
}

CTrayStyleButton::~CTrayStyleButton() = default;

void CTrayStyleButton::setIcon(const QString& iconPath) {
    m_icon = iconPath.isEmpty() ? QPixmap() : QPixmap(iconPath);
    update();
}

void CTrayStyleButton::setText(const QString& text) {
    m_text = text;
    update();
}

void CTrayStyleButton::setNormalColors(const QColor& fill, const QColor& border) {
    m_fill = fill;
    m_border = border;
    update();
}

void CTrayStyleButton::setHoverColors(const QColor& fill, const QColor& border) {
    m_hoverFill = fill;
    m_hoverBorder = border;
    update();
}

void CTrayStyleButton::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void CTrayStyleButton::setTextPointSize(int pointSize) {
    // A zero or negative size is ignored and the old size is kept.
    if (pointSize > 0) {
        m_pointSize = pointSize;
        update();
    }
}

void CTrayStyleButton::clickEvent(QMouseEvent*) {
    emit clicked();
}

void CTrayStyleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(isHovered() ? m_hoverBorder : m_border, 1));
    painter.setBrush(isHovered() ? m_hoverFill : m_fill);
    // Shrinking the rectangle by one pixel keeps the right and bottom border lines inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    int textLeft = kIconLeft;
    if (!m_icon.isNull()) {
        const QRect iconRect(kIconLeft, (height() - kIconSize) / 2, kIconSize, kIconSize);
        painter.drawPixmap(iconRect, m_icon);
        // With an icon the caption starts at 20 + 16 + 10 = 46; without one it starts at 20.
        textLeft += kIconSize + kGap;
    }
    QFont font = painter.font();
    font.setPointSize(m_pointSize);
    painter.setFont(font);
    painter.setPen(m_textColor);
    // On the default 152-pixel width with an icon, the text gets 152 - 46 - 6 = 100 pixels, and
    // longer captions end in an ellipsis.
    const QRect textRect(textLeft, 0, width() - textLeft - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}
