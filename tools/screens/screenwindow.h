// What the screens of the main window and its pages share: settings held in memory
// (a fresh install until a screen changes them), hooks that reach nothing, and the
// main window built on both with the program's pages; nothing started (no endpoint,
// threads, monitors or launches).
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

#include "client/config_interface/config_interface.h"
#include "tests/fakes/hooks/fake_hooks.h"

class SkinMainWindow;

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

namespace KyScreenWindow {

ScreenSettings& Settings();
// Hooks that record and never reach the machine.
FakeSystemHooks& Hooks();
// A new window over Settings() and Hooks(), not shown yet; null when it could not be
// built.
SkinMainWindow* Window();

}  // namespace KyScreenWindow
