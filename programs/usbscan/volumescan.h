// One scan of a removable volume's mount points through the scan adapter, for
// KyUsbScan's window; no Qt. The adapter reports on its own thread; the window reads
// Progress() and Threats() on a timer.
//
//   ScanInterface scan(u"./ScanDispatchAdapter.so");
//   kyusb::VolumeScan run(scan);
//   if (run.Start(volume.mountPoints) == 0) { ... poll run.Progress() until finished ... }
//   run.Quarantine({0, 2});
//   run.Record();  // the scan log: each threat as handled, then the summary
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "sdk/scan_dispatch_adapter.h"

class IScanDispatch;

namespace kyusb {

enum class ThreatState {
    Found,
    Quarantined,
    Failed,  // the adapter could not move it
};

struct FoundThreat {
    std::string path;  // UTF-8 for showing; widePath is what the adapter gets back
    std::string name;
    std::string type;
    AString widePath;
    AString size;
    AString time;
    int32_t handleType = 0;
    uint32_t fileKind = 0;
    ThreatState state = ThreatState::Found;
};

struct ScanProgress {
    bool started = false;
    bool finished = false;
    bool aborted = false;  // the engine was lost: the volume was not scanned whole
    bool stopped = false;  // the user stopped it
    int permille = 0;      // 0..1000
    uint32_t files = 0;
    std::size_t threats = 0;
    std::string currentFile;
};

class VolumeScan {
public:
    explicit VolumeScan(IScanDispatch& scan);
    // Stops a running scan and waits for the adapter's end report, so that no report
    // reaches a deleted object; records a finished scan not recorded yet.
    ~VolumeScan();
    VolumeScan(const VolumeScan&) = delete;
    VolumeScan& operator=(const VolumeScan&) = delete;

    // 0, or -1 (logged) when no path can be scanned or the adapter refused. Once.
    [[nodiscard]] int Start(const std::vector<std::string>& paths);
    void Stop();
    ScanProgress Progress() const;
    std::vector<FoundThreat> Threats() const;

    // Moves the threats at `indexes` (of Threats()) into the quarantine, after the
    // end; returns how many moved. Threats already moved are passed over.
    int Quarantine(const std::vector<std::size_t>& indexes);

    // The scan log, once after the end: every threat with how it was handled, then the
    // summary. Later calls do nothing.
    void Record();

private:
    static void On_Report(ScanReport* report);
    void Report(const ScanReport& report);

    IScanDispatch& m_scan;
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    ScanProgress m_progress;
    std::vector<FoundThreat> m_threats;
    int64_t m_startTime = 0;
    int64_t m_startedAt = 0;  // steady seconds, for the duration
    int64_t m_seconds = 0;
    bool m_recorded = false;
    bool m_running = false;  // between a started scan and its end report
    SCAN_CALLBACK_STRUCT m_callback{};
};

}  // namespace kyusb
