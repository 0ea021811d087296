// The system settings page (each tab, a managed tab), the boxes that guard some of
// its changes, the management server switch in each of its states, and the real-time
// protection page normal, all off, limited and locked. In the main window, over
// settings held in memory.
#include <QLineEdit>

#include <chrono>
#include <thread>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/realtimeprotect/realtimeprosubwidget.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "client/widgets/systemsetting/serveripswitchwidget.h"
#include "client/widgets/systemsetting/settingworkers.h"
#include "client/widgets/systemsetting/systemsettingsubitem.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "tools/screens/screenregistry.h"
#include "tools/screens/screenwindow.h"

namespace {

using Sub = CSystemSettingSubitem;

// This returns null when there is no main window. If the settings page is not a
// SystemSettingWidget, the window is returned on the page without a tab change.
QWidget* Settings_Tab(int tab) {
    SkinMainWindow* window = KyScreenWindow::Window();
    if (window == nullptr) {
        return nullptr;
    }
    window->Select_Page(PAGE_SYSTEM_SETTING);
    if (auto* page = qobject_cast<SystemSettingWidget*>(window->Page(PAGE_SYSTEM_SETTING))) {
        page->onChangeTabPageClicked(tab);
    }
    return window;
}

// This works like Settings_Tab, but for the real-time protection page and its sub-tabs.
QWidget* Realtime_Tab(int tab) {
    SkinMainWindow* window = KyScreenWindow::Window();
    if (window == nullptr) {
        return nullptr;
    }
    window->Select_Page(PAGE_REALTIME);
    if (auto* page = qobject_cast<RealtimeProtectWidget*>(window->Page(PAGE_REALTIME))) {
        page->onChangeTabPageClicked(tab);
    }
    return window;
}

// One guard is built for the whole process. The settings are attached again on every call, so each
// dialog gets a guard over the current in-memory settings.
CSettingGuard& Guard() {
    static CSettingGuard guard(&KyScreenWindow::Hooks(), nullptr);
    guard.Set_Config(&KyScreenWindow::Settings());
    return guard;
}

// Outlives every dialog; its threads are joined when the renderer ends.
CSettingWorkers& Workers() {
    static CSettingWorkers workers;
    return workers;
}

// The dialog for the current address; `confirm` presses its button once shown.
CServerIpSwitchWidget* Server_Dialog(const QString& address, bool confirm) {
    // Both collaborators are shared statics, which outlive the dialog. When confirm is true, the
    // confirm handler runs as if the button had been pressed, and it runs after the address is
    // set.
    auto* dialog = new CServerIpSwitchWidget(&Guard(), &Workers());
    dialog->Set_Current_Address(address);
    if (confirm) {
        dialog->onBtnConfirmSwitchClicked();
    }
    return dialog;
}

}  // namespace

KY_SCREEN(settings_general, 500) {
    // Each settings screen starts by resetting the shared in-memory settings, so values set by
    // earlier screens in the same process do not leak in.
    KyScreenWindow::Settings().Reset();
    return Settings_Tab(Sub::PAGE_BASE);
}

KY_SCREEN(settings_scanning, 500) {
    KyScreenWindow::Settings().Reset();
    return Settings_Tab(Sub::PAGE_SCAN);
}

KY_SCREEN(settings_media, 500) {
    KyScreenWindow::Settings().Reset();
    return Settings_Tab(Sub::PAGE_MEDIA);
}

KY_SCREEN(settings_protection, 500) {
    KyScreenWindow::Settings().Reset();
    // This one value is the only change from the defaults on the protection tab.
    KyScreenWindow::Settings().ints[ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE] = 1;
    return Settings_Tab(Sub::PAGE_PROTECT);
}

// A weekly full scan on Fridays at 13:30 and updates every 4 hours.
KY_SCREEN(settings_schedule, 500) {
    KyScreenWindow::Settings().Reset();
    auto& ints = KyScreenWindow::Settings().ints;
    ints[ENUM_CONFIG_SCHEDULE_SCAN_KIND] = 2;
    ints[ENUM_CONFIG_SCHEDULE_SCAN_WEEKLY] = 1;
    ints[ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY] = 5;
    // The time is stored as minutes after midnight: 13 × 60 + 30 = 810.
    ints[ENUM_CONFIG_SCHEDULE_SCAN_TIME] = 13 * 60 + 30;
    ints[ENUM_CONFIG_SCHEDULE_UPDATE_HOURS] = 4;
    ints[ENUM_CONFIG_BASIC_AUTO_UPDATE] = 1;
    return Settings_Tab(Sub::PAGE_SCHEDULE);
}

