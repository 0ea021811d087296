/*
 * Builds the weak-password notice: a band with a picture and headline, an optional link that
 * toggles an explanation, optional left and change buttons and an optional check box, then stacks
 * them and sizes the window to fit. The close control, the left button and the right button all
 * reach Finish, whether by click or by countdown end. Finish hands SendMsg to Answer_And_Close,
 * and SendMsg sends one "weakpassword" reply carrying an operate code and the check-box state.
 * Fit_Height runs once the parts exist and again each time the link toggles the explanation.
 */
#include "lib_pop_ui/notify/weakpasswidget.h"

#include <QCheckBox>
#include <QLabel>

#include <algorithm>
#include <cstring>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/loadstyle.h"
#include "foundation/log.h"

namespace {

constexpr int kPixPicture = 5110;
constexpr QSize kSize(336, 240);
constexpr int kMargin = 20;
constexpr int kButtonBottom = 14;

}  // namespace

WeakPassWidget::WeakPassWidget(const pop_weakpass_info& info, ReplySender sender,
                               int closeCountdown, QWidget* parent)
    : CPopWindowBase(kSize, std::move(sender), closeCountdown, parent), m_info(info) {
    Set_Type(QStringLiteral("notify"));
    Set_Scheme(QStringLiteral("yellow"));
    Set_Caption(Pop_Text(info.title));
    QLabel* picture = Add_Band_Picture(kPixPicture);
    Add_Band_Headline(Pop_Text(info.descript), picture->geometry().right() + 13);

    // Under the band: the link, the explanation (open from the start when there
    // is no link to open it); at the bottom the check box and the buttons.
    const pop_side_buttons& b = info.button;
    const QString linkText = Pop_Text(info.btn_name);
    if (!linkText.isEmpty()) {
        m_about = new CSkinLabel(this);
        m_about->setTextFormat(Qt::PlainText);
        m_about->setElideMode(Qt::ElideRight);
        m_about->setText(linkText);
        m_about->setCursor(Qt::PointingHandCursor);
        m_about->setStyleSheet(QStringLiteral("QLabel{color:%1;}")
                                   .arg(CLoadStyle::Get_Value(QStringLiteral("primary_color"))));
        m_about->setGeometry(kMargin, BAND_HEIGHT + 12, width() - 2 * kMargin, 20);
        connect(m_about, &CSkinLabel::clicked, this, &WeakPassWidget::onAboutBtnClicked);
    }
    // The 26 is the link's 20-pixel height plus a 6-pixel gap, so with a link the explanation
    // starts at BAND_HEIGHT + 38.
    const int explainTop = BAND_HEIGHT + 12 + (m_about != nullptr ? 26 : 0);
    m_explain = Add_Body_Text(Pop_Text(info.explain),
                              QRect(kMargin, explainTop, width() - 2 * kMargin, 20));
    m_explain->setObjectName(QStringLiteral("NoticeListText"));
    m_explain->ensurePolished();
    // Six lines at most; the rest is in the tool tip.
    const int lines = m_explain->heightForWidth(m_explain->width());
    const int room = std::min(lines, 6 * m_explain->fontMetrics().lineSpacing());
    m_explain->resize(m_explain->width(), std::max(room, 0));
    if (lines > room) {
        m_explain->setToolTip(m_explain->text());
    }
    // With a link the explanation starts hidden and the link opens it; an empty explanation is
    // never shown.
    m_explain->setVisible(m_about == nullptr && !m_explain->text().isEmpty());

    if (Pop_Has_Button(b.button_left_text)) {
        m_left = Make_Button(b.button_left_type == 1);
        Set_Button_Caption(m_left, Pop_Text(b.button_left_text));
        Apply_Caption_Color(m_left, b.button_left_color);
        connect(m_left, &CCommonButton::clicked, this, &WeakPassWidget::onLeftBtnClicked);
        // The button's countdown ending answers exactly as a click would.
        connect(m_left, &CCommonButton::signalTimerend, this, &WeakPassWidget::onLeftBtnClicked);
    }
    if (Pop_Has_Button(b.button_right_text)) {
        m_change = Make_Button(b.button_right_type != 2);
        Set_Button_Caption(m_change, Pop_Text(b.button_right_text));
        Apply_Caption_Color(m_change, b.button_right_color);
        connect(m_change, &CCommonButton::clicked, this, &WeakPassWidget::onChangePassClicked);
        connect(m_change, &CCommonButton::signalTimerend, this,
                &WeakPassWidget::onChangePassClicked);
    }
    // With no check-box text no box is made, and m_checkFlag stays false in every reply.
    const QString checkText = Pop_Optional_Text(info.checkbox);
    if (!checkText.isEmpty()) {
        m_checkBox = new QCheckBox(checkText, this);
        m_checkBox->setCursor(Qt::PointingHandCursor);
        m_checkBox->resize(width() - 2 * kMargin, m_checkBox->sizeHint().height());
        if (m_checkBox->sizeHint().width() > m_checkBox->width()) {
            m_checkBox->setToolTip(checkText);
        }
        connect(m_checkBox, &QCheckBox::clicked, this, &WeakPassWidget::onCheckBoxClicked);
    }
    // Must follow the creation of every part, since it reads their geometry; the window is not yet
    // visible, so it only resizes.
    Fit_Height();

    // A button that was not made is passed here as null.
    Arm_Countdowns({{m_left, b.button_left_time}, {m_change, b.button_right_time}});
}

