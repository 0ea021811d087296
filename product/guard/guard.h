// KyGuard's service: one poll loop over the places' inotify instances, the settings
// store, the removable volumes, the scan that is running and the notice replies.
// Scanning goes through the adapter one batch at a time; what arrives while a batch
// runs is gathered (each path once) into the next.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "product/guard/baseline.h"
#include "product/guard/decide.h"
#include "product/guard/notice.h"
#include "product/guard/places.h"
#include "product/guard/scanner.h"
#include "product/guard/switches.h"
#include "product/guard/tree_walk.h"
#include "product/guard/watcher.h"

namespace kysettings {
class Settings;
}

namespace kyguard {

class Notifier;
class VolumeMonitor;

struct GuardOptions {
    std::string programDir;
    std::string dataDir;
    std::string adapterPath;   // the scan adapter library
    std::string endpoint;      // the client's notice endpoint ("KyTrayPop")
    std::string baselineDir;   // the accepted start-up state
    std::string languageFile;  // UiCommonSetting.ini
};

struct GuardCounters {
    uint64_t events = 0;  // files and entries handed in by the watchers
    uint64_t batches = 0;
    uint64_t filesScanned = 0;  // as the engine counted them
    uint64_t threats = 0;
    uint64_t quarantined = 0;
    uint64_t rescans = 0;
    uint64_t notices = 0;
};

class Guard : public WatchSink {
public:
    // Most threats and changes of one batch told one by one; the rest in one notice.
    static constexpr std::size_t kNoticesPerBatch = 10;
    static constexpr std::size_t kBatchLimit = 1000;      // paths handed to one scan
    static constexpr std::size_t kWalkBatch = 256;        // of a folder walked
    static constexpr std::size_t kPendingLimit = 100000;  // paths waiting; past it, a rescan
    static constexpr std::chrono::milliseconds kRepeatPause{300};  // one path, scanned again
    // A change of the store's files: the switches read at once and again after this.
    static constexpr std::chrono::milliseconds kSettingsSettle{200};

    explicit Guard(GuardOptions options);
    ~Guard() override;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Runs until SIGTERM or SIGINT (which must be blocked in every thread, as main
    // does before any thread starts). The process's exit status.
    int Run();

    // WatchSink, on the loop's thread.
    void OnEntry(std::size_t place, const std::string& path, EventAction action) override;
    void OnFolder(std::size_t place, std::size_t root, const std::string& folder,
                  int depth) override;
    void OnRescan(std::size_t place, const std::string& why) override;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kVolume = static_cast<std::size_t>(-1);

    struct Pending {
        std::size_t place = 0;
        bool check = false;  // a start-up entry: compared with its accepted state too
        Clock::time_point notBefore;
    };
    struct Item {
        std::string path;
        std::size_t place = 0;
        bool check = false;
    };
    struct WalkJob {
        std::unique_ptr<TreeWalk> walk;
        std::size_t place = 0;  // kVolume for a removable volume
        bool check = false;
        bool started = false;
        std::string label;
        uint64_t files = 0;
    };
    struct Asked {
        NoticeKind kind = NoticeKind::Threat;
        ThreatReport threat;  // Threat
        std::string path;     // StartUp
        std::string sha256;   // StartUp: the state the notice showed
        bool preload = false;
        std::size_t place = 0;
    };

    bool OpenSettings();
    void ReloadSwitches(bool initial);
    void ApplySwitches();
    void StartPlace(std::size_t index);
    void SweepStartUp(std::size_t index);
    void StartVolumes();
    void OnSettingsEvent();
    void OnSettingsSettled();
    void OnSignal(bool* stop);
    void OnReplies();
    void HandleReply(const Reply& reply);
    void OnMountsChanged();

    void Queue(const std::string& path, std::size_t place, bool check);
    void QueueWalk(std::size_t place, const std::string& start, const WalkOptions& options,
                   bool check, const std::string& label);
    void Pump();
    bool FillBatch(std::vector<Item>* batch);
    void OnBatchEnd();
    void HandleThreat(const ThreatReport& threat, std::size_t place);
    void CheckEntry(const Item& item);
    void QueuePreloadLibraries(const Snapshot& list, std::size_t place);
    void Tell(NoticeKind kind, std::vector<NoticeLine> lines, const Asked* asked);
    void FlushNoticeOverflow();
    int PollTimeout() const;
    std::string PlaceName(std::size_t place) const;
    void LogCounters(const char* why) const;

    GuardOptions m_options;
    std::string m_address;
    Environment m_env;
    std::unique_ptr<kysettings::Settings> m_settings;
    Switches m_switches;
    bool m_switchesRead = false;
    std::vector<Place> m_places;
    std::vector<std::unique_ptr<PlaceWatcher>> m_watchers;
    std::unique_ptr<VolumeMonitor> m_volumes;
    std::unique_ptr<ScanAdapter> m_adapter;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<Baseline> m_baseline;

    int m_signalFd = -1;
    int m_settingsFd = -1;
    int m_scanDoneFd = -1;
    int m_replyFd = -1;

    std::deque<std::string> m_order;
    std::unordered_map<std::string, Pending> m_pending;
    std::multimap<Clock::time_point, std::string> m_deferred;
    std::deque<WalkJob> m_walks;
    std::unordered_map<std::string, Clock::time_point> m_lastScanned;
    std::set<std::size_t> m_overloaded;
    std::vector<Item> m_inFlight;
    bool m_scanning = false;
    int m_batchAttempts = 0;
    Clock::time_point m_retryAt{};
    // The store's files change before the writer's commit can be read (the write-ahead
    // index follows the frames): after a change, the switches are read once more.
    Clock::time_point m_settingsRecheckAt = Clock::time_point::max();

    std::mutex m_replyMutex;
    std::deque<std::string> m_replies;
    std::map<int, Asked> m_asked;
    int m_nextIndex = 0;
    // Notices of this batch told so far, and those left for one summary.
    std::size_t m_toldThisBatch = 0;
    std::size_t m_untoldThreats = 0, m_untoldQuarantined = 0, m_untoldChanges = 0;

    GuardCounters m_counters;
};

}  // namespace kyguard
