// The C ABI of the scan adapter, ScanDispatchAdapter.so.
//
// The client holds no detection logic: every scan, disposal and trust decision goes
// through this library, which fronts the product's scan engine service. Texts are
// UTF-16 (char16_t), zero-terminated unless a field says otherwise. Paths that are
// not valid UTF-8 on disk travel with each undecodable byte as a lone surrogate
// U+DC80..U+DCFF, so a path handed back to the adapter names the same file.
//
// Layout: the pointer-free records are fixed (asserted below); records holding
// pointers use native pointers (8 bytes here).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Scan reports
// ---------------------------------------------------------------------------

// ScanStateInfo::nMsgType
enum : uint32_t {
    KY_SCAN_MSG_STATE = 0,  // scan started (progress 0)
    KY_SCAN_MSG_FILE = 1,   // file report: the latest file, or a threat
    KY_SCAN_MSG_END = 2,    // scan over: progress 999, or 9999 when the engine was lost
};

enum : uint32_t {
    KY_SCAN_PROGRESS_MAX = 998,      // file reports carry 0..998
    KY_SCAN_PROGRESS_DONE = 999,     // exactly one per scan, after every threat report
    KY_SCAN_PROGRESS_ABORTED = 9999  // the engine was lost; sent instead of 999
};

struct ScanStateInfo {
    uint32_t nMsgType;        // +0  KY_SCAN_MSG_*
    uint32_t nScanId;         // +4  sequence number of the scan in this process
    uint32_t nModule;         // +8  scan item, see the module table below
    uint32_t nSubModule;      // +12
    uint32_t nScanProgress;   // +16 0..998, 999 or 9999
    uint32_t nThreatCnt;      // +20 threats found so far
    uint32_t nScanMBytes;     // +24 MiB handed to the engine so far
    uint32_t nScanFileCnt;    // +28 files scanned so far
    uint32_t nTotalFileCnt;   // +32 files found so far by the walker
    uint32_t nNotScannedCnt;  // +36 files not scanned so far (reported one by one, below)
    int64_t nScanStartTime;   // +40 seconds since 1970
};

// ScanFileInfo::nFileState
enum : uint32_t {
    KY_FILE_CLEAN = 0,
    KY_FILE_NOT_SCANNED = 1,  // not judged whole: never counted clean (nReason says why)
    KY_FILE_THREAT = 3,
};

// "Not scanned". A file the engine did not judge whole is never reported clean. Each
// one comes in a report of its own, at once (like a threat, never coalesced), with
// nFileState KY_FILE_NOT_SCANNED, nReason and pReasonText; ScanStateInfo's
// nNotScannedCnt counts them, apart from nScanFileCnt. A threat found in the part
// that was scanned is reported as a threat instead. A folder that cannot be opened
// is reported the same way, under its own path (its files are unknown).
//
// ScanFileInfo::nReason; pReasonText says it in words (English, for logs and
// command-line tools; a page shows its own text for the number):
enum : uint32_t {
    KY_NOT_SCANNED_NONE = 0,
    KY_NOT_SCANNED_TOO_LARGE = 1,   // "too large": over the size limit (the engine's
                                    // MaxFileSize, from the adapter's settings); its
                                    // first part, up to the limit, was scanned
    KY_NOT_SCANNED_UNREADABLE = 2,  // "cannot be read: <system error>" (a file or a folder)
    KY_NOT_SCANNED_CHANGED = 3,     // "gone", "no longer a regular file": it changed
                                    // between the walk and the scan
    KY_NOT_SCANNED_LIMIT = 4,       // a container beyond the engine's other limits: "nested too
                                    // deep", "too many files inside", "took too long"
    KY_NOT_SCANNED_ENGINE = 5,      // "the engine could not scan it: <the engine's answer>"
};

// ScanFileInfo::nFileKind
enum : uint32_t {
    KY_FILE_KIND_FILE = 0,
    KY_FILE_KIND_ARCHIVE = 1,  // the threat lies inside this container
    KY_FILE_KIND_PROGRAM = 2,  // a running program's executable
};

