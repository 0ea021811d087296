// The C ABI of the settings library, ZULSettingInterface.so.
//
// The library keeps the product's settings in the product store (data/ beside
// the library) and answers for a few machine facts. It is thread-safe: the client
// calls it from several threads without a lock.
//
// Getting the object:
//   DllGetClassObject(u"ISettingInterfaceName", &obj)  -> 0, or a negative code
//   ReleaseObject(obj)                                 -> once per object
// Each call of the object takes the object first and returns 1 for success, 0 for
// failure. Texts are UTF-16 (char16_t), at most KY_SETTING_TEXT_MAX units.
//
// Numbers: every setting has a library number (KY_SETTING_* below). Integer
// settings are 1000 + n, texts 2000 + n, actions 3000 + n, password checks
// 4000 + n; the numbers are stable because stored data is keyed by them.
// KY_SETTING_INVALID (13) is never assigned: a request for it fails.
#pragma once

#include <cstdint>

enum : int32_t {
    KY_SETTING_TEXT_MAX = 255,     // longest text value, in UTF-16 units
    KY_SETTING_TEXT_BUFFER = 256,  // text buffer of GetStringValue, with its terminator
};

// Results of DllGetClassObject.
enum : int32_t {
    KY_SETTING_OK = 0,
    KY_SETTING_E_ARGUMENT = -1,   // null name or out-pointer
    KY_SETTING_E_INTERFACE = -2,  // the name is not "ISettingInterfaceName"
    KY_SETTING_E_STORE = -3,      // the store cannot be opened
};

struct ISettingInterface;

// The object's calls, in this order.
struct ISettingInterfaceVtbl {
    // Integer settings, and the read actions (KY_SETTING_BASIC_RESET_UUID).
    uint8_t (*GetIntValue)(ISettingInterface* self, int32_t number, int32_t* value);
    // Text settings. `buffer` holds KY_SETTING_TEXT_BUFFER units and `length` says
    // so on entry; on success the text is written zero-terminated and `length` is
    // its length. Keyed reads (the *_TO_* numbers) take their key from `buffer`.
    uint8_t (*GetStringValue)(ISettingInterface* self, int32_t number, char16_t* buffer,
                              int32_t* length);
    // Writes: integer settings pass (value, nullptr, 0), text settings and text
    // actions (0, text, length), KY_SETTING_MEDIUM_AUTHORIZATION both.
    uint8_t (*SetValue)(ISettingInterface* self, int32_t number, int32_t value,
                        const char16_t* text, int32_t length);
    // Password checks (KY_SETTING_CHECK_*): (0, password, length); 1 when right.
    uint8_t (*CheckValue)(ISettingInterface* self, int32_t number, int32_t value,
                          const char16_t* text, int32_t length);
};

struct ISettingInterface {
    const ISettingInterfaceVtbl* vtbl;
};

extern "C" {
typedef int32_t (*PFN_DllGetClassObject)(const char16_t* name, void** object);
typedef void (*PFN_ReleaseObject)(void* object);
}

#define KY_SETTING_INTERFACE_NAME u"ISettingInterfaceName"

// Library numbers.
enum KySettingNumber : int32_t {
    KY_SETTING_INVALID = 13,

    // -- integers: 1000 + n --
    KY_SETTING_SCAN_PAGE_SHOW = 1000,
    KY_SETTING_SCAN_USER_LIMIT_STATE = 1002,  // 1: the administrator limits the user
    KY_SETTING_BASIC_BASE_PAGE_SHOW = 1003,
    KY_SETTING_DEFEND_PAGE_SHOW = 1007,
    KY_SETTING_MEDIUM_PAGE_SHOW = 1008,
    // Management locks: 1 = the user may change the page.
    KY_SETTING_OPT_BASE_SETTING = 1009,
    KY_SETTING_OPT_VIRUS_KILL = 1010,
    KY_SETTING_OPT_SYSTEM_DEFEND = 1011,
    KY_SETTING_OPT_NET_DEFEND = 1012,
    KY_SETTING_OPT_FILE_DEFEND = 1013,

