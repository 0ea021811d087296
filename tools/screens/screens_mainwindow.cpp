// The main window with each side-bar page selected, its cloud indicator in every
// state, the tray panel, the title menu, the contact box and the exit boxes. The
// window runs over settings held in memory (no library, no endpoint, no threads).
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMenu>

#include "base_ui/controls/tabbar.h"
#include "base_ui/controls/traystylebutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/about/aboutzulbox.h"
#include "client/widgets/privacycontrol/privacycontrolwidget.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "client/widgets/safetools/safetoolswidget.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "client/widgets/tray/traywidget.h"
#include "client/widgets/virusscan/viruskillwidget.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tools/screens/screenregistry.h"
#include "tools/screens/screenwindow.h"

namespace KyScreenWindow {

// One set of in-memory settings, created on first use, serves every window screen. WindowOnPage
// resets it before each window, so a value changed by one screen does not reach the next.
ScreenSettings& Settings() {
    static ScreenSettings settings;
    return settings;
}

// The fake hooks also live for the whole run and are shared by every window and page built here.
FakeSystemHooks& Hooks() {
    static FakeSystemHooks hooks;
    return hooks;
}

// Builds a main window over the in-memory settings and fake hooks, with each background option
// listed here switched off. When Init returns non-zero, the window is deleted and nullptr is
// returned.
SkinMainWindow* Window() {
    // Loaded before the window is constructed, so the window finds the menu entries of the
    // rendered language in MenuPool.
    MenuPool::LoadXml(KyScreens::Xml_Language_Folder() + QStringLiteral("menu.xml"));
    // The install time is set 128 days back: 128 * 86400 = 11,059,200 seconds before now.
    CommonUtils::SetInstallTime(QDateTime::currentSecsSinceEpoch() - 128 * 86400);
    MainWindowContext context;
    context.hooks = &Hooks();
    context.configInterface = &Settings();
    context.options.popEndpoint = false;
    context.options.launches = false;
    context.options.signalHandler = false;
    context.options.netThread = false;
    context.options.trayThread = false;
    context.options.deviceMonitor = false;
    // The language being rendered, not the one of a settings file beside the renderer.
    context.sideBarFile =
        KyScreens::Xml_Language_Folder() + QStringLiteral("vemo_client_side_bar.xml");
    // The virus page as the program has it, without a scan engine behind it.
    context.pageFactories[PAGE_VIRUS] = [](const MainPageEnv& env) -> QWidget* {
        // The virus page gets the shared config and hooks from env, and the temp folder as its
        // program directory.
        VirusPageContext virus;
        virus.config = env.config;
        virus.hooks = env.context.hooks;
        virus.programDir = QDir::tempPath();
        return new VirusKillWidget(virus, env.parent);
    };
    // The realtime and settings pages read their description files from the folder of the rendered
    // language.
    context.pageFactories[PAGE_REALTIME] = [](const MainPageEnv& env) -> QWidget* {
        return new RealtimeProtectWidget(
            env.context.hooks, env.config, env.parent,
            KyScreens::Xml_Language_Folder() + QStringLiteral("linux_realtimepro.xml"));
    };
    context.pageFactories[PAGE_SAFE_TOOLS] = [](const MainPageEnv& env) -> QWidget* {
        return new SafeToolsWidget(env.context.hooks, QDir::tempPath(), env.parent);
    };
    context.pageFactories[PAGE_SYSTEM_SETTING] = [](const MainPageEnv& env) -> QWidget* {
        return new SystemSettingWidget(
            env.context.hooks, env.config, env.parent,
            KyScreens::Xml_Language_Folder() + QStringLiteral("linux_systemsetting.xml"));
    };
    context.pageFactories[PAGE_PRIVACY] = [](const MainPageEnv& env) -> QWidget* {
        // The monitor library path is fixed at build time by KY_SCREENS_MONITOR_LIBRARY.
        return new PrivacyControlWidget(env.context.hooks,
                                        QStringLiteral(KY_SCREENS_MONITOR_LIBRARY),
                                        KyScreens::Xml_Language_Folder(), env.parent);
    };
    context.aboutBoxFactory = &CAboutZulBox::Create;
    auto* window = new SkinMainWindow(context);
    if (window->Init() != 0) {
        delete window;
        return nullptr;
    }
    // Closing then leaves the window alive, since the renderer deletes each screen itself after
    // the grab.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

}  // namespace KyScreenWindow

namespace {

using KyScreenWindow::Settings;
using KyScreenWindow::Window;

// Resets the settings, builds a window, selects a page and sets the cloud indicator. A tipId of 0
// means no tip text; the defaults give the connected state with text 1102.
QWidget* WindowOnPage(int page, __NET_ICON_STATUS__ status = NET_ICON_CONNECTED, int textId = 1102,
                      int tipId = 0) {
    Settings().Reset();
    SkinMainWindow* window = Window();
    if (window == nullptr) {
        return nullptr;
    }
    window->Select_Page(page);
    window->updateConnectShow(status, CControlSetting::Get_Text(textId),
                              tipId != 0 ? CControlSetting::Get_Text(tipId) : QString());
    return window;
}

}  // namespace

KY_SCREEN(mainwindow_page100, 400) {
    return WindowOnPage(PAGE_VIRUS);
}

KY_SCREEN(mainwindow_page300, 400) {
    return WindowOnPage(PAGE_SAFE_TOOLS);
}

KY_SCREEN(mainwindow_page400, 400) {
    return WindowOnPage(PAGE_SYSTEM_SETTING);
}

KY_SCREEN(mainwindow_page500, 400) {
    return WindowOnPage(PAGE_PRIVACY);
}

KY_SCREEN(mainwindow_page200, 500) {
    return WindowOnPage(PAGE_REALTIME);
}

// The privacy tool opened from the menu: the monitor of this machine (nothing holds a
// camera or microphone here).
KY_SCREEN(mainwindow_page500_monitor, 900) {
    // findChild only runs when a window was built. The tool is then opened on the page through the
    // same slot its button uses.
    QWidget* window = WindowOnPage(PAGE_PRIVACY);
    if (auto* page = window != nullptr ? window->findChild<PrivacyControlWidget*>() : nullptr) {
        page->onToolButtonClicked(PrivacyControlWidget::TOOL_MONITOR);
    }
    return window;
}

KY_SCREEN(mainwindow_net_checking, 500) {
    // Unlike WindowOnPage, the settings are not reset and updateConnectShow is not called, so the
    // indicator keeps the state Init leaves it in.
    SkinMainWindow* window = Window();
    return window;  // the indicator starts checking
}

KY_SCREEN(mainwindow_net_connected, 400) {
    return WindowOnPage(PAGE_VIRUS, NET_ICON_CONNECTED, 1102);
}

KY_SCREEN(mainwindow_net_disconnected, 400) {
    return WindowOnPage(PAGE_VIRUS, NET_ICON_DISCONNECTED, 1103);
}

KY_SCREEN(mainwindow_net_cloudoff, 400) {
    return WindowOnPage(PAGE_VIRUS, NET_ICON_DISCONNECTED, 1115, 1116);
}

// The panel on its own; the icon goes with it.
KY_SCREEN(tray_panel, 400) {
    MenuPool::LoadXml(KyScreens::Xml_Language_Folder() + QStringLiteral("menu.xml"));
    CommonUtils::SetInstallTime(QDateTime::currentSecsSinceEpoch() - 128 * 86400);
    auto* tray = new CTrayWidget();
    tray->Set_Config_Interface_Handle(&Settings());
    // The panel is returned, not the tray widget. The connect deletes the tray once the renderer
    // deletes the panel, so the two go together.
    QMenu* panel = tray->Panel();
    QObject::connect(panel, &QObject::destroyed, tray, &QObject::deleteLater);
    // The second button is hovered only when there are at least two.
    if (tray->Buttons().size() > 1) {
        KyScreens::Hover(tray->Buttons().at(1));
    }
    return panel;
}

KY_SCREEN(title_menu, 400) {
    SkinMainWindow* window = Window();
    if (window == nullptr) {
        return nullptr;
    }
    // onConfigWindowShow builds the title menu, which is then found by object name 2106. If the
    // menu is missing, the window is deleted here, because nothing else would.
    window->onConfigWindowShow();
    auto* menu = window->findChild<QMenu*>(CControlSetting::Get_Object_Name(2106));
    if (menu == nullptr) {
        delete window;
        return nullptr;
    }
    menu->hide();
    // Reparenting to no parent lets the renderer show and grab the menu as its own window. Passing
    // windowFlags keeps the flags that setParent would otherwise reset.
    menu->setParent(nullptr, menu->windowFlags());
    // The window goes once the renderer is done with its menu.
    QObject::connect(menu, &QObject::destroyed, window, &QObject::deleteLater);
    return menu;
}

KY_SCREEN(contact_box, 300) {
    return new CContactBox(QStringLiteral("+86 10 5555 0100"),
                           QStringLiteral("it-security@example.com"));
}

KY_SCREEN(contact_box_unset, 300) {
    // Empty phone and address build the box with no contact details.
    return new CContactBox(QString(), QString());
}

KY_SCREEN(exit_confirm, 300) {
    // The product name is set before the box is constructed, so the box built afterwards sees it.
    CommonUtils::SetProductName(CControlSetting::Get_Text(2020));
    return new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, CControlSetting::Get_Text(421));
}

KY_SCREEN(exit_password, 300) {
    // The title and placeholder of the password box are replaced after construction with texts 422
    // and 419.
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_PASSWORD, CControlSetting::Get_Text(431));
    box->Set_Title_Text(CControlSetting::Get_Text(422));
    box->Passwd_Edit()->setPlaceholderText(CControlSetting::Get_Text(419));
    return box;
}

KY_SCREEN(exit_refused_scanning, 300) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(518),
                                    CControlSetting::Get_Text(695));
    // The window's static preparation is applied to the box with argument 1, without building a
    // window.
    SkinMainWindow::Prepare_Info_Box(box, 1);
    return box;
}
