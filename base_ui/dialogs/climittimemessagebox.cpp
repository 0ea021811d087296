/*
 * Shows a frameless, always-on-top box with a text from the string pool and a countdown in seconds
 * appended to it. A single-shot precise timer drives onTick, which decrements the count, rewrites
 * the text and restarts the timer. At zero the box is accepted, while the close button stops the
 * timer and rejects. setLimitTime and setTickInterval must be called before the box is shown,
 * since showEvent runs the first tick.
 */
#include "base_ui/dialogs/climittimemessagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base_ui/tools/kystringpool.h"

CLimitTimeMessageBox::CLimitTimeMessageBox(QWidget* parent, int textId)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_textLabel(new QLabel(this)),
      m_closeButton(new QPushButton(QStringLiteral("\u00d7"), this)) {
    setObjectName(QStringLiteral("LimitTimeMessageBox"));
    setAttribute(Qt::WA_StyledBackground);
    m_textLabel->setObjectName(QStringLiteral("LimitTimeTextLabel"));
    m_textLabel->setWordWrap(true);
    m_closeButton->setObjectName(QStringLiteral("LimitTimeCloseButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setFixedSize(24, 24);

    StringPoolItem item;
    CKyStringPool::GetItem(textId, item);
    // The pool entry's text is read as UTF-8 and kept as the fixed part that the countdown is
    // added to.
    m_baseText = QString::fromUtf8(item.text);

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 20);
    layout->addLayout(top);
    layout->addWidget(m_textLabel);
    setFixedWidth(380);

    m_timer.setSingleShot(true);
    // The numbers shown are seconds; a coarse timer may fire 5% early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CLimitTimeMessageBox::onTick);
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        m_timer.stop();
        reject();
    });
}

void CLimitTimeMessageBox::setLimitTime(int seconds) {
    m_count = seconds;
}

void CLimitTimeMessageBox::setTickInterval(int ms) {
    m_interval = ms;
}

QString CLimitTimeMessageBox::text() const {
    return m_textLabel->text();
}

void CLimitTimeMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first tick comes as the box opens, so the first number shown is one less.
    if (!m_timer.isActive()) {
        // With setLimitTime(5) the box opens on (4s), then shows 3, 2 and 1, and accepts on the
        // fifth tick; a limit of 1 or less accepts straight away.
        onTick();
    }
}

void CLimitTimeMessageBox::onTick() {
    --m_count;
    if (m_count > 0) {
        m_textLabel->setText(m_baseText + QStringLiteral("(%1s)").arg(m_count));
        // The wrapped text may need another line than the box was laid out for.
        adjustSize();
        m_timer.start(m_interval);
        return;
    }
    m_timer.stop();
    accept();
}