    // Real-time protection monitors (on/off).
    KY_SETTING_PROTECT_NEWFILEPROTECT = 1200,
    KY_SETTING_PROTECT_REGISTERPROTECT = 1201,
    KY_SETTING_PROTECT_MBRPROTECT = 1202,
    KY_SETTING_PROTECT_TASKPLANPROTECT = 1203,
    KY_SETTING_PROTECT_FTP = 1204,
    KY_SETTING_SHAREFILE = 1205,
    KY_SETTING_DEFEND_FILE_POSSITION = 1206,
    KY_SETTING_LINUX_FTP = 1207,
    KY_SETTING_LINUX_NFS = 1208,
    KY_SETTING_LINUX_FILEHANDLE = 1209,
    KY_SETTING_LINUX_SOFTINSTALL = 1210,
    KY_SETTING_LINUX_PRELOAD = 1211,
    KY_SETTING_LINUX_TASKPLAN = 1212,
    KY_SETTING_LINUX_STARTINIT = 1213,
    KY_SETTING_PASSINIT = 1214,
    KY_SETTING_CHEXKINIT = 1215,
    KY_SETTING_PROTECT_EXEPROTECT = 1216,
    KY_SETTING_PROTECT_POWERSHELL = 1217,
    KY_SETTING_PROTECT_DOWNLOAD = 1218,
    KY_SETTING_PROTECT_APP = 1219,
    KY_SETTING_PROTECT_APP_SHOW = 1220,  // shows the KY_SETTING_PROTECT_APP row
    KY_SETTING_PROTECT_SAVEDEVICE = 1221,
    KY_SETTING_PROTECT_LINUX_PROCESS = 1222,
    KY_SETTING_PROTECT_LINUX_DLL = 1223,
    KY_SETTING_PROTECT_LINUX_THREAT = 1224,
    KY_SETTING_PROTECT_LINUX_DRIVE = 1225,
    KY_SETTING_PROTECT_LINUX_CPU = 1227,
    KY_SETTING_PROTECT_EXPLORE = 1228,
    KY_SETTING_PROTECT_EMAIL = 1229,
    KY_SETTING_PROTECT_STRENTH = 1230,
    KY_SETTING_PROTECT_STRENTH_SHOW = 1231,  // shows the KY_SETTING_PROTECT_STRENTH row
    KY_SETTING_PROTECT_SMB = 1232,
    KY_SETTING_PROTECT_LINUX_INTERNET = 1233,
    KY_SETTING_PROTECT_LINUX_DOWNLOAD = 1234,
    KY_SETTING_PROTECT_LINUX_LOCK = 1235,

    // System settings page.
    KY_SETTING_BASIC_REMOVE_PATCH = 1400,
    KY_SETTING_BASIC_CONTEXT_MENU = 1401,
    KY_SETTING_BASIC_AUTOSAFEDOC_ENABLE = 1402,
    KY_SETTING_BASIC_AUTO_RUN = 1403,
    KY_SETTING_BASIC_AUTO_UPDATE = 1404,
    KY_SETTING_DEFEND_SELF_PROTECT = 1405,
    KY_SETTING_BASIC_UPDATE_TYPE = 1407,
    KY_SETTING_DEFEND_COMPATIBILITY_MODESTATE = 1410,
    KY_SETTING_SCAN_OFFICE_PACKAGE = 1413,
    KY_SETTING_MALWARE_DEAL_QUAR = 1414,  // 1: quarantine before removing
    KY_SETTING_MEDIUM_SETTING_RESTORE_POSITION = 1415,
    KY_SETTING_SCAN_FILE_TYPE = 1416,
    KY_SETTING_SCAN_PACKAGE = 1417,
    KY_SETTING_MALWARE_SCAN_LAYER = 1418,  // archive depth: 5, 10, 15, 20, 30, 40, 50
    KY_SETTING_SCAN_SKIP_PACKAGE = 1419,
    KY_SETTING_SCAN_PACKAGE_SIZE = 1420,  // MiB: archives above it are skipped
    KY_SETTING_SCAN_OFFICE_STRICT = 1421,
    KY_SETTING_SCAN_PUBLIC_CLOUD = 1422,
    KY_SETTING_SCAN_UPLOAD_EXEC = 1423,
    KY_SETTING_MALWARE_DEAL_TYPE = 1424,  // 0 manual, 1 automatic, 2 none
    KY_SETTING_SCAN_PRIVATE_CLOUD = 1425,
    KY_SETTING_OTHER_SETTING_USCSCANSHOW = 1426,
    KY_SETTING_MEDIUM_USB_RUN = 1427,
    KY_SETTING_MEDIUM_SETTING_DEVICE_QUICK_SCAN = 1428,
    KY_SETTING_REPORT_EMERGENCY = 1429,
    KY_SETTING_MALWARE_DEAL_DEFEND_DISPOSE = 1430,
    KY_SETTING_GET_DEFINED_NEED_PASSWORD_USB = 1433,
    KY_SETTING_BASIC_MEDIUM_LIMIT = 1434,
    KY_SETTING_BASIC_USB_LIMIT = 1435,
    KY_SETTING_MEDIUM_RUN = 1436,
    KY_SETTING_MEDIUM_SETTING_USB_PORT_SHOW = 1437,
    KY_SETTING_MEDIUM_SETTING_USB_PORT_STATE = 1438,
    KY_SETTING_DEFEND_INFO_ISOLATION_STATE = 1500,
    KY_SETTING_DEFEND_REAL_TIME_PROTECT = 1516,