// Fields from nReason on were added for "not scanned"; a reader built before them
// never reads them, and a reader of them treats a null pReasonText as "".
struct ScanFileInfo {
    const char16_t* pFilePath;    // the file as found; "=>" joins container and member only
                                  // where no file has the full name (Dispose, trust)
    const char16_t* pFileSize;    // size in bytes, decimal
    const char16_t* pFileTime;    // modification time, "YYYY-MM-DD hh:mm:ss", local time
    uint32_t nFileKind;           // KY_FILE_KIND_*
    uint32_t nFileState;          // KY_FILE_*
    uint32_t nReason;             // KY_NOT_SCANNED_* with KY_FILE_NOT_SCANNED, else 0
    const char16_t* pReasonText;  // the reason in words, "" when none
};

// ScanVirusInfo::iHandleType, the handling class of a threat
enum : int32_t {
    KY_HANDLE_FILE = 0,     // a plain file: quarantine or remove it
    KY_HANDLE_ARCHIVE = 1,  // inside a container: the container is disposed of
    KY_HANDLE_PROGRAM = 2,  // a running program's executable
    KY_HANDLE_SYSTEM = 3,   // a system file: disposal needs root
};

struct ScanVirusInfo {
    const char16_t* pVirusName;   // the signature's name, "Test.EICAR-File"
    const char16_t* pEngineText;  // engine and signature versions
    const char16_t* pVirusType;   // the category part of the name, "Test"; threats group by it
    int32_t iHandleType;          // KY_HANDLE_*
    const char16_t* pThreatId;    // SHA-256 of the file (hex): the trust name and dispose key
};

// Handed to the callback; all three are present and valid only during the call.
struct ScanReport {
    ScanStateInfo* pState;
    ScanFileInfo* pFile;
    ScanVirusInfo* pVirus;
    void* pContext;  // SCAN_CALLBACK_STRUCT::pContext of the scan
};

typedef void (*PFN_SCAN_CALLBACK)(ScanReport* report);

// Owned by the caller and kept alive for as long as a scan may report.
struct SCAN_CALLBACK_STRUCT {
    PFN_SCAN_CALLBACK pfnCallback;  // called on the adapter's one callback thread
    void* pContext;
};
typedef SCAN_CALLBACK_STRUCT* PSCAN_CALLBACK_STRUCT;

// ---------------------------------------------------------------------------
// Records written by the client
// ---------------------------------------------------------------------------

struct __ST_MALWARE_INFO__ {
    int32_t nDisposeType;  // the threat's handling class, 0..3
    const char16_t* pFilePath;
    const char16_t* pName;  // threat name, may be null or empty
    bool bQuarantine;       // false: remove the file instead
};

struct __ST_TRUST_INFO__ {
    int32_t nAction;  // 1 add trust, anything else remove it
    const char16_t* pFilePath;
    const char16_t* pName;
    int32_t nValue;  // 1
    int64_t nTime;   // seconds since 1970
};

// ScanLogDetail::nScanType beside the client's e_ScanType (0..11): the threats the
// real-time monitor (KyGuard) found.
enum : int32_t { KY_SCAN_TYPE_REALTIME = 12 };

struct ScanLogDetail {
    int64_t nScanStartTime;    // +0
    int32_t iHandleType;       // +8   KY_HANDLE_*, or 20 when the user trusted the file
    int32_t iHandleRes;        // +12  0 not handled, 3 done, 1 failed
    int32_t nScanType;         // +16  e_ScanType
    int32_t nFlag;             // +20  1
    uint32_t nFileKind;        // +24  ScanFileInfo::nFileKind
    char16_t szFilePath[520];  // +28
    char16_t szVirusName[50];  // +1068
    char16_t szVirusType[30];  // +1168
    char16_t szFileSize[33];   // +1228
    char16_t szFileTime[33];   // +1294
};
static_assert(sizeof(ScanLogDetail) == 1360, "ScanLogDetail is 1,360 bytes");
static_assert(offsetof(ScanLogDetail, szFilePath) == 28, "ScanLogDetail layout");
static_assert(offsetof(ScanLogDetail, szVirusName) == 1068, "ScanLogDetail layout");
static_assert(offsetof(ScanLogDetail, szVirusType) == 1168, "ScanLogDetail layout");
static_assert(offsetof(ScanLogDetail, szFileSize) == 1228, "ScanLogDetail layout");
static_assert(offsetof(ScanLogDetail, szFileTime) == 1294, "ScanLogDetail layout");

