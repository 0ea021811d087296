/*
 * Wraps the scan adapter library for the client. LoadScanSdk loads it, resolves every export named
 * in KY_SCAN_ADAPTER_EXPORTS and fetches the adapter object, throwing on any failure.
 * ScanInterface turns each call into a method that checks its arguments and throws when the
 * adapter refuses. Scans go through the exports and need a result callback set first; trust,
 * quarantine and setting calls go through the adapter object's function table. Records the adapter
 * hands back are copied into the client's fixed 260-character structs before the caller's handler
 * sees them, and ScanInterface keeps the callback, the class mask and a quarantine reader object
 * between calls.
 */
#include "client/scan_interface/scan_interface.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/string_util.h"

namespace {

// Paths that go into 260-character fields of the adapter's records.
constexpr std::size_t kShortPath = 260;

std::size_t WideLength(const AChar* text) {
    return std::char_traits<AChar>::length(text);
}

// Clears all count characters, then copies at most count-1 of text, so the field always ends in
// zero: with count 260 and a 300-character text, 259 are copied and field[259] stays 0. A null
// text leaves the field all zeros.
void CopyCut(AChar* field, std::size_t count, const AChar* text) {
    std::memset(field, 0, count * sizeof(AChar));
    if (text == nullptr) {
        return;
    }
    for (std::size_t i = 0; i + 1 < count && text[i] != 0; ++i) {
        field[i] = text[i];
    }
}

// The key of each scan kind in the adapter's item list, by the page's index.
const char* const kScanTypeKeys[] = {"一键云查杀", "全盘扫描", "自定义扫描", "宏病毒查杀",
                                     "遗留威胁扫描"};

// Carries the caller's handler and context through the adapter's single context pointer, so
// TrustRecordHandler can reach both; Get_Trust_File_List keeps it on its stack for one enumeration
// only.
struct TrustContext {
    PFN_TRUST_FILE_HANDLER handler;
    void* context;
};

// Called by the adapter once per trust record. It returns 0 without calling the handler when the
// record, the context or the handler is null, and otherwise returns the handler's result.
int32_t TrustRecordHandler(const TrustRecord* record, void* context) {
    auto* ctx = static_cast<TrustContext*>(context);
    if (record == nullptr || ctx == nullptr || ctx->handler == nullptr) {
        return 0;
    }
    ST_TRUST_FILE_INFO info;
    std::memset(&info, 0, sizeof info);
    // Both texts whole: the record's fields are zero-terminated within 260.
    std::memcpy(info.szFilePath, record->szPath, sizeof info.szFilePath);
    std::memcpy(info.szName, record->szName, sizeof info.szName);
    // Forcing the last character to zero keeps each copied text terminated even if the record's
    // field has no zero within 260.
    info.szFilePath[259] = 0;
    info.szName[259] = 0;
    // Types outside 1..3 become 0, so a record of type 7 reaches the handler as 0; only a flag of
    // exactly 1 sets bFlag.
    info.nType = (record->nType >= 1 && record->nType <= 3) ? record->nType : 0;
    info.bFlag = record->nFlag == 1;
    return ctx->handler(&info, ctx->context);
}

}  // namespace

// ---------------------------------------------------------------------------

LoadScanSdk::LoadScanSdk(const AChar* path) : KY::Library(path) {
    LoadSdk();
}

