/*
 * Builds three windows for removable media from parsed messages: a notice that lists media lines,
 * a registration form and a warning. Each window derives its size from the message and fills its
 * band and body through CPopWindowBase helpers. It creates only the buttons whose caption is
 * neither empty nor "NULL" and hands their times to Arm_Countdowns. A click or countdown end goes
 * through Answer_And_Close with a SendMsg key, Operate turns that key into the operate number of
 * one reply, and the window closes. Icon clicks in the notice answer without closing, and the form
 * checks its first two fields before it answers.
 */
#include "lib_pop_ui/media/mediawindows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"

namespace {

// Ids passed to CControlSetting for pictures and hint texts.
constexpr int kPixMedia = 5111;
constexpr int kPixActionDetail = 5105;
constexpr int kPixIconRed = 5102;
constexpr int kPixIconYellow = 5103;
constexpr int kTextHintDevice = 5125;
constexpr int kTextHintUser = 5126;
constexpr int kMargin = 20;
constexpr int kButtonBottom = 14;
constexpr int kWidth = 336;
constexpr int kFormWidth = 400;
constexpr int kFieldHeight = 30;
constexpr int kLabelWidth = 96;
// One form row: a 30-pixel field plus 26 pixels under it for its hint.
constexpr int kRowPitch = kFieldHeight + 26;

// Room for the media lines: all of them up to six, the rest scroll.
int Lines_Height(std::size_t lines) {
    constexpr int kLinePitch = 28;
    // At most six lines get room, and the rest scroll: 0 lines give 28, 3 give 84 and 10 give 168.
    return static_cast<int>(std::clamp<std::size_t>(lines, 1, 6)) * kLinePitch;
}

// The key "0" stands for the close control and gives 0; a key equal to button gives buttonId, and
// any other key gives -1. So Operate("0", "x", 7) is 0 and Operate("x", "x", 7) is 7.
int Operate(const char* key, const char* button, int buttonId) {
    if (std::strcmp(key, "0") == 0) {
        return 0;
    }
    return std::strcmp(key, button) == 0 ? buttonId : -1;
}

}  // namespace

// ---- MediaNotify ----

