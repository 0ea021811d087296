// What the system settings and real-time protection pages share: the boxes they run
// through the window's hooks (notice, confirmation, the administrator password), the
// rule that asks for that password before protection is lowered, the start of the
// product's tools, and the lookup of the identifier names their description files
// may use.
//
//   CSettingGuard guard(hooks, this);
//   guard.Set_Config(config);
//   if (!guard.Allow_Protection_Change(CControlSetting::Get_Text(4008))) {
//       switchButton->setState(true);   // refused: the switch goes back
//   }
#pragma once

#include <QList>
#include <QString>

#include "client/config_interface/config_define.h"

class IConfigInterface;
class QWidget;
class SystemHooks;

class CSettingGuard {
public:
    // The hooks run every box; the owner's window is what the boxes centre on.
    CSettingGuard(SystemHooks* hooks, QWidget* owner);

    void Set_Config(IConfigInterface* config) { m_config = config; }
    IConfigInterface* Config() const { return m_config; }
    SystemHooks* Hooks() const { return m_hooks; }

    // One information box with a single button. Its result (without hooks: rejected).
    int Notice(const QString& text, int iconKind = -1);
    // A confirmation: true when the user accepted.
    bool Confirm(const QString& text);
    // The administrator password prompt, `text` explaining what it guards. Every try
    // is checked with CheckPasswd for protected settings (kind 2); a wrong one keeps
    // the prompt open. True once a right password was given; false when the user
    // gave up. The password never reaches the log.
    bool Ask_Password(const QString& text);
    // Turning a monitor off, compatibility mode on, the management server changed:
    // when the product asks for the password to exit, that password is asked here
    // too. True when the change may go ahead. A setting that cannot be read asks for
    // nothing, as the exit request does.
    bool Allow_Protection_Change(const QString& text);
    // Whether the integer setting `id` asks for the password (non-zero). A failed
    // read is logged and counts as no.
    bool Password_Required(__ENUM_CONFIG_INFO_INT__ id);

    // Starts one of the product's tools from the program's directory; when it cannot
    // be started the user is told so. False on failure.
    bool Start_Tool(const QString& name);

private:
    int Run_Box(int mode, const QString& text, int iconKind);

    SystemHooks* m_hooks;
    QWidget* m_owner;
    IConfigInterface* m_config = nullptr;
};

namespace SettingNames {

// The identifier `name` stands for, when it is one of `allowed`. Description files are
// outside input: a name outside the page's list is refused rather than looked up in
// every identifier there is (reading some of them acts, such as the identity reset).
bool Find_Allowed(const QString& name, const QList<__ENUM_CONFIG_INFO_INT__>& allowed,
                  __ENUM_CONFIG_INFO_INT__& id);

}  // namespace SettingNames
