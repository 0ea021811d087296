/*
 * Builds the shared frame of every notice window and runs its two kinds of countdown. A subclass
 * passes in the size, a reply sender and a close countdown, adds buttons through Make_Button and
 * Set_Button_Caption, and hands their times to Arm_Countdowns. Arm_Countdowns either lets those
 * buttons count or starts the one-second close timer. Hold_Countdowns and Resume_Countdowns
 * bracket a box of the window and queue any arm asked for in between. Answers go out through
 * Send_Reply as the text of Write_Pop_Reply, and CloseWindow stops every count, hides the window
 * and signals the router, once per window.
 */
#include "lib_pop_ui/commonpop/popwindowbase.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "foundation/string_util.h"
#include "lib_pop_ui/commonpop/popreply.h"

namespace {

// Ids handed to CControlSetting for a colour, two numbers and pictures; kDefaultCountdown replaces
// a close countdown below 1.
constexpr int kTextBackground = 5120;
constexpr int kNumCloseRight = 5122;
constexpr int kNumCloseTop = 5123;
constexpr int kPixClose = 5101;
constexpr int kPixButton = 5114;
constexpr int kPixButtonPrimary = 5115;
constexpr int kDefaultCountdown = 20;
const QPoint kCaptionPos(13, 13);

struct Gradient {
    const char* left;
    const char* right;
};

// Any scheme other than the three names, an empty one included, gets the last pair.
Gradient SchemeGradient(const QString& scheme) {
    if (scheme == QLatin1String("red")) {
        return {"#EC3745", "#EF6D29"};
    }
    if (scheme == QLatin1String("yellow")) {
        return {"#dc5d08", "#a95a13"};
    }
    if (scheme == QLatin1String("blue")) {
        return {"#0976df", "#0d69c7"};
    }
    return {"#0877e0", "#0f66c0"};
}

}  // namespace

// "NULL" is the message's word for no button, so it counts the same as an empty caption.
bool Pop_Has_Button(const std::string& caption) {
    return !caption.empty() && caption != "NULL";
}

QString Pop_Text(const std::string& text) {
    // Laying out megabytes to show a line of them would stall every window.
    constexpr std::size_t kShownBytes = 8192;
    // The byte count is capped before decoding: a 10000-byte text decodes only its first 8192
    // bytes, then gets the ellipsis below.
    QString shown =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), kShownBytes)));
    if (text.size() > kShownBytes) {
        // A character cut in two is dropped, not shown as a replacement mark.
        while (!shown.isEmpty() && shown.back() == QChar::ReplacementCharacter) {
            shown.chop(1);
        }
        // U+2026, the ellipsis, marks that the text went on.
        shown += QChar(0x2026);
    }
    return shown;
}

QString Pop_Optional_Text(const std::string& text) {
    // Only the exact text "NULL" becomes empty; anything else goes through Pop_Text with its cut.
    return text == "NULL" ? QString() : Pop_Text(text);
}

// A close countdown of 0 or below becomes 20, so the close timer has a positive start. The timer
// is created here but started only by Arm_Countdowns or Resume_Countdowns.
CPopWindowBase::CPopWindowBase(const QSize& size, ReplySender sender, int closeCountdown,
                               QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint),
      m_sender(std::move(sender)),
      m_closeStart(closeCountdown < 1 ? kDefaultCountdown : closeCountdown),
      m_countdown(m_closeStart) {
    setFixedSize(size);
    // Notices default to not taking focus; a subclass that needs typing calls
    // Set_Takes_Focus(true) afterwards.
    Set_Takes_Focus(false);

    m_caption = new CSkinLabel(this);
    m_caption->setObjectName(QStringLiteral("NoticeCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setElideMode(Qt::ElideRight);
    m_caption->move(kCaptionPos);

    m_closeControl = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixClose), 4, this);
    m_closeControl->setCursor(Qt::PointingHandCursor);
    // A setting of 0 or less falls back to 28 pixels from the right edge.
    int right = CControlSetting::Get_Number(kNumCloseRight);
    if (right <= 0) {
        right = 28;
    }
    m_closeControl->move(width() - right, CControlSetting::Get_Number(kNumCloseTop));
    connect(m_closeControl, &CCommonButton::clicked, this, [this]() {
        KYLOG_TRACE << "click btn close";
        onCloseControl();
    });
    // The caption stops 8 pixels short of the close control, so its elided text ends before it.
    m_caption->resize(m_closeControl->x() - kCaptionPos.x() - 8, 20);

    m_closeTimer = new QTimer(this);
    // One tick per second; m_countdown counts these ticks down.
    m_closeTimer->setInterval(1000);
    connect(m_closeTimer, &QTimer::timeout, this, &CPopWindowBase::Slot_Timer_Close);
}