MediaNotify::MediaNotify(const pop_media_notify_info& info, ReplySender sender, int closeCountdown,
                         QWidget* parent)
    : CPopWindowBase(QSize(kWidth, BAND_HEIGHT + 12 + Lines_Height(info.content.size()) + 12 + 30 +
                                       kButtonBottom),
                     std::move(sender), closeCountdown, parent),
      m_info(info) {
    // The height is derived from the line count; with two lines it is 110 + 12 + 56 + 12 + 30 + 14
    // = 234.
    Set_Type(QStringLiteral("medium_notify"));
    Set_Caption(Pop_Text(info.title));
    QLabel* picture = Add_Band_Picture(kPixMedia);
    // The headline starts 13 pixels right of the band picture.
    Add_Band_Headline(Pop_Text(info.first_title), picture->geometry().right() + 13);

    // Without a button the lines may run down to the bottom margin; with one they end above it.
    int bottom = height() - kButtonBottom;
    if (Pop_Has_Button(info.button_text)) {
        m_ok = Make_Button(true);
        Set_Button_Caption(m_ok, Pop_Text(info.button_text));
        m_ok->move(width() - kMargin - m_ok->width(), height() - kButtonBottom - m_ok->height());
        bottom = m_ok->y();
        connect(m_ok, &CCommonButton::clicked, this, &MediaNotify::onOkBtnClicked);
        // A countdown that runs out presses the button the same way a click does.
        connect(m_ok, &CCommonButton::signalTimerend, this, &MediaNotify::onOkBtnClicked);
    }

    // The lines: "title: description", an icon with its caption on the right.
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("MediaLineArea"));
    area->setStyleSheet(QStringLiteral("QScrollArea#MediaLineArea{background:transparent;}"));
    area->viewport()->setAutoFillBackground(false);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // The area starts 12 pixels below the band and stops 12 pixels above bottom; its 4 extra
    // pixels on each side are taken back by the box's margins.
    area->setGeometry(kMargin - 4, BAND_HEIGHT + 12, width() - 2 * kMargin + 8,
                      bottom - 12 - BAND_HEIGHT - 12);
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("MediaLines"));
    box->setStyleSheet(QStringLiteral("QWidget#MediaLines{background:transparent;}"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(4, 0, 4, 0);
    rows->setSpacing(6);
    box->setAutoFillBackground(false);
    for (const pop_media_line& line : info.content) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        auto* title = new CSkinLabel(box);
        title->setObjectName(QStringLiteral("NoticeListText"));
        title->setTextFormat(Qt::PlainText);
        title->setText(Pop_Text(line.data_title));
        row->addWidget(title, 0, Qt::AlignTop);
        auto* descript = new CSkinLabel(box);
        descript->setObjectName(QStringLiteral("NoticeListTitle"));
        descript->setTextFormat(Qt::PlainText);
        // Long descriptions lose their middle and keep both ends.
        descript->setElideMode(Qt::ElideMiddle);
        descript->setText(Pop_Text(line.data_descript));
        row->addWidget(descript, 1, Qt::AlignTop);
        QLabel* icon = nullptr;
        const QString iconText = Pop_Optional_Text(line.icon_text);
        if (!iconText.isEmpty()) {
            icon = new QLabel(box);
            CControlSetting::Set_Label_Pixmap(icon, kPixActionDetail);
            icon->setCursor(Qt::PointingHandCursor);
            icon->setToolTip(iconText);
            icon->installEventFilter(this);
            row->addWidget(icon, 0, Qt::AlignVCenter);
            auto* caption = new CSkinLabel(iconText, box);
            caption->setTextFormat(Qt::PlainText);
            caption->setCursor(Qt::PointingHandCursor);
            caption->setStyleSheet(QStringLiteral("QLabel{color:#1F6FEB;}"));
            // m_icons gets one entry per line, so its size here is this line's index.
            const int index = m_icons.size();
            connect(caption, &CSkinLabel::clicked, this,
                    [this, index]() { onIconBtnClicked(index); });
            row->addWidget(caption, 0, Qt::AlignVCenter);
        }
        // Lines without an icon get a null entry, which keeps the indexes aligned with
        // info.content.
        m_icons.append(icon);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    area->setWidget(box);

    // m_ok is null when there is no button; Arm_Countdowns then skips it and starts the close
    // timer.
    Arm_Countdowns({{m_ok, info.button_time}});
}

bool MediaNotify::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // The filter is installed on icon labels, so the index found is the line of the clicked
        // icon.
        const int index = m_icons.indexOf(qobject_cast<QLabel*>(watched));
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (index >= 0 && mouse->button() == Qt::LeftButton &&
            m_icons[index]->rect().contains(mouse->position().toPoint())) {
            onIconBtnClicked(index);
            // Returning true consumes the release, so the label does not handle it too.
            return true;
        }
    }
    return CPopWindowBase::eventFilter(watched, event);
}

void MediaNotify::SendMsg(const char* key, int line) {
    if (!Has_Sender()) {
        return;
    }
    // Close gives 0 and the button gives button_id. An icon key starts at -1 and takes the line's
    // icon_id when that line exists; an out-of-range line stays -1.
    int operate = Operate(key, "button_click_id", m_info.button_id);
    if (std::strcmp(key, "icon_click_id") == 0 && line >= 0 &&
        line < static_cast<int>(m_info.content.size())) {
        operate = m_info.content[static_cast<std::size_t>(line)].icon_id;
    }
    // Every answer of this window is one callback with isNotice false.
    Send_Single_Reply("medium_notify", m_info.address, operate, false, "weak pass widget");
}

void MediaNotify::onCloseClicked() {
    // Answer_And_Close stops the countdowns, sends the reply and closes; a later click returns at
    // once.
    Answer_And_Close([this]() { SendMsg("0"); });
}

void MediaNotify::onOkBtnClicked() {
    Answer_And_Close([this]() { SendMsg("button_click_id"); });
}

void MediaNotify::onIconBtnClicked(int line) {
    // Icon clicks answer but leave the window open, so one window may send several replies, though
    // none once it is closing.
    if (!Is_Closing()) {
        SendMsg("icon_click_id", line);
    }
}

// ---- MediaRegister ----