    KY_SETTING_BASIC_BASE_PAGE_DISABLE = 1600,
    KY_SETTING_SCAN_PAGE_DISABLE = 1601,
    KY_SETTING_BASIC_SERVICE_IP_SHOW = 1602,
    KY_SETTING_BASIC_INSTALL_TIME = 1603,  // seconds since 1970, set on first use; read only
    KY_SETTING_BASIC_AD_DOMAIN = 1604,
    KY_SETTING_BASIC_REFRESH_MEMORY = 1605,
    KY_SETTING_BASIC_UPDATE = 1606,
    KY_SETTING_BASIC_SYSTEMDEFNED_PAGE_SHOW = 1607,
    KY_SETTING_SECURITYTOOLS_SAFE_DOC_SHOW = 1608,
    KY_SETTING_SECURITYTOOLS_SAFE_DOC_RUN = 1609,
    // 1: leaving the client and resetting its identity need the password.
    KY_SETTING_GET_DEFINED_NEED_PASSWORD = 1611,
    KY_SETTING_DEFEND_REAL_TIME_SHOW = 1612,
    // 0 not probed yet, 1 the public cloud answers, 2 it does not; read only.
    KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD = 1613,
    KY_SETTING_BASIC_LEAK_COUNT = 1614,
    KY_SETTING_NOT_HANDLE_NUMBER = 1615,  // undealt threats
    KY_SETTING_HANDLE_NUMBER = 1616,      // dealt threats
    KY_SETTING_MALWARE_SERVER_DEAL_TYPE = 1617,
    KY_SETTING_MALWARE_SERVER_DEAL_QUAR = 1618,
    KY_SETTING_SCAN_UPLOAD = 1619,
    KY_SETTING_BASIC_UUID_RESET_TIME_INTERVAL = 1620,  // milliseconds
    KY_SETTING_BASIC_RESET_UUID = 1621,  // read action: a new client identity; reads 1
    KY_SETTING_BASIC_PUBLIC_CLOUD_PORT = 1622,
    KY_SETTING_BASIC_CONNECT_TIMEOUT = 1623,        // milliseconds, for every probe and test
    KY_SETTING_BASIC_PUBLIC_CLOUD_INTERVAL = 1624,  // seconds between cloud probes
    // Scheduled work (programs/schedule): a quick or full scan daily or weekly at a time,
    // a signature update every few hours.
    KY_SETTING_SCHEDULE_SCAN_KIND = 1625,     // 0 none, 1 quick scan, 2 full scan
    KY_SETTING_SCHEDULE_SCAN_WEEKLY = 1626,   // 0 every day, 1 once a week
    KY_SETTING_SCHEDULE_SCAN_WEEKDAY = 1627,  // 1 Monday ... 7 Sunday (weekly scans)
    KY_SETTING_SCHEDULE_SCAN_TIME = 1628,     // minutes after midnight, local time
    KY_SETTING_SCHEDULE_UPDATE_HOURS = 1629,  // hours between signature updates, 0 none
    // milliseconds a settings write waits for another writer of the store before it fails
    KY_SETTING_BASIC_STORE_BUSY_TIMEOUT = 1630,

    // -- texts: 2000 + n --
    KY_SETTING_BASIC_PRODUCT_NAME = 2000,
    KY_SETTING_BASIC_LOGO_PATH = 2001,
    KY_SETTING_BASIC_ADMININFO_PHONE = 2002,
    KY_SETTING_BASIC_ADMININFO_EMAIL = 2003,
    KY_SETTING_BASIC_CLOUD_IP = 2004,  // management server "address:port"; written by
                                       // KY_SETTING_BASIC_SWITCH_SERVER
    KY_SETTING_ABOUT_LOCALIP = 2005,   // from the machine; read only
    KY_SETTING_ABOUT_MAC = 2006,       // from the machine; read only
    KY_SETTING_ABOUT_SERVERPHONE = 2007,
    KY_SETTING_OTHER_UUID = 2008,        // made on first use; read only
    KY_SETTING_SYMBOL_TO_DISKID = 2009,  // keyed: volume name ("sdb1") -> disk id
    KY_SETTING_DISKID_TO_SYMBOL = 2010,  // keyed: disk id -> first volume name
    KY_SETTING_UPDATE_USBINFO = 2011,    // device record "state||||||len||||||volume||||||id"
    KY_SETTING_BASE_HOMEPAGE_UNLOCK = 2012,
    KY_SETTING_BASE_HOMEPAGE_USERANDURL = 2013,
    KY_SETTING_BASIC_VIRUS_VERSION = 2014,      // recorded by the scan adapter; read only
    KY_SETTING_BASIC_APP_VERSION = 2015,        // read only
    KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR = 2017,  // host name or address of the public cloud
    // Base address of the signature update mirror (http:// or https://); empty: none.
    KY_SETTING_BASIC_UPDATE_MIRROR = 2018,

    // -- actions: 3000 + n --
    KY_SETTING_BASIC_SWITCH_SERVER = 3020,   // write "address:port": becomes BASIC_CLOUD_IP
    KY_SETTING_BASIC_TEST_SERVER = 3022,     // write "address:port": succeeds when a TCP
                                             // connect succeeds within the time-out
    KY_SETTING_MEDIUM_AUTHORIZATION = 3500,  // write (kind, path): records an authorised file

    // -- password checks: 4000 + kind --
    KY_SETTING_CHECK_EXIT = 4000,  // leaving the client, resetting its identity
    KY_SETTING_CHECK_UNINSTALL = 4001,
    KY_SETTING_CHECK_SETTING = 4002,  // protected settings
};
