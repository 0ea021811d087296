// The title menu's "contact administrator" box: the administrator's telephone
// number and e-mail address as the settings give them, in the message box's skin.
#pragma once

#include <QString>

#include "base_ui/dialogs/skindialog.h"

class QLabel;
class CCommonButton;

class CContactBox : public CSkinDialog {
    Q_OBJECT

public:
    CContactBox(const QString& phone, const QString& email, QWidget* parent = nullptr);
    ~CContactBox() override;

    QLabel* Phone_Label() const { return m_phoneLabel; }
    QLabel* Email_Label() const { return m_emailLabel; }
    CCommonButton* Confirm_Button() const { return m_confirmButton; }

private:
    QLabel* Add_Row(const QString& caption, const QString& value, int y);

    QLabel* m_phoneLabel = nullptr;
    QLabel* m_emailLabel = nullptr;
    CCommonButton* m_confirmButton = nullptr;
    CCommonButton* m_closeButton = nullptr;
};