MediaRegister::MediaRegister(const pop_media_register_info& info, ReplySender sender,
                             int closeCountdown, QWidget* parent)
    : CPopWindowBase(
          QSize(kFormWidth, BAND_HEIGHT + 20 + kRowPitch * static_cast<int>(info.content.size()) +
                                kButtonBottom + 30 + 10),
          std::move(sender), closeCountdown, parent),
      m_info(info) {
    // With two fields the height is 110 + 20 + 56·2 + 14 + 30 + 10 = 296. The form is 400 wide,
    // centred, and takes focus so the user can type.
    Set_Type(QStringLiteral("medium_register"));
    Set_Place_Kind(PLACE_CENTRE);
    Set_Takes_Focus(true);
    Set_Caption(Pop_Text(info.title));
    QLabel* picture = Add_Band_Picture(kPixMedia);
    Add_Band_Headline(Pop_Text(info.first_title), picture->geometry().right() + 13);

    int y = BAND_HEIGHT + 20;
    for (const pop_register_field& field : info.content) {
        auto* label = new CSkinLabel(this);
        label->setObjectName(QStringLiteral("NoticeListTitle"));
        label->setTextFormat(Qt::PlainText);
        label->setElideMode(Qt::ElideRight);
        label->setGeometry(kMargin, y, kLabelWidth, kFieldHeight);
        label->setText(Pop_Text(field.data_title));
        KYLOG_TRACE << "init line edit!";
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("CSASW_LineEdit"));
        // The field fills the width right of the 96-pixel label and an 8-pixel gap.
        edit->setGeometry(kMargin + kLabelWidth + 8, y, width() - 2 * kMargin - kLabelWidth - 8,
                          kFieldHeight);
        edit->setText(Pop_Text(field.data_descript));
        edit->setPlaceholderText(Pop_Text(field.text_null_desc));
        // edit_lock makes a field read-only; Start skips such fields when it picks one to focus.
        edit->setReadOnly(field.edit_lock);
        m_fields.append(edit);
        // Whoever types is not rushed: the form waits for them.
        connect(edit, &QLineEdit::textEdited, this, [this]() { Stop_Countdowns(); });
        // Only the first two fields get hints, the device hint first and then the user hint;
        // onRightClicked checks the same two fields.
        if (m_hints.size() < 2) {
            const int hintId = m_hints.isEmpty() ? kTextHintDevice : kTextHintUser;
            auto* hint = new QLabel(this);
            hint->setTextFormat(Qt::PlainText);
            CControlSetting::Set_Label_Text(hint, hintId, 1);
            hint->setText(CControlSetting::Get_Text(hintId));
            const QPoint offset = CControlSetting::Get_Text_Pos(hintId);
            // Offsets from the settings are clamped at 0, so a hint never sits left of its field
            // or over it.
            hint->setGeometry(edit->x() + std::max(0, offset.x()),
                              edit->geometry().bottom() + 1 + std::max(0, offset.y()),
                              edit->width(), 18);
            hint->hide();
            m_hints.append(hint);
            connect(edit, &QLineEdit::textChanged, hint, [hint](const QString& text) {
                // The hint hides once the field holds more than blanks; only onRightClicked shows
                // it.
                if (!text.trimmed().isEmpty()) {
                    hint->hide();
                }
            });
        }
        y += kRowPitch;
    }

    const pop_side_buttons& b = info.button;
    if (Pop_Has_Button(b.button_right_text)) {
        // The right button is primary unless its type is 2, while the left button is primary only
        // for type 1.
        m_register = Make_Button(b.button_right_type != 2);
        Set_Button_Caption(m_register, Pop_Text(b.button_right_text));
        Apply_Caption_Color(m_register, b.button_right_color);
        m_register->move(width() - kMargin - m_register->width(),
                         height() - kButtonBottom - m_register->height());
        connect(m_register, &CCommonButton::clicked, this, &MediaRegister::onRightClicked);
        connect(m_register, &CCommonButton::signalTimerend, this, &MediaRegister::onRightClicked);
    }
    if (Pop_Has_Button(b.button_left_text)) {
        m_left = Make_Button(b.button_left_type == 1);
        Set_Button_Caption(m_left, Pop_Text(b.button_left_text));
        Apply_Caption_Color(m_left, b.button_left_color);
        // The left button sits 10 pixels left of the right one, or at the right margin when there
        // is no right button.
        const int right = m_register != nullptr ? m_register->x() - 10 : width() - kMargin;
        m_left->move(right - m_left->width(), height() - kButtonBottom - m_left->height());
        connect(m_left, &CCommonButton::clicked, this, &MediaRegister::onLeftClicked);
        connect(m_left, &CCommonButton::signalTimerend, this, &MediaRegister::onLeftClicked);
    }
    // Arm_Countdowns skips any button that is null.
    Arm_Countdowns({{m_left, b.button_left_time}, {m_register, b.button_right_time}});
}