// The scan summary as SetScanFinished receives it.
struct ScanFinishedInfo {
    uint32_t nScanFileCnt;  // +0
    uint32_t nVirusCnt;     // +4  threats detected
    uint32_t nDealCnt;      // +8  threats dealt with
    uint32_t nPad0;         // +12
    int64_t nScanTime;      // +16 duration in seconds
    int64_t nStartTime;     // +24 seconds since 1970
    int32_t nScanType;      // +32 e_ScanType
    uint32_t nPad1;         // +36
};
static_assert(sizeof(ScanFinishedInfo) == 40, "the scan summary is 40 bytes");
static_assert(offsetof(ScanFinishedInfo, nScanTime) == 16, "ScanFinishedInfo layout");
static_assert(offsetof(ScanFinishedInfo, nScanType) == 32, "ScanFinishedInfo layout");

// AdapterSetting::nId. Values are text; numbers are decimal. An empty value restores
// the default. The engine's limits default to the product's scan settings (the
// settings library's archive switch, archive depth and archive size limit); the
// limit settings here override them.
enum : uint32_t {
    // Folder of new quarantine items (default data/quarantine).
    KY_ADAPTER_SETTING_QUARANTINE_PATH = 10000,
    // Engine socket; empty: a private engine, its socket in a 0700 folder under /tmp
    // (where the engine's confinement lets it bind), linked from data/engine.
    KY_ADAPTER_SETTING_ENGINE_SOCKET = 10001,
    KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB = 10002,  // engine MaxFileSize (100)
    KY_ADAPTER_SETTING_MAX_SCAN_SIZE_MB = 10003,  // engine MaxScanSize (archive size limit, 100)
    KY_ADAPTER_SETTING_MAX_RECURSION = 10004,     // engine MaxRecursion (archive depth, 10)
    KY_ADAPTER_SETTING_MAX_FILES = 10005,         // engine MaxFiles per container (10000)
    KY_ADAPTER_SETTING_SCAN_MODE = 10006,         // 1 high mode (default), 0 standard mode
    KY_ADAPTER_SETTING_TRUST_PATH = 10007,        // file mirroring the trust list (SetTrustPath)
    KY_ADAPTER_SETTING_LOG_PATH = 10008,          // file mirroring scan records (SetReadLogPath)
    // "1" (default): files found clean are remembered (data/scan_cache.db) and skipped
    // by later scans of any kind while the file, the signatures and the limits are
    // unchanged; "0": every scan sends every file to the engine.
    KY_ADAPTER_SETTING_RESCAN_CACHE = 10009,
    // Files remembered at most (500000, 1000..10000000); the oldest go first.
    KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE = 10010,
    // Read only (GetSetting): why the scan engine does not answer, in words ("" while
    // it answers), e.g. the private engine's own error when it could not start.
    KY_ADAPTER_STATE_ENGINE_ERROR = 10100,
};

struct AdapterSetting {
    uint32_t nId;
    char16_t szValue[260];  // zero-filled
};
static_assert(sizeof(AdapterSetting) == 524, "AdapterSetting is 524 bytes");

// TrustRecord::nType
enum : uint32_t { KY_TRUST_FILE = 1, KY_TRUST_FOLDER = 2, KY_TRUST_MISSING = 3 };

