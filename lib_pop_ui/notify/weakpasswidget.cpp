#include "lib_pop_ui/notify/weakpasswidget.h"

#include <QCheckBox>
#include <QLabel>

#include <cstring>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/loadstyle.h"
#include "foundation/log.h"

namespace {

constexpr int kPixPicture = 5110;
constexpr QSize kSize(336, 300);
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

    // Buttons on the bottom row, the change-password one on the right.
    const pop_side_buttons& b = info.button;
    int top = height() - kButtonBottom;
    if (Pop_Has_Button(b.button_left_text)) {
        m_left = Make_Button(b.button_left_type == 1);
        Set_Button_Caption(m_left, Pop_Text(b.button_left_text));
        Apply_Caption_Color(m_left, b.button_left_color);
        m_left->move(kMargin, height() - kButtonBottom - m_left->height());
        top = m_left->y();
        connect(m_left, &CCommonButton::clicked, this, &WeakPassWidget::onLeftBtnClicked);
        connect(m_left, &CCommonButton::signalTimerend, this, &WeakPassWidget::onLeftBtnClicked);
    }
    if (Pop_Has_Button(b.button_right_text)) {
        m_change = Make_Button(b.button_right_type != 2);
        Set_Button_Caption(m_change, Pop_Text(b.button_right_text));
        Apply_Caption_Color(m_change, b.button_right_color);
        m_change->move(width() - kMargin - m_change->width(),
                       height() - kButtonBottom - m_change->height());
        top = m_change->y();
        connect(m_change, &CCommonButton::clicked, this, &WeakPassWidget::onChangePassClicked);
        connect(m_change, &CCommonButton::signalTimerend, this,
                &WeakPassWidget::onChangePassClicked);
    }
    const QString checkText = Pop_Optional_Text(info.checkbox);
    if (!checkText.isEmpty()) {
        m_checkBox = new QCheckBox(checkText, this);
        m_checkBox->setCursor(Qt::PointingHandCursor);
        m_checkBox->resize(width() - 2 * kMargin, m_checkBox->sizeHint().height());
        m_checkBox->move(kMargin, top - 12 - m_checkBox->height());
        if (m_checkBox->sizeHint().width() > m_checkBox->width()) {
            m_checkBox->setToolTip(checkText);
        }
        top = m_checkBox->y();
        connect(m_checkBox, &QCheckBox::clicked, this, &WeakPassWidget::onCheckBoxClicked);
    }

    // The explanation opens from its link, in the room above.
    const int bodyTop = BAND_HEIGHT + 12;
    const QString linkText = Pop_Text(info.btn_name);
    int explainTop = bodyTop;
    if (!linkText.isEmpty()) {
        m_about = new CSkinLabel(this);
        m_about->setTextFormat(Qt::PlainText);
        m_about->setElideMode(Qt::ElideRight);
        m_about->setText(linkText);
        m_about->setCursor(Qt::PointingHandCursor);
        m_about->setStyleSheet(QStringLiteral("QLabel{color:%1;}")
                                   .arg(CLoadStyle::Get_Value(QStringLiteral("primary_color"))));
        m_about->setGeometry(kMargin, bodyTop, width() - 2 * kMargin, 20);
        connect(m_about, &CSkinLabel::clicked, this, &WeakPassWidget::onAboutBtnClicked);
        explainTop = bodyTop + 24;
    }
    m_explain = Add_Body_Text(
        Pop_Text(info.explain),
        QRect(kMargin, explainTop, width() - 2 * kMargin, std::max(20, top - 8 - explainTop)));
    m_explain->setObjectName(QStringLiteral("NoticeListText"));
    m_explain->setVisible(m_about == nullptr);

    Arm_Countdowns({{m_left, b.button_left_time}, {m_change, b.button_right_time}});
}

void WeakPassWidget::SendMsg(const char* key) {
    int operate = -1;
    if (std::strcmp(key, "0") == 0) {
        operate = 0;
    } else if (std::strcmp(key, "button_left_id") == 0) {
        operate = m_info.button.button_left_id;
    } else if (std::strcmp(key, "button_right_id") == 0) {
        operate = m_info.button.button_right_id;
    }
    KYLOG_DEBUG << "item.isNotice" << m_checkFlag;
    if (Has_Sender()) {
        Send_Single_Reply("weakpassword", m_info.address, operate, m_checkFlag, "weak pass widget");
    }
}

void WeakPassWidget::Finish(const char* key) {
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

void WeakPassWidget::onAboutBtnClicked() {
    m_explain->setVisible(!m_explain->isVisible());
    emit Emit_RebootSystem();
}

void WeakPassWidget::onCheckBoxClicked(bool checked) {
    KYLOG_TRACE << "is need notice" << m_checkFlag;
    m_checkFlag = checked;
}