CPopWindowBase::~CPopWindowBase() = default;

QLabel* CPopWindowBase::Caption_Label() const {
    return m_caption;
}

bool CPopWindowBase::Close_Timer_Running() const {
    return m_closeTimer->isActive();
}

void CPopWindowBase::Set_Takes_Focus(bool takes) {
    m_takesFocus = takes;
    // Notices must not take the keyboard from what the user is typing into.
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
}

void CPopWindowBase::Set_Scheme(const QString& scheme) {
    m_scheme = scheme;
    update();
}

void CPopWindowBase::Set_Caption(const QString& caption) {
    m_caption->setText(caption);
    // Tests and tools find the window by it.
    setWindowTitle(caption);
}

// Every button gets the same dark caption colour here; Apply_Caption_Color may replace it later.
CCommonButton* CPopWindowBase::Make_Button(bool primary) {
    auto* button = new CCommonButton(
        CControlSetting::Get_Pixmap_Path(primary ? kPixButtonPrimary : kPixButton), 4, this);
    button->setTextColor(QColor(QStringLiteral("#393164")));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void CPopWindowBase::Set_Button_Caption(CCommonButton* button, const QString& caption) {
    // Kept apart from the shown text, which Arm_Countdowns overwrites with the seconds appended.
    button->setProperty("ky_caption", caption);
    button->setText(caption);
}

void CPopWindowBase::Arm_Countdowns(const QList<QPair<CCommonButton*, int>>& times) {
    // Arming after CloseWindow does nothing, because m_closing is set there.
    if (m_closing) {
        return;
    }
    if (m_held) {
        // Not under the box: started once it has closed.
        m_pendingArm = true;
        // QPointer turns a button deleted while held into null, and the later Arm_Countdowns skips
        // it.
        for (const auto& entry : times) {
            m_pendingTimes.append({QPointer<CCommonButton>(entry.first), entry.second});
        }
        return;
    }
    for (const auto& entry : times) {
        CCommonButton* button = entry.first;
        const int seconds = entry.second;
        // Null, hidden or timeless buttons are skipped, so a window without counting buttons falls
        // through to the close timer.
        if (button == nullptr || button->isHidden() || seconds <= 0) {
            continue;
        }
        KYLOG_TRACE << "button time is " << seconds;
        // The base caption without a count of an earlier countdown.
        QString caption = button->property("ky_caption").toString();
        button->setBtnTimeOut(seconds, caption);
        // With caption "OK" and 5 seconds the button shows "OK(5s)"; reading the property keeps a
        // second arm from showing "OK(5s)(5s)".
        button->setText(QStringLiteral("%1(%2s)").arg(caption).arg(seconds));
        // A button armed twice is listed once.
        if (!m_counting.contains(button)) {
            m_counting.append(button);
        }
    }
    // Drops buttons deleted since they were armed.
    m_counting.removeAll(nullptr);
    bool anyCounting = false;
    for (const auto& button : m_counting) {
        anyCounting = anyCounting || button->isCountingDown();
    }
    // A counting button suspends the close timer. With none counting, the close timer restarts
    // from its full start, even if it was already running.
    if (anyCounting) {
        m_closeTimer->stop();
    } else {
        Start_Close_Timer();
    }
}

void CPopWindowBase::Start_Close_Timer() {
    // Resets to the start given at construction, so each re-arm gives the full time again.
    m_countdown = m_closeStart;
    m_closeTimer->start();
}

void CPopWindowBase::Stop_Countdowns() {
    for (const auto& button : m_counting) {
        if (button != nullptr) {
            button->stopBtnTimeOut();
        }
    }
    m_counting.clear();
    // Arms queued during a hold are dropped too.
    m_pendingTimes.clear();
    m_pendingArm = false;
    m_closeTimer->stop();
}

void CPopWindowBase::Hold_Countdowns() {
    // A second hold is ignored, so the state saved by the first is kept until Resume_Countdowns.
    if (m_held) {
        return;
    }
    m_held = true;
    // Remembered so that Resume_Countdowns restarts the close timer only if it was ticking.
    m_closeTimerWasRunning = m_closeTimer->isActive();
    m_closeTimer->stop();
    QList<QPointer<CCommonButton>> running;
    for (const auto& button : m_counting) {
        if (button != nullptr && button->isCountingDown()) {
            button->pauseBtnTimeOut();
            running.append(button);
        }
    }
    // Only the paused buttons stay listed; buttons already finished are forgotten and are not
    // resumed.
    m_counting = running;
}

void CPopWindowBase::Resume_Countdowns() {
    if (!m_held) {
        return;
    }
    m_held = false;
    // A window closed while held stays stopped, although the hold is still lifted.
    if (m_closing) {
        return;
    }
    for (const auto& button : m_counting) {
        if (button != nullptr) {
            button->resumeBtnTimeOut();
        }
    }
    if (m_closeTimerWasRunning) {
        // Uses start() rather than Start_Close_Timer, so m_countdown keeps its value and the close
        // carries on from where the hold froze it.
        m_closeTimer->start();
    }
    // Arms asked for during the hold run now through the same checks as a direct arm; a button
    // deleted meanwhile arrives as null and is skipped.
    if (m_pendingArm) {
        QList<QPair<CCommonButton*, int>> times;
        for (const auto& entry : m_pendingTimes) {
            times.append({entry.first.data(), entry.second});
        }
        m_pendingTimes.clear();
        m_pendingArm = false;
        Arm_Countdowns(times);
    }
}

// Trace with a start of 3: the first three ticks see 3, 2 and 1 and only decrement. The fourth
// tick sees 0, stops the timer and calls onCloseControl, which matches the N+1 rule. The decrement
// still runs after that call.
void CPopWindowBase::Slot_Timer_Close() {
    // A countdown below 0 (never from the settings, which keep it at 1 or more)
    // would otherwise never end.
    if (m_countdown <= 0) {
        m_closeTimer->stop();
        onCloseControl();
    }
    --m_countdown;
}

bool CPopWindowBase::Send_Reply(const pop_reply_info& reply, const char* what) {
    // Without a sender nothing is written or logged, and no reply is counted.
    if (!m_sender) {
        return false;
    }
    const std::string text = Write_Pop_Reply(reply);
    KYLOG_DEBUG << what << " send message" << KY::EscapeLogText(KY::FromUtf8(text));
    // A negative return and either KY exception both count as undelivered; other exceptions are
    // not caught here.
    try {
        if (m_sender(text) < 0) {
            KYLOG_FATAL << "reply not delivered:" << KY::EscapeLogText(KY::FromUtf8(text));
            return false;
        }
    } catch (const KY::SystemException& e) {
        KYLOG_FATAL << e;
        return false;
    } catch (const KY::Error& e) {
        KYLOG_FATAL << e;
        return false;
    }
    // Counts delivered replies only; Replies_Sent exposes the count.
    ++m_repliesSent;
    KYLOG_DEBUG << "callback time is " << m_repliesSent;
    return true;
}

bool CPopWindowBase::Send_Single_Reply(const std::string& type, const std::string& address,
                                       int operate, bool isNotice, const char* what,
                                       const std::string& deviceName,
                                       const std::string& deviceUser) {
    // One callback item, leaving index, isDealDone and isDelete at their pop_callback_info
    // defaults.
    pop_reply_info reply;
    reply.method = "pop";
    reply.type = type;
    pop_callback_info item;
    item.address = address;
    item.operate = operate;
    item.isNotice = isNotice;
    item.device_name = deviceName;
    item.device_user = deviceUser;
    reply.Callback.push_back(item);
    return Send_Reply(reply, what);
}

QLabel* CPopWindowBase::Add_Band_Picture(int pictureId) {
    auto* picture = new QLabel(this);
    CControlSetting::Set_Label_Pixmap(picture, pictureId);
    picture->move(16, 44);
    return picture;
}

QLabel* CPopWindowBase::Add_Band_Headline(const QString& text, int x) {
    auto* headline = new QLabel(this);
    headline->setObjectName(QStringLiteral("NoticeHeadline"));
    headline->setTextFormat(Qt::PlainText);
    headline->setWordWrap(true);
    headline->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The headline spans from x to 16 pixels short of the right edge and is 56 pixels high,
    // starting at y 40 inside the 110-pixel band.
    headline->setGeometry(x, 40, width() - x - 16, 56);
    headline->setText(text);
    // Two lines fit; a longer text keeps the rest in the tool tip.
    if (headline->heightForWidth(headline->width()) > headline->height()) {
        headline->setToolTip(text);
    }
    return headline;
}

QLabel* CPopWindowBase::Add_Body_Text(const QString& text, const QRect& room) {
    auto* body = new QLabel(this);
    body->setObjectName(QStringLiteral("NoticeListTitle"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setGeometry(room);
    body->setText(text);
    // Same rule as the headline, checked against the height of room.
    if (body->heightForWidth(room.width()) > room.height()) {
        body->setToolTip(text);
    }
    return body;
}

void CPopWindowBase::Apply_Caption_Color(CCommonButton* button, const std::string& color) {
    // Only a non-empty string that QColor parses changes the caption; otherwise the colour set by
    // Make_Button stays.
    const QColor chosen(QString::fromStdString(color));
    if (!color.empty() && chosen.isValid()) {
        button->setTextColor(chosen);
    }
}

void CPopWindowBase::CloseWindow() {
    // A second call returns at once, so the close signals go out once per window.
    if (m_closing) {
        return;
    }
    KYLOG_TRACE << "pop widget start release!";
    // Counting stops first, so no tick or button timeout can reach onCloseControl while the window
    // closes.
    Stop_Countdowns();
    m_closing = true;
    Release_Boxes();
    hide();
    KYLOG_TRACE << "start release!";
    // The router hears the type first, then the window pointer.
    emit Emit_PopWindow_Close(m_type);
    emit sigClosed(this);
}

void CPopWindowBase::Release() {
    // Goes straight to CloseWindow, so unlike Answer_And_Close no reply is sent.
    CloseWindow();
}

void CPopWindowBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background colour comes from a settings text; if it does not parse, the window uses
    // white.
    QColor background(CControlSetting::Get_Text(kTextBackground));
    if (!background.isValid()) {
        background = Qt::white;
    }
    painter.fillRect(rect(), background);
    const Gradient g = SchemeGradient(m_scheme);
    // A horizontal gradient across the full width, filled over the top BAND_HEIGHT pixels.
    QLinearGradient band(0, 0, width(), 0);
    band.setColorAt(0, QColor(QLatin1String(g.left)));
    band.setColorAt(1, QColor(QLatin1String(g.right)));
    painter.fillRect(QRect(0, 0, width(), BAND_HEIGHT), band);
    painter.setPen(QColor(QStringLiteral("#D5DAE3")));
    // The rectangle is shrunk by one so the right and bottom border lines fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CPopWindowBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Stores the press position relative to the frame's top-left; each move keeps that offset,
        // so the window follows the pointer without jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void CPopWindowBase::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        // Set on every drag step; placement reads it through User_Moved until Clear_User_Moved
        // resets it.
        m_userMoved = true;
    }
    QWidget::mouseMoveEvent(event);
}

void CPopWindowBase::mouseReleaseEvent(QMouseEvent* event) {
    // Any button release ends a drag.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