// One trust list entry as EnumTrust delivers it.
struct TrustRecord {
    char16_t szPath[260];  // +0
    char16_t szName[260];  // +520 the name given with AddTrust
    uint32_t nType;        // +1040 KY_TRUST_*
    uint32_t nFlag;        // +1044 1 when AddTrust was given the value 1
};
static_assert(sizeof(TrustRecord) == 1048, "TrustRecord is 1,048 bytes");
static_assert(offsetof(TrustRecord, nType) == 1040, "TrustRecord layout");

// One quarantine item as ReadQuarantine delivers it.
struct QuarantineRecord {
    uint32_t nIndex;             // +0  position in the listing
    uint32_t nMode;              // +4  the original file's mode bits
    uint32_t nUid;               // +8
    uint32_t nGid;               // +12
    int32_t nDisposeType;        // +16
    uint32_t nReserved;          // +20
    int64_t nTime;               // +24 quarantined at, seconds since 1970
    int64_t nSize;               // +32 bytes
    const char16_t* pFilePath;   // +40 original path
    const char16_t* pVirusName;  // +48
    const char16_t* pItemId;     // +56 the item's id (RestoreQuarantine, DeleteQuarantine)
    const char16_t* pSha256;     // +64 hex
};
static_assert(offsetof(QuarantineRecord, nTime) == 24, "QuarantineRecord layout");
static_assert(offsetof(QuarantineRecord, pFilePath) == 40, "QuarantineRecord layout");

// Receives each quarantine item; a non-zero result stops the listing.
class IReadOneVirFileCallBack {
public:
    virtual int32_t ReadOneVirFile(const QuarantineRecord* record) = 0;

protected:
    ~IReadOneVirFileCallBack() = default;
};

// Receives each trust list entry; the result is not examined (every entry is delivered).
typedef int32_t (*PFN_TRUST_RECORD_HANDLER)(const TrustRecord* record, void* context);

// ---------------------------------------------------------------------------
// The adapter interface object, obtained with DllGetClassObjectFun under the name
// KY_ADAPTER_INTERFACE_NAME. A table of operations, each taking the object first.
// ---------------------------------------------------------------------------

#define KY_ADAPTER_INTERFACE_NAME u"IAdapterInterfaceName"
// 2: RestoreQuarantineTo and ReloadSignatures (slots 14, 15). Callers check
// GetVersion before using a slot that a version-1 adapter lacks.
#define KY_ADAPTER_INTERFACE_VERSION 2

// QuarantineFile modes
enum : int32_t { KY_QUARANTINE_MOVE = 0, KY_QUARANTINE_REMOVE = 2 };

// Results beside 0 (success)
enum : int32_t {
    KY_ERR_FAILED = -1,  // invalid argument, or the operation failed
    KY_ERR_BUSY = -2,    // a scan is already running
    KY_ERR_ALREADY_TRUSTED = -3,
    KY_ERR_NOT_READY = -4,      // no scan running (ScanControl), engine not answering
    KY_ERR_TARGET_EXISTS = -5,  // restore: a file stands at the original path
    KY_ERR_HASH_CHANGED = -6,   // restore: the item no longer matches its hash
    KY_ERR_NOT_FOUND = -7,      // restore/delete: no such item
    KY_ERR_TOO_LONG = -8,       // a path does not fit its field
    KY_ERR_NOT_OURS = -9,       // the engine is configured elsewhere: its databases are not ours
    KY_ERR_REFUSED = -10,       // restore: the target lies in the product's own data folder
    KY_ERR_NOT_TRUSTED = -11,
    KY_ERR_DISPOSE_FAILED = 13,
};

