#include "base_ui/controls/skinlabel.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

CSkinLabel::CSkinLabel(QWidget* parent) : QLabel(parent) {}

CSkinLabel::CSkinLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setText(text);
}

CSkinLabel::~CSkinLabel() = default;

void CSkinLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    refreshElided();
}

void CSkinLabel::setText(const QString& text) {
    m_fullText = text;
    refreshElided();
}

QSize CSkinLabel::sizeHint() const {
    if (m_elideMode == Qt::ElideNone) {
        return QLabel::sizeHint();
    }
    const QMargins margins = contentsMargins();
    // indent() is -1 for "as the frame wants", which is none here: counting it
    // would make the hint one pixel short and the whole text always cut.
    const int width = fontMetrics().horizontalAdvance(m_fullText) + 2 * margin() +
                      2 * std::max(indent(), 0) + margins.left() + margins.right() + 1;
    return QSize(width, QLabel::sizeHint().height());
}

QSize CSkinLabel::minimumSizeHint() const {
    if (m_elideMode == Qt::ElideNone) {
        return QLabel::minimumSizeHint();
    }
    return QSize(0, QLabel::minimumSizeHint().height());
}

void CSkinLabel::refreshElided() {
    if (m_elideMode == Qt::ElideNone) {
        m_elided = false;
        QLabel::setText(m_fullText);
    } else {
        const QMargins margins = contentsMargins();
        const int room = width() - margins.left() - margins.right() - 2 * margin();
        const QString shown = fontMetrics().elidedText(m_fullText, m_elideMode, room);
        m_elided = shown != m_fullText;
        QLabel::setText(shown);
    }
    // The tool tip shows the whole text only while it is cut, and never hides a tool
    // tip that the owner set.
    if (m_elided && (toolTip().isEmpty() || m_autoToolTip)) {
        setToolTip(m_fullText);
        m_autoToolTip = true;
    } else if (!m_elided && m_autoToolTip) {
        setToolTip(QString());
        m_autoToolTip = false;
    }
}

void CSkinLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (m_elideMode != Qt::ElideNone) {
        refreshElided();
    }
}

void CSkinLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_elideMode != Qt::ElideNone) {
        refreshElided();
    }
}

void CSkinLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Keeps the release for this label, which QLabel would pass to its parent.
        m_pressed = true;
        event->accept();
    }
}

void CSkinLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    if (rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}