void LoadScanSdk::LoadSdk() {
    // Every failure in LoadSdk throws, so a constructed LoadScanSdk has its library loaded, every
    // listed export resolved and the adapter object set.
    if (!Load()) {
        throw KY::SystemException(
            AString(u"LoadScanSdk::LoadSdk()Library::Load() fails. errMsg:") + GetErrorText(),
            static_cast<uint32_t>(-1));
    }
// Expanded once per listed export: mp_func_<name> gets the symbol <name>, and the first symbol
// that cannot be resolved throws an exception naming it.
#define KY_RESOLVE_ENTRY(name, result, params)                                              \
    mp_func_##name = reinterpret_cast<PFN_SCAN_##name>(Resolve(#name));                     \
    if (mp_func_##name == nullptr) {                                                        \
        throw KY::SystemException(AString(u"LoadScanSdk::LoadSdk() Resolve ") + u## #name + \
                                      u" fails. errMsg:" + GetErrorText(),                  \
                                  static_cast<uint32_t>(-1));                               \
    }
    KY_SCAN_ADAPTER_EXPORTS(KY_RESOLVE_ENTRY)
#undef KY_RESOLVE_ENTRY
    void* object = nullptr;
    // The adapter object is fetched by interface name; a negative result or a null object throws
    // with that result as the error number.
    int32_t rc = mp_func_DllGetClassObjectFun(KY_ADAPTER_INTERFACE_NAME, &object);
    if (rc < 0 || object == nullptr) {
        throw KY::SystemException(u"LoadScanSdk::LoadSdk()#mp_func_get_utils_interface fails.",
                                  static_cast<uint32_t>(rc));
    }
    mp_adapter_interface = static_cast<IAdapterInterface*>(object);
}

// Each wrapper forwards to its export and returns -1 when the pointer is null, so callers that
// treat any nonzero result as failure also treat this as a refusal.
int32_t LoadScanSdk::OneKeyScan(PSCAN_CALLBACK_STRUCT cb, uint32_t mask) {
    return mp_func_OneKeyScan ? mp_func_OneKeyScan(cb, mask) : -1;
}
int32_t LoadScanSdk::ScanUntreated(PSCAN_CALLBACK_STRUCT cb) {
    return mp_func_ScanUntreated ? mp_func_ScanUntreated(cb) : -1;
}
int32_t LoadScanSdk::AllFixDiskScan(PSCAN_CALLBACK_STRUCT cb) {
    return mp_func_AllFixDiskScan ? mp_func_AllFixDiskScan(cb) : -1;
}
int32_t LoadScanSdk::AllFixDiskScanDoc(PSCAN_CALLBACK_STRUCT cb) {
    return mp_func_AllFixDiskScanDoc ? mp_func_AllFixDiskScanDoc(cb) : -1;
}
int32_t LoadScanSdk::FileScan(const AChar* block, uint32_t count, PSCAN_CALLBACK_STRUCT cb,
                              uint32_t reserved) {
    return mp_func_FileScan ? mp_func_FileScan(block, count, cb, reserved) : -1;
}
int32_t LoadScanSdk::ScanControl(uint32_t action) {
    return mp_func_ScanControl ? mp_func_ScanControl(action) : -1;
}
int32_t LoadScanSdk::GetEngineStatus(uint32_t query) {
    return mp_func_GetEngineStatus ? mp_func_GetEngineStatus(query) : -1;
}
int32_t LoadScanSdk::GetIpcState() {
    return mp_func_GetIpcState ? mp_func_GetIpcState() : -1;
}
int32_t LoadScanSdk::Dispose(int32_t type, const AChar* path, const AChar* name, bool quarantine) {
    return mp_func_Dispose ? mp_func_Dispose(type, path, name, quarantine) : -1;
}
int32_t LoadScanSdk::SetScanMode(bool high) {
    return mp_func_SetScanMode ? mp_func_SetScanMode(high) : -1;
}
int32_t LoadScanSdk::GetScanMode() {
    return mp_func_GetScanMode ? mp_func_GetScanMode() : -1;
}
int32_t LoadScanSdk::GetOneKeyClassName(AChar* buffer, uint32_t capacity, uint32_t mask) {
    return mp_func_GetOneKeyClassName ? mp_func_GetOneKeyClassName(buffer, capacity, mask) : -1;
}
int32_t LoadScanSdk::SetLogDetailInfo(const ScanLogDetail* detail) {
    return mp_func_SetLogDetailInfo ? mp_func_SetLogDetailInfo(detail) : -1;
}
int32_t LoadScanSdk::SetScanFinished(bool finished, const ScanFinishedInfo* summary) {
    return mp_func_SetScanFinished ? mp_func_SetScanFinished(finished, summary) : -1;
}
void LoadScanSdk::Release() {
    if (mp_func_release != nullptr) {
        mp_func_release();
    }
}