struct IAdapterInterface;
struct IAdapterInterfaceVtbl {
    int32_t (*GetVersion)(IAdapterInterface* self);  // 0: KY_ADAPTER_INTERFACE_VERSION
    int32_t (*AddTrust)(IAdapterInterface* self, const char16_t* path, int32_t value,
                        const char16_t* name);                              // 1
    int32_t (*RemoveTrust)(IAdapterInterface* self, const char16_t* path);  // 2
    int32_t (*IsTrusted)(IAdapterInterface* self, const char16_t* path);    // 3: 1 trusted
    int32_t (*EnumTrust)(IAdapterInterface* self, PFN_TRUST_RECORD_HANDLER handler,
                         void* context);                                     // 4
    int32_t (*SetTrustPath)(IAdapterInterface* self, const char16_t* path);  // 5
    int32_t (*QuarantineFile)(IAdapterInterface* self, const char16_t* path, const char16_t* name,
                              int32_t mode);                                        // 6
    int32_t (*RestoreQuarantine)(IAdapterInterface* self, const char16_t* itemId);  // 7
    int32_t (*DeleteQuarantine)(IAdapterInterface* self, const char16_t* itemId);   // 8
    int32_t (*GetSetting)(IAdapterInterface* self, uint32_t id, char16_t* buffer,
                          uint32_t capacity);  // 9
    int32_t (*GetSignatureVersion)(IAdapterInterface* self, char16_t* buffer,
                                   uint32_t capacity);                                      // 10
    int32_t (*ReadQuarantine)(IAdapterInterface* self, IReadOneVirFileCallBack* callback);  // 11
    int32_t (*SetSetting)(IAdapterInterface* self, AdapterSetting setting);                 // 12
    int32_t (*SetReadLogPath)(IAdapterInterface* self, const char16_t* path);               // 13
    // 14: restores to `target` (a full path where nothing stands) instead of the original
    // path, for when the original place is taken; refused as RestoreQuarantine is.
    int32_t (*RestoreQuarantineTo)(IAdapterInterface* self, const char16_t* itemId,
                                   const char16_t* target);
    // 15: puts the signature set in force (the newer of the program's own and a verified
    // update in data/signatures) into the engine's database and has the engine reload
    // it; scans running meanwhile finish on the set they began with. The version now in
    // force goes to `buffer`. KY_ERR_NOT_OURS for a configured engine.
    int32_t (*ReloadSignatures)(IAdapterInterface* self, char16_t* buffer, uint32_t capacity);
};
struct IAdapterInterface {
    const IAdapterInterfaceVtbl* vtbl;
};

// ---------------------------------------------------------------------------
// Exports, in the order the client resolves them.
// ---------------------------------------------------------------------------

// ScanControl actions
enum : uint32_t { KY_SCAN_PAUSE = 0, KY_SCAN_RESUME = 1, KY_SCAN_STOP = 2 };

// GetEngineStatus queries
enum : uint32_t {
    KY_STATUS_ENGINE = 0,  // 0 answering, 1 starting, 2 not reachable
    KY_STATUS_SCAN = 1,    // 0 idle, 1 scanning, 2 paused
};

// The X-macro lists name, result, parameters.
#define KY_SCAN_ADAPTER_EXPORTS(X)                                                            \
    X(GetProfileData, int32_t, (uint32_t id, char16_t* buffer, uint32_t capacity))            \
    X(SetProfileData, int32_t, (uint32_t id, const char16_t* value))                          \
    X(GetDefenseData, int32_t, (char16_t* buffer, uint32_t capacity))                         \
    X(OneKeyScan, int32_t, (PSCAN_CALLBACK_STRUCT callback, uint32_t classMask))              \
    X(ScanUntreated, int32_t, (PSCAN_CALLBACK_STRUCT callback))                               \
    X(AllFixDiskScan, int32_t, (PSCAN_CALLBACK_STRUCT callback))                              \
    X(AllFixDiskScanDoc, int32_t, (PSCAN_CALLBACK_STRUCT callback))                           \
    X(FileScan, int32_t,                                                                      \
      (const char16_t* pathBlock, uint32_t count, PSCAN_CALLBACK_STRUCT callback,             \
       uint32_t options))                                                                     \
    X(ScanControl, int32_t, (uint32_t action))                                                \
    X(GetEngineStatus, int32_t, (uint32_t query))                                             \
    X(GetIpcState, int32_t, ())                                                               \
    X(GetClassDesc, int32_t, (uint32_t classMask, char16_t* buffer, uint32_t capacity))       \
    X(Dispose, int32_t,                                                                       \
      (int32_t disposeType, const char16_t* path, const char16_t* name, bool quarantine))     \
    X(TrustFile, int32_t,                                                                     \
      (int32_t action, const char16_t* path, const char16_t* name, int32_t value))            \
    X(ISetCloudParam, int32_t, (const char16_t* param))                                       \
    X(SetScanMode, int32_t, (bool highMode))                                                  \
    X(GetScanMode, int32_t, ())                                                               \
    X(GetOneKeyClassName, int32_t, (char16_t* buffer, uint32_t capacity, uint32_t classMask)) \
    X(SetLogDetailInfo, int32_t, (const ScanLogDetail* detail))                               \
    X(SetScanFinished, int32_t, (bool finished, const ScanFinishedInfo* summary))             \
    X(DllGetClassObjectFun, int32_t, (const char16_t* name, void** object))                   \
    X(ReleaseObject, int32_t, (void* object))

