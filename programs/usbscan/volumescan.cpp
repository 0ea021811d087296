/*
 * Runs one custom scan of chosen folders through IScanDispatch and keeps its results for a window
 * to poll. Start hands the adapter the callback and the folder list; the adapter then calls Report
 * on its own thread until the end report, which clears m_running and wakes m_ended. Every piece of
 * state the two threads share sits under m_lock. Quarantine disposes of chosen threats only after
 * the end, and Record writes each threat and then the summary to the scan log, once. The
 * destructor stops the scan, waits for the end report and records.
 */
#include "programs/usbscan/volumescan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "client/scan_interface/scan_interface.h"
#include "foundation/log.h"
#include "foundation/string_util.h"

namespace kyusb {

namespace {

// The records of a removable-media scan are those of a custom scan: the user's own
// choice of paths.
constexpr uint32_t kScanTypeCustom = 0;
// Values of ScanLogDetail::iHandleRes; a threat never disposed of is logged as 0.
constexpr int32_t kResultHandled = 3;
constexpr int32_t kResultFailed = 1;

// A null text becomes ""; otherwise the UTF-16 text is converted to the escaped UTF-8 form.
std::string Bytes(const AChar* text) {
    return text == nullptr ? std::string() : KY::ToUtf8Escaped(KY::FromWide(text));
}

// A steady clock, so a change of the wall clock cannot distort the duration; only differences of
// these values mean anything.
int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure counts
// as not a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The callback struct is a member, so it lives as long as this object; pContext routes each report
// back to this instance through On_Report.
VolumeScan::VolumeScan(IScanDispatch& scan) : m_scan(scan) {
    m_callback.pfnCallback = &VolumeScan::On_Report;
    m_callback.pContext = this;
}

VolumeScan::~VolumeScan() {
    Stop();
    {
        // The adapter sends exactly one end report per scan, a stopped one included.
        std::unique_lock<std::mutex> lock(m_lock);
        // Returns at once when no scan is running, including after a failed Start.
        m_ended.wait(lock, [this]() { return !m_running; });
    }
    Record();
}

int VolumeScan::Start(const std::vector<std::string>& paths) {
    std::vector<AString> widePaths;
    for (const std::string& path : paths) {
        // Paths that are not folders are logged and dropped, and the scan goes on with the rest.
        if (IsFolder(path)) {
            widePaths.push_back(KY::FromUtf8Escaped(path));
        } else {
            KYLOG_ERROR << "Volume scan: " << path.c_str() << " is not a folder.";
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A second Start is refused even after a failed one, because started stays true; an empty
        // list is refused without setting started.
        if (m_progress.started || widePaths.empty()) {
            return -1;
        }
        m_progress.started = true;
        // Set before Custom_Scan, so an end report arriving before Custom_Scan returns is not
        // overwritten.
        m_running = true;
        m_startedAt = SteadySeconds();
    }
    bool started = false;
    try {
        // The callback is installed before the scan, so the first report can reach it.
        m_scan.Set_Scan_Result_Callback(&m_callback);
        m_scan.Custom_Scan(widePaths);
        started = true;
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    } catch (const KY::Error& e) {
        KYLOG_ERROR << e.GetMessage();
    }
    if (started) {
        return 0;
    }
    // A scan that did not start reports nothing: no end to wait for.
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_progress.finished = true;
    m_progress.aborted = true;
    // A scan that never ran is marked recorded, so Record writes no log for it.
    m_recorded = true;
    m_ended.notify_all();
    return -1;
}

void VolumeScan::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_running) {
            return;
        }
        // Set before asking the adapter to stop, so Record does not count the scan as finished.
        m_progress.stopped = true;
    }
    try {
        m_scan.Stop();
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    }
}

ScanProgress VolumeScan::Progress() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

std::vector<FoundThreat> VolumeScan::Threats() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_threats;
}

void VolumeScan::On_Report(ScanReport* report) {
    static_cast<VolumeScan*>(report->pContext)->Report(*report);
}

