// What the main window's tests share: the real resource files, the settings test
// double, the system hooks double, page doubles that record what the window asks of
// them, and a window built on its own context without the parts a test does not
// look at.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/mainpages.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/tray/traywidget.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tests/fakes/settings/fake_settings.h"

namespace SmwTest {

inline bool LoadResources(const QString& language = QStringLiteral("English")) {
    const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
    if (!CKyUiResources::Register_Resource_Files(rcc)) {
        return false;
    }
    const QString folder = QStringLiteral(":/src_personal/xmls/%1/").arg(language);
    QString clientCss;
    QString baseCss;
    if (CKyUiResources::Load_Client_Xml(clientCss, folder) < 0 ||
        CKyUiResources::Load_Base_Xml(
            baseCss, QStringLiteral(":/src_personal/base_ui_xml/%1/").arg(language)) < 0) {
        return false;
    }
    qApp->setStyleSheet(clientCss + baseCss);
    return MenuPool::LoadXml(folder + QStringLiteral("menu.xml"));
}

template <class Id>
int Number(Id id) {
    return ConfigInterface::LibraryNumber(id);
}

inline void SetText(FakeSettingsControl& fake, __ENUM_CONFIG_INFO_STRING__ id,
                    const QString& text) {
    fake.SetText(Number(id), text.toStdU16String().c_str());
}

// The virus page as the window sees it: every call is written down.
class FakeVirusPage : public QWidget, public IVirusKillPage {
    Q_OBJECT

public:
    // The record outlives the page (the window deletes its pages on the way out).
    FakeVirusPage(QStringList* record, QWidget* parent) : QWidget(parent), calls(*record) {}

    QStringList& calls;
    bool acceptScan = true;
    int status = 0;

    void Set_Config_Interface_Handle(IConfigInterface* config) override {
        calls << (config != nullptr ? "config" : "config(null)");
    }
    void Load_Scan_Sdk() override { calls << "loadsdk"; }
    void Update_Page_Show() override { calls << "home"; }
    int Get_Widget_Status() override { return status; }
    void Force_Quit_Scan_Deal() override { calls << "forcequit"; }
    bool Is_Scan_Condition(bool serverScan) override {
        calls << QStringLiteral("condition(%1)").arg(serverScan ? 1 : 0);
        return acceptScan;
    }
    void Set_Server_Scan(bool serverScan) override {
        calls << QStringLiteral("server(%1)").arg(serverScan ? 1 : 0);
    }
    void Ipc_Call_Custom_Scan(int scanType, const QString& paths) override {
        calls << QStringLiteral("scan(%1,%2)").arg(scanType).arg(paths);
    }
    void Ipc_Call_Custom_Scan_File(int scanType, const QString& listFile) override {
        calls << QStringLiteral("scanfile(%1,%2)").arg(scanType).arg(listFile);
    }
    void Get_Virus_Version() override { calls << "version"; }
    void Update_Unfix_Vul(int count) override {
        calls << QStringLiteral("unfixvul(%1)").arg(count);
    }

signals:
    void sigSetVirusVersion(QString version);
};

class FakeSettingPage : public QWidget, public ISystemSettingPage {
    Q_OBJECT

public:
    FakeSettingPage(QStringList* record, QWidget* parent) : QWidget(parent), calls(*record) {}
    QStringList& calls;
    void Set_Config_Interface_Handle(IConfigInterface*) override { calls << "config"; }
    void Init_Page() override { calls << "init"; }
    void Refresh_Page() override { calls << "refresh"; }
    void onChangeTabPageClicked(int index) override {
        calls << QStringLiteral("tab(%1)").arg(index);
    }
    void Set_Realtime_Visible(bool visible) override {
        calls << QStringLiteral("realtime(%1)").arg(visible ? 1 : 0);
    }
};

class FakeToolsPage : public QWidget, public ISafeToolsPage {
    Q_OBJECT

public:
    FakeToolsPage(QStringList* record, QWidget* parent) : QWidget(parent), calls(*record) {}
    QStringList& calls;
    void Set_Config_Interface_Handle(IConfigInterface*) override { calls << "config"; }
    void Reload_Safe_Tools() override { calls << "reload"; }
};

class FakePrivacyPage : public QWidget, public IPrivacyControlPage {
    Q_OBJECT

public:
    FakePrivacyPage(QStringList* record, QWidget* parent) : QWidget(parent), calls(*record) {}
    QStringList& calls;
    void Init_Page() override { calls << "init"; }
};

// Fills a context's page factories with the doubles; the pointers are valid while
// the window lives.
struct Pages {
    FakeVirusPage* virus = nullptr;
    FakeSettingPage* setting = nullptr;
    FakeToolsPage* tools = nullptr;
    FakePrivacyPage* privacy = nullptr;
    QStringList virusCalls;
    QStringList settingCalls;
    QStringList toolsCalls;
    QStringList privacyCalls;