#define KY_SCAN_DECLARE_PFN_(name, result, params) typedef result(*PFN_SCAN_##name) params;
KY_SCAN_ADAPTER_EXPORTS(KY_SCAN_DECLARE_PFN_)
#undef KY_SCAN_DECLARE_PFN_

// FileScan's options, for that scan only (nothing is stored). Other bits are refused.
enum : uint32_t {
    KY_FILE_SCAN_STANDARD_MODE = 1,  // one file at a time, whatever the product's mode
    KY_FILE_SCAN_NO_CACHE = 2,       // every file to the engine; the rescan cache left alone
};

// The custom scan's path block: count slots of this many characters each, a path
// filling its slot without terminator, the rest zero.
enum : uint32_t { KY_SCAN_PATH_SLOT = 520 };

// GetOneKeyClassName fills the buffer (capacity 4096) with a JSON object keyed by
// scan kind: "一键云查杀" quick, "全盘扫描" full, "自定义扫描" custom,
// "宏病毒查杀" macro, "遗留威胁扫描" left-over. Each holds an array of objects
// { class name: "item;item" }. The quick scan lists only the items whose bit is set
// in the class mask (1023 = all). Items, their mask bit, the (nModule, nSubModule)
// pair their file reports carry, and the scan-item pool id that pair maps to:
//
//   quick   "System" "Running programs"   bit 0  (1, 1)   9010
//           "System" "Autostart entries"  bit 1  (1, 2)   9011
//           "System" "Scheduled tasks"    bit 2  (1, 3)   9012
//           "User"   "Shell profiles"     bit 3  (2, 1)   9006
//           "User"   "Temporary folders"  bit 4  (2, 2)   9007
//           "User"   "Downloads"          bit 5  (2, 3)   9008
//   full    "Disk"   "Local disks"               (100, n) 9032  (n: file system, from 1)
//   custom  "Files"  "Chosen files"              (101, 0) 5001
//   macro   "Documents" "Office documents"       (99, 0)  9050
//   left-over "Threats" "Left-over threats"      (200, 11) 5011
enum : uint32_t { KY_CLASS_MASK_ALL = 1023 };

// ---------------------------------------------------------------------------
// What the adapter keeps in the product store (data/product.db of the program's
// directory, product/store), for the other product libraries to read:
//
//   store_kv, owner "scan_adapter" (kystore::kScanAdapterOwner):
//     "signature_version"  text, the virus definition version: the set in force's
//                          VERSION (signatures/ beside the library, or a newer
//                          verified update in data/signatures), "+<n>" appended when the
//                          system's databases at daily version n are loaded too.
//                          Written each time the engine comes up.
//     "engine_version"     text, the engine's VERSION answer.
//     "threats_undealt"    integer, paths with an undealt threat in the history.
//     "threats_dealt"      integer, threat records handled (iHandleRes 3).
//   scan_adapter_threats   one row per ScanLogDetail given to SetLogDetailInfo.
//   scan_adapter_scans     one row per SetScanFinished.
//   scan_adapter_trust, scan_adapter_quarantine, scan_adapter_settings.
// ---------------------------------------------------------------------------
