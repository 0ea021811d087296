// Message boxes and the password prompt.
#include <QLineEdit>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "tools/screens/screenregistry.h"

namespace {

QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

}  // namespace

// A refusal: one line of text, the confirm button alone.
KY_SCREEN(msgbox_info, 200) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, Text(518));
    box->Set_Icon_Kind(1);
    box->Hide_Cancel_Button();
    return box;
}

// A question with a detail line under it.
KY_SCREEN(msgbox_info_detail, 200) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, Text(2034), Text(2032));
    box->Set_Icon_Kind(1);
    return box;
}

// A longer question without detail, both buttons, the confirm button hovered.
KY_SCREEN(msgbox_confirm, 250) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, Text(4010));
    box->Set_Icon_Kind(2);
    KyScreens::Hover(box->Confirm_Button());
    return box;
}

// The one-button box with a button that counts down, and the success icon.
KY_SCREEN(msgbox_countdown, 200) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, Text(4016));
    box->Set_Icon_Kind(0);
    box->Keep_Cancel_Only();
    box->Cancel_Button()->setText(Text(5004) + QStringLiteral("(5s)"));
    return box;
}

// A file named in the text (warning notices, authorisation).
KY_SCREEN(msgbox_file, 200) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, Text(4015), QString());
    box->Set_Icon_Kind(3);
    box->Set_File_Text(QStringLiteral("/home/user/Downloads/setup-tool-2.4.1.run"));
    return box;
}

// The password prompt after a wrong password: the error line shows.
KY_SCREEN(msgbox_password_error, 250) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_PASSWORD, Text(431));
    box->Passwd_Edit()->setText(QStringLiteral("password"));
    box->onPasswdIsRight(false);
    return box;
}

// The password prompt as it opens: empty field with its placeholder.
KY_SCREEN(msgbox_password, 200) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_PASSWORD, Text(2033));
    return box;
}
