/*
 * Keeps the process-wide list of screens the renderer walks, the language flag the screens read,
 * and helpers that fake mouse states and lay out sample boards. Add appends in call order and All
 * returns that list, so both rendering and --list follow registration order. The renderer calls
 * Set_English before it builds anything; Is_English and Xml_Language_Folder read the flag back.
 * Hover and Press only arm a timer, so the state shows after the event loop has run 60 ms past the
 * build.
 */
#include "tools/screens/screenregistry.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QList<KyScreen>& Registry() {
    // A function-local static is built on first use, so Add works from static initialisers in any
    // translation unit.
    static QList<KyScreen> screens;
    return screens;
}

bool g_english = false;

// After the renderer has shown the window, before it grabs.
constexpr int kStateDelayMs = 60;

// The mouse enters the widget's middle, and presses there when `press`.
void PointAt(QWidget* widget, bool press) {
    QPointer<QWidget> guard(widget);
    // The timer is tied to widget, and the QPointer check also drops the event if the widget is
    // already gone.
    QTimer::singleShot(kStateDelayMs, widget, [guard, press] {
        if (guard == nullptr) {
            return;
        }
        // The point used is the widget's middle: a 200x40 widget gets (100, 20), mapped to global
        // for the event's screen position.
        const QPointF local(guard->width() / 2.0, guard->height() / 2.0);
        QEnterEvent enter(local, local, guard->mapToGlobal(local));
        QApplication::sendEvent(guard, &enter);
        if (press) {
            QMouseEvent down(QEvent::MouseButtonPress, local, guard->mapToGlobal(local),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(guard, &down);
        }
    });
}

}  // namespace

bool KyScreens::Add(const QString& name, QWidget* (*build)(), int settleMs) {
    // Duplicate names are not checked, so both entries stay and both render. The result is always
    // true.
    Registry().append(KyScreen{name, build, settleMs});
    return true;
}

const QList<KyScreen>& KyScreens::All() {
    return Registry();
}

void KyScreens::Set_English(bool english) {
    g_english = english;
}

bool KyScreens::Is_English() {
    return g_english;
}

QString KyScreens::Xml_Language_Folder() {
    return g_english ? QStringLiteral(":/src_personal/xmls/English/")
                     : QStringLiteral(":/src_personal/xmls/Chinese/");
}

void KyScreens::Hover(QWidget* widget) {
    PointAt(widget, false);
}

void KyScreens::Press(QWidget* widget) {
    PointAt(widget, true);
}

KyScreenBoard::KyScreenBoard(const QString& title, int width) : m_layout(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("KyScreenBoard"));
    setStyleSheet(
        QStringLiteral("QWidget#KyScreenBoard{background:#F5F6FA;}"
                       "QLabel#KyScreenBoardTitle{color:#1F2533;font-size:15px;font-weight:bold;}"
                       "QLabel#KyScreenBoardCaption{color:#8C93A3;font-size:12px;}"));
    m_layout->setContentsMargins(24, 20, 24, 24);
    m_layout->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("KyScreenBoardTitle"));
    m_layout->addWidget(heading);
    if (width > 0) {
        setFixedWidth(width);
    }
}

void KyScreenBoard::AddRow(const QString& caption, const QList<QWidget*>& widgets, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("KyScreenBoardCaption"));
    // Captions are fixed at 130 px, so the controls of all rows line up.
    label->setFixedWidth(130);
    row->addWidget(label);
    for (QWidget* widget : widgets) {
        widget->setParent(this);
        // The controls size themselves; the row must not stretch them.
        widget->setFixedSize(widget->size());
        row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    // The stretch pushes a row's controls to the left.
    row->addStretch(1);
    m_layout->addLayout(row);
}

void KyScreenBoard::AddWidget(QWidget* widget) {
    widget->setParent(this);
    m_layout->addWidget(widget);
}
