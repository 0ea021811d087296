// One scan: a walker lists the files, workers pass them to the engine over one
// connection each, and one callback thread reports to the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "product/scan_adapter/engine.h"
#include "product/scan_adapter/scan_cache.h"
#include "product/scan_adapter/walker.h"
#include "sdk/scan_dispatch_adapter.h"

namespace kyscan {

struct ThreatFound {
    std::string path;
    std::string virusName;
    std::string sha256;
    uint32_t module = 0;
    uint32_t subModule = 0;
    uint32_t kind = 0;  // KY_FILE_KIND_*
    uint32_t itemOrder = 0;
    int32_t handleType = 0;
    uint64_t size = 0;
    int64_t mtime = 0;
};

struct ScanRequest {
    int32_t scanType =
        0;  // e_ScanType of the client: 0 custom, 1 quick, 2 full, 3 macro, 5 left-over
    std::vector<ScanTarget> targets;
    WalkFilter filter;
    SCAN_CALLBACK_STRUCT callback{};
    bool highMode = true;
    uint32_t scanId = 0;
    int64_t startTime = 0;  // seconds since 1970; 0: when the job is made
    std::string engineText;
    // Told of each threat on the worker that found it (the adapter remembers names).
    std::function<void(const ThreatFound&)> onThreat;
    // Called before the end report; true when the scan ran to its end.
    std::function<void(bool completed)> onFinished;
    int engineWaitMs = 300000;
    // Files larger than this go to the engine only up to it (0: no limit).
    uint64_t maxFileBytes = 0;
    // The rescan cache of this scan, opened once the engine answers (unset or null: none).
    std::function<std::unique_ptr<ScanCache::Session>()> openCache;
};

class ScanJob {
public:
    ScanJob(EngineService& engine, ScanRequest request);
    ~ScanJob();
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    void Start();
    // KY_SCAN_PAUSE, KY_SCAN_RESUME, KY_SCAN_STOP. 0, or KY_ERR_NOT_READY when the
    // scan is over (a stop then is still 0).
    int32_t Control(uint32_t action);
    // KY_STATUS_SCAN values: 0 over, 1 scanning, 2 paused.
    int32_t Status() const;
    // True from just before the end report: a new scan may start from then on.
    bool IsFinished() const;
    // The scan's threads have all ended: destroying the job is immediate.
    bool ThreadsDone() const { return m_threadsDone.load(); }

    // Worker side (public for the worker class).
    struct Shared;

private:
    void RunScan();
    std::unique_ptr<Shared> m_shared;
    std::thread m_controller;
    std::atomic<bool> m_threadsDone{false};
};

}  // namespace kyscan
