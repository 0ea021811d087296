/*
 * Builds and runs the frame shared by windows that list several notices of one type. The
 * constructor lays out the icon, headline, sub-headline, buttons and optional check box once, from
 * the first notice, and subclasses supply the notices through Heads and Head. After each notice is
 * added, a subclass calls Refresh_From so the caption, scheme, headline count and countdowns
 * follow that notice. Every button, every countdown end and the close control go through Press,
 * which hands Answer_And_Close one reply covering every listed notice. The check box state is kept
 * in m_checkFlag and copied into each reply item.
 */
#include "lib_pop_ui/commonpop/popnoticewindow.h"

#include <QCheckBox>
#include <QLabel>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "lib_pop_ui/commonpop/popreply.h"

namespace {

// Setting key that gives both the icon's position and its object name; Build falls back to a fixed
// spot when the position has a negative coordinate.
constexpr int kIconPlace = 5124;
// Picture keys for the icon, picked by IconPicture from the notice's background colour.
constexpr int kPixIconRed = 5102;
constexpr int kPixIconYellow = 5103;
constexpr int kPixIconOther = 5104;

// Pixel distances Build uses to stack the buttons, the check box and the list bottom upward from
// the window's bottom edge.
constexpr int kButtonX = 20;
constexpr int kButtonBottom = 14;
constexpr int kButtonGap = 20;
constexpr int kRowGap = 10;
constexpr int kCheckGap = 12;
constexpr int kSideMargin = 16;
constexpr int kHeadlineGap = 10;

// The comparison is case-sensitive: "red" and "yellow" get their own pictures, and any other text,
// empty included, shares the third.
int IconPicture(const QString& scheme) {
    if (scheme == QLatin1String("red")) {
        return kPixIconRed;
    }
    if (scheme == QLatin1String("yellow")) {
        return kPixIconYellow;
    }
    return kPixIconOther;
}

}  // namespace

QString CPopNoticeWindow::Headline_Text(const QString& firstTitle, int count) {
    // Only the first "#" is replaced, and any later one stays in the after part. For example,
    // "Found # threats" with count 3 gives "Found 3 threats", and "#" alone gives "3". Text
    // without "#" comes back untouched and the count is ignored.
    const qsizetype mark = firstTitle.indexOf(QLatin1Char('#'));
    if (mark < 0) {
        return firstTitle;
    }
    // "%1 %2 %3": the part before the first "#", the count, the part after.
    QStringList parts;
    // Trimming and skipping empty parts keep exactly one space on each side of the number, so " #
    // items" gives "2 items".
    const QString before = firstTitle.left(mark).trimmed();
    const QString after = firstTitle.mid(mark + 1).trimmed();
    if (!before.isEmpty()) {
        parts << before;
    }
    parts << QString::number(count);
    if (!after.isEmpty()) {
        parts << after;
    }
    return parts.join(QLatin1Char(' '));
}

CPopNoticeWindow::CPopNoticeWindow(const pop_notice_head& first, ReplySender sender,
                                   int closeCountdown, const char* logName, QWidget* parent)
    : CPopWindowBase(QSize(WIDTH, HEIGHT), std::move(sender), closeCountdown, parent),
      m_logName(logName) {
    Set_Type(QString::fromStdString(first.type));
    // Build only lays out the controls; texts, icon and countdowns are filled later by
    // Refresh_From.
    Build(first);
}

QLabel* CPopNoticeWindow::Headline_Label() const {
    return m_headline;
}

