// What the tests of the settings and real-time protection pages share: the real
// resource files (through the main window's fixture), the settings double preset as a
// fresh install, the description fixtures, and a way to answer the boxes a page runs.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "client/config_interface/config_interface.h"
#include "tests/client/skinmainwindow/smwfixture.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tests/fakes/settings/fake_settings.h"

namespace SettingTest {

using SmwTest::Number;

inline void Set(FakeSettingsControl& fake, __ENUM_CONFIG_INFO_INT__ id, int value) {
    fake.SetInt(Number(id), value);
}

// The stored value, or -1000 when none is stored.
inline int Stored(FakeSettingsControl& fake, __ENUM_CONFIG_INFO_INT__ id) {
    int32_t value = 0;
    return fake.GetInt(Number(id), &value) ? value : -1000;
}

inline void Fail_Reads(FakeSettingsControl& fake, __ENUM_CONFIG_INFO_INT__ id) {
    fake.Fail(FAKE_CALL_GET_INT, Number(id), -1);
}
inline void Fail_Writes(FakeSettingsControl& fake, __ENUM_CONFIG_INFO_INT__ id) {
    fake.Fail(FAKE_CALL_SET_VALUE, Number(id), -1);
}

inline int Writes(FakeSettingsControl& fake) {
    return fake.Calls(FAKE_CALL_SET_VALUE);
}

// A fresh install: every integer reads 1 (pages shown, nothing locked, every monitor
// on) except the limits, which read 0; no password is asked for.
inline void Fresh(FakeSettingsControl& fake) {
    fake.Reset();
    fake.SetDefaultInt(1, 1);
    for (__ENUM_CONFIG_INFO_INT__ id :
         {ENUM_CONFIG_SCAN_USER_LIMIT_STATE, ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
          ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_USB,
          ENUM_CONFIG_BASIC_BASE_PAGE_DISABLE, ENUM_CONFIG_SCAN_PAGE_DISABLE,
          ENUM_CONFIG_BASIC_MEDIUM_LIMIT, ENUM_CONFIG_BASIC_USB_LIMIT}) {
        Set(fake, id, 0);
    }
    for (__ENUM_CONFIG_INFO_INT__ id :
         {ENUM_CONFIG_PROTECT_NEWFILEPROTECT, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
          ENUM_CONFIG_PROTECT_SAVEDEVICE, ENUM_CONFIG_LINUX_STARTINIT, ENUM_CONFIG_LINUX_TASKPLAN,
          ENUM_CONFIG_LINUX_PRELOAD, ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT,
          ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE, ENUM_CONFIG_BASIC_AUTO_RUN}) {
        Set(fake, id, 1);
    }
    SmwTest::SetText(fake, ENUM_CONFIG_BASIC_CLOUD_IP, QString());
    Set(fake, ENUM_CONFIG_MALWARE_SCAN_LAYER, 10);
    Set(fake, ENUM_CONFIG_SCAN_PACKAGE_SIZE, 100);
    Set(fake, ENUM_CONFIG_MALWARE_DEAL_TYPE, 0);
    Set(fake, ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE, 0);
}

// A description fixture of tests/client/widgets/fixtures/.
inline QString Fixture(const QString& name) {
    return qEnvironmentVariable("KY_SOURCE_DIR") +
           QStringLiteral("/tests/client/widgets/fixtures/") + name;
}

// The real description of this build in a language ("English", "Chinese").
inline QString Real_Description(const QString& language, const QString& name) {
    return QStringLiteral(":/src_personal/xmls/%1/linux_%2.xml").arg(language, name);
}

// Writes a description file into `dir` and returns its path.
inline QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
    return path;
}

// Records what each box a page runs says, and answers it from the hooks' script.
struct Boxes {
    QStringList texts;  // "<mode>:<text>"
    void Watch(FakeSystemHooks& hooks) {
        hooks.onModal = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<CInfoMessageBox*>(&dialog)) {
                const QString text = box->Mode() == CInfoMessageBox::MODE_PASSWORD
                                         ? box->Prompt_Label()->text()
                                         : box->Content_Label()->fullText();
                texts << QStringLiteral("%1:%2").arg(box->Mode()).arg(text);
            } else {
                texts << QString::fromLatin1(dialog.metaObject()->className());
            }
        };
    }
};

inline QString Box(int mode, int textId) {
    return QStringLiteral("%1:%2").arg(mode).arg(CControlSetting::Get_Text(textId));
}

}  // namespace SettingTest
