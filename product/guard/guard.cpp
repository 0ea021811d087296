/*
 * Runs KyGuard's single-threaded poll loop over signals, settings-store changes, scan completion,
 * notice replies, the place watchers and removable media. Watchers and volume arrivals hand paths
 * in through OnEntry, OnFolder and OnMountsChanged. Those paths wait in m_pending, m_order and
 * m_deferred, or as tree walks in m_walks. Pump moves one batch at a time into m_inFlight for the
 * adapter, whose end arrives through m_scanDoneFd; OnBatchEnd then handles threats and compares
 * start-up entries with the baseline. Tell sends notices, and the answers come back through
 * m_replies and m_replyFd to HandleReply.
 */
#include "product/guard/guard.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/log.h"
#include "foundation/string_util.h"
#include "product/guard/notifier.h"
#include "product/guard/volumes.h"
#include "product/settings/settings.h"
#include "product/store/store.h"

namespace kyguard {

namespace {

// How many times a batch is started when the engine drops out mid-batch, before its files are
// given up (see OnBatchEnd).
constexpr int kBatchAttempts = 3;

// Adds one to an eventfd counter so that poll reports it readable; the write is retried only on
// EINTR.
void Wake(int fd) {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Reading the eventfd resets its counter to zero, so several wakes become one read. On an empty
// non-blocking eventfd the read fails with EAGAIN and the loop ends.
void Drain(int fd) {
    uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// "archive.zip=>member" names the archive's member: the archive is what is on disk.
std::string OnDisk(const std::string& path) {
    // Example: "/d/a.zip=>x/y.exe" gives "/d/a.zip". A path without "=>" comes back unchanged, and
    // only the first arrow counts.
    std::size_t arrow = path.find("=>");
    return arrow == std::string::npos ? path : path.substr(0, arrow);
}

}  // namespace

Guard::Guard(GuardOptions options) : m_options(std::move(options)) {
    // The address "KyGuard:<pid>" goes into each notice built, and it is handed to ParseReply when
    // answers come back.
    m_address = "KyGuard:" + std::to_string(static_cast<long>(getpid()));
}

Guard::~Guard() {
    // The watchers and the volume monitor go first and the notifier is stopped, so nothing new is
    // handed in while the rest is torn down.
    m_watchers.clear();
    m_volumes.reset();
    if (m_notifier) {
        m_notifier->Stop();
    }
    // Before the descriptors: a scan ending now still wakes m_scanDoneFd.
    m_adapter.reset();
    for (int fd : {m_signalFd, m_settingsFd, m_scanDoneFd, m_replyFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// kVolume is not an index into m_places; at() throws on any other index that is out of range.
std::string Guard::PlaceName(std::size_t place) const {
    return place == kVolume ? "volume" : m_places.at(place).name;
}

void Guard::LogCounters(const char* why) const {
    KYLOG_TRACE << why << " events:" << m_counters.events << " batches:" << m_counters.batches
                << " files scanned:" << m_counters.filesScanned << " threats:" << m_counters.threats
                << " quarantined:" << m_counters.quarantined << " rescans:" << m_counters.rescans
                << " notices:" << m_counters.notices << " waiting:" << m_pending.size()
                << " walks:" << m_walks.size();
}

// ---- settings ----

bool Guard::OpenSettings() {
    try {
        kystore::Options options;
        // When another writer holds the store, a call waits up to 5 s before it fails.
        options.busyTimeoutMs = 5000;
        auto store = kystore::Store::Open(m_options.dataDir + "/product.db", options);
        m_settings = std::make_unique<kysettings::Settings>(store);
    } catch (const std::exception& e) {
        KYLOG_FATAL << "settings store unavailable in " << m_options.dataDir << ": " << e.what();
        return false;
    }
    // The switches change in the store: a write shows as a change of its files. The
    // folder is watched, since the write-ahead file comes and goes.
    m_settingsFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_settingsFd < 0 ||
        inotify_add_watch(m_settingsFd, m_options.dataDir.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        KYLOG_FATAL << "cannot watch the settings store in " << m_options.dataDir
                    << ", ErrNum:" << errno;
        return false;
    }
    return true;
}

void Guard::ReloadSwitches(bool initial) {
    // Starts from the current switches, so fields the read does not set keep their values.
    Switches next = m_switches;
    if (!ReadSwitches(*m_settings, &next)) {
        KYLOG_ERROR << "reading the real-time switches failed; the last ones known stay";
        // After a failed read, the call returns early only when no read has ever succeeded and
        // this is a later call. The first call always goes on, so the places start under the
        // switches held in m_switches.
        if (!m_switchesRead && !initial) {
            return;
        }
    }
    m_switchesRead = true;
    // On the first call ApplySwitches runs even with nothing changed, so the places that are
    // switched on start.
    if (!initial && next == m_switches) {
        return;
    }
    KYLOG_TRACE << (initial ? "real-time switches: " : "real-time switches changed: ")
                << next.Describe();
    m_switches = next;
    ApplySwitches();
}

void Guard::OnSettingsEvent() {
    // The buffer is aligned for inotify_event. The loop reads until the non-blocking descriptor is
    // empty (the read fails with EAGAIN), so one wake handles every queued event.
    alignas(inotify_event) char buffer[8192];
    bool store = false;
    for (;;) {
        ssize_t n = read(m_settingsFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + offset);
            std::string name = e->len > 0 ? std::string(e->name, strnlen(e->name, e->len)) : "";
            // Only the database and its write-ahead file count. An overflow means events were
            // lost, so it reloads as well.
            store = store || name == "product.db" || name == "product.db-wal" ||
                    (e->mask & IN_Q_OVERFLOW) != 0;
            // Each record is the fixed header plus len bytes of padded name, so this steps to the
            // next record.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (store) {
        ReloadSwitches(false);
        // A second read after kSettingsSettle catches a write still being finished when the first
        // read ran; OnSettingsSettled does that read.
        m_settingsRecheckAt = Clock::now() + kSettingsSettle;
    }
}

void Guard::OnSettingsSettled() {
    // This runs on every turn of the loop but fires once per deadline. Setting the deadline back
    // to max stops PollTimeout from waking for it.
    if (Clock::now() >= m_settingsRecheckAt) {
        m_settingsRecheckAt = Clock::time_point::max();
        ReloadSwitches(false);
    }
}

void Guard::ApplySwitches() {
    // m_watchers has one slot per place, resized in Run and on SIGHUP; an empty slot means the
    // place is not watched. Resetting a slot ends that watching.
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        bool on = m_switches.On(m_places[i].monitor);
        if (on && !m_watchers[i]) {
            StartPlace(i);
        } else if (!on && m_watchers[i]) {
            m_watchers[i].reset();
            KYLOG_TRACE << "stopped watching " << m_places[i].name;
        }
    }
    bool devices = m_switches.On(Monitor::Devices);
    if (devices && !m_volumes) {
        StartVolumes();
    } else if (!devices && m_volumes) {
        m_volumes.reset();
        KYLOG_TRACE << "stopped watching removable media";
    }
}

void Guard::StartPlace(std::size_t index) {
    // A watcher that fails to start is dropped and its slot stays empty, so the next ApplySwitches
    // tries again.
    auto watcher = std::make_unique<PlaceWatcher>(index, m_places[index], m_env.uid, *this);
    if (!watcher->Start()) {
        return;
    }
    std::string roots;
    for (std::size_t r = 0; r < m_places[index].roots.size(); ++r) {
        roots += std::string(r == 0 ? "" : ", ") + m_places[index].roots[r].path +
                 (watcher->RootLive(r) ? "" : " (not there yet)");
    }
    KYLOG_TRACE << "watching " << m_places[index].name << ": " << roots
                << ", folders:" << watcher->WatchCount();
    m_watchers[index] = std::move(watcher);
    // Start-up places are compared with the baseline every time their watching starts, not only
    // the first time.
    if (m_places[index].kind != PlaceKind::Files) {
        SweepStartUp(index);
    }
}

// The entries of a start-up place are compared with their accepted state whenever its
// watching starts: changes made while it was off are told too. The very first time,
// what is there is taken as accepted.
void Guard::SweepStartUp(std::size_t index) {
    const Place& place = m_places[index];
    // The key "place:<name>" is a pseudo-entry in the baseline; while it is absent, this place's
    // state has never been recorded.
    std::string marker = "place:" + place.name;
    std::vector<std::string> roots;
    for (const Root& r : place.roots) {
        roots.push_back(r.path);
    }
    // Entries whose files have vanished are dropped first, so an entry removed and later made
    // again counts as Added.
    m_baseline->ForgetMissing(roots);
    // Compared with an empty snapshot, the marker gives Added only when it is not in the baseline
    // yet.
    bool first = m_baseline->Compare(marker, Snapshot{}) == Baseline::Change::Added;
    for (std::size_t r = 0; r < place.roots.size(); ++r) {
        const Root& root = place.roots[r];
        WalkOptions options;
        options.maxDepth = root.maxDepth;
        options.names = root.names;
        options.ownFilesOnly = root.ownFilesOnly;
        options.uid = m_env.uid;
        options.excluded = place.excluded;
        options.wantSymlinks = true;
        // On the first sweep every non-folder entry is accepted as it stands, before the walk is
        // queued. The walk's CheckEntry then finds each one Same and raises no notice.
        if (first) {
            TreeWalk walk(root.path, options);
            for (WalkEntry e; walk.Next(&e);) {
                if (e.type != WalkEntry::Type::Folder) {
                    m_baseline->Accept(e.path, TakeSnapshot(e.path));
                }
            }
        }
        // This walk runs with check set: each entry is scanned and compared, which reports changes
        // made while watching was off.
        QueueWalk(index, root.path, options, true, place.name);
    }
    if (first) {
        // The marker is accepted only after all entries, so a sweep cut short before this point is
        // treated as a first sweep next time.
        Snapshot mark;
        mark.exists = true;
        mark.sha256 = "known";
        m_baseline->Accept(marker, mark);
        KYLOG_TRACE << "start-up state of " << place.name << " recorded as accepted";
    }
}

void Guard::StartVolumes() {
    auto volumes = std::make_unique<VolumeMonitor>();
    if (!volumes->Start()) {
        KYLOG_ERROR << "removable media are not watched: no device events";
        return;
    }
    m_volumes = std::move(volumes);
    KYLOG_TRACE << "watching removable media";
}

void Guard::OnMountsChanged() {
    // Each volume that has just been mounted gets a walk kept to its own file system. Check is
    // false, so its files are only scanned; kVolume stands in for the place.
    for (const VolumeTracker::Arrival& a : m_volumes->OnMountsChanged()) {
        KYLOG_TRACE << "volume " << a.name << " mounted at " << a.mountPoint << ": scanned now";
        WalkOptions options;
        options.oneFileSystem = true;
        QueueWalk(kVolume, a.mountPoint, options, false, a.name);
    }
}

// ---- what the watchers hand in ----

void Guard::OnEntry(std::size_t place, const std::string& path, EventAction action) {
    m_counters.events++;
    // Only CheckEntry events set check, which makes the batch end compare the entry with the
    // baseline.
    Queue(path, place, action == EventAction::CheckEntry);
}

void Guard::OnFolder(std::size_t place, std::size_t root, const std::string& folder, int depth) {
    const Place& p = m_places.at(place);
    const Root& r = p.roots.at(root);
    // A folder that has just appeared is walked from its own depth under its root's limits, so
    // files already inside it are looked at too.
    WalkOptions options;
    options.maxDepth = r.maxDepth;
    options.startDepth = depth;
    options.names = r.names;
    options.ownFilesOnly = r.ownFilesOnly;
    options.uid = m_env.uid;
    options.excluded = p.excluded;
    // Links are listed only in start-up places, where a link is an entry.
    options.wantSymlinks = p.kind != PlaceKind::Files;
    QueueWalk(place, folder, options, p.kind != PlaceKind::Files, p.name);
}

void Guard::OnRescan(std::size_t place, const std::string& why) {
    // Only counts and logs the rescan.
    m_counters.rescans++;
    KYLOG_WARN << "rescan of " << PlaceName(place) << ": " << why;
}

void Guard::Queue(const std::string& path, std::size_t place, bool check) {
    auto it = m_pending.find(path);
    if (it != m_pending.end()) {
        // A path that is already waiting keeps its single place in the queue; check is ORed in.
        it->second.check = it->second.check || check;  // one look does for both
        return;
    }
    if (m_pending.size() >= kPendingLimit) {
        // Too many at once to keep each: the place is walked again once the queue
        // has room, which finds these too.
        if (place != kVolume && m_overloaded.insert(place).second) {
            KYLOG_WARN << "more than " << kPendingLimit << " changes wait; " << PlaceName(place)
                       << " is scanned again as a whole once they are done";
        }
        return;
    }
    Pending p{place, check, Clock::time_point{}};
    auto last = m_lastScanned.find(path);
    // Example: with kRepeatPause P, a path scanned at time t and queued again at t+P/4 waits in
    // m_deferred until t+P, not in m_order.
    if (last != m_lastScanned.end() && Clock::now() - last->second < kRepeatPause) {
        // Written again and again: looked at no more than this often, the last state included.
        p.notBefore = last->second + kRepeatPause;
        m_deferred.emplace(p.notBefore, path);
    } else {
        m_order.push_back(path);
    }
    // m_pending is the record of what waits; m_order and m_deferred hold only paths, and FillBatch
    // skips any path that has no pending record.
    m_pending.emplace(path, p);
}

void Guard::QueueWalk(std::size_t place, const std::string& start, const WalkOptions& options,
                      bool check, const std::string& label) {
    // A walk not started yet that covers this folder does for it.
    for (const WalkJob& job : m_walks) {
        // Only unstarted walks of the same place and check kind qualify; a started walk may
        // already have passed this folder.
        if (!job.started && job.place == place && job.check == check &&
            IsWithin(start, job.walk->Start())) {
            return;
        }
    }
    WalkJob job;
    job.walk = std::make_unique<TreeWalk>(start, options);
    job.place = place;
    job.check = check;
    job.label = label;
    m_walks.push_back(std::move(job));
}

// ---- scanning ----

bool Guard::FillBatch(std::vector<Item>* batch) {
    const auto now = Clock::now();
    // Deferred paths whose time has come move to the back of m_order first.
    while (!m_deferred.empty() && m_deferred.begin()->first <= now) {
        m_order.push_back(m_deferred.begin()->second);
        m_deferred.erase(m_deferred.begin());
    }
    while (!m_order.empty() && batch->size() < kBatchLimit) {
        std::string path = std::move(m_order.front());
        m_order.pop_front();
        auto it = m_pending.find(path);
        if (it == m_pending.end()) {
            continue;
        }
        if (it->second.notBefore > now) {
            m_order.push_back(path);  // deferred again meanwhile: its time comes
            break;
        }
        // Erasing the pending record lets a later change to the same path be queued anew while
        // this batch runs.
        batch->push_back(Item{path, it->second.place, it->second.check});
        m_pending.erase(it);
    }
    // Queued single paths come first; walks fill a batch only when none of them is waiting.
    if (!batch->empty()) {
        return true;
    }
    // Nothing new: the folders waiting to be walked.
    while (!m_walks.empty() && batch->size() < kWalkBatch) {
        WalkJob& job = m_walks.front();
        // Marking the walk started keeps QueueWalk from folding a new folder into a walk that may
        // already have passed it.
        job.started = true;
        WalkEntry e;
        if (!job.walk->Next(&e)) {
            if (job.place == kVolume) {
                KYLOG_TRACE << "volume " << job.label << ": " << job.files
                            << " files handed to the scan";
            }
            m_walks.pop_front();
            continue;
        }
        // Folders are walked into, not scanned, and links are sent only by walks that check
        // entries.
        if (e.type == WalkEntry::Type::Folder ||
            (e.type == WalkEntry::Type::Symlink && !job.check)) {
            continue;
        }
        job.files++;
        batch->push_back(Item{e.path, job.place, job.check});
    }
    return !batch->empty();
}

void Guard::Pump() {
    // Only one batch runs at a time, and m_retryAt holds off new starts after a failed start or a
    // lost engine.
    if (m_scanning || Clock::now() < m_retryAt) {
        return;
    }
    // A non-empty m_inFlight is a batch being retried; it is started again as it is, without a
    // refill.
    if (m_inFlight.empty()) {
        // Overloaded places are resynced only when nothing is in flight and fewer than half the
        // limit wait, e.g. fewer than 500 with a limit of 1000.
        if (m_pending.size() < kPendingLimit / 2 && !m_overloaded.empty()) {
            for (std::size_t place : m_overloaded) {
                if (m_watchers.at(place)) {
                    m_watchers[place]->Resync("too many changes at once");
                }
            }
            m_overloaded.clear();
        }
        if (!FillBatch(&m_inFlight)) {
            return;
        }
        // The attempt count belongs to one batch, so a new batch starts again from zero.
        m_batchAttempts = 0;
    }
    std::vector<std::string> paths;
    paths.reserve(m_inFlight.size());
    const auto now = Clock::now();
    for (const Item& item : m_inFlight) {
        paths.push_back(item.path);
        // The scan time recorded here is what makes Queue defer a path written again within
        // kRepeatPause.
        m_lastScanned[item.path] = now;
    }
    // Pruning runs only after the map has grown past four batches' worth. Entries older than
    // kRepeatPause go, since they no longer defer anything.
    if (m_lastScanned.size() > 4 * kBatchLimit) {
        for (auto it = m_lastScanned.begin(); it != m_lastScanned.end();) {
            it = now - it->second >= kRepeatPause ? m_lastScanned.erase(it) : std::next(it);
        }
    }
    // The callback captures the descriptor by value and only wakes it; the loop then calls
    // OnBatchEnd.
    const int doneFd = m_scanDoneFd;
    int32_t rc = m_adapter->Start(paths, [doneFd] { Wake(doneFd); });
    // On failure m_inFlight stays as it is, so the same batch is started again once m_retryAt has
    // passed.
    if (rc != 0) {
        // Busy with a scan of its own winding down: shortly again.
        KYLOG_WARN << "scan not started, result " << rc << "; tried again shortly";
        m_retryAt = Clock::now() + std::chrono::milliseconds(500);
        return;
    }
    m_scanning = true;
    m_counters.batches++;
}

void Guard::OnBatchEnd() {
    // Draining first stops poll from reporting the descriptor again. A wake that comes while no
    // scan is running is ignored.
    Drain(m_scanDoneFd);
    if (!m_scanning) {
        return;
    }
    m_scanning = false;
    BatchResult result = m_adapter->Take();
    m_counters.filesScanned += result.files;
    if (result.aborted) {
        // The engine went away mid-batch: which files it judged is unknown, so all of
        // them go again once it is back.
        if (++m_batchAttempts < kBatchAttempts) {
            KYLOG_ERROR << "scan engine lost; " << m_inFlight.size() << " files scanned again";
            m_retryAt = Clock::now() + std::chrono::seconds(2 * m_batchAttempts);
            return;
        }
        KYLOG_ERROR << "scan engine lost " << kBatchAttempts << " times: " << m_inFlight.size()
                    << " files not scanned, first " << m_inFlight.front().path;
    }
    std::vector<Item> items;
    // The swap empties m_inFlight, so Pump takes a new batch next.
    items.swap(m_inFlight);
    std::unordered_map<std::string, std::size_t> placeOf;
    for (const Item& item : items) {
        placeOf.emplace(item.path, item.place);
    }
    std::set<std::string> threatened;
    m_toldThisBatch = 0;
    for (const ThreatReport& t : result.threats) {
        std::string onDisk = OnDisk(t.path);
        threatened.insert(onDisk);
        auto p = placeOf.find(onDisk);
        // A path too long for the scan went as a folder above it: find its place by name.
        std::size_t place = p != placeOf.end() ? p->second : items.front().place;
        if (p == placeOf.end()) {
            for (const Item& item : items) {
                if (IsWithin(item.path, onDisk) || IsWithin(onDisk, item.path)) {
                    place = item.place;
                }
            }
        }
        HandleThreat(t, place);
    }
    for (const Item& item : items) {
        // A threatened entry is not compared with the baseline; its threat notice stands for it.
        if (item.check && threatened.count(item.path) == 0) {
            CheckEntry(item);
        }
    }
    // The notices held back over this batch's limit are summed up in one notice.
    FlushNoticeOverflow();
    KYLOG_TRACE << "batch done: " << items.size() << " paths, engine files:" << result.files
                << " threats:" << result.threats.size()
                << " total files scanned:" << m_counters.filesScanned
                << " waiting:" << m_pending.size();
}

void Guard::HandleThreat(const ThreatReport& t, std::size_t place) {
    m_counters.threats++;
    const std::string placeName = PlaceName(place);
    const int rule = m_switches.disposeRule;
    bool autoFailed = false;
    if (DecideThreat(rule, t.handleType) == ThreatAction::QuarantineNow) {
        int32_t rc = m_adapter->Quarantine(t.widePath, t.name, t.handleType);
        if (rc == 0) {
            m_counters.quarantined++;
            m_adapter->Record(t, t.handleType, 3);
            KYLOG_TRACE << "threat quarantined: " << t.path << " " << t.name;
            Language l = ReadLanguage(m_options.languageFile);
            // Past kNoticesPerBatch notices are only counted here; FlushNoticeOverflow sums them
            // up after the batch.
            if (m_toldThisBatch < kNoticesPerBatch) {
                Tell(NoticeKind::Quarantined, ThreatLines(t.path, t.name, placeName, false, l),
                     nullptr);
            } else {
                m_untoldQuarantined++;
            }
            return;
        }
        m_adapter->Record(t, t.handleType, 1);
        KYLOG_ERROR << "threat not quarantined (result " << rc << "): " << t.path << " " << t.name;
        // A failed automatic quarantine falls through to a notice that asks the user, with a flag
        // that changes its text.
        autoFailed = true;
    } else {
        m_adapter->Record(t, t.handleType, 0);
        KYLOG_TRACE << "threat found: " << t.path << " " << t.name << ", the user is asked";
    }
    if (m_toldThisBatch >= kNoticesPerBatch) {
        m_untoldThreats++;
        return;
    }
    // Asked keeps the report and its place under the notice's index, so HandleReply can act on the
    // answer.
    Asked asked;
    asked.kind = NoticeKind::Threat;
    asked.threat = t;
    asked.place = place;
    Language l = ReadLanguage(m_options.languageFile);
    Tell(NoticeKind::Threat, ThreatLines(t.path, t.name, placeName, autoFailed, l), &asked);
}

void Guard::CheckEntry(const Item& item) {
    Snapshot now = TakeSnapshot(item.path);
    // A missing entry, or one that could not be read (empty hash), is not compared.
    if (!now.exists || now.sha256.empty()) {
        return;
    }
    const Place& place = m_places.at(item.place);
    const bool preload = place.kind == PlaceKind::Preload;
    // The libraries that the preload list names are queued for scanning every time the list is
    // checked, even when it has not changed.
    if (preload && !now.symlink) {
        QueuePreloadLibraries(now, item.place);
    }
    Baseline::Change change = m_baseline->Compare(item.path, now);
    if (change == Baseline::Change::Same) {
        return;
    }
    KYLOG_TRACE << "start-up entry "
                << (change == Baseline::Change::Added ? "added: " : "changed: ") << item.path;
    if (m_toldThisBatch >= kNoticesPerBatch) {
        m_untoldChanges++;
        return;
    }
    Asked asked;
    asked.kind = NoticeKind::StartUp;
    asked.path = item.path;
    // The hash shown in the notice is kept, so that "keep" accepts only this content.
    asked.sha256 = now.sha256;
    asked.preload = preload;
    Language l = ReadLanguage(m_options.languageFile);
    Tell(NoticeKind::StartUp,
         StartUpLines(item.path, change == Baseline::Change::Added, preload, l), &asked);
}

void Guard::QueuePreloadLibraries(const Snapshot& list, std::size_t place) {
    std::string word;
    auto flush = [&] {
        // Only absolute names are queued. Example: "/a/x.so:/b/y.so lib.so" queues /a/x.so and
        // /b/y.so, and lib.so is dropped.
        if (!word.empty() && word[0] == '/') {
            Queue(word, place, false);
        }
        word.clear();
    };
    // The loader splits the list at white space and colons.
    for (char c : list.content) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
}

void Guard::Tell(NoticeKind kind, std::vector<NoticeLine> lines, const Asked* asked) {
    // Every notice counts towards the per-batch limit, the summary included. The index rises with
    // each notice, and replies are matched by it.
    m_toldThisBatch++;
    Notice notice;
    notice.kind = kind;
    notice.index = ++m_nextIndex;
    notice.lines = std::move(lines);
    if (asked != nullptr) {
        m_asked[notice.index] = *asked;
        // Never answered (the window closed with the client): the oldest go.
        while (m_asked.size() > 1000) {
            m_asked.erase(m_asked.begin());
        }
    }
    m_counters.notices++;
    m_notifier->Send(BuildNotice(notice, m_address, ReadLanguage(m_options.languageFile)));
}

void Guard::FlushNoticeOverflow() {
    if (m_untoldThreats + m_untoldQuarantined + m_untoldChanges == 0) {
        return;
    }
    Language l = ReadLanguage(m_options.languageFile);
    bool en = l == Language::English;
    std::string text;
    if (m_untoldQuarantined > 0) {
        text += std::to_string(m_untoldQuarantined) +
                (en ? " more threats were quarantined. " : " 个威胁也已隔离。");
    }
    if (m_untoldThreats > 0) {
        text += std::to_string(m_untoldThreats) +
                (en ? " more threats were found and recorded; the left-over threat scan deals "
                      "with them. "
                    : " 个威胁已记录在扫描记录中，可通过遗留威胁扫描处理。");
    }
    if (m_untoldChanges > 0) {
        text += std::to_string(m_untoldChanges) +
                (en ? " more start-up entries changed; they are shown again at the next start."
                    : " 个启动项也发生了变化，下次启动时会再次提示。");
    }
    KYLOG_WARN << "notices summed up: " << m_untoldQuarantined << " quarantined, "
               << m_untoldThreats << " threats, " << m_untoldChanges << " start-up changes";
    std::vector<NoticeLine> lines = {{en ? "More: " : "其他：", text}};
    // The counts are cleared before Tell, so the summary itself becomes the one notice counted
    // since the reset.
    m_untoldThreats = m_untoldQuarantined = m_untoldChanges = 0;
    m_toldThisBatch = 0;
    Tell(NoticeKind::Info, lines, nullptr);
}

// ---- replies ----

void Guard::OnReplies() {
    Drain(m_replyFd);
    std::deque<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        // The notifier's callback pushes under the same mutex and wakes the descriptor after the
        // push, so text added after this swap is taken on a later turn.
        texts.swap(m_replies);
    }
    for (const std::string& text : texts) {
        std::vector<Reply> replies;
        if (!ParseReply(text, m_address, &replies)) {
            KYLOG_WARN << "reply not understood, " << text.size() << " bytes";
            continue;
        }
        for (const Reply& r : replies) {
            HandleReply(r);
        }
    }
}

void Guard::HandleReply(const Reply& reply) {
    auto it = m_asked.find(reply.index);
    if (it == m_asked.end()) {
        return;  // answered already, or not a notice that asks
    }
    Asked asked = std::move(it->second);
    // The entry is erased before anything is done, so a second reply to the same notice does
    // nothing.
    m_asked.erase(it);
    Language l = ReadLanguage(m_options.languageFile);
    const ReplyAction action = DecideReply(asked.kind, reply.operate);
    KYLOG_TRACE << "notice " << reply.index << " answered with " << reply.operate;
    switch (action) {
        case ReplyAction::None:
            break;
        case ReplyAction::Quarantine: {
            const ThreatReport& t = asked.threat;
            std::string onDisk = OnDisk(t.path);
            Snapshot now = TakeSnapshot(onDisk);
            if (!now.exists) {
                KYLOG_TRACE << "gone before it was quarantined: " << onDisk;
                break;
            }
            // Only what was judged is moved; anything written there since is looked at anew.
            if (onDisk == t.path && now.sha256 != t.sha256) {
                KYLOG_TRACE << "changed since the notice, scanned again: " << onDisk;
                Queue(onDisk, asked.place, false);
                break;
            }
            int32_t rc = m_adapter->Quarantine(t.widePath, t.name, t.handleType);
            m_adapter->Record(t, t.handleType, rc == 0 ? 3 : 1);
            if (rc == 0) {
                m_counters.quarantined++;
                KYLOG_TRACE << "quarantined on request: " << t.path;
            } else {
                KYLOG_ERROR << "quarantine on request failed (result " << rc << "): " << t.path;
                // The notice uses EIO as its error for any failed quarantine result.
                Tell(NoticeKind::Info, InfoLines(t.path, FailureText(EIO, false, l), l), nullptr);
            }
            break;
        }
        case ReplyAction::Trust: {
            const ThreatReport& t = asked.threat;
            int32_t rc = m_adapter->Trust(t.widePath, t.sha256);
            if (rc == 0) {
                m_adapter->Record(t, 20, 3);
                KYLOG_TRACE << "trusted on request: " << t.path;
            } else {
                KYLOG_ERROR << "trust failed (result " << rc << "): " << t.path;
            }
            break;
        }
        case ReplyAction::Accept: {
            Snapshot now = TakeSnapshot(asked.path);
            // A later change has a notice of its own: only what this one showed is kept.
            if (now.exists && now.sha256 == asked.sha256) {
                m_baseline->Accept(asked.path, now);
                KYLOG_TRACE << "start-up change kept: " << asked.path;
            }
            break;
        }
        case ReplyAction::Revert: {
            int error = 0;
            // Undo puts the accepted state back itself. QuarantineIt means the entry was added,
            // and the quarantine below takes it.
            Baseline::Revert rv = m_baseline->Undo(asked.path, &error);
            if (rv == Baseline::Revert::QuarantineIt) {
                // An added entry goes to the quarantine, from where it can come back.
                int32_t rc =
                    m_adapter->Quarantine(KY::FromUtf8Escaped(asked.path), "start-up entry", 0);
                rv = rc == 0 ? Baseline::Revert::Done : Baseline::Revert::Failed;
                if (rc != 0) {
                    // Lack of write access to the parent folder is told as the reason when it
                    // applies, otherwise EIO. Example: an entry in a folder without write access
                    // gives the text for errno from access, such as EACCES.
                    error = access(ParentOf(asked.path).c_str(), W_OK) != 0 ? errno : EIO;
                }
            }
            if (rv == Baseline::Revert::Done) {
                KYLOG_TRACE << "start-up change removed: " << asked.path;
            } else {
                KYLOG_ERROR << "start-up change not removed: " << asked.path
                            << ", ErrNum:" << error;
                Tell(NoticeKind::Info, InfoLines(asked.path, FailureText(error, true, l), l),
                     nullptr);
            }
            break;
        }
    }
}

// ---- the loop ----

int Guard::PollTimeout() const {
    // The timeout wakes poll for the deferred path due first or for the settings recheck, and for
    // the retry time when work waits on it.
    auto next = m_settingsRecheckAt;
    if (!m_deferred.empty()) {
        next = m_deferred.begin()->first;
    }
    if (!m_scanning && m_retryAt > Clock::now() &&
        (!m_inFlight.empty() || !m_pending.empty() || !m_walks.empty())) {
        next = std::min(next, m_retryAt);
    }
    // With no deadline at all, poll waits only for a descriptor.
    if (next == Clock::time_point::max()) {
        return -1;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // One millisecond is added so poll does not wake just before the deadline and turn again with
    // nothing due; the result is kept between 0 and 60 s. Example: 250.4 ms left gives 250, so the
    // timeout is 251.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}

void Guard::OnSignal(bool* stop) {
    signalfd_siginfo info{};
    // Reads every queued signal; on the non-blocking descriptor the read fails once it is empty,
    // which ends the loop.
    while (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
            case SIGTERM:
            case SIGINT:
                KYLOG_TRACE << "signal " << info.ssi_signo << ": KyGuard ends";
                *stop = true;
                break;
            case SIGHUP: {
                // The user's folders may have moved (user-dirs.dirs): places anew.
                KYLOG_TRACE << "SIGHUP: places read again";
                // All watchers are dropped and rebuilt for the new places. ApplySwitches restarts
                // the ones switched on, which sweeps the start-up places again.
                m_watchers.clear();
                m_places = BuildPlaces(m_env);
                m_watchers.resize(m_places.size());
                ApplySwitches();
                break;
            }
            case SIGUSR1:
                LogCounters("counters:");
                break;
            default:
                break;
        }
    }
}

int Guard::Run() {
    m_env = Environment::FromProcess(m_options.programDir, m_options.dataDir);
    // Every setup failure ends the run with 2; a normal stop returns 0.
    if (!OpenSettings()) {
        return 2;
    }
    m_adapter = std::make_unique<ScanAdapter>(m_options.adapterPath);
    std::string error;
    if (!m_adapter->Load(&error)) {
        KYLOG_FATAL << "scan adapter unavailable: " << error;
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        sigaddset(&signals, s);
    }
    m_signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    m_scanDoneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_replyFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_signalFd < 0 || m_scanDoneFd < 0 || m_replyFd < 0) {
        KYLOG_FATAL << "KyGuard cannot set up its loop, ErrNum:" << errno;
        return 2;
    }
    const int replyFd = m_replyFd;
    // The callback only queues the text under m_replyMutex and wakes the reply descriptor;
    // OnReplies takes the queue inside the loop.
    m_notifier =
        std::make_unique<Notifier>(m_options.endpoint, [this, replyFd](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(m_replyMutex);
                m_replies.push_back(text);
            }
            Wake(replyFd);
        });
    if (!m_notifier->Start()) {
        return 2;
    }
    m_baseline = std::make_unique<Baseline>(m_options.baselineDir);
    // The result is not checked: with nothing recorded yet, the first sweep of each start-up place
    // accepts what it finds.
    m_baseline->Load();
    m_places = BuildPlaces(m_env);
    m_watchers.resize(m_places.size());
    // The initial read starts the watchers that are switched on before the loop begins.
    ReloadSwitches(true);
    KYLOG_TRACE << "KyGuard running, pid " << static_cast<long>(getpid()) << ", home " << m_env.home
                << ", notices to " << m_options.endpoint;

    bool stop = false;
    std::vector<pollfd> fds;
    while (!stop) {
        // Pump runs at the top of each turn, so work queued by the last turn's handlers starts
        // before poll blocks.
        Pump();
        fds.clear();
        // Slots 0 to 3 are fixed; the watcher slots follow in place order, and the two volume
        // slots come last. An empty watcher or a missing volume monitor gives fd -1, which poll
        // skips.
        fds.push_back({m_signalFd, POLLIN, 0});
        fds.push_back({m_settingsFd, POLLIN, 0});
        fds.push_back({m_scanDoneFd, POLLIN, 0});
        fds.push_back({m_replyFd, POLLIN, 0});
        const std::size_t watchersAt = fds.size();
        for (const auto& w : m_watchers) {
            fds.push_back({w ? w->Fd() : -1, POLLIN, 0});
        }
        const std::size_t volumesAt = fds.size();
        fds.push_back({m_volumes ? m_volumes->UdevFd() : -1, POLLIN, 0});
        // The mounts descriptor is polled for POLLPRI, not POLLIN.
        fds.push_back({m_volumes ? m_volumes->MountsFd() : -1, POLLPRI, 0});
        if (poll(fds.data(), fds.size(), PollTimeout()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            KYLOG_FATAL << "poll fails, ErrNum:" << errno;
            return 2;
        }
        if (fds[0].revents) {
            OnSignal(&stop);
        }
        if (fds[2].revents) {
            OnBatchEnd();
        }
        if (fds[1].revents) {
            OnSettingsEvent();
        }
        // Runs on every turn, including turns that end by timeout.
        OnSettingsSettled();
        if (fds[3].revents) {
            OnReplies();
        }
        // Watchers may come and go while events are handled (a switch turned off).
        for (std::size_t i = 0; i < m_watchers.size() && watchersAt + i < volumesAt; ++i) {
            if (fds[watchersAt + i].revents && m_watchers[i] &&
                m_watchers[i]->Fd() == fds[watchersAt + i].fd) {
                m_watchers[i]->OnReadable();
            }
        }
        // Same check: the volume monitor may have been stopped or replaced during this turn.
        if (m_volumes && fds[volumesAt].revents && fds[volumesAt].fd == m_volumes->UdevFd()) {
            m_volumes->OnUdevReadable();
        }
        if (m_volumes && fds[volumesAt + 1].revents &&
            fds[volumesAt + 1].fd == m_volumes->MountsFd()) {
            OnMountsChanged();
        }
    }

    // A running scan is asked to stop and given up to 3 s to signal its end before the notifier
    // stops.
    if (m_scanning) {
        m_adapter->Stop();
        pollfd done{m_scanDoneFd, POLLIN, 0};
        poll(&done, 1, 3000);
    }
    LogCounters("KyGuard ended.");
    m_notifier->Stop();
    return 0;
}

}  // namespace kyguard