// Scanning settings held by the management server.
KY_SCREEN(settings_managed, 500) {
    KyScreenWindow::Settings().Reset();
    // OPT_VIRUS_KILL is the only value that differs from the defaults.
    KyScreenWindow::Settings().ints[ENUM_CONFIG_OPT_VIRUS_KILL] = 0;
    return Settings_Tab(Sub::PAGE_SCAN);
}

KY_SCREEN(settings_compat_confirm, 300) {
    return new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, CControlSetting::Get_Text(4010));
}

KY_SCREEN(settings_usb_password, 300) {
    auto* box =
        new CInfoMessageBox(CInfoMessageBox::MODE_PASSWORD, CControlSetting::Get_Text(4012));
    box->Passwd_Edit()->setPlaceholderText(CControlSetting::Get_Text(5007));
    return box;
}

KY_SCREEN(server_ipv4, 300) {
    KyScreenWindow::Settings().Reset();
    return Server_Dialog(QStringLiteral("10.20.30.40:8443"), false);
}

KY_SCREEN(server_ipv6, 300) {
    KyScreenWindow::Settings().Reset();
    return Server_Dialog(QStringLiteral("[fd00:10::40]:8443"), false);
}

// The test waits on the network.
KY_SCREEN(server_testing, 300) {
    KyScreenWindow::Settings().Reset();
    // The answer is set after Reset, so Reset does not clear it. Each text setting written then
    // blocks for two seconds and fails, which holds the dialog in its testing state.
    KyScreenWindow::Settings().Set_Text_Answer([](__ENUM_CONFIG_INFO_STRING__, const AString&) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return false;
    });
    return Server_Dialog(QStringLiteral("10.20.30.40:8443"), true);
}

KY_SCREEN(server_failed, 400) {
    KyScreenWindow::Settings().Reset();
    KyScreenWindow::Settings().Set_Text_Answer(
        [](__ENUM_CONFIG_INFO_STRING__, const AString&) { return false; });
    return Server_Dialog(QStringLiteral("10.20.30.41:8443"), true);
}

// Switched; the dialog closes itself a second later.
KY_SCREEN(server_done, 400) {
    KyScreenWindow::Settings().Reset();
    KyScreenWindow::Settings().Set_Text_Answer(
        [](__ENUM_CONFIG_INFO_STRING__, const AString&) { return true; });
    return Server_Dialog(QStringLiteral("10.20.30.42:8443"), true);
}

KY_SCREEN(realtime_normal, 500) {
    KyScreenWindow::Settings().Reset();
    return Realtime_Tab(CRealTimeProSubWiget::PAGE_FILE);
}

KY_SCREEN(realtime_system, 500) {
    KyScreenWindow::Settings().Reset();
    return Realtime_Tab(CRealTimeProSubWiget::PAGE_SYSTEM);
}

KY_SCREEN(realtime_all_off, 500) {
    KyScreenWindow::Settings().Reset();
    // These three switches are turned off and everything else stays at the defaults.
    for (auto id : {ENUM_CONFIG_PROTECT_NEWFILEPROTECT, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
                    ENUM_CONFIG_PROTECT_SAVEDEVICE}) {
        KyScreenWindow::Settings().ints[id] = 0;
    }
    return Realtime_Tab(CRealTimeProSubWiget::PAGE_FILE);
}

KY_SCREEN(realtime_limited, 500) {
    KyScreenWindow::Settings().Reset();
    // Only the user-limit state is raised from its default.
    KyScreenWindow::Settings().ints[ENUM_CONFIG_SCAN_USER_LIMIT_STATE] = 1;
    return Realtime_Tab(CRealTimeProSubWiget::PAGE_FILE);
}

KY_SCREEN(realtime_locked, 500) {
    KyScreenWindow::Settings().Reset();
    // These two values are cleared together; all others keep their defaults.
    KyScreenWindow::Settings().ints[ENUM_CONFIG_OPT_FILE_DEFEND] = 0;
    KyScreenWindow::Settings().ints[ENUM_CONFIG_PROTECT_SAVEDEVICE] = 0;
    return Realtime_Tab(CRealTimeProSubWiget::PAGE_FILE);
}
