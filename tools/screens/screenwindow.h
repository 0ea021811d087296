// What the screens of the main window and its pages share: settings held in memory
// (a fresh install until a screen changes them), hooks that reach nothing, and the
// main window built on both with the real settings and protection pages.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

#include "base_ui/tools/menupool.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tools/screens/screenregistry.h"

class ScreenSettings : public IConfigInterface {
public:
    ScreenSettings() { Reset(); }

    // A fresh install: every page shown and open to the user, every monitor on.
    void Reset() {
        ints.clear();
        texts.clear();
        Set_Text_Answer(nullptr);
        for (__ENUM_CONFIG_INFO_INT__ id : {ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW,
                                            ENUM_CONFIG_DEFEND_REAL_TIME_SHOW,
                                            ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT,
                                            ENUM_CONFIG_SCAN_PUBLIC_CLOUD,
                                            ENUM_CONFIG_SCAN_PAGE_SHOW,
                                            ENUM_CONFIG_BASIC_BASE_PAGE_SHOW,
                                            ENUM_CONFIG_DEFEND_PAGE_SHOW,
                                            ENUM_CONFIG_MEDIUM_PAGE_SHOW,
                                            ENUM_CONFIG_OPT_BASE_SETTING,
                                            ENUM_CONFIG_OPT_VIRUS_KILL,
                                            ENUM_CONFIG_OPT_SYSTEM_DEFEND,
                                            ENUM_CONFIG_OPT_NET_DEFEND,
                                            ENUM_CONFIG_OPT_FILE_DEFEND,
                                            ENUM_CONFIG_PROTECT_NEWFILEPROTECT,
                                            ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
                                            ENUM_CONFIG_PROTECT_SAVEDEVICE,
                                            ENUM_CONFIG_LINUX_STARTINIT,
                                            ENUM_CONFIG_LINUX_TASKPLAN,
                                            ENUM_CONFIG_LINUX_PRELOAD,
                                            ENUM_CONFIG_SCAN_PACKAGE,
                                            ENUM_CONFIG_SCAN_SKIP_PACKAGE,
                                            ENUM_CONFIG_MALWARE_DEAL_QUAR,
                                            ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE,
                                            ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_SHOW,
                                            ENUM_CONFIG_BASIC_SERVICE_IP_SHOW}) {
            ints[id] = 1;
        }
        ints[ENUM_CONFIG_MALWARE_SCAN_LAYER] = 10;
        ints[ENUM_CONFIG_SCAN_PACKAGE_SIZE] = 100;
        texts[ENUM_CONFIG_BASIC_CLOUD_IP] = QStringLiteral("10.20.30.40:8443");
    }

    bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, AString& value) override {
        if (id == ENUM_CONFIG_BASIC_PRODUCT_NAME || id == ENUM_CONFIG_BASIC_LOGO_PATH ||
            texts.contains(id)) {
            value = texts.value(id).toStdU16String();
            return true;
        }
        return false;
    }
    bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) override {
        value = ints.value(id, 0);
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__, int, const AString&) override {
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, const AString& value) override {
        TextAnswer answer;
        {
            std::lock_guard<std::mutex> lock(m_answerLock);
            answer = m_onSetText;
        }
        return answer ? answer(id, value) : true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int value) override {
        ints[id] = value;
        return true;
    }
    bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__, const AString&) override { return false; }
    bool Reserved() override { return false; }

    // How the server test and switch (texts 22 and 20) answer; called on the dialog's
    // worker thread. Null: they succeed.
    using TextAnswer = std::function<bool(__ENUM_CONFIG_INFO_STRING__, const AString&)>;
    void Set_Text_Answer(TextAnswer answer) {
        std::lock_guard<std::mutex> lock(m_answerLock);
        m_onSetText = std::move(answer);
    }

    QMap<int, int> ints;
    QMap<int, QString> texts;

private:
    std::mutex m_answerLock;
    TextAnswer m_onSetText;
};

inline ScreenSettings& Screen_Settings() {
    static ScreenSettings settings;
    return settings;
}

// Nothing a screen does reaches the machine.
inline FakeSystemHooks& Screen_Hooks() {
    static FakeSystemHooks hooks;
    return hooks;
}

// The window over the screens' settings, with the settings and protection pages of
// the language being rendered; no library, endpoint, thread or monitor.
inline SkinMainWindow* Screen_Window() {
    MenuPool::LoadXml(KyScreens::Xml_Language_Folder() + QStringLiteral("menu.xml"));
    CommonUtils::SetInstallTime(QDateTime::currentSecsSinceEpoch() - 128 * 86400);
    MainWindowContext context;
    context.hooks = &Screen_Hooks();
    context.configInterface = &Screen_Settings();
    context.options.popEndpoint = false;
    context.options.launches = false;
    context.options.signalHandler = false;
    context.options.netThread = false;
    context.options.trayThread = false;
    context.options.deviceMonitor = false;
    // The language being rendered, not the one of a settings file beside the renderer.
    context.sideBarFile =
        KyScreens::Xml_Language_Folder() + QStringLiteral("vemo_client_side_bar.xml");
    context.pageFactories[PAGE_REALTIME] = [](const MainPageEnv& env) -> QWidget* {
        return new RealtimeProtectWidget(
            env.context.hooks, env.config, env.parent,
            KyScreens::Xml_Language_Folder() + QStringLiteral("linux_realtimepro.xml"));
    };
    context.pageFactories[PAGE_SYSTEM_SETTING] = [](const MainPageEnv& env) -> QWidget* {
        return new SystemSettingWidget(
            env.context.hooks, env.config, env.parent,
            KyScreens::Xml_Language_Folder() + QStringLiteral("linux_systemsetting.xml"));
    };
    auto* window = new SkinMainWindow(context);
    if (window->Init() != 0) {
        delete window;
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}
