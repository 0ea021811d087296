/*
 * Builds the update notice as a fixed 336x250 window: a band picture and headline, up to two
 * buttons laid out right to left along the bottom, and the text filling the space between the band
 * and the buttons. Each button, whether clicked or pressed by its countdown, sends one reply with
 * its id; the close control sends 0. Every reply goes through Answer_And_Close.
 */
#include "lib_pop_ui/updateexe/updateexewidget.h"

#include <QLabel>

#include "base_ui/controls/commonbutton.h"

namespace {

constexpr int kPixUpdate = 5113;
constexpr int kMargin = 20;
constexpr int kButtonBottom = 14;

}  // namespace

UpdateExeWidget::UpdateExeWidget(const pop_update_info& info, ReplySender sender,
                                 int closeCountdown, QWidget* parent)
    : CPopWindowBase(QSize(336, 250), std::move(sender), closeCountdown, parent), m_info(info) {
    Set_Type(QStringLiteral("updateexe"));
    Set_Scheme(QStringLiteral("blue"));
    Set_Place_Kind(info.position == "right" ? PLACE_CORNER : PLACE_CENTRE);
    Set_Caption(Pop_Text(info.title));
    QLabel* picture = Add_Band_Picture(kPixUpdate);

    const pop_button_info& b = info.button;
    // top tracks the highest button's y, so the text ends 8 px above it; with no buttons it stays
    // at the height less the bottom gap.
    int top = height() - kButtonBottom;
    if (Pop_Has_Button(b.button_right_text)) {
        m_right = Make_Button(true);
        Set_Button_Caption(m_right, Pop_Text(b.button_right_text));
        m_right->move(width() - kMargin - m_right->width(),
                      height() - kButtonBottom - m_right->height());
        top = m_right->y();
        connect(m_right, &CCommonButton::clicked, this, &UpdateExeWidget::onRightBtnClicked);
        connect(m_right, &CCommonButton::signalTimerend, this, &UpdateExeWidget::onRightBtnClicked);
    }
    if (Pop_Has_Button(b.button_left_text)) {
        m_left = Make_Button(false);
        Set_Button_Caption(m_left, Pop_Text(b.button_left_text));
        // The left button sits 10 px left of the right one, or against the right margin when there
        // is no right button.
        const int right = m_right != nullptr ? m_right->x() - 10 : width() - kMargin;
        m_left->move(right - m_left->width(), height() - kButtonBottom - m_left->height());
        top = m_left->y();
        connect(m_left, &CCommonButton::clicked, this, &UpdateExeWidget::onLeftBtnClicked);
        connect(m_left, &CCommonButton::signalTimerend, this, &UpdateExeWidget::onLeftBtnClicked);
    }
    Add_Band_Headline(Pop_Text(info.title), picture->geometry().right() + 13);
    // The update text between the band and the buttons.
    m_text = Add_Body_Text(
        Pop_Text(info.descript),
        QRect(kMargin, BAND_HEIGHT + 12, width() - 2 * kMargin, top - 8 - BAND_HEIGHT - 12));
    Arm_Countdowns({{m_left, b.button_left_time}, {m_right, b.button_right_time}});
}

void UpdateExeWidget::SendMsg(int operate) {
    // Without a reply sender nothing is sent.
    if (Has_Sender()) {
        Send_Single_Reply("updateexe", m_info.address, operate, false, "update exe widget");
    }
}

void UpdateExeWidget::onBtlCloseClicked() {
    Answer_And_Close([this]() { SendMsg(0); });
}

void UpdateExeWidget::onLeftBtnClicked() {
    Answer_And_Close([this]() { SendMsg(m_info.button.button_left_id); });
}

void UpdateExeWidget::onRightBtnClicked() {
    Answer_And_Close([this]() { SendMsg(m_info.button.button_right_id); });
}
