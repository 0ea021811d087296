/*
 * Lays out a caption and a clickable CSkinLabel side by side and styles the second as a link. The
 * enabled flag and the hover flag, which eventFilter keeps from the button's Enter and Leave
 * events, both feed applyLinkStyle, which rewrites the button's style sheet. The button's clicked
 * is forwarded only while enabled.
 */
#include "base_ui/controls/lblbtnpair.h"

#include <QEvent>
#include <QHBoxLayout>

#include "base_ui/controls/skinlabel.h"

CLblBtnPair::CLblBtnPair(QWidget* parent)
    : QWidget(parent),
      m_label(new CSkinLabel(this)),
      m_button(new CSkinLabel(this)),
      m_normal(QStringLiteral("#1F6FEB")),
      m_hover(QStringLiteral("#3D84F0")),
      m_disabled(QStringLiteral("#A9B0BE")) {
    m_label->setObjectName(QStringLiteral("LblBtnPairLabel"));
    m_button->setObjectName(QStringLiteral("LblBtnPairButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_button);
    layout->addStretch(1);
    m_button->installEventFilter(this);
    connect(m_button, &CSkinLabel::clicked, this, [this] {
        if (m_enabled) {
            emit clicked();
        }
    });
    // Sets the first cursor and style sheet; without it the button would show no link colour until
    // a later state change.
    setButtonEnabled(true);
}

CLblBtnPair::CLblBtnPair(const QString& labelText, const QString& buttonText, QWidget* parent)
    : CLblBtnPair(parent) {
    setLabelText(labelText);
    setButtonText(buttonText);
}

CLblBtnPair::~CLblBtnPair() = default;

void CLblBtnPair::setLabelText(const QString& text) {
    m_label->setText(text);
    // An empty caption hides the label, so the layout leaves no spacing before the button.
    m_label->setVisible(!text.isEmpty());
}

QString CLblBtnPair::labelText() const {
    return m_label->fullText();
}

void CLblBtnPair::setButtonText(const QString& text) {
    m_button->setText(text);
}

QString CLblBtnPair::buttonText() const {
    return m_button->fullText();
}

void CLblBtnPair::setButtonEnabled(bool enabled) {
    m_enabled = enabled;
    m_button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    applyLinkStyle();
}

void CLblBtnPair::setLinkColors(const QColor& normal, const QColor& hover, const QColor& disabled) {
    m_normal = normal;
    m_hover = hover;
    m_disabled = disabled;
    applyLinkStyle();
}

void CLblBtnPair::setSpacing(int spacing) {
    layout()->setSpacing(spacing);
}

// Events pass on unconsumed. Hover is tracked even while disabled, so re-enabling the button under
// the mouse shows the hover style at once.
bool CLblBtnPair::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_button) {
        if (event->type() == QEvent::Enter) {
            m_hovered = true;
            applyLinkStyle();
        } else if (event->type() == QEvent::Leave) {
            m_hovered = false;
            applyLinkStyle();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CLblBtnPair::applyLinkStyle() {
    // Disabled wins over hover: with the default colours, enabled and hovered gives #3D84F0
    // underlined, while disabled gives #A9B0BE without underline wherever the mouse is.
    const QColor color = !m_enabled ? m_disabled : (m_hovered ? m_hover : m_normal);
    const bool underline = m_enabled && m_hovered;
    // The whole sheet is replaced each time, so a sheet set through button() is lost at the next
    // hover or state change.
    m_button->setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;%2}")
                                .arg(color.name(), underline ? QStringLiteral("text-decoration:"
                                                                              "underline;")
                                                             : QString()));
}