    void Register(MainWindowContext& context) {
        context.pageFactories[PAGE_VIRUS] = [this](const MainPageEnv& env) {
            virus = new FakeVirusPage(&virusCalls, env.parent);
            return virus;
        };
        context.pageFactories[PAGE_SYSTEM_SETTING] = [this](const MainPageEnv& env) {
            setting = new FakeSettingPage(&settingCalls, env.parent);
            return setting;
        };
        context.pageFactories[PAGE_SAFE_TOOLS] = [this](const MainPageEnv& env) {
            tools = new FakeToolsPage(&toolsCalls, env.parent);
            return tools;
        };
        context.pageFactories[PAGE_PRIVACY] = [this](const MainPageEnv& env) {
            privacy = new FakePrivacyPage(&privacyCalls, env.parent);
            return privacy;
        };
    }
};

// A window over the settings double and the hooks double, with no endpoint,
// launches, signal handler, threads or device monitor.
class Harness {
public:
    Harness() {
        context.hooks = &hooks;
        context.settingsLibrary = QStringLiteral(KY_FAKE_SETTINGS_PATH);
    }
    ~Harness() { window.reset(); }

    int Build(const MainWindowContext::InitOptions& options = Quiet()) {
        context.options = options;
        window = std::make_unique<SkinMainWindow>(context);
        return window->Init();
    }

    static MainWindowContext::InitOptions Quiet() {
        MainWindowContext::InitOptions options;
        options.popEndpoint = false;
        options.launches = false;
        options.signalHandler = false;
        options.netThread = false;
        options.trayThread = false;
        options.deviceMonitor = false;
        return options;
    }

    FakeSystemHooks hooks;
    MainWindowContext context;
    std::unique_ptr<SkinMainWindow> window;
    // What the window asked of the world.
    QList<int>& exitCodes = hooks.exitCodes;
    QStringList& started = hooks.started;
};

// The window's parts, reached by their object names.
inline STabBar* SideBar(SkinMainWindow* window) {
    return window->findChild<STabBar*>(QLatin1String(SkinMainWindow::SIDE_BAR_NAME));
}
inline CTrayWidget* Tray(SkinMainWindow* window) {
    return window->findChild<CTrayWidget*>(QLatin1String(SkinMainWindow::TRAY_NAME));
}
inline CCustomizeGifLabel* NetIcon(SkinMainWindow* window) {
    return window->findChild<CCustomizeGifLabel*>(QLatin1String(SkinMainWindow::NET_ICON_NAME));
}
inline QLabel* NetText(SkinMainWindow* window) {
    return window->findChild<QLabel*>(CControlSetting::Get_Object_Name(1104));
}
inline QMenu* TitleMenu(SkinMainWindow* window) {
    return window->findChild<QMenu*>(CControlSetting::Get_Object_Name(2106));
}

// A modal answer that types the password into the prompt and presses its confirm
// button once; the owner's verdict decides: accepted, or rejected as if the user then
// cancelled.
inline FakeSystemHooks::ModalAnswer TypePassword(const QString& password) {
    return [password](QDialog& dialog) {
        auto* box = qobject_cast<CInfoMessageBox*>(&dialog);
        if (box == nullptr || box->Passwd_Edit() == nullptr) {
            return int(QDialog::Rejected);
        }
        box->setResult(QDialog::Rejected);
        box->Passwd_Edit()->setText(password);
        box->onPasswdDoneClicked();
        return box->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}

}  // namespace SmwTest