void CPopNoticeWindow::Build(const pop_notice_head& first) {
    QPoint iconPos = CControlSetting::Get_Text_Pos(kIconPlace);
    if (iconPos.x() < 0 || iconPos.y() < 0) {
        iconPos = QPoint(16, 52);
    }
    m_icon = new QLabel(this);
    m_icon->setObjectName(CControlSetting::Get_Object_Name(kIconPlace));
    m_icon->setGeometry(iconPos.x(), iconPos.y(), 24, 24);
    m_icon->setScaledContents(true);

    m_headline = new CSkinLabel(this);
    m_headline->setObjectName(QStringLiteral("NoticeHeadline"));
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setElideMode(Qt::ElideRight);
    // With the fallback icon at x 16 and 24 wide, right() is 39, so headlineX = 40 + 10 = 50 and
    // the headline is 336 - 50 - 16 = 270 wide.
    const int headlineX = m_icon->geometry().right() + 1 + kHeadlineGap;
    m_headline->setGeometry(headlineX, iconPos.y() - 2, WIDTH - headlineX - kSideMargin, 28);

    m_subHeadline = new QLabel(this);
    m_subHeadline->setObjectName(QStringLiteral("NoticeSubHeadline"));
    m_subHeadline->setTextFormat(Qt::PlainText);
    m_subHeadline->setWordWrap(true);
    m_subHeadline->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Starts 4 px below the 24 px icon, at y 80 for the fallback position; its height runs to 2 px
    // above the band's bottom.
    const int subTop = iconPos.y() + 24 + 4;
    m_subHeadline->setGeometry(iconPos.x(), subTop, WIDTH - iconPos.x() - kSideMargin,
                               BAND_HEIGHT - subTop - 2);

    // Buttons: only those with a caption. The middle one alone sits at the bottom;
    // left and right share the bottom row; with the middle one too it goes above
    // the left one.
    const pop_button_info& b = first.button;
    const bool hasLeft = Pop_Has_Button(b.button_left_text);
    const bool hasRight = Pop_Has_Button(b.button_right_text);
    const bool hasMiddle = Pop_Has_Button(b.button_middle_text);
    // top holds the highest y used so far and stays HEIGHT while no button is placed.
    int top = HEIGHT;
    auto bottomRow = [](CCommonButton* button) {
        return HEIGHT - kButtonBottom - button->height();
    };
    if (hasLeft) {
        m_left = Make_Button(false);
        Set_Button_Caption(m_left, Pop_Text(b.button_left_text));
        m_left->move(kButtonX, bottomRow(m_left));
        top = m_left->y();
        connect(m_left, &CCommonButton::clicked, this, &CPopNoticeWindow::onLeftBtnClicked);
        // The countdown end is wired to the same slot as a click, so a timed-out button answers
        // exactly as if it were pressed.
        connect(m_left, &CCommonButton::signalTimerend, this, &CPopNoticeWindow::onLeftBtnClicked);
    }
    if (hasRight) {
        m_right = Make_Button(true);
        Set_Button_Caption(m_right, Pop_Text(b.button_right_text));
        // The x comes from the right button's own width and does not depend on whether a left
        // button exists.
        m_right->move(kButtonX + m_right->width() + kButtonGap, bottomRow(m_right));
        top = m_right->y();
        connect(m_right, &CCommonButton::clicked, this, &CPopNoticeWindow::onRightBtnClicked);
        connect(m_right, &CCommonButton::signalTimerend, this,
                &CPopNoticeWindow::onRightBtnClicked);
    }
    if (hasMiddle) {
        m_middle = Make_Button(true);
        Set_Button_Caption(m_middle, Pop_Text(b.button_middle_text));
        // With a left or right button present, the middle one goes a row above top; otherwise it
        // takes the bottom row itself.
        const int y =
            (hasLeft || hasRight) ? top - kRowGap - m_middle->height() : bottomRow(m_middle);
        m_middle->move(kButtonX, y);
        top = y;
        connect(m_middle, &CCommonButton::clicked, this, &CPopNoticeWindow::onMiddleBtnClicked);
        connect(m_middle, &CCommonButton::signalTimerend, this,
                &CPopNoticeWindow::onMiddleBtnClicked);
    }
    // With no button at all, none of these branches logs anything.
    if (hasMiddle && !hasLeft && !hasRight) {
        KYLOG_TRACE << "one button middle button time is " << b.button_middle_time;
    } else if (!hasMiddle && (hasLeft || hasRight)) {
        KYLOG_TRACE << "two button left button time is " << b.button_left_time;
        KYLOG_TRACE << "two button right button time is " << b.button_right_time;
    } else if (hasMiddle) {
        KYLOG_TRACE << "three button left button time is " << b.button_left_time;
        KYLOG_TRACE << "three button right button time is " << b.button_right_time;
        KYLOG_TRACE << "three button middle button time is " << b.button_middle_time;
    }
    // With no button, the check box and the list stop 14 px above the bottom edge, at 426.
    if (top == HEIGHT) {
        top = HEIGHT - kButtonBottom;
    }

    const QString checkText = Pop_Optional_Text(first.title.checkbox_text);
    if (!checkText.isEmpty()) {
        m_checkBox = new QCheckBox(checkText, this);
        m_checkBox->setCursor(Qt::PointingHandCursor);
        const int boxWidth = WIDTH - kButtonX - kSideMargin;
        // The width is fixed to the free row. If the text needs more room, the full text also goes
        // to the tool tip.
        m_checkBox->resize(boxWidth, m_checkBox->sizeHint().height());
        if (m_checkBox->sizeHint().width() > boxWidth) {
            m_checkBox->setToolTip(checkText);
        }
        m_checkBox->move(kButtonX, top - kCheckGap - m_checkBox->height());
        top = m_checkBox->y();
        connect(m_checkBox, &QCheckBox::clicked, this, &CPopNoticeWindow::onCheckBoxClicked);
    }
    // Leaves 8 px between the list room and the topmost control; with no buttons and no check box
    // this is 418.
    m_listBottom = top - 8;
}

