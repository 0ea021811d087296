// The scan adapter as KyGuard uses it, through its exports: a batch of paths scanned
// as one custom scan (the same engine the client's scans use), the threats it
// reports, disposal, trust and the threat records.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/scan_dispatch_adapter.h"

namespace KY {
class Library;
}

namespace kyguard {

struct ThreatReport {
    std::string path;  // bytes on disk
    std::u16string widePath;
    std::string name;
    std::string type;
    std::string sha256;
    int32_t handleType = 0;
    uint32_t fileKind = 0;
    std::u16string size, time;
    int64_t scanStart = 0;
};

struct BatchResult {
    uint32_t files = 0;  // handed to the engine (judged or not)
    bool aborted = false;
    std::vector<ThreatReport> threats;
};

class ScanAdapter {
public:
    explicit ScanAdapter(std::string libraryPath);
    ~ScanAdapter();
    ScanAdapter(const ScanAdapter&) = delete;
    ScanAdapter& operator=(const ScanAdapter&) = delete;

    // Loads the library and resolves the exports KyGuard calls; false with `error`.
    bool Load(std::string* error);
    bool EngineReady();

    // Starts one scan of `paths`; `onEnd` runs on the adapter's callback thread once
    // the scan is over. 0, or the adapter's result.
    int32_t Start(const std::vector<std::string>& paths, std::function<void()> onEnd);
    // The result of the scan that ended.
    BatchResult Take();
    void Stop();

    // Moves the file into the quarantine (it can be restored from there).
    int32_t Quarantine(const std::u16string& path, const std::string& name, int32_t handleType);
    int32_t Trust(const std::u16string& path, const std::string& name);
    // A threat record like the client's: KY_SCAN_TYPE_REALTIME, the handling class (20
    // when trusted) and the result (0 open, 3 done, 1 failed).
    void Record(const ThreatReport& threat, int32_t handleType, int32_t handleResult);

    // The FileScan slot holds this many UTF-16 units: a longer path is scanned through
    // the deepest folder above it that fits.
    static std::string FittingPath(const std::string& path);

private:
    static void OnReport(ScanReport* report);

    std::string m_libraryPath;
    std::unique_ptr<KY::Library> m_library;
    PFN_SCAN_FileScan m_fileScan = nullptr;
    PFN_SCAN_ScanControl m_scanControl = nullptr;
    PFN_SCAN_GetIpcState m_getIpcState = nullptr;
    PFN_SCAN_Dispose m_dispose = nullptr;
    PFN_SCAN_TrustFile m_trustFile = nullptr;
    PFN_SCAN_SetLogDetailInfo m_setLogDetail = nullptr;
    PFN_SCAN_DllGetClassObjectFun m_getClassObject = nullptr;

    SCAN_CALLBACK_STRUCT m_callback{};
    std::mutex m_mutex;
    BatchResult m_result;
    std::function<void()> m_onEnd;
    // Scans started whose end report has not been handled to the end yet (the
    // next may start from onEnd before the last one's handler returns): while
    // above 0 the adapter's thread may still call back into this object.
    int m_pending = 0;
    std::condition_variable m_idle;
};

}  // namespace kyguard
