// The window's boxes: the exit request with its confirmation or administrator
// password, the user box, and the title menu with the about and contact boxes. Every
// box runs through the context's hooks (Exec_Modal).
#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/log.h"

using CommonUtils::FromAString;
using CommonUtils::ToAString;

namespace {

constexpr int kTextProductName = 2020;
constexpr int kTextUserInfo = 775;
constexpr int kTextExitScanning = 518;
constexpr int kTextExitDealing = 691;
constexpr int kTextExitDetail = 695;
constexpr int kTextExitConfirm = 421;
constexpr int kTextExitPasswd = 431;
constexpr int kTextPasswdTitle = 422;
constexpr int kTextPasswdPlaceholder = 419;
constexpr int kTextMenuFolder = 1835;
constexpr int kTextRootItem = 2100;
constexpr int kObjTitleMenu = 2106;

constexpr int kIconWarning = 1;

}  // namespace

// Every occurrence of the placeholder text (itself text kTextProductName) is replaced by the
// product name. An empty placeholder skips the replacement.
QString SkinMainWindow::Product_Text(int textId) const {
    QString text = CControlSetting::Get_Text(textId);
    const QString placeholder = CControlSetting::Get_Text(kTextProductName);
    if (!placeholder.isEmpty()) {
        text.replace(placeholder, CommonUtils::GetProductName());
    }
    return text;
}

// A negative iconKind keeps the box's own icon.
void SkinMainWindow::Prepare_Info_Box(CInfoMessageBox* box, int iconKind) {
    // A notice only informs: one button to close it.
    if (box->Mode() == CInfoMessageBox::MODE_NOTICE) {
        box->Hide_Cancel_Button();
    }
    if (iconKind >= 0) {
        box->Set_Icon_Kind(iconKind);
    }
}

// Returns Exec_Modal's result, which callers compare with QDialog::Accepted.
int SkinMainWindow::Show_Info_Box(int mode, const QString& text, const QString& detail,
                                  int iconKind) {
    // Over the window when it is up, else in the middle of the screen.
    CInfoMessageBox box(mode, text, detail, isVisible() ? this : nullptr);
    Prepare_Info_Box(&box, iconKind);
    if (isVisible()) {
        box.Move_To_Center(this);
    }
    return Exec_Modal(box);
}

void SkinMainWindow::onUserClicked() {
    CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextUserInfo));
    Prepare_Info_Box(&box);
    Exec_Modal(box);
}

// Returns whether the scan page lets the program exit, showing a warning box when a scan or a
// disposal runs. With confirmed false, as on the first check, the result page's threats are left
// untouched. Only a confirmed exit hands them to Force_Quit_Scan_Deal.
bool SkinMainWindow::Scan_Allows_Exit(bool confirmed) {
    if (m_virusPage == nullptr) {
        return true;
    }
    switch (m_virusPage->Get_Widget_Status()) {
        case SCAN_STATUS_SCANNING:
            KYLOG_WARN << "This is scanning, cannot exit!";
            Show_Info_Box(CInfoMessageBox::MODE_NOTICE,
                          CControlSetting::Get_Text(kTextExitScanning),
                          CControlSetting::Get_Text(kTextExitDetail), kIconWarning);
            return false;
        case SCAN_STATUS_DEALING:
            KYLOG_WARN << "This is dealing with virus, cannot exit!";
            Show_Info_Box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextExitDealing),
                          CControlSetting::Get_Text(kTextExitDetail), kIconWarning);
            return false;
        case SCAN_STATUS_RESULT:
            // Threats wait for the user: written as left, once the exit is certain.
            if (confirmed) {
                m_virusPage->Force_Quit_Scan_Deal();
            }
            return true;
        default:
            return true;
    }
}

// The exit request. It checks the scan page, then asks for either a confirmation or, when the
// setting requires it, the exit password. Accepted confirmation exits with code 0 here; the
// password path exits from onVerifyPasswd while the box is still open.
void SkinMainWindow::onBtnClose() {
    KYLOG_TRACE << "Application will exit.";
    if (m_released) {
        return;
    }
    if (!Scan_Allows_Exit(false)) {
        return;
    }
    // The confirmation and the administrator's password stand whether or not the
    // virus page exists.
    int needPassword = 0;
    const bool read =
        m_configInterface != nullptr &&
        m_configInterface->GetConfigInfo(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, needPassword);
    // A setting that cannot be read falls back to the plain confirmation, never to the password.
    if (!read || needPassword == 0) {
        if (Show_Info_Box(CInfoMessageBox::MODE_CONFIRM, Product_Text(kTextExitConfirm)) ==
            QDialog::Accepted) {
            // A scan may have been forwarded while the box was open.
            if (m_released || !Scan_Allows_Exit(true)) {
                return;
            }
            Release();
            Exit_Application(0);
        }
        return;
    }
    CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, Product_Text(kTextExitPasswd), QString(),
                        isVisible() ? this : nullptr);
    box.Set_Title_Text(CControlSetting::Get_Text(kTextPasswdTitle));
    if (box.Passwd_Edit() != nullptr) {
        box.Passwd_Edit()->setPlaceholderText(CControlSetting::Get_Text(kTextPasswdPlaceholder));
    }
    if (isVisible()) {
        box.Move_To_Center(this);
    }
    // The box sends what the user typed to onVerifyPasswd, and the verdict comes back through
    // sigPasswdIsRight. Both connections end when the box on the stack is destroyed.
    connect(&box, &CInfoMessageBox::sigPasswdString, this, &SkinMainWindow::onVerifyPasswd);
    connect(this, &SkinMainWindow::sigPasswdIsRight, &box, &CInfoMessageBox::onPasswdIsRight);
    Exec_Modal(box);
}

