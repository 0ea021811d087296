// The about box (as opened, while resetting, its password prompt), the notice of a
// tool that is not available, and the camera and microphone monitor with rows. The
// tools page, the privacy menu and the monitor of this machine are main window
// screens (screens_mainwindow.cpp).
#include <QDateTime>
#include <QLabel>
#include <QMap>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/about/aboutzulbox.h"
#include "client/widgets/safetools/toolswidget.h"
#include "product/privacy_monitor/monitorwidget.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tools/screens/screenregistry.h"

namespace {

QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

// What a managed client's settings say.
class AboutSettings : public IConfigInterface {
public:
    bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, AString& value) override {
        static const QMap<int, QString> texts = {
            {ENUM_CONFIG_BASIC_CLOUD_IP, "mgmt.corp.example.com:8443"},
            {ENUM_CONFIG_ABOUT_LOCALIP, "192.168.10.24"},
            {ENUM_CONFIG_ABOUT_MAC, "52:54:00:3a:7c:19"},
            {ENUM_CONFIG_ABOUT_SERVERPHONE, "+86 10 5555 0100"},
            {ENUM_CONFIG_OTHER_UUID, "3f2a9c4e-8b1d-4e6f-9a07-5d2c1b8e7f60"}};
        if (!texts.contains(id)) {
            return false;
        }
        value = CommonUtils::ToAString(texts.value(id));
        return true;
    }
    bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) override {
        value = id == ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL ? 60000 : 0;
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__, int, const AString&) override {
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__, const AString&) override { return true; }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__, int) override { return true; }
    bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__, const AString&) override { return false; }
    bool Reserved() override { return false; }
};

AboutSettings& Settings() {
    static AboutSettings settings;
    return settings;
}

FakeSystemHooks& Hooks() {
    static FakeSystemHooks hooks;
    return hooks;
}

CAboutZulBox* AboutBox() {
    CommonUtils::SetProductName(Text(2020));
    CommonUtils::SetAppVersion(QStringLiteral("1.0.0"));
    auto* box = new CAboutZulBox(&Settings(), &Hooks(), []() { return -1; });
    box->Set_Virus_Version(QStringLiteral("2026.12.12.01"));
    return box;
}

kyprivacy::DeviceUse Use(kyprivacy::DeviceKind kind, const char* device, const char* name, int pid,
                         const char* user, const char* program, const char* exe,
                         kyprivacy::SoundServer server = kyprivacy::SoundServer::None) {
    kyprivacy::DeviceUse use;
    use.kind = kind;
    use.device = device;
    use.deviceName = name;
    use.pid = pid;
    use.user = user;
    use.program = program;
    use.exe = exe;
    use.server = server;
    return use;
}

// A still picture of the monitor: no worker starts, so the rows given stay.
class StillMonitor : public CPrivacyMonitorWidget {
protected:
    void showEvent(QShowEvent* event) override { IAntivirusMonitorWidget::showEvent(event); }
};

}  // namespace

KY_SCREEN(about_box, 300) {
    return AboutBox();
}

// A reset has started: the link waits, the identifier is being replaced.
KY_SCREEN(about_resetting, 300) {
    CAboutZulBox* box = AboutBox();
    Hooks().Push_Modal(QDialog::Accepted);
    box->onResetUuidClicked();
    return box;
}

// The reset guarded by the administrator password, as the about box opens it.
KY_SCREEN(about_password, 250) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_PASSWORD, Text(2033));
    box->Set_Title_Text(Text(2034));
    return box;
}

KY_SCREEN(tools_not_available, 250) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, Text(4400), Text(4401));
    box->Hide_Cancel_Button();
    box->Set_Icon_Kind(1);
    return box;
}

// The monitor with programs holding devices, a sound server among them, and other
// users' processes it could not look into; as it sits on the privacy page.
KY_SCREEN(privacy_monitor_rows, 300) {
    using kyprivacy::DeviceKind;
    auto* page = new QWidget();
    page->resize(670, 530);
    page->setObjectName(QStringLiteral("PrivacyPage"));
    page->setStyleSheet(QStringLiteral("QWidget#PrivacyPage{background:#FFFFFF;}"));
    auto* back = new CCommonButton(CControlSetting::Get_Pixmap_Path(1045), 2, page);
    back->move(CControlSetting::Get_Pixmap_Pos(1045));
    auto* title = new QLabel(page);
    CControlSetting::Set_Label_Text(title, 1540, 3);
    auto* monitor = new StillMonitor();
    monitor->Set_Parent_Widget(page);
    monitor->Init_Monitor();
    kyprivacy::ProbeReport report;
    report.examined = 212;
    report.notExamined = 3;
    report.uses = {
        Use(DeviceKind::Camera, "/dev/video0", "Integrated Camera: Integrated C", 48213, "alice",
            "zoom", "/opt/zoom/zoom"),
        Use(DeviceKind::Camera, "/dev/video2", "Logitech BRIO", 51877, "alice", "obs",
            "/usr/bin/obs"),
        Use(DeviceKind::Microphone, "/dev/snd/pcmC0D0c", "PCH: ALC257 Analog", 1462, "alice",
            "pipewire", "/usr/bin/pipewire", kyprivacy::SoundServer::PipeWire),
        Use(DeviceKind::Microphone, "/dev/snd/pcmC1D0c",
            "USB Audio: Blue Yeti Stereo Microphone, USB Audio", 51877, "alice", "obs",
            "/usr/bin/obs"),
    };
    monitor->Show_Report(report, QDateTime::currentDateTime());
    monitor->show();
    return page;
}