void VolumeScan::Report(const ScanReport& report) {
    const ScanStateInfo& state = *report.pState;
    std::lock_guard<std::mutex> lock(m_lock);
    // Taken from every report; the last one wins.
    m_startTime = state.nScanStartTime;
    if (state.nMsgType == KY_SCAN_MSG_END) {
        m_progress.finished = true;
        // Only 9999 marks the scan as aborted; the normal 999 leaves aborted false.
        m_progress.aborted = state.nScanProgress == KY_SCAN_PROGRESS_ABORTED;
        m_progress.permille = 1000;
        // max keeps the file count from going down if the end report carries a smaller count than
        // an earlier report.
        m_progress.files = std::max(m_progress.files, state.nScanFileCnt);
        m_progress.currentFile.clear();
        // For example, started at 100 and ended at 142 gives 42 seconds.
        m_seconds = SteadySeconds() - m_startedAt;
        m_running = false;
        m_ended.notify_all();
        return;
    }
    if (state.nMsgType == KY_SCAN_MSG_STATE) {
        return;
    }
    m_progress.files = state.nScanFileCnt;
    // Values above 998 are ignored here, so permille stays at 998 or below until the end report
    // sets 1000.
    if (state.nScanProgress <= KY_SCAN_PROGRESS_MAX) {
        m_progress.permille = static_cast<int>(state.nScanProgress);
    }
    m_progress.currentFile = Bytes(report.pFile->pFilePath);
    // Clean and not-scanned files only update the current file.
    if (report.pFile->nFileState != KY_FILE_THREAT) {
        return;
    }
    FoundThreat threat;
    threat.widePath = KY::FromWide(report.pFile->pFilePath);
    threat.path = KY::ToUtf8Escaped(threat.widePath);
    threat.name = Bytes(report.pVirus->pVirusName);
    threat.type = Bytes(report.pVirus->pVirusType);
    threat.handleType = report.pVirus->iHandleType;
    threat.fileKind = report.pFile->nFileKind;
    threat.size = KY::FromWide(report.pFile->pFileSize);
    threat.time = KY::FromWide(report.pFile->pFileTime);
    m_threats.push_back(std::move(threat));
    m_progress.threats = m_threats.size();
}

int VolumeScan::Quarantine(const std::vector<std::size_t>& indexes) {
    std::vector<std::size_t> chosen;
    std::vector<FoundThreat> threats;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_running || !m_progress.started) {
            return 0;
        }
        // Works on a copy so that Dispose_Malware runs without the lock, and Progress and Threats
        // are not blocked meanwhile.
        threats = m_threats;
    }
    int moved = 0;
    for (std::size_t index : indexes) {
        // Out-of-range indexes and threats already quarantined are skipped, including an index
        // repeated in the same call; a Failed threat is tried again.
        if (index >= threats.size() || threats[index].state == ThreatState::Quarantined) {
            continue;
        }
        FoundThreat& threat = threats[index];
        const AString name = KY::FromUtf8Escaped(threat.name);
        const __ST_MALWARE_INFO__ info{threat.handleType, threat.widePath.c_str(), name.c_str(),
                                       true};
        int result = -1;
        try {
            result = m_scan.Dispose_Malware(info);
        } catch (const KY::SystemException& e) {
            KYLOG_EXCEPTION(e);
        } catch (const KY::Error& e) {
            KYLOG_ERROR << e.GetMessage();
        }
        // An exception leaves result at -1, so the threat is marked Failed.
        threat.state = result == 0 ? ThreatState::Quarantined : ThreatState::Failed;
        moved += result == 0 ? 1 : 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the states are written back, matched by index.
    for (std::size_t i = 0; i < threats.size() && i < m_threats.size(); ++i) {
        m_threats[i].state = threats[i].state;
    }
    return moved;
}

void VolumeScan::Record() {
    std::vector<FoundThreat> threats;
    ScanSummary summary{};
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_recorded || !m_progress.finished) {
            return;
        }
        m_recorded = true;
        threats = m_threats;
        // True only when the scan ran whole: neither aborted nor stopped.
        finished = !m_progress.aborted && !m_progress.stopped;
        summary.nScanFileCnt = m_progress.files;
        summary.nScanTime = m_seconds;
        summary.nStartTime = m_startTime;
        // For example, start 1000 plus 42 seconds gives an end of 1042.
        summary.nEndTime = m_startTime + m_seconds;
    }
    for (const FoundThreat& threat : threats) {
        ScanLogDetail detail;
        // Zero-filling leaves every unused character of the text fields zero.
        std::memset(&detail, 0, sizeof detail);
        detail.nScanStartTime = summary.nStartTime;
        detail.iHandleType = threat.handleType;
        detail.iHandleRes = threat.state == ThreatState::Quarantined ? kResultHandled
                            : threat.state == ThreatState::Failed    ? kResultFailed
                                                                     : 0;
        detail.nScanType = kScanTypeCustom;
        detail.nFlag = 1;
        detail.nFileKind = threat.fileKind;
        // These capacities match the ScanLogDetail arrays: 520, 50, 30, 33 and 33.
        KY::CopyToField(detail.szFilePath, 520, threat.widePath);
        KY::CopyToField(detail.szVirusName, 50, KY::FromUtf8Escaped(threat.name));
        KY::CopyToField(detail.szVirusType, 30, KY::FromUtf8Escaped(threat.type));
        KY::CopyToField(detail.szFileSize, 33, threat.size);
        KY::CopyToField(detail.szFileTime, 33, threat.time);
        m_scan.Set_Log_Detail_Info(&detail);
        // Only quarantined threats count as dealt with.
        summary.nDealCnt += threat.state == ThreatState::Quarantined ? 1 : 0;
    }
    summary.nVirusCnt = static_cast<uint32_t>(threats.size());
    summary.nScanType = kScanTypeCustom;
    m_scan.Set_Scan_Finished(finished, &summary);
}

}  // namespace kyusb
