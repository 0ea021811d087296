/*
 * Builds an IPv4 address editor from four line edits of up to three characters, separated by dot
 * labels. Each part knows its neighbours, so typing, the period key, the arrow keys and backspace
 * move the focus across the parts. text joins the parts with dots and setText splits them again;
 * any part's change re-emits the whole address.
 */
#include "client/widgets/systemsetting/ipaddredit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int kPartWidth = 40;
constexpr int kHeight = 32;

}  // namespace

const char* const IpAddrEdit::LEFT_NAME = "IP_LineEdit_Left_Side";
const char* const IpAddrEdit::MID_NAME = "IP_LineEdit_Mid";
const char* const IpAddrEdit::RIGHT_NAME = "IP_LineEdit_Right_Side";
const char* const IpAddrEdit::DOT_NAME = "IP_Label";

IpPartAddrEdit::IpPartAddrEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(3);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Digits only; a value above 255 is brought back to 255 once typed (textRangeCheck).
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), this));
    // textEdited fires only for the user's typing, so the setText inside textRangeCheck does not
    // trigger it again.
    connect(this, &QLineEdit::textEdited, this, &IpPartAddrEdit::textRangeCheck);
}

void IpPartAddrEdit::Set_Neighbours(IpPartAddrEdit* previous, IpPartAddrEdit* next) {
    m_previous = previous;
    m_next = next;
}

void IpPartAddrEdit::Enter(IpPartAddrEdit* part) {
    if (part == nullptr) {
        return;
    }
    part->setFocus(Qt::OtherFocusReason);
    part->selectAll();
}

void IpPartAddrEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // After the click that gave the focus has placed the cursor.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

void IpPartAddrEdit::keyPressEvent(QKeyEvent* event) {
    // While the whole part is selected, as after focus-in, the cursor counts as neither at the
    // start nor at the end, so the keys below act inside the part.
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
    switch (event->key()) {
        // The period is always accepted, so it is never typed into a part. It moves on only from a
        // part that holds digits.
        case Qt::Key_Period:
            if (!text().isEmpty()) {
                Enter(m_next);
            }
            event->accept();
            return;
        case Qt::Key_Backspace:
            if (atStart && m_previous != nullptr) {
                m_previous->setFocus(Qt::OtherFocusReason);
                m_previous->deselect();
                // Moves to the end of the previous part, 3 being the longest a part can be,
                // without deleting anything there.
                m_previous->setCursorPosition(3);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Left:
            if (atStart && m_previous != nullptr) {
                m_previous->setFocus(Qt::OtherFocusReason);
                m_previous->deselect();
                m_previous->setCursorPosition(m_previous->text().size());
                event->accept();
                return;
            }
            break;
        case Qt::Key_Right:
            if (atEnd && m_next != nullptr) {
                m_next->setFocus(Qt::OtherFocusReason);
                m_next->deselect();
                m_next->setCursorPosition(0);
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void IpPartAddrEdit::textRangeCheck(const QString& text) {
    const int value = text.toInt(nullptr, 10);
    // For example, "3" stays; "30" jumps on at once, since 300 is out of range; "25" waits for a
    // third digit, and "256" becomes "255" before the jump.
    if (text.size() == 2 && value >= 26 && value <= 99) {
        // No third digit can follow.
        Enter(m_next);
    } else if (text.size() == 3) {
        if (value >= 256) {
            setText(QStringLiteral("255"));
        }
        Enter(m_next);
    }
}

IpAddrEdit::IpAddrEdit(QWidget* parent) : QWidget(parent) {
    // The frame and the parts' colours, enabled or not, come from the style sheet, by
    // class (the dialog gives the editor a name of its own).
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* part = new IpPartAddrEdit(this);
        part->setObjectName(QLatin1String(i == 0 ? LEFT_NAME : i == 3 ? RIGHT_NAME : MID_NAME));
        part->setFixedWidth(kPartWidth);
        m_parts.append(part);
        row->addWidget(part);
        // Emits the joined address of all four parts, not just the part that changed.
        connect(part, &QLineEdit::textChanged, this, [this]() { emit textChanged(text()); });
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setObjectName(QLatin1String(DOT_NAME));
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(8);
            row->addWidget(dot);
        }
    }
    for (int i = 0; i < 4; ++i) {
        m_parts[i]->Set_Neighbours(i > 0 ? m_parts[i - 1] : nullptr,
                                   i < 3 ? m_parts[i + 1] : nullptr);
    }
    // Focus given to the editor goes to the first part.
    setFocusProxy(m_parts.first());
    setFixedHeight(kHeight);
}

QString IpAddrEdit::text() const {
    QStringList parts;
    for (const IpPartAddrEdit* part : m_parts) {
        parts << part->text();
    }
    return parts.join(QLatin1Char('.'));
}

void IpAddrEdit::setText(const QString& address) {
    // Only an address of exactly four dotted parts is shown, each part cut to three characters.
    // Anything else empties all four parts, which is how clear works.
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < m_parts.size(); ++i) {
        // Values are not range-checked here, since that check runs only on typed text. Each part
        // also emits textChanged, so setting one address re-emits the whole address up to four
        // times.
        m_parts[i]->setText(parts.size() == 4 ? parts[i].left(3) : QString());
    }
}

void IpAddrEdit::clear() {
    setText(QString());
}