void CPopNoticeWindow::Refresh_From(const pop_notice_head& head) {
    Set_Caption(Pop_Text(head.title.title));
    const QString scheme = QString::fromStdString(head.title.background_color);
    Set_Scheme(scheme);
    CControlSetting::Set_Label_Pixmap(m_icon, IconPicture(scheme));
    // Restores the 24 by 24 size Build gave the label once the picture is applied.
    m_icon->resize(24, 24);
    m_firstTitle = Pop_Text(head.title.first_title);
    // Uses the current count from Heads, so the subclass must add the notice before calling this.
    Refresh_Headline();
    const QString sub = Pop_Optional_Text(head.title.second_title);
    m_subHeadline->setText(sub);
    // The sub-headline is hidden whenever Pop_Optional_Text returns empty.
    m_subHeadline->setVisible(!sub.isEmpty());
    // A text taller than its room keeps the rest in the tool tip.
    m_subHeadline->setToolTip(m_subHeadline->heightForWidth(m_subHeadline->width()) >
                                      m_subHeadline->height()
                                  ? sub
                                  : QString());
    // Buttons that Build did not create are passed here as null pointers.
    Arm_Countdowns({{m_left, head.button.button_left_time},
                    {m_right, head.button.button_right_time},
                    {m_middle, head.button.button_middle_time}});
    if (m_checkBox != nullptr) {
        // setChecked does not emit clicked, so m_checkFlag is reset by hand below to match the
        // cleared box.
        m_checkBox->setChecked(false);
    }
    m_checkFlag = false;
}

void CPopNoticeWindow::Refresh_Headline() {
    m_headline->setText(Headline_Text(m_firstTitle, Heads()));
}

void CPopNoticeWindow::Send_Window_Reply(const char* key) {
    // With no notices or no sender, nothing is written at all.
    if (Heads() == 0 || !Has_Sender()) {
        return;
    }
    const std::string which = key;
    pop_reply_info reply;
    reply.method = "pop";
    // The reply's type is taken from the first notice alone.
    reply.type = Head(0).type;
    for (int i = 0; i < Heads(); ++i) {
        const pop_notice_head& head = Head(i);
        pop_callback_info item;
        item.address = head.address;
        item.index = head.index_id;
        // The close key "" matches no branch, so operate keeps pop_callback_info's default.
        if (which == "button_left_id") {
            item.operate = head.button.button_left_id;
        } else if (which == "button_right_id") {
            item.operate = head.button.button_right_id;
        } else if (which == "button_middle_id") {
            item.operate = head.button.button_middle_id;
        }
        // The single check box state is copied into every item.
        item.isNotice = m_checkFlag;
        // Only the last item is marked done. With 3 notices, items 0 and 1 get false and item 2
        // gets true.
        item.isDealDone = i + 1 == Heads();
        reply.Callback.push_back(item);
    }
    KYLOG_DEBUG << "item.isNotice" << m_checkFlag;
    Send_Reply(reply, m_logName);
}

void CPopNoticeWindow::Press(const char* key) {
    // key is always a string literal from the slots below, so the captured pointer stays valid
    // whenever the callback runs.
    Answer_And_Close([this, key]() { Send_Window_Reply(key); });
}

void CPopNoticeWindow::onWindowCloseBtnClicked() {
    Press("");
}

void CPopNoticeWindow::onLeftBtnClicked() {
    Press("button_left_id");
}

void CPopNoticeWindow::onMiddleBtnClicked() {
    Press("button_middle_id");
}

void CPopNoticeWindow::onRightBtnClicked() {
    Press("button_right_id");
}

void CPopNoticeWindow::onCheckBoxClicked(bool checked) {
    // Logs the old state, because the flag is updated after this line.
    KYLOG_TRACE << "is need notice" << m_checkFlag;
    m_checkFlag = checked;
}
