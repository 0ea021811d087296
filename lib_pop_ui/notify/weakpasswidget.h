// The weak-password notice ("notify"): the notice text on the band, an
// explanation the user can open, a check box, a left button and the
// change-password button. Replies with type "weakpassword".
#pragma once

#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"

class QCheckBox;
class QLabel;
class CSkinLabel;

class WeakPassWidget : public CPopWindowBase {
    Q_OBJECT

public:
    WeakPassWidget(const pop_weakpass_info& info, ReplySender sender, int closeCountdown,
                   QWidget* parent = nullptr);

    CCommonButton* Left_Button() const { return m_left; }
    CCommonButton* Change_Button() const { return m_change; }
    QCheckBox* Check_Box() const { return m_checkBox; }
    QLabel* Explain_Label() const { return m_explain; }
    CSkinLabel* About_Link() const { return m_about; }

signals:
    void Emit_RebootSystem();

public slots:
    void onWindowCloseClicked();
    void onAboutBtnClicked();
    void onChangePassClicked();
    void onLeftBtnClicked();
    void onCheckBoxClicked(bool checked);

protected:
    void onCloseControl() override { onWindowCloseClicked(); }

private:
    // The height the open parts need.
    void Fit_Height();
    // "0", "button_left_id", "button_right_id".
    void SendMsg(const char* key);
    void Finish(const char* key);

    pop_weakpass_info m_info;
    bool m_checkFlag = false;
    QLabel* m_explain = nullptr;
    CSkinLabel* m_about = nullptr;
    QCheckBox* m_checkBox = nullptr;
    CCommonButton* m_left = nullptr;
    CCommonButton* m_change = nullptr;
};
