// The adapter behind the exports: one per process, created on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "product/scan_adapter/engine.h"
#include "product/scan_adapter/quarantine.h"
#include "product/scan_adapter/records.h"
#include "product/scan_adapter/scan_cache.h"
#include "product/scan_adapter/scan_job.h"
#include "sdk/scan_dispatch_adapter.h"

namespace kystore {
class Store;
}

namespace kyscan {

struct AdapterPaths {
    std::string dataDir;        // $KY_DATA_DIR, else data/ beside the library
    std::string signaturesDir;  // $KY_SIGNATURES_DIR, else signatures/ beside the library
};

class Adapter {
public:
    static Adapter& Instance();
    // Stops the scan and the engine watcher (library unload, process exit).
    static void Shutdown();

    explicit Adapter(const AdapterPaths& paths);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // Engine
    int32_t IpcState() const;
    int32_t EngineStatus(uint32_t query) const;
    EngineService& Engine() { return *m_engine; }

    // Scans. `scanType` is the client's kind: 0 custom, 1 quick, 2 full, 3 macro, 5 left-over.
    int32_t StartQuick(PSCAN_CALLBACK_STRUCT cb, uint32_t classMask);
    int32_t StartFull(PSCAN_CALLBACK_STRUCT cb, bool officeOnly);
    // `options`: KY_FILE_SCAN_* bits, for this scan only.
    int32_t StartCustom(PSCAN_CALLBACK_STRUCT cb, const std::vector<std::string>& paths,
                        uint32_t options = 0);
    int32_t StartLeftOver(PSCAN_CALLBACK_STRUCT cb);
    int32_t Control(uint32_t action);
    int32_t SetScanMode(bool high);
    bool HighMode();
    std::string ClassNamesJson(uint32_t classMask) const;
    std::string ClassDescription(uint32_t classMask) const;

    // Disposal, trust and quarantine
    int32_t Dispose(int32_t disposeType, const std::string& path, const std::string& name,
                    bool quarantine);
    int32_t AddTrust(const std::string& path, int32_t value, const std::string& name);
    int32_t RemoveTrust(const std::string& path);
    int32_t IsTrusted(const std::string& path);
    int32_t EnumTrust(PFN_TRUST_RECORD_HANDLER handler, void* context);
    int32_t ReadQuarantine(IReadOneVirFileCallBack* callback);
    // An empty target restores to the original path.
    int32_t RestoreQuarantine(const std::string& id, const std::string& target = std::string());
    int32_t DeleteQuarantine(const std::string& id);

    // Settings and records
    int32_t SetSetting(uint32_t id, const std::string& value);
    int32_t GetSetting(uint32_t id, std::string* value);
    int32_t SetLogDetail(const ScanLogDetail& detail);
    int32_t SetScanFinished(bool finished, const ScanFinishedInfo& summary);
    std::string SignatureVersion() const;
    int32_t ReloadSignatures(std::string* version);
    std::string StatusJson() const;

private:
    int32_t StartScan(int32_t scanType, std::vector<ScanTarget> targets, PSCAN_CALLBACK_STRUCT cb,
                      std::function<void(bool)> onFinished = nullptr, bool standardMode = false,
                      bool useCache = true);
    // The rescan cache for a scan about to run (the engine answers); null: none.
    std::unique_ptr<ScanCache::Session> OpenCache(const EngineLimits& limits,
                                                  uint64_t maxFileBytes);
    std::size_t RescanCacheSize();
    // Tells every process that the engine is loading another set.
    void RecordReload();
    // The engine's limits: the product's scan settings, over which the adapter's own
    // limit settings win when set.
    EngineLimits Limits();
    EngineLimits ProductLimits();
    std::string DefaultSetting(uint32_t id);
    void MirrorTrust();
    void MirrorRecord(const std::string& json);
    std::string KnownThreatName(const std::string& path, const std::string& given);
    // Whether `container` may be disposed of for the member path `full`, a name no
    // file has any longer.
    bool MayDisposeContainer(const std::string& full, const std::string& container,
                             int32_t disposeType);

    AdapterPaths m_paths;
    std::shared_ptr<kystore::Store> m_store;
    std::unique_ptr<AdapterRecords> m_records;  // null when the store cannot be opened
    std::unique_ptr<Quarantine> m_quarantine;
    std::unique_ptr<EngineService> m_engine;
    std::unique_ptr<ScanCache> m_cache;

    mutable std::mutex m_scanMutex;
    std::unique_ptr<ScanJob> m_job;
    // Ended scans whose threads may still be winding down (a scan started from the
    // end report's callback runs on such a thread).
    std::vector<std::unique_ptr<ScanJob>> m_retired;
    uint32_t m_nextScanId = 1;
    std::atomic<bool> m_highMode{true};

    std::mutex m_namesMutex;
    std::map<std::string, std::string>
        m_threatNames;                               // path -> signature, from this process's scans
    std::map<std::string, std::string> m_threatIds;  // sha256 -> signature
};

}  // namespace kyscan