void WeakPassWidget::SendMsg(const char* key) {
    // An unknown key leaves the code at -1.
    int operate = -1;
    if (std::strcmp(key, "0") == 0) {
        operate = 0;
    } else if (std::strcmp(key, "button_left_id") == 0) {
        operate = m_info.button.button_left_id;
    } else if (std::strcmp(key, "button_right_id") == 0) {
        operate = m_info.button.button_right_id;
    }
    KYLOG_DEBUG << "item.isNotice" << m_checkFlag;
    // Without a sender, closing sends nothing.
    if (Has_Sender()) {
        Send_Single_Reply("weakpassword", m_info.address, operate, m_checkFlag, "weak pass widget");
    }
}

void WeakPassWidget::Finish(const char* key) {
    // The key pointer is captured as is; every caller passes a string literal, so it outlives the
    // deferred call.
    Answer_And_Close([this, key]() { SendMsg(key); });
}

void WeakPassWidget::onWindowCloseClicked() {
    Finish("0");
}

void WeakPassWidget::onLeftBtnClicked() {
    Finish("button_left_id");
}

void WeakPassWidget::onChangePassClicked() {
    Finish("button_right_id");
}

void WeakPassWidget::Fit_Height() {
    // Starts 16 pixels below the lowest visible part: the explanation, else the link, else the
    // band. With a band of 80 and neither part showing, y is 96.
    int y = (!m_explain->isHidden() ? m_explain->geometry().bottom() + 1
             : m_about != nullptr   ? m_about->geometry().bottom() + 1
                                    : BAND_HEIGHT) +
            16;
    if (m_checkBox != nullptr) {
        m_checkBox->move(kMargin, y);
        y += m_checkBox->height() + 12;
    }
    // One height serves both buttons, taken from the left one when it exists.
    const int buttonHeight = m_left != nullptr     ? m_left->height()
                             : m_change != nullptr ? m_change->height()
                                                   : 0;
    if (m_left != nullptr) {
        m_left->move(kMargin, y);
    }
    if (m_change != nullptr) {
        m_change->move(width() - kMargin - m_change->width(), y);
    }
    // With y at 96, no check box and 30-pixel buttons, the height is 96 + 30 + 14 = 140.
    const int height = y + buttonHeight + kButtonBottom;
    // Grows upwards: the bottom edge stays in its corner.
    const int bottom = geometry().bottom();
    setFixedHeight(height);
    // While hidden only the height changes; placing is left to whoever shows the window.
    if (isVisible()) {
        move(x(), bottom + 1 - height);
    }
}

void WeakPassWidget::onAboutBtnClicked() {
    // Toggles only when there is text to show, but the signal below is emitted on every click.
    if (!m_explain->text().isEmpty()) {
        m_explain->setVisible(m_explain->isHidden());
        Fit_Height();
    }
    emit Emit_RebootSystem();
}

void WeakPassWidget::onCheckBoxClicked(bool checked) {
    // The trace shows the value from before this click.
    KYLOG_TRACE << "is need notice" << m_checkFlag;
    m_checkFlag = checked;
}
