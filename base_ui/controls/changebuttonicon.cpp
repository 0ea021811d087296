/*
 * A checkable tab button built on CClickableWidget. Clicks arrive through clickEvent. Hover
 * changes arrive through hoverChanged, which runs a 150 ms QVariantAnimation of m_hoverLevel
 * between its current value and 0 or 1, repainting on each step. paintEvent chooses fill, icon and
 * caption colour from m_style, m_checked and m_hoverLevel. It then places the icon and caption,
 * shrinking the font and eliding the caption to fit the room left.
 */
#include "base_ui/controls/changebuttonicon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// Horizontal inset of the pill from the widget edges in STYLE_FILL.
constexpr int kFillInsetX = 10;
// Distance from the pill's left edge to the icon.
constexpr int kIconInset = 12;
// Captions shrink down to this pixel size before they are cut.
constexpr int kMinFontPixelSize = 11;
// Vertical inset of the pill.
constexpr int kFillInsetY = 4;
constexpr int kRadius = 6;
constexpr int kIconGap = 8;
constexpr int kHoverMs = 150;
// Strength of the hover highlight at its peak.
constexpr qreal kHoverAlpha = 0.10;

}  // namespace

SChangeButtonIcon::SChangeButtonIcon(size_t id, const QString& text, QWidget* parent)
    : CClickableWidget(parent),
      m_id(id),
      m_text(text),
      m_accent(QStringLiteral("#1F6FEB")),
      m_normalColor(QStringLiteral("#5B6478")) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Parented to the button, so Qt deletes it with the button.
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(kHoverMs);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverLevel = v.toReal();
        update();
    });
    resize(165, 48);
}

SChangeButtonIcon::~SChangeButtonIcon() = default;

void SChangeButtonIcon::Set_Pixmap_Paths(const QString& normal, const QString& selected) {
    m_normal = QPixmap(normal);
    m_selected = QPixmap(selected);
    // A selected picture that fails to load reuses the normal one, so checking never blanks the
    // icon.
    if (m_selected.isNull()) {
        m_selected = m_normal;
    }
    update();
}

void SChangeButtonIcon::Set_Colors(const QColor& accent, const QColor& normal) {
    // An invalid QColor, such as a default-constructed one, keeps the current colour.
    if (accent.isValid()) {
        m_accent = accent;
    }
    if (normal.isValid()) {
        m_normalColor = normal;
    }
    update();
}

void SChangeButtonIcon::Set_Style(Style style) {
    m_style = style;
    update();
}

void SChangeButtonIcon::Set_Font_Pixel_Size(int pixelSize) {
    // Zero or negative sizes are ignored.
    if (pixelSize > 0) {
        m_fontPixelSize = pixelSize;
        update();
    }
}

void SChangeButtonIcon::setText(const QString& text) {
    m_text = text;
    update();
}

void SChangeButtonIcon::setChecked(bool checked) {
    // Repaints only on a real change.
    if (m_checked != checked) {
        m_checked = checked;
        update();
    }
}

// The highlight fades in and out; the animation repaints as it goes.
void SChangeButtonIcon::hoverChanged() {
    // Restarting from the current level lets a fade reverse midway without a jump. Leaving at
    // level 0.4 runs 0.4 to 0 over the full 150 ms.
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverLevel);
    m_hoverAnimation->setEndValue(isHovered() ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void SChangeButtonIcon::clickEvent(QMouseEvent*) {
    // Only a checkable button checks itself; clicked(id) is emitted either way.
    if (m_checkable) {
        setChecked(true);
    }
    emit clicked(m_id);
}

void SChangeButtonIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QColor textColor = m_normalColor;
    const QPixmap* icon = &m_normal;
    if (m_style == STYLE_FILL) {
        const QRectF pill =
            QRectF(rect()).adjusted(kFillInsetX, kFillInsetY, -kFillInsetX, -kFillInsetY);
        QColor fill = m_accent;
        if (m_checked) {
            textColor = Qt::white;
            icon = &m_selected;
        } else {
            // At full hover an unchecked pill is the accent at 10% opacity. The caption takes the
            // accent once the fade is past halfway.
            fill.setAlphaF(kHoverAlpha * m_hoverLevel);
            if (m_hoverLevel > 0.5) {
                textColor = m_accent;
            }
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, kRadius, kRadius);
    } else {
        if (m_checked || m_hoverLevel > 0.5) {
            textColor = m_accent;
        }
        if (m_checked) {
            icon = &m_selected;
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_accent);
            // The bar is half the width, at least 24 and at most width - 16. At width 165 it is 82
            // px, from x = 41.5, in the bottom 3 px.
            const int barWidth = qMin(width() - 16, qMax(24, width() / 2));
            painter.drawRoundedRect(QRectF((width() - barWidth) / 2.0, height() - 3, barWidth, 3),
                                    1.5, 1.5);
        } else if (m_hoverLevel > 0.0) {
            QColor fill = m_accent;
            // The underline style's hover tint is 60% as strong (alpha 0.06 at most). It stops 5
            // px above the bottom, clear of the bar.
            fill.setAlphaF(kHoverAlpha * m_hoverLevel * 0.6);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -5), 4, 4);
        }
    }

    // Icon and caption as one group: at the left of the pill in the side bar, centred
    // in a category tab.
    const int iconWidth = icon->isNull() ? 0 : icon->width();
    // The gap exists only when both an icon and a caption are present.
    const int gap = (iconWidth > 0 && !m_text.isEmpty()) ? kIconGap : 0;
    int textRoom = width() - iconWidth - gap - 8;
    if (m_style == STYLE_FILL) {
        // In the pill the caption loses both insets, the icon inset and 6 px more. At width 165
        // with a 20 px icon: 165 - 20 - 12 - 20 - 8 - 6 = 99.
        textRoom = width() - 2 * kFillInsetX - kIconInset - iconWidth - gap - 6;
    }
    QFont font = painter.font();
    font.setPixelSize(m_fontPixelSize);
    font.setBold(m_checked);
    // A long caption (English) shrinks a little before it is cut.
    while (font.pixelSize() > kMinFontPixelSize &&
           QFontMetrics(font).horizontalAdvance(m_text) > textRoom) {
        // One pixel at a time, down to 11 at the least. Whatever still overflows is elided below.
        font.setPixelSize(font.pixelSize() - 1);
    }
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // STYLE_FILL starts at 22 px from the left. Underline centres the icon and caption together,
    // using the caption width capped at textRoom.
    int left = kFillInsetX + kIconInset;
    if (m_style != STYLE_FILL) {
        const int group = iconWidth + gap + qMin(metrics.horizontalAdvance(m_text), textRoom);
        left = (width() - group) / 2;
    }
    // The underline style centres above the 3 px bar.
    const int midY = m_style == STYLE_FILL ? height() / 2 : (height() - 3) / 2;
    if (iconWidth > 0) {
        painter.drawPixmap(left, midY - icon->height() / 2, *icon);
    }
    if (!m_text.isEmpty()) {
        painter.setPen(textColor);
        const QString shown = metrics.elidedText(m_text, Qt::ElideRight, qMax(0, textRoom));
        // A height of 2·midY puts the caption's vertical centre on the icon's centre line.
        const QRect textRect(left + iconWidth + gap, 0, qMax(0, textRoom), 2 * midY);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}
