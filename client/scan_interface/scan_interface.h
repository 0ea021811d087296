// The client's door to the scan adapter (ScanDispatchAdapter.so): every scan,
// disposal and trust operation goes through here. Failures surface as KY::Error
// (wrong argument) or KY::SystemException (the adapter refused; its result is the
// error number).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/errors.h"
#include "foundation/library.h"
#include "sdk/scan_dispatch_adapter.h"

// One class of scan items, as Get_Scan_Item returns it.
struct ScanItem {
    AString className;
    std::vector<AString> items;
};

// A trust list entry, copied out of the adapter's record.
struct ST_TRUST_FILE_INFO {
    AChar szFilePath[260];
    AChar szName[260];
    uint32_t nType;  // 1 file, 2 folder, 3 missing, 0 unknown
    bool bFlag;
};
typedef int (*PFN_TRUST_FILE_HANDLER)(const ST_TRUST_FILE_INFO* info, void* context);

// A quarantine item, copied out of the adapter's record. A text longer than its
// field is cut to 259 characters.
struct ST_QUARANTINE_FILE_INFO {
    AChar szFilePath[260];  // the original path
    AChar szItemId[260];    // what RestoreQuarantine and DeleteQuarantine take
    AChar szVirusName[260];
    int64_t nTime;  // quarantined at, seconds since 1970
    int64_t nSize;  // bytes
};
// Return true (1) to go on with the next item.
typedef int (*PFN_QUARANTINE_FILE_HANDLER)(const ST_QUARANTINE_FILE_INFO* info, void* context);

// The page's own scan summary; Set_Scan_Finished hands the adapter its 40-byte form.
struct ScanSummary {
    uint32_t nScanFileCnt;
    uint32_t nVirusCnt;
    uint32_t nDealCnt;
    int64_t nScanTime;
    int64_t nStartTime;
    int64_t nEndTime;
    uint32_t nScanType;
};

// Loads the adapter and resolves its exports; a constructed object is usable.
class LoadScanSdk : public KY::Library {
public:
    // Loads at once (LoadSdk); throws KY::SystemException on failure.
    explicit LoadScanSdk(const AChar* path);

    void LoadSdk();

    IAdapterInterface* GetAdapterInterface() const { return mp_adapter_interface; }

    // Calls of the exports; -1 (or false) when the export was not resolved.
    int32_t OneKeyScan(PSCAN_CALLBACK_STRUCT cb, uint32_t classMask);
    int32_t ScanUntreated(PSCAN_CALLBACK_STRUCT cb);
    int32_t AllFixDiskScan(PSCAN_CALLBACK_STRUCT cb);
    int32_t AllFixDiskScanDoc(PSCAN_CALLBACK_STRUCT cb);
    int32_t FileScan(const AChar* block, uint32_t count, PSCAN_CALLBACK_STRUCT cb,
                     uint32_t reserved);
    int32_t ScanControl(uint32_t action);
    int32_t GetEngineStatus(uint32_t query);
    int32_t GetIpcState();
    int32_t Dispose(int32_t type, const AChar* path, const AChar* name, bool quarantine);
    int32_t SetScanMode(bool high);
    int32_t GetScanMode();
    int32_t GetOneKeyClassName(AChar* buffer, uint32_t capacity, uint32_t classMask);
    int32_t SetLogDetailInfo(const ScanLogDetail* detail);
    int32_t SetScanFinished(bool finished, const ScanFinishedInfo* summary);
    bool HasRelease() const { return mp_func_release != nullptr; }
    void Release();

private:
#define KY_DECLARE_ENTRY(name, result, params) PFN_SCAN_##name mp_func_##name = nullptr;
    KY_SCAN_ADAPTER_EXPORTS(KY_DECLARE_ENTRY)
#undef KY_DECLARE_ENTRY
    // No export fills this one; Release forwards to it.
    void (*mp_func_release)() = nullptr;
    IAdapterInterface* mp_adapter_interface = nullptr;
};