void SkinMainWindow::onVerifyPasswd(QString password) {
    // The password itself never reaches the log.
    KYLOG_TRACE << "verify exit password.";
    // Without a config interface every password is wrong.
    const bool right = m_configInterface != nullptr &&
                       m_configInterface->CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, ToAString(password));
    if (right) {
        KYLOG_TRACE << "The passwd is right!";
    }
    // The prompt closes on a right password either way; a scan forwarded while it was
    // open keeps the program running.
    const bool exit = right && !m_released && Scan_Allows_Exit(true);
    // Emitted before Release and Exit_Application so the box receives the verdict first.
    emit sigPasswdIsRight(right);
    if (exit) {
        Release();
        Exit_Application(0);
    }
}

// The menu is built once, on first use, and reused afterwards. It keeps only MenuPool items of
// type "menu" for this platform, and the root item is left out for a root user. Example: img
// "about" gives the icon folder + "png/icons/menu_pix/pix_menu_about.png".
void SkinMainWindow::onConfigWindowShow() {
    if (m_titleMenu.isNull()) {
        m_titleMenu = new QMenu(this);
        m_titleMenu->setObjectName(CControlSetting::Get_Object_Name(kObjTitleMenu));
        const QString folder = CControlSetting::Get_Text(kTextMenuFolder);
        const QString rootText = CControlSetting::Get_Text(kTextRootItem);
        const bool root = CommonUtils::IsRootUser();
        for (const MenuItem& item : MenuPool::Items()) {
            if (item.type != QLatin1String("menu") || !CKyUiResources::Is_Platform_Item(item.sys)) {
                continue;
            }
            if (root && item.text == rootText) {
                continue;
            }
            QAction* action = m_titleMenu->addAction(
                QIcon(folder + QStringLiteral("png/icons/menu_pix/pix_menu_") + item.img +
                      QStringLiteral(".png")),
                item.text);
            action->setIconVisibleInMenu(true);
        }
        connect(m_titleMenu, &QMenu::triggered, this, &SkinMainWindow::triggerTitleAction);
    }
    // The menu opens 10 pixels below the bottom-left of the menu button, or 10 below the window's
    // top-left corner when there is no button.
    const QPoint origin =
        m_btnMenu != nullptr ? m_btnMenu->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    const int below = m_btnMenu != nullptr ? m_btnMenu->height() : 0;
    m_titleMenu->popup(QPoint(origin.x(), origin.y() + below + 10));
}

void SkinMainWindow::triggerTitleAction(QAction* action) {
    if (action == nullptr) {
        return;
    }
    KYLOG_TRACE << "Action:Trigger clicked text is :" << ToAString(action->text());
    MenuItem item;
    // The action is matched back to its MenuItem by its text, and the item's img field picks what
    // runs.
    if (!MenuPool::GetItemByText(action->text(), item)) {
        return;
    }
    const QString& key = item.img;
    if (key == QLatin1String("set")) {
        onSysSettingClicked();
    } else if (key == QLatin1String("update")) {
        Start_Process(QStringLiteral("KyUpdate.exe"), QString());
    } else if (key == QLatin1String("offline")) {
        Start_Process(QStringLiteral("offline_upgrade_ui.exe"), QString());
    } else if (key == QLatin1String("about")) {
        // The about box comes from the context's factory once and is reused; the config handle is
        // passed again on each opening.
        if (m_aboutBox.isNull()) {
            if (!m_context.aboutBoxFactory) {
                KYLOG_TRACE << "no about box yet.";
                return;
            }
            m_aboutBox = m_context.aboutBoxFactory(MainPageEnv{this, m_configInterface, m_context});
            if (m_aboutBox.isNull()) {
                return;
            }
        }
        if (auto* about = dynamic_cast<IAboutBox*>(m_aboutBox.data())) {
            about->Set_Config_Interface_Handle(m_configInterface);
        }
        m_aboutBox->move(geometry().center() - m_aboutBox->rect().center());
        m_aboutBox->setWindowModality(Qt::WindowModal);
        Exec_Modal(*m_aboutBox);
    } else if (key == QLatin1String("admin")) {
        // The contact box is rebuilt on each opening so it shows the settings as they are now.
        // Deleting a null pointer does nothing.
        delete m_contactBox.data();
        AString phone;
        AString email;
        if (m_configInterface == nullptr ||
            !m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_PHONE, phone)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_ADMININFO_PHONE fails.";
            // A failed read leaves the value empty, which the box shows as not set.
            phone.clear();
        }
        if (m_configInterface == nullptr ||
            !m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_EMAIL, email)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_ADMININFO_EMAIL fails.";
            email.clear();
        }
        m_contactBox = new CContactBox(FromAString(phone), FromAString(email), this);
        m_contactBox->move(geometry().center() - m_contactBox->rect().center());
        m_contactBox->setWindowModality(Qt::WindowModal);
        Exec_Modal(*m_contactBox);
    }
    // "root" and anything else: nothing.
}
