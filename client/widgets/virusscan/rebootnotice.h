// The notice that a disposal needs a restart: a small window at the lower right of
// the desktop; its confirm button asks for the restart, the other closes it.
#pragma once

#include "base_ui/dialogs/skindialog.h"

class QLabel;
class CCommonButton;

class CRebootNotice : public CSkinDialog {
    Q_OBJECT

public:
    explicit CRebootNotice(QWidget* parent = nullptr);

    // The lower right corner of the screen's free area.
    void Move_To_Corner();
    CCommonButton* Confirm_Button() const { return m_confirm; }
    CCommonButton* Later_Button() const { return m_later; }
    QLabel* Text_Label() const { return m_text; }

signals:
    void Emit_RebootSystem();

private:
    QLabel* m_text;
    CCommonButton* m_confirm;
    CCommonButton* m_later;
};
