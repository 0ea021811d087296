/*
 * Runs the settings pages' modal boxes through the window's hooks, centred on the owner's window
 * when it is visible, and builds the password rule on top of them. Allow_Protection_Change reads
 * the exit-password setting through Password_Required, and only when it is set does it ask through
 * Ask_Password. Set_Config must come before those two: without a settings interface no setting
 * reads and no password checks as right.
 */
#include "client/widgets/settingcommon/settingguard.h"

#include <QLineEdit>
#include <QWidget>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "foundation/log.h"

namespace {

constexpr int kTextPasswdPlaceholder = 5007;
constexpr int kTextToolMissing = 4020;
constexpr int kIconError = 3;

}  // namespace

CSettingGuard::CSettingGuard(SystemHooks* hooks, QWidget* owner) : m_hooks(hooks), m_owner(owner) {}

int CSettingGuard::Run_Box(int mode, const QString& text, int iconKind) {
    if (m_hooks == nullptr) {
        KYLOG_ERROR << "no hooks to run a box.";
        // Without hooks no box is built and the caller sees a rejection, which Confirm turns into
        // false.
        return QDialog::Rejected;
    }
    QWidget* window = m_owner != nullptr ? m_owner->window() : nullptr;
    // A hidden or missing window is not used as the parent, so the box then stands alone and is
    // not moved.
    const bool over = window != nullptr && window->isVisible();
    CInfoMessageBox box(mode, text, QString(), over ? window : nullptr);
    if (mode == CInfoMessageBox::MODE_NOTICE) {
        box.Hide_Cancel_Button();
    }
    // A negative kind, as Confirm passes, keeps the box's own icon.
    if (iconKind >= 0) {
        box.Set_Icon_Kind(iconKind);
    }
    if (over) {
        box.Move_To_Center(window);
    }
    return m_hooks->Exec_Modal(box);
}

int CSettingGuard::Notice(const QString& text, int iconKind) {
    return Run_Box(CInfoMessageBox::MODE_NOTICE, text, iconKind);
}

bool CSettingGuard::Confirm(const QString& text) {
    return Run_Box(CInfoMessageBox::MODE_CONFIRM, text, -1) == QDialog::Accepted;
}

bool CSettingGuard::Ask_Password(const QString& text) {
    if (m_hooks == nullptr) {
        KYLOG_ERROR << "no hooks to ask for the password.";
        return false;
    }
    QWidget* window = m_owner != nullptr ? m_owner->window() : nullptr;
    const bool over = window != nullptr && window->isVisible();
    CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, text, QString(), over ? window : nullptr);
    if (box.Passwd_Edit() != nullptr) {
        box.Passwd_Edit()->setPlaceholderText(CControlSetting::Get_Text(kTextPasswdPlaceholder));
    }
    if (over) {
        box.Move_To_Center(window);
    }
    // The pointer is copied into the check now, so a later Set_Config does not change a prompt
    // already running. The box is captured by reference and is also the connection's context, so
    // the check cannot outlive it.
    IConfigInterface* config = m_config;
    QObject::connect(
        &box, &CInfoMessageBox::sigPasswdString, &box, [config, &box](const QString& password) {
            KYLOG_TRACE << "verify setting password.";
            const bool right =
                config != nullptr &&
                config->CheckPasswd(ENUM_CONFIG_PASSWD_SETTING, CommonUtils::ToAString(password));
            box.onPasswdIsRight(right);
        });
    return m_hooks->Exec_Modal(box) == QDialog::Accepted;
}

bool CSettingGuard::Password_Required(__ENUM_CONFIG_INFO_INT__ id) {
    int value = 0;
    if (m_config == nullptr || !m_config->GetConfigInfo(id, value)) {
        KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(id) << " fails.";
        return false;
    }
    return value != 0;
}

bool CSettingGuard::Allow_Protection_Change(const QString& text) {
    // A failed read counts as no password, so the change goes ahead.
    if (!Password_Required(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT)) {
        return true;
    }
    const bool right = Ask_Password(text);
    if (!right) {
        KYLOG_TRACE << "protection change refused: no password.";
    }
    return right;
}

bool CSettingGuard::Start_Tool(const QString& name) {
    if (m_hooks != nullptr && m_hooks->Start_Program(name, QString())) {
        return true;
    }
    KYLOG_ERROR << "start " << CommonUtils::ToAString(name) << " failed.";
    // A failed start, with or without hooks, is logged and shown as a notice with the error icon.
    Notice(CControlSetting::Get_Text(kTextToolMissing), kIconError);
    return false;
}

namespace SettingNames {

bool Find_Allowed(const QString& name, const QList<__ENUM_CONFIG_INFO_INT__>& allowed,
                  __ENUM_CONFIG_INFO_INT__& id) {
    // Searches `allowed` in order and returns the first match. Identifiers without a name are
    // passed over, and when nothing matches, `id` is left untouched.
    for (__ENUM_CONFIG_INFO_INT__ candidate : allowed) {
        const char* candidateName = ConfigIdName(candidate);
        if (candidateName != nullptr && name == QLatin1String(candidateName)) {
            id = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace SettingNames