// ---------------------------------------------------------------------------

ScanInterface::ScanInterface(const AChar* path) : m_sdk(path) {}

ScanInterface::~ScanInterface() = default;

// Scans report through the callback structure, so Set_Scan_Result_Callback must come before any
// scan method; otherwise this throws KY::Error before the adapter is called.
void ScanInterface::RequireCallback() {
    if (mp_cb_struct == nullptr) {
        throw KY::Error(
            u"ScanInterface::Set_Scan_Result_Callback(PSCAN_CALLBACK_STRUCT)#mp_cb_struct == "
            u"NULLPTR.");
    }
}

// Uses the mask last given to Set_Scan_Class_Mask, which is KY_CLASS_MASK_ALL until then. Any
// nonzero result, -1 included, throws, so a normal return is always 0.
int ScanInterface::Quick_Scan() {
    RequireCallback();
    int rc = m_sdk.OneKeyScan(mp_cb_struct, m_class_mask);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Quick_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::OneKeyScan() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::All_Scan() {
    RequireCallback();
    int rc = m_sdk.AllFixDiskScan(mp_cb_struct);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::All_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::AllFixDiskScan() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Custom_Scan(const std::vector<AString>& paths) {
    return Custom_Scan(paths, 0);
}

// The options go to FileScan in its last argument and apply to this call only; a path that is too
// long throws before anything reaches the adapter.
int ScanInterface::Custom_Scan(const std::vector<AString>& paths, uint32_t options) {
    RequireCallback();
    for (const AString& p : paths) {
        // A cut path would name another file: refused whole.
        if (p.size() >= KY_SCAN_PATH_SLOT) {
            throw KY::Error(u"ScanInterface::Custom_Scan(...)#Path too long.");
        }
    }
    // One zero-filled slot of 520 characters per path, no terminator needed.
    std::unique_ptr<AChar[]> block(new AChar[paths.size() * KY_SCAN_PATH_SLOT + 1]());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::memcpy(block.get() + i * KY_SCAN_PATH_SLOT, paths[i].data(),
                    paths[i].size() * sizeof(AChar));
    }
    int rc =
        m_sdk.FileScan(block.get(), static_cast<uint32_t>(paths.size()), mp_cb_struct, options);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Custom_Scan(std::vector<std::wstring>)#LoadScanSdk::FileScan() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Macro_Scan() {
    RequireCallback();
    int rc = m_sdk.AllFixDiskScanDoc(mp_cb_struct);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Macro_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::AllFixDiskScanDoc() "
            u"fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::UnDisposes_Scan() {
    RequireCallback();
    int rc = m_sdk.ScanUntreated(mp_cb_struct);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::UnDisposes_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::ScanUntreated() "
            u"fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

void ScanInterface::Set_Scan_Result_Callback(PSCAN_CALLBACK_STRUCT cb) {
    if (cb == nullptr) {
        throw KY::Error(
            u"ScanInterface::Set_Scan_Result_Callback(PSCAN_CALLBACK_STRUCT)#Invalid parameters.");
    }
    mp_cb_struct = cb;
}

// Appends to out without clearing it, so calling it twice with the same vector accumulates items.
void ScanInterface::Get_Scan_Item(uint32_t scanType, std::vector<ScanItem>& out) {
    std::unique_ptr<AChar[]> text(new AChar[4096]());
    m_sdk.GetOneKeyClassName(text.get(), 4096, m_class_mask);
    // Forcing the last character to zero keeps the text terminated whatever the adapter writes
    // into the buffer; its result is not checked.
    text[4095] = 0;
    const std::string utf8 = KY::ToUtf8(text.get());
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // A text that does not parse throws. One that parses but is not an object, lacks the key, or
    // holds no array there returns with out unchanged.
    if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) {
        throw KY::SystemException(u"ScanInterface::Get_Scan_Item::Json::Reader::parse fails",
                                  static_cast<uint32_t>(-1));
    }
    // scanType indexes kScanTypeKeys by the page's order; values of 5 and above select none of the
    // listed keys.
    const char* key = scanType < 5 ? kScanTypeKeys[scanType] : "";
    if (!root.isObject()) {
        return;
    }
    const Json::Value& member = root[key];
    if (!member.isArray()) {
        return;
    }
    for (const Json::Value& element : member) {
        if (!element.isObject()) {
            continue;
        }
        // Each string member of each object element becomes one ScanItem named after the member;
        // non-object elements and non-string members are skipped.
        for (const std::string& name : element.getMemberNames()) {
            const Json::Value& value = element[name];
            if (!value.isString()) {
                continue;
            }
            ScanItem item;
            item.className = KY::FromUtf8(name);
            std::string s = value.asString();
            std::size_t start = 0;
            // Splits on ';' and drops empty pieces: "a;;b;" yields "a" and "b". The loop ends once
            // start passes the end, and an empty string gives a ScanItem with no items.
            while (start <= s.size()) {
                std::size_t semi = s.find(';', start);
                if (semi == std::string::npos) {
                    semi = s.size();
                }
                if (semi > start) {
                    item.items.push_back(KY::FromUtf8(s.substr(start, semi - start)));
                }
                start = semi + 1;
            }
            out.push_back(std::move(item));
        }
    }
}

void ScanInterface::Set_Scan_Class_Mask(uint32_t mask) {
    m_class_mask = mask;
}

// Pause, resume and stop all go through ScanControl with a different action, and each throws on
// any nonzero result.
int ScanInterface::Pause_Scan() {
    int rc = m_sdk.ScanControl(KY_SCAN_PAUSE);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::ScanControl(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::Pause() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Resume_Scan() {
    int rc = m_sdk.ScanControl(KY_SCAN_RESUME);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::ScanControl(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::Resume() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Stop() {
    int rc = m_sdk.ScanControl(KY_SCAN_STOP);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Stop()#LoadScanSdk::ScanControl(unsigned int) fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Set_Fast_Mode(const bool high) {
    int rc = m_sdk.SetScanMode(high);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Set_Fast_Mode(const bool)#LoadScanSdk::SetScanMode(bool) fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

// A negative result throws; 1 means high mode, and any other non-negative value reports false.
bool ScanInterface::Get_Fast_Mode() {
    int rc = m_sdk.GetScanMode();
    if (rc < 0) {
        throw KY::SystemException(
            u"ScanInterface::Get_Fast_Mode()#LoadScanSdk::GetScanMode() fails.",
            static_cast<uint32_t>(rc));
    }
    return rc == 1;
}

// The adapter's result is returned unchanged, -1 included, and nothing is thrown.
int ScanInterface::Get_Engine_Status(uint32_t query) {
    return m_sdk.GetEngineStatus(query);
}

// Only 0 counts as ready, so an unresolved export's -1 reads as not ready.
bool ScanInterface::Is_Ipc_Ready() {
    return m_sdk.GetIpcState() == 0;
}

// A name without a path is refused. Two null pointers pass this check and go on to the adapter.
int ScanInterface::Dispose_Malware(const __ST_MALWARE_INFO__& info) {
    if (info.pFilePath == nullptr && info.pName != nullptr) {
        throw KY::Error(
            u"ScanInterface::Dispose_Malware(const __ST_MALWARE_INFO__ &)#Invalid Parameters.");
    }
    int rc = m_sdk.Dispose(info.nDisposeType, info.pFilePath, info.pName, info.bQuarantine);
    if (rc == 0 || rc == KY_ERR_DISPOSE_FAILED) {
        return rc;  // 13: the file could not be disposed of; the caller counts it
    }
    throw KY::SystemException(
        u"ScanInterface::Dispose_Malware( const __ST_MALWARE_INFO__ &)#LoadScanSdk::Dispose(...) "
        u"fails.",
        static_cast<uint32_t>(rc));
}

// Goes to the adapter object's QuarantineFile rather than the Dispose export; quarantine true
// selects KY_QUARANTINE_MOVE, false KY_QUARANTINE_REMOVE.
int ScanInterface::Dispose_Malware_NoIPC(const AChar* path, const AChar* name, bool quarantine) {
    if (path == nullptr && name != nullptr) {
        throw KY::Error(u"ScanInterface::Dispose_Malware_NoIPC(...)#Invalid Parameters.");
    }
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    int rc = adapter->vtbl->QuarantineFile(adapter, path, name,
                                           quarantine ? KY_QUARANTINE_MOVE : KY_QUARANTINE_REMOVE);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Dispose_Malware_NoIPC(...)#GetAdapterInterface::QuarantineFile(...) "
            u"fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Set_Trust_Config_Path(const AChar* path) {
    if (path == nullptr) {
        throw KY::Error(u"ScanInterface::Set_Trust_Config_Path(...)#Invalid Parameters.");
    }
    // A path of 260 characters or more throws, so at most 259 reach the adapter.
    if (WideLength(path) >= kShortPath) {
        throw KY::Error(u"ScanInterface::Set_Trust_Config_Path(...)#Path too long.");
    }
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    int rc = adapter->vtbl->SetTrustPath(adapter, path);
    if (rc != 0) {
        throw KY::SystemException(u"ScanInterface::Set_Trust_Config_Path(...)#SetTrustPath fails.",
                                  static_cast<uint32_t>(rc));
    }
    return rc;
}

int ScanInterface::Trust_File(const __ST_TRUST_INFO__& info) {
    if (info.pFilePath == nullptr && info.pName != nullptr) {
        throw KY::Error(
            u"ScanInterface::Trust_File(const __ST_TRUST_INFO__ &)#Invalid Parameters.");
    }
    if (info.pFilePath != nullptr && WideLength(info.pFilePath) >= kShortPath) {
        throw KY::Error(u"ScanInterface::Trust_File(const __ST_TRUST_INFO__ &)#Path too long.");
    }
    // rc starts at -1, so a call without both a path and a name throws a SystemException carrying
    // -1 even after passing the checks above.
    int rc = -1;
    if (info.pFilePath != nullptr && info.pName != nullptr) {
        IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
        // nAction 1 adds, and an already trusted path counts as success. Any other action removes,
        // and a path not trusted counts as success only for action 2: action 3 on an untrusted
        // path throws with KY_ERR_NOT_TRUSTED.
        if (info.nAction == 1) {
            rc = adapter->vtbl->AddTrust(adapter, info.pFilePath, info.nValue, info.pName);
            if (rc == KY_ERR_ALREADY_TRUSTED) {
                rc = 0;
            }
        } else {
            rc = adapter->vtbl->RemoveTrust(adapter, info.pFilePath);
            if (rc == KY_ERR_NOT_TRUSTED && info.nAction == 2) {
                rc = 0;
            }
        }
    }
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Trust_File(const __ST_TRUST_INFO__ &)#LoadScanSdk::TrustFile(*) "
            u"fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

bool ScanInterface::Is_Trust_File(const AChar* path) {
    if (path != nullptr && WideLength(path) >= kShortPath) {
        throw KY::Error(u"ScanInterface::Is_Trust_File(...)#Path too long.");
    }
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    // Only an IsTrusted result of 1 means trusted; any other value, errors included, gives false.
    return adapter->vtbl->IsTrusted(adapter, path) == 1;
}

int ScanInterface::Get_Trust_File_List(PFN_TRUST_FILE_HANDLER handler, void* context) {
    if (handler == nullptr) {
        throw KY::Error(u"ScanInterface::Get_Trust_File_List(...)#Invalid parameters.");
    }
    TrustContext ctx{handler, context};
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    // Returns EnumTrust's result unchanged; the handler is called through TrustRecordHandler with
    // copied records.
    return adapter->vtbl->EnumTrust(adapter, &TrustRecordHandler, &ctx);
}

int ScanInterface::Set_Quarantine_Config_Path(const AChar* path) {
    if (path == nullptr) {
        throw KY::Error(u"ScanInterface::Set_Quarantine_Config_Path(...)#Invalid parameters.");
    }
    if (WideLength(path) >= kShortPath) {
        throw KY::Error(u"ScanInterface::Set_Quarantine_Config_Path(...)#Path too long.");
    }
    AdapterSetting setting;
    std::memset(&setting, 0, sizeof setting);
    setting.nId = KY_ADAPTER_SETTING_QUARANTINE_PATH;
    // The length check above keeps the path under 260 characters, so CopyCut copies it whole and
    // terminated.
    CopyCut(setting.szValue, 260, path);
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    int rc = adapter->vtbl->SetSetting(adapter, setting);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Set_Quarantine_Config_Path(...)#LoadScanSdk::GetAdapterInterface::"
            u"SetSetting(...) fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

int32_t ScanInterface::ReadOneVirFileCallBack::ReadOneVirFile(const QuarantineRecord* record) {
    if (record == nullptr) {
        // A null record returns 1, and a missing handler returns 0 without copying. Otherwise the
        // handler's 1 comes back as 0 and any other value as 1.
        return 1;
    }
    if (m_handler == nullptr) {
        return 0;
    }
    ST_QUARANTINE_FILE_INFO info;
    std::memset(&info, 0, sizeof info);
    // A null text leaves its field empty; longer texts are cut to 259 characters by CopyCut.
    if (record->pFilePath != nullptr) {
        CopyCut(info.szFilePath, 260, record->pFilePath);
    }
    if (record->pItemId != nullptr) {
        CopyCut(info.szItemId, 260, record->pItemId);
    }
    if (record->pVirusName != nullptr) {
        CopyCut(info.szVirusName, 260, record->pVirusName);
    }
    info.nTime = record->nTime;
    info.nSize = record->nSize;
    return m_handler(&info, m_context) == 1 ? 0 : 1;
}

int ScanInterface::Get_Quarantine_Info_List(PFN_QUARANTINE_FILE_HANDLER handler, void* context) {
    if (handler == nullptr) {
        throw KY::Error(u"ScanInterface::Get_Quarantine_Info_List(...)#Invalid parameters.");
    }
    // The handler and context are stored in a member, so each call replaces those of the previous
    // call; the adapter receives that member object's address.
    m_read_callback.m_handler = handler;
    m_read_callback.m_context = context;
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    return adapter->vtbl->ReadQuarantine(adapter, &m_read_callback);
}

int ScanInterface::Set_Log_Config_Path(const AChar* path) {
    if (path == nullptr) {
        throw KY::Error(u"ScanInterface::Set_Log_Config_Path(...)#Invalid parameters.");
    }
    IAdapterInterface* adapter = m_sdk.GetAdapterInterface();
    int rc = adapter->vtbl->SetReadLogPath(adapter, path);
    if (rc != 0) {
        throw KY::SystemException(
            u"ScanInterface::Set_Log_Config_Path(...)#LoadScanSdk::GetAdapterInterface::"
            u"SetReadLogPath(...) fails.",
            static_cast<uint32_t>(rc));
    }
    return rc;
}

void ScanInterface::Set_Log_Detail_Info(const ScanLogDetail* detail) {
    // The adapter's result is not passed on; this returns nothing and never throws.
    m_sdk.SetLogDetailInfo(detail);
}

void ScanInterface::Set_Scan_Finished(bool finished, const ScanSummary* summary) {
    // Copies the page's summary into the adapter's struct field by field, narrowing nScanType to
    // int32_t; a null summary sends a null pointer instead of the zeroed struct.
    ScanFinishedInfo info;
    std::memset(&info, 0, sizeof info);
    if (summary != nullptr) {
        info.nScanFileCnt = summary->nScanFileCnt;
        info.nVirusCnt = summary->nVirusCnt;
        info.nDealCnt = summary->nDealCnt;
        info.nScanTime = summary->nScanTime;
        info.nStartTime = summary->nStartTime;
        info.nScanType = static_cast<int32_t>(summary->nScanType);
    }
    m_sdk.SetScanFinished(finished, summary != nullptr ? &info : nullptr);
}

void ScanInterface::Release() {
    // Forwards to LoadScanSdk::Release, which calls the release function only when its pointer is
    // set.
    m_sdk.Release();
}
