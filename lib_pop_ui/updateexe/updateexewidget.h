// The update notice ("updateexe"): the update text, a left and a right button
// (each may press itself after its countdown) and the close control. Placed in
// the bottom-right corner when the message says "right", else centred.
#pragma once

#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"

class QLabel;

class UpdateExeWidget : public CPopWindowBase {
    Q_OBJECT

public:
    UpdateExeWidget(const pop_update_info& info, ReplySender sender, int closeCountdown,
                    QWidget* parent = nullptr);

    CCommonButton* Left_Button() const { return m_left; }
    CCommonButton* Right_Button() const { return m_right; }
    QLabel* Text_Label() const { return m_text; }

public slots:
    void onBtlCloseClicked();
    void onLeftBtnClicked();
    void onRightBtnClicked();

protected:
    void onCloseControl() override { onBtlCloseClicked(); }

private:
    void SendMsg(int operate);

    pop_update_info m_info;
    QLabel* m_text = nullptr;
    CCommonButton* m_left = nullptr;
    CCommonButton* m_right = nullptr;
};
