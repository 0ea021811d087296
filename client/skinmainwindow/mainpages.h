// What the main window asks of its side-bar pages and of the about box.
//
// Each page is a QWidget that also implements its interface below; the window's
// context maps each page id to a factory that builds it (MainWindowContext::
// pageFactories, see mainwindowcontext.h). A slot without a factory keeps its
// side-bar button and shows an empty page area; commands addressed to a missing page
// are logged and dropped. The virus page may also emit sigSetVirusVersion(QString),
// which the window connects by name.
#pragma once

#include <QString>

class IConfigInterface;

enum MainPageId {
    PAGE_VIRUS = 100,
    PAGE_REALTIME = 200,
    PAGE_SAFE_TOOLS = 300,
    PAGE_SYSTEM_SETTING = 400,
    PAGE_PRIVACY = 500,
};

// Scan page states the exit request looks at.
enum MainScanStatus {
    SCAN_STATUS_SCANNING = 10,  // Enum_KillScanningPage
    SCAN_STATUS_RESULT = 11,    // Enum_KillResultPage: threats wait for the user
    SCAN_STATUS_DEALING = 12,   // Enum_KillDealingPage
    SCAN_STATUS_DONE = 13,      // Enum_KillDonePage
};

// Scan kinds handed to the virus page.
enum MainScanType {
    SCAN_TYPE_CUSTOM = 0,
    SCAN_TYPE_QUICK = 1,
    SCAN_TYPE_FULL = 2,
    SCAN_TYPE_SERVER_CUSTOM = 6,
    SCAN_TYPE_SERVER_QUICK = 7,
    SCAN_TYPE_SERVER_FULL = 8,
};

class IVirusKillPage {
public:
    virtual ~IVirusKillPage() = default;
    virtual void Set_Config_Interface_Handle(IConfigInterface* config) = 0;
    // Called once while the window starts.
    virtual void Load_Scan_Sdk() = 0;
    // The home view again, each time the page is selected.
    virtual void Update_Page_Show() = 0;
    virtual int Get_Widget_Status() = 0;
    virtual void Force_Quit_Scan_Deal() = 0;
    virtual bool Is_Scan_Condition(bool serverScan) = 0;
    virtual void Set_Server_Scan(bool serverScan) = 0;
    // Paths separated by "|" or line breaks; empty for the quick and full scans.
    virtual void Ipc_Call_Custom_Scan(int scanType, const QString& paths) = 0;
    // As above with the paths read from a list file; the page reads it off the GUI
    // thread and starts nothing when it cannot.
    virtual void Ipc_Call_Custom_Scan_File(int scanType, const QString& listFile) = 0;
    virtual void Get_Virus_Version() = 0;
    virtual void Update_Unfix_Vul(int count) = 0;
};

class IRealtimeProtectPage {
public:
    virtual ~IRealtimeProtectPage() = default;
    virtual void Set_Config_Interface_Handle(IConfigInterface* config) = 0;
    virtual void onChangeTabPageClicked(int index) = 0;
};

class ISafeToolsPage {
public:
    virtual ~ISafeToolsPage() = default;
    virtual void Set_Config_Interface_Handle(IConfigInterface* config) = 0;
    virtual void Reload_Safe_Tools() = 0;
};

class ISystemSettingPage {
public:
    virtual ~ISystemSettingPage() = default;
    virtual void Set_Config_Interface_Handle(IConfigInterface* config) = 0;
    // First visit only.
    virtual void Init_Page() = 0;
    // Every visit.
    virtual void Refresh_Page() = 0;
    virtual void onChangeTabPageClicked(int index) = 0;
    // Compatibility mode hides the real-time protection entries too.
    virtual void Set_Realtime_Visible(bool visible) = 0;
};

class IPrivacyControlPage {
public:
    virtual ~IPrivacyControlPage() = default;
    // First visit only.
    virtual void Init_Page() = 0;
};

class IAboutBox {
public:
    virtual ~IAboutBox() = default;
    virtual void Set_Config_Interface_Handle(IConfigInterface* config) = 0;
    virtual void Set_Virus_Version(const QString& version) = 0;
};
