// One category (tab) of the system settings page: a control per entry of the page
// description, each reading its setting when the tab is shown and writing it the
// moment the user changes it. A write that fails, or that the user or the password
// refuses, puts the control back to what is stored.
//
// Entries with behaviour of their own:
//   ENUM_CONFIG_SCAN_PACKAGE               archive depth list (written by its value)
//   ENUM_CONFIG_SCAN_SKIP_PACKAGE          archive size field (out of range: restored,
//                                          with a notice)
//   ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE  administrator password (or a
//                                          confirmation), and the restricted-device tool
//   ENUM_CONFIG_MEDIUM_RUN                 the removable-media management tool
//   ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE confirmation before it is turned on
//   ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT   turning it off (and compatibility mode on)
//                                          asks the exit password when the product does
//   ENUM_CONFIG_DEFEND_INFO_ISOLATION_STATE an explanation under it
//   ENUM_CONFIG_MEDIUM_AUTHORIZATION       the file authorisation chooser ("text" entry)
//   "server" entries                       the management server and its switch dialog
//   "schedule" entries                     the Schedule tab's rows (CScheduleRows)
//
// Management locks: a lock setting reads 1 when the user may change what it governs;
// any other value locks those controls and shows the managed notice.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "client/config_interface/config_define.h"
#include "client/widgets/systemsetting/systemsetpool.h"

class CScheduleRows;
class CSettingGuard;
class CSettingWorkers;
class IConfigInterface;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class CSystemSettingSubitem : public QWidget {
    Q_OBJECT

public:
    enum PageType {
        PAGE_BASE = 1,
        PAGE_SCAN = 2,
        PAGE_PROTECT = 3,
        PAGE_MEDIA = 4,
        // Scheduled scans and updates (CScheduleRows); locked with the scanning page.
        PAGE_SCHEDULE = 5,
    };

    CSystemSettingSubitem(int pageType, const QList<SystemSettingItem>& items, CSettingGuard* guard,
                          CSettingWorkers* workers, QWidget* parent = nullptr);

    int Page_Type() const { return m_pageType; }
    // Reads every control, the removable-media limits and the locks again.
    void configWindows();
    // Compatibility mode hides the real-time protection entries.
    void Set_Realtime_Visible(bool visible);

    // The object name of an entry's control: "SettingCheck_<identifier name>",
    // "SettingRadio_<name>_<index>", "SettingInput_<name>".
    static QString Check_Name(__ENUM_CONFIG_INFO_INT__ id);
    static QString Radio_Name(__ENUM_CONFIG_INFO_INT__ id, int index);
    static QString Input_Name(__ENUM_CONFIG_INFO_INT__ id);
    static const char* const DEPTH_LIST_NAME;
    static const char* const ARCHIVE_SIZE_NAME;
    static const char* const USB_TOOL_NAME;
    static const char* const MEDIA_TOOL_NAME;
    static const char* const AUTH_PATH_NAME;
    static const char* const AUTH_ADD_NAME;
    static const char* const AUTH_INSERT_NAME;
    static const char* const SERVER_ADDRESS_NAME;
    static const char* const SERVER_CHANGE_NAME;
    static const char* const MANAGED_NOTICE_NAME;

signals:
    void sigConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

public slots:
    void onClickIndexCheckbox(bool state, int configId);
    void onDealRadioClicked(int configId, int index);
    void onClickLayerCount(int index);
    void onClickScanSkipEdit();
    void onInputEdited(int configId);
    void onLimitedSelectUsbClicked();
    void onMediaManagementClicked();
    void onAddFileBtnClicked();
    void onInsertPrivilegeClicked();
    void onServerIpSwitchClicked();
    void onServerIpSwitchResult(QString address);

private:
    struct CheckEntry {
        QCheckBox* box = nullptr;
        SystemSettingItem item;
    };
    struct RadioEntry {
        QButtonGroup* group = nullptr;
        SystemSettingItem item;
    };
    struct InputEntry {
        QLineEdit* field = nullptr;
        SystemSettingItem item;
    };

    IConfigInterface* Config() const;
    void Build_Entry(const SystemSettingItem& item, QVBoxLayout* rows);
    QWidget* Build_Check(const SystemSettingItem& item);
    QWidget* Build_Radio(const SystemSettingItem& item);
    QWidget* Build_Server(const SystemSettingItem& item);
    QWidget* Build_Input(const SystemSettingItem& item);
    QWidget* Build_Text(const SystemSettingItem& item);
    QWidget* Build_Schedule(const SystemSettingItem& item);
    QLabel* Description(const QString& text, QWidget* parent);
    QVBoxLayout* Row_Column(QWidget* row, int spacing);
    QLabel* Title(const QString& text, QWidget* parent);

    // Check boxes: the plain write, and the entries that guard theirs first.
    bool relateCommon(CheckEntry& entry, bool state);
    void relateWindows(CheckEntry& entry, bool state);
    // Readers.
    void configCommon();
    void serverManageDevice();
    void updateWindowsLock();
    void updateServerLock();
    void Read_Check(CheckEntry& entry);
    void Read_Radio(RadioEntry& entry);
    void Read_Depth();
    void Read_Archive_Size();
    void Read_Input(InputEntry& entry);
    bool Read_Int(__ENUM_CONFIG_INFO_INT__ id, int& value);
    // A number typed into a field: in range, written; empty or out of range, the
    // stored value is put back (out of range with `notice`).
    void Number_Finished(QLineEdit* field, __ENUM_CONFIG_INFO_INT__ id, int low, int high,
                         const QString& notice);
    // Enables what the locks, limits and check boxes allow.
    void Apply_Enabled();
    bool Is_Governed(__ENUM_CONFIG_INFO_INT__ id) const;

    int m_pageType;
    CSettingGuard* m_guard;
    CSettingWorkers* m_workers;
    QLabel* m_managedNotice = nullptr;
    QMap<int, CheckEntry> m_checks;
    QMap<int, RadioEntry> m_radios;
    QMap<int, InputEntry> m_inputs;
    // The row of each identifier's entry, to hide it.
    QMap<int, QWidget*> m_rows;
    QComboBox* m_depthList = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    SystemSettingItem m_sizeItem;
    QPushButton* m_usbTool = nullptr;
    QPushButton* m_mediaTool = nullptr;
    QLineEdit* m_authPath = nullptr;
    QPushButton* m_authAdd = nullptr;
    QPushButton* m_authInsert = nullptr;
    QLabel* m_serverAddress = nullptr;
    QPushButton* m_serverChange = nullptr;
    QWidget* m_serverRow = nullptr;
    QString m_serverStored;
    CScheduleRows* m_schedule = nullptr;

    // What the last reading found.
    bool m_pageDisabled = false;
    bool m_mediaLimited = false;
    bool m_usbLimited = false;
    bool m_baseLocked = false;    // ENUM_CONFIG_OPT_BASE_SETTING / ..._VIRUS_KILL
    bool m_fileLocked = false;    // ENUM_CONFIG_OPT_FILE_DEFEND
    bool m_systemLocked = false;  // ENUM_CONFIG_OPT_SYSTEM_DEFEND
    bool m_realtimeVisible = true;
    bool m_inNumberEdit = false;
};