void MediaRegister::Start() {
    // Raises and activates the form, then focuses its first editable field; when every field is
    // read-only, no field takes focus.
    activateWindow();
    raise();
    for (QLineEdit* edit : m_fields) {
        if (!edit->isReadOnly()) {
            edit->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void MediaRegister::SendMsg(const char* key) {
    if (!Has_Sender()) {
        return;
    }
    // "0" gives 0 and the left key gives button_left_id; the right id is set below because Operate
    // knows only one button name; any other key gives -1.
    int operate = Operate(key, "button_left_id", m_info.button.button_left_id);
    if (std::strcmp(key, "button_right_id") == 0) {
        operate = m_info.button.button_right_id;
    }
    std::string device;
    std::string user;
    // Device and user come from the first two fields; with fewer than two fields, both are sent
    // empty.
    if (m_fields.size() >= 2) {
        device = m_fields[0]->text().toStdString();
        user = m_fields[1]->text().toStdString();
    }
    Send_Single_Reply("medium_register", m_info.address, operate, false, "media register widget",
                      device, user);
}

void MediaRegister::onRightClicked() {
    KYLOG_TRACE << "click button-register!";
    if (Is_Closing()) {
        return;
    }
    // Both the device and its user must be named; each empty one says so.
    bool complete = true;
    // Checks at most two fields, each paired with the hint made for it at the same index.
    for (int i = 0; i < 2 && i < m_fields.size(); ++i) {
        const bool empty = m_fields[i]->text().trimmed().isEmpty();
        m_hints[i]->setVisible(empty);
        complete = complete && !empty;
    }
    if (!complete) {
        // Nothing is sent; a form left alone still closes in time.
        Stop_Countdowns();
        // With no buttons listed, the close timer restarts from its full start. So when the right
        // button's own countdown ends on an incomplete form, the button counts stop and the form
        // closes later by the close timer.
        Arm_Countdowns({});
        return;
    }
    Answer_And_Close([this]() { SendMsg("button_right_id"); });
}

void MediaRegister::onLeftClicked() {
    Answer_And_Close([this]() { SendMsg("button_left_id"); });
}

void MediaRegister::onCloseClicked() {
    Answer_And_Close([this]() { SendMsg("0"); });
}

// ---- MediaRegisterWarn ----

MediaRegisterWarn::MediaRegisterWarn(const pop_register_warn_info& info, ReplySender sender,
                                     int closeCountdown, QWidget* parent)
    : CPopWindowBase(QSize(kWidth, BAND_HEIGHT + 70), std::move(sender), closeCountdown, parent),
      m_info(info) {
    // Fixed height of 180 pixels: the band plus 70 for the button row.
    Set_Type(QStringLiteral("medium_regist_warning"));
    Set_Place_Kind(PLACE_CENTRE);
    // icon_type 1 gives a red band and icon; any other value gives yellow.
    Set_Scheme(info.icon_type == 1 ? QStringLiteral("red") : QStringLiteral("yellow"));
    Set_Caption(Pop_Text(info.title));
    auto* icon = new QLabel(this);
    CControlSetting::Set_Label_Pixmap(icon, info.icon_type == 1 ? kPixIconRed : kPixIconYellow);
    // The icon is scaled into 24×24 at (16, 52), and the headline starts at x 50, right of it.
    icon->setGeometry(16, 52, 24, 24);
    icon->setScaledContents(true);
    Add_Band_Headline(Pop_Text(info.first_title), 50);
    if (Pop_Has_Button(info.button_text)) {
        m_button = Make_Button(true);
        Set_Button_Caption(m_button, Pop_Text(info.button_text));
        m_button->move(width() - kMargin - m_button->width(),
                       height() - kButtonBottom - m_button->height());
        connect(m_button, &CCommonButton::clicked, this, &MediaRegisterWarn::onBtnClicked);
        connect(m_button, &CCommonButton::signalTimerend, this, &MediaRegisterWarn::onBtnClicked);
    }
    Arm_Countdowns({{m_button, info.button_time}});
}

void MediaRegisterWarn::SendMsg(const char* key) {
    // The key "button-click" maps to button_id and "0" maps to 0; nothing is sent without a
    // sender.
    if (Has_Sender()) {
        Send_Single_Reply("medium_regist_warning", m_info.address,
                          Operate(key, "button-click", m_info.button_id), false,
                          "register warn widget");
    }
}

void MediaRegisterWarn::onBtnClicked() {
    Answer_And_Close([this]() { SendMsg("button-click"); });
}

void MediaRegisterWarn::onCloseClicked() {
    Answer_And_Close([this]() { SendMsg("0"); });
}