class IScanDispatch {
public:
    virtual ~IScanDispatch() = default;
    virtual int Quick_Scan() = 0;
    virtual int All_Scan() = 0;
    virtual int Custom_Scan(const std::vector<AString>& paths) = 0;
    virtual int Macro_Scan() = 0;
    virtual int UnDisposes_Scan() = 0;
    virtual void Set_Scan_Result_Callback(PSCAN_CALLBACK_STRUCT cb) = 0;
    virtual void Get_Scan_Item(uint32_t scanType, std::vector<ScanItem>& out) = 0;
    virtual void Set_Scan_Class_Mask(uint32_t mask) = 0;
    virtual int Pause_Scan() = 0;
    virtual int Resume_Scan() = 0;
    virtual int Stop() = 0;
    virtual int Set_Fast_Mode(const bool high) = 0;
    virtual bool Get_Fast_Mode() = 0;
    virtual int Get_Engine_Status(uint32_t query) = 0;
    virtual bool Is_Ipc_Ready() = 0;
    virtual int Dispose_Malware(const __ST_MALWARE_INFO__& info) = 0;
    virtual int Dispose_Malware_NoIPC(const AChar* path, const AChar* name, bool quarantine) = 0;
    virtual int Set_Trust_Config_Path(const AChar* path) = 0;
    virtual int Trust_File(const __ST_TRUST_INFO__& info) = 0;
    virtual bool Is_Trust_File(const AChar* path) = 0;
    virtual int Get_Trust_File_List(PFN_TRUST_FILE_HANDLER handler, void* context) = 0;
    virtual int Set_Quarantine_Config_Path(const AChar* path) = 0;
    virtual int Get_Quarantine_Info_List(PFN_QUARANTINE_FILE_HANDLER handler, void* context) = 0;
    virtual int Set_Log_Config_Path(const AChar* path) = 0;
    virtual void Set_Log_Detail_Info(const ScanLogDetail* detail) = 0;
    virtual void Set_Scan_Finished(bool finished, const ScanSummary* summary) = 0;
    virtual uint32_t Get_Reserved_Zero() = 0;
    virtual uint32_t Get_Reserved_One() = 0;
    virtual void Release() = 0;
};

class ScanInterface : public IScanDispatch {
public:
    // Loads the adapter at `path` ("./ScanDispatchAdapter.so" from the program's
    // directory); throws KY::SystemException when it cannot.
    explicit ScanInterface(const AChar* path);
    ~ScanInterface() override;
    ScanInterface(const ScanInterface&) = delete;
    ScanInterface& operator=(const ScanInterface&) = delete;

    int Quick_Scan() override;
    int All_Scan() override;
    int Custom_Scan(const std::vector<AString>& paths) override;
    // With FileScan options (KY_FILE_SCAN_*), for this scan only.
    int Custom_Scan(const std::vector<AString>& paths, uint32_t options);
    int Macro_Scan() override;
    int UnDisposes_Scan() override;
    void Set_Scan_Result_Callback(PSCAN_CALLBACK_STRUCT cb) override;
    void Get_Scan_Item(uint32_t scanType, std::vector<ScanItem>& out) override;
    void Set_Scan_Class_Mask(uint32_t mask) override;
    int Pause_Scan() override;
    int Resume_Scan() override;
    int Stop() override;
    int Set_Fast_Mode(const bool high) override;
    bool Get_Fast_Mode() override;
    int Get_Engine_Status(uint32_t query) override;
    bool Is_Ipc_Ready() override;
    int Dispose_Malware(const __ST_MALWARE_INFO__& info) override;
    int Dispose_Malware_NoIPC(const AChar* path, const AChar* name, bool quarantine) override;
    int Set_Trust_Config_Path(const AChar* path) override;
    int Trust_File(const __ST_TRUST_INFO__& info) override;
    bool Is_Trust_File(const AChar* path) override;
    int Get_Trust_File_List(PFN_TRUST_FILE_HANDLER handler, void* context) override;
    int Set_Quarantine_Config_Path(const AChar* path) override;
    int Get_Quarantine_Info_List(PFN_QUARANTINE_FILE_HANDLER handler, void* context) override;
    int Set_Log_Config_Path(const AChar* path) override;
    void Set_Log_Detail_Info(const ScanLogDetail* detail) override;
    void Set_Scan_Finished(bool finished, const ScanSummary* summary) override;
    uint32_t Get_Reserved_Zero() override { return 0; }
    uint32_t Get_Reserved_One() override { return 1; }
    void Release() override;

    // The loaded library, for the tools that need more of the adapter than the
    // client does (quarantine restore).
    LoadScanSdk& Sdk() { return m_sdk; }

    class ReadOneVirFileCallBack : public IReadOneVirFileCallBack {
    public:
        int32_t ReadOneVirFile(const QuarantineRecord* record) override;
        PFN_QUARANTINE_FILE_HANDLER m_handler = nullptr;
        void* m_context = nullptr;
    };

private:
    void RequireCallback();

    LoadScanSdk m_sdk;
    PSCAN_CALLBACK_STRUCT mp_cb_struct = nullptr;
    uint32_t m_class_mask = KY_CLASS_MASK_ALL;
    ReadOneVirFileCallBack m_read_callback;
};
