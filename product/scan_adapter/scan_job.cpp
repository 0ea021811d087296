#include "product/scan_adapter/scan_job.h"
#include "foundation/string_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/quarantine.h"
#include "product/scan_adapter/text.h"

namespace kyscan {

namespace {

using Clock = std::chrono::steady_clock;

// Other file reports are coalesced to about this rate; threats go at once.
constexpr auto kFileReportInterval = std::chrono::milliseconds(40);

bool IsArchive(int fd) {
    unsigned char h[264] = {};
    ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 4) {
        return false;
    }
    auto starts = [&](const char* magic, std::size_t len) {
        return static_cast<std::size_t>(n) >= len && std::memcmp(h, magic, len) == 0;
    };
    return starts("PK\x03\x04", 4) || starts("\x1f\x8b", 2) || starts("7z\xbc\xaf\x27\x1c", 6) ||
           starts("Rar!", 4) || starts("BZh", 3) ||
           starts(
               "\xfd"
               "7zXZ",
               5) ||
           starts("MSCF", 4) || starts("\x60\xea", 2) ||
           (n >= 262 && std::memcmp(h + 257, "ustar", 5) == 0);
}

int32_t HandleTypeOf(const std::string& path, uint32_t kind, bool archive) {
    if (kind == KY_FILE_KIND_PROGRAM) {
        return KY_HANDLE_PROGRAM;
    }
    if (archive) {
        return KY_HANDLE_ARCHIVE;
    }
    for (const char* dir : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/boot", "/etc", "/opt"}) {
        if (IsWithin(path, dir)) {
            return KY_HANDLE_SYSTEM;
        }
    }
    return KY_HANDLE_FILE;
}

class TaskQueue {
public:
    explicit TaskQueue(std::size_t capacity) : m_capacity(capacity) {}

    // False when the queue was closed for good (the scan stops).
    bool Push(FileTask&& task, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_queue.size() >= m_capacity && !stop.load()) {
            m_notFull.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (stop.load()) {
            return false;
        }
        m_queue.push_back(std::move(task));
        m_notEmpty.notify_one();
        return true;
    }
    // 1 a task, 0 nothing yet, -1 nothing more will come.
    int Pop(FileTask* task, int waitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queue.empty() && !m_closed && waitMs > 0) {
            m_notEmpty.wait_for(lock, std::chrono::milliseconds(waitMs));
        }
        if (m_queue.empty()) {
            return m_closed ? -1 : 0;
        }
        *task = std::move(m_queue.front());
        m_queue.pop_front();
        m_notFull.notify_one();
        return 1;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty, m_notFull;
    std::deque<FileTask> m_queue;
    std::size_t m_capacity;
    bool m_closed = false;
};

struct FileEvent {
    FileTask task;
    uint32_t state = KY_FILE_CLEAN;
    int64_t mtime = 0;
};

}  // namespace

struct ScanJob::Shared {
    Shared(EngineService& e, ScanRequest r) : engine(e), request(std::move(r)), queue(512) {}

    EngineService& engine;
    ScanRequest request;
    TaskQueue queue;
    int64_t startTime = request.startTime != 0 ? request.startTime : NowSeconds();

    std::atomic<bool> stop{false};    // stop everything now
    std::atomic<bool> paused{false};  // send nothing new
    std::atomic<bool> lost{false};    // the engine went away
    std::mutex controlMutex;
    std::condition_variable controlCv;

    // Counters read by the callback thread.
    std::atomic<uint64_t> totalFiles{0}, totalBytes{0};
    std::atomic<bool> countingDone{false};
    std::atomic<uint64_t> scannedFiles{0}, scannedBytes{0}, threats{0};

    // Reports waiting for the callback thread.
    std::mutex reportMutex;
    std::condition_variable reportCv;
    std::deque<ThreatFound> pendingThreats;
    FileEvent latest;
    bool latestDirty = false;
    bool moduleChanged = false;
    bool haveItem = false;
    uint32_t lastItemOrder = 0, lastModule = 0, lastSubModule = 0;
    bool ending = false;
    uint32_t lastProgress = 0;
    std::atomic<bool> over{false};  // set before the end report goes out

    bool Cancelled() const { return stop.load(); }

    void WaitWhilePaused() {
        std::unique_lock<std::mutex> lock(controlMutex);
        while (paused.load() && !stop.load()) {
            controlCv.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // Reports name their scan item; with several workers a file of an earlier item
    // can finish after a later item began, and the client's item strip only moves
    // forward: such reports keep the latest item. Called with reportMutex held.
    bool AdvanceItem(uint32_t order, uint32_t module, uint32_t subModule) {
        if (haveItem && order <= lastItemOrder) {
            return false;
        }
        haveItem = true;
        lastItemOrder = order;
        lastModule = module;
        lastSubModule = subModule;
        return true;
    }

    void ReportFile(const FileTask& task, uint32_t state, int64_t mtime) {
        std::lock_guard<std::mutex> lock(reportMutex);
        // The first file of each scan item is reported, never coalesced away, so the
        // client's item strip moves through every item.
        if (AdvanceItem(task.itemOrder, task.module, task.subModule)) {
            moduleChanged = true;
        }
        latest.task = task;
        latest.task.module = lastModule;
        latest.task.subModule = lastSubModule;
        latest.state = state;
        latest.mtime = mtime;
        latestDirty = true;
        if (moduleChanged) {
            reportCv.notify_one();
        }
    }

    void ReportThreat(ThreatFound&& threat) {
        std::lock_guard<std::mutex> lock(reportMutex);
        AdvanceItem(threat.itemOrder, threat.module, threat.subModule);
        threat.module = lastModule;
        threat.subModule = lastSubModule;
        pendingThreats.push_back(std::move(threat));
        reportCv.notify_one();
    }

    uint32_t Progress() {
        uint64_t total = totalFiles.load(), done = scannedFiles.load();
        uint64_t totalB = totalBytes.load(), doneB = scannedBytes.load();
        double fileRatio = total ? std::min(1.0, static_cast<double>(done) / total) : 0.0;
        double byteRatio = totalB ? std::min(1.0, static_cast<double>(doneB) / totalB) : fileRatio;
        auto p = static_cast<uint32_t>(KY_SCAN_PROGRESS_MAX * (fileRatio + byteRatio) / 2);
        if (!countingDone.load()) {
            p = std::min<uint32_t>(p, 900);
        }
        p = std::min<uint32_t>(std::max(p, lastProgress), KY_SCAN_PROGRESS_MAX);
        lastProgress = p;
        return p;
    }

    void Deliver(uint32_t msgType, uint32_t progress, const FileEvent* file,
                 const ThreatFound* threat) {
        const SCAN_CALLBACK_STRUCT& cb = request.callback;
        if (cb.pfnCallback == nullptr) {
            return;
        }
        ScanStateInfo state{};
        state.nMsgType = msgType;
        state.nScanId = request.scanId;
        state.nScanProgress = progress;
        state.nThreatCnt = static_cast<uint32_t>(threats.load());
        state.nScanMBytes = static_cast<uint32_t>(scannedBytes.load() >> 20);
        state.nScanFileCnt = static_cast<uint32_t>(scannedFiles.load());
        state.nTotalFileCnt = static_cast<uint32_t>(totalFiles.load());
        state.nScanStartTime = startTime;
        std::u16string path, size, time, name, engineText, type, id;
        ScanFileInfo fileInfo{};
        ScanVirusInfo virus{};
        static const char16_t empty[1] = {0};
        fileInfo.pFilePath = fileInfo.pFileSize = fileInfo.pFileTime = empty;
        virus.pVirusName = virus.pEngineText = virus.pVirusType = virus.pThreatId = empty;
        if (threat != nullptr) {
            state.nModule = threat->module;
            state.nSubModule = threat->subModule;
            path = KY::FromUtf8Escaped(threat->path);
            size = KY::FromUtf8Escaped(std::to_string(threat->size));
            time = KY::FromUtf8Escaped(FormatLocalTime(threat->mtime));
            name = KY::FromUtf8Escaped(threat->virusName);
            engineText = KY::FromUtf8Escaped(request.engineText);
            type = KY::FromUtf8Escaped(ThreatCategory(threat->virusName));
            id = KY::FromUtf8Escaped(threat->sha256);
            fileInfo.nFileKind = threat->kind;
            fileInfo.nFileState = KY_FILE_THREAT;
            virus.pVirusName = name.c_str();
            virus.pEngineText = engineText.c_str();
            virus.pVirusType = type.c_str();
            virus.pThreatId = id.c_str();
            virus.iHandleType = threat->handleType;
        } else if (file != nullptr) {
            state.nModule = file->task.module;
            state.nSubModule = file->task.subModule;
            path = KY::FromUtf8Escaped(file->task.path);
            size = KY::FromUtf8Escaped(std::to_string(file->task.size));
            time = KY::FromUtf8Escaped(FormatLocalTime(file->mtime));
            fileInfo.nFileKind = file->task.kind;
            fileInfo.nFileState = file->state;
        }
        if (threat != nullptr || file != nullptr) {
            fileInfo.pFilePath = path.c_str();
            fileInfo.pFileSize = size.c_str();
            fileInfo.pFileTime = time.c_str();
        }
        ScanReport report{&state, &fileInfo, &virus, cb.pContext};
        try {
            cb.pfnCallback(&report);
        } catch (...) {
            Diag(Severity::Error, "scan callback threw; report dropped");
        }
    }

    // The one callback thread: threats at once, other reports coalesced, and at the
    // end exactly one 999 (or 9999) after everything else.
    void RunReporter() {
        Deliver(KY_SCAN_MSG_STATE, 0, nullptr, nullptr);
        auto lastFile = Clock::now() - kFileReportInterval;
        for (;;) {
            std::deque<ThreatFound> threatsNow;
            FileEvent fileNow;
            bool sendFile = false, end = false;
            {
                std::unique_lock<std::mutex> lock(reportMutex);
                reportCv.wait_for(lock, kFileReportInterval, [&] {
                    return !pendingThreats.empty() || ending || moduleChanged;
                });
                threatsNow.swap(pendingThreats);
                bool due = Clock::now() - lastFile >= kFileReportInterval;
                if (latestDirty && (due || moduleChanged || ending)) {
                    fileNow = latest;
                    fileNow.task.module = lastModule;  // a threat may have moved the item on
                    fileNow.task.subModule = lastSubModule;
                    sendFile = true;
                    latestDirty = false;
                    moduleChanged = false;
                }
                end = ending && pendingThreats.empty();
            }
            for (const ThreatFound& t : threatsNow) {
                Deliver(KY_SCAN_MSG_FILE, Progress(), nullptr, &t);
            }
            if (sendFile) {
                Deliver(KY_SCAN_MSG_FILE, Progress(), &fileNow, nullptr);
                lastFile = Clock::now();
            }
            if (end) {
                std::lock_guard<std::mutex> lock(reportMutex);
                if (!pendingThreats.empty() || latestDirty) {
                    continue;  // reported while we were delivering: those go first
                }
                break;
            }
        }
        over = true;
        Deliver(KY_SCAN_MSG_END, lost.load() ? KY_SCAN_PROGRESS_ABORTED : KY_SCAN_PROGRESS_DONE,
                nullptr, nullptr);
    }

    void EngineLost() {
        if (!lost.exchange(true)) {
            Diag(Severity::Error, "scan ended: the scan engine was lost");
        }
        stop = true;
        controlCv.notify_all();
    }
};

namespace {

// One worker: one engine connection, a few requests in flight.
class Worker {
public:
    Worker(ScanJob::Shared& shared, int window) : m_shared(shared), m_window(window) {}

    void Run() {
        bool suspended = false;
        while (!m_shared.stop.load()) {
            if (m_shared.paused.load()) {
                // A pause holds at once: answers for the files in flight are dropped
                // with the connection, and those files go to the engine again on resume.
                if (!m_pending.empty()) {
                    m_conn.Close();
                    suspended = true;
                }
                m_shared.WaitWhilePaused();
                continue;
            }
            if (suspended) {
                suspended = false;
                if (!ResendPending()) {
                    Recover();
                }
            }
            bool inputDone = !Fill();
            if (m_shared.stop.load()) {
                break;
            }
            if (m_pending.empty()) {
                if (inputDone) {
                    break;
                }
                continue;
            }
            std::string line;
            int rc = m_conn.ReadLine(&line, 200);
            if (rc == 1) {
                HandleReply(line);
            } else if (rc < 0) {
                Recover();
            }
        }
        if (m_conn.IsOpen() && !m_shared.stop.load()) {
            m_conn.EndSession();
        }
        m_conn.Close();
        for (Pending& p : m_pending) {
            close(p.fd);
        }
        m_pending.clear();
    }

private:
    struct Pending {
        uint32_t id;
        FileTask task;
        int fd;
        int64_t mtime;
        int attempts;
    };

    bool EnsureConnected() {
        if (m_conn.IsOpen()) {
            return true;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (m_conn.Connect(m_shared.engine.SocketPath(), 5000) && m_conn.BeginSession()) {
                m_nextId = 1;
                return true;
            }
            m_conn.Close();
            if (!m_shared.engine.ConfirmAlive()) {
                m_shared.EngineLost();
                return false;
            }
        }
        m_shared.EngineLost();
        return false;
    }

    bool Send(Pending& p) {
        if (!EnsureConnected()) {
            return false;
        }
        if (!m_conn.SendFile(p.fd)) {
            m_conn.Close();
            return false;
        }
        p.id = m_nextId++;
        return true;
    }

    bool ResendPending() {
        for (Pending& p : m_pending) {
            if (!Send(p)) {
                return false;
            }
        }
        return true;
    }

    // Tops up the requests in flight. False when no more files will come.
    bool Fill() {
        while (static_cast<int>(m_pending.size()) < m_window && !m_shared.paused.load() &&
               !m_shared.stop.load()) {
            FileTask task;
            int got = m_shared.queue.Pop(&task, m_pending.empty() ? 100 : 0);
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                return true;
            }
            int fd = OpenForScan(task.openPath, task.follow);
            struct stat st {};
            if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0) {
                    close(fd);
                }
                // Gone or unreadable since the walk saw it: counted, not judged.
                m_shared.scannedFiles++;
                m_shared.ReportFile(task, KY_FILE_NOT_SCANNED, 0);
                continue;
            }
            task.size = static_cast<uint64_t>(st.st_size);
            m_pending.push_back(Pending{0, std::move(task), fd, st.st_mtime, 1});
            if (!Send(m_pending.back())) {
                if (m_shared.stop.load()) {
                    return true;
                }
                Recover();
            }
        }
        return true;
    }

    void HandleReply(const std::string& line) {
        EngineReply reply = ParseEngineReply(line);
        if (reply.status == EngineReply::Status::SessionError || reply.id == 0) {
            // The session broke (time-out, full queue): start a new one and send again.
            Diag(Severity::Warning, "engine session ended: " + reply.text);
            Recover();
            return;
        }
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [&](const Pending& p) { return p.id == reply.id; });
        if (it == m_pending.end()) {
            return;
        }
        Pending p = std::move(*it);
        m_pending.erase(it);
        m_shared.scannedFiles++;
        m_shared.scannedBytes += p.task.size;
        if (reply.status == EngineReply::Status::Found) {
            ThreatFound t;
            t.path = p.task.path;
            t.virusName = reply.text;
            t.sha256 = Sha256OfFd(p.fd);
            t.module = p.task.module;
            t.subModule = p.task.subModule;
            t.itemOrder = p.task.itemOrder;
            bool archive = IsArchive(p.fd);
            t.kind =
                archive && p.task.kind == KY_FILE_KIND_FILE ? KY_FILE_KIND_ARCHIVE : p.task.kind;
            t.handleType = HandleTypeOf(p.task.path, p.task.kind, archive);
            t.size = p.task.size;
            t.mtime = p.mtime;
            m_shared.threats++;
            if (m_shared.request.onThreat) {
                m_shared.request.onThreat(t);
            }
            m_shared.ReportThreat(std::move(t));
        } else {
            m_shared.ReportFile(
                p.task,
                reply.status == EngineReply::Status::Clean ? KY_FILE_CLEAN : KY_FILE_NOT_SCANNED,
                p.mtime);
        }
        close(p.fd);
    }

    // The connection failed: when the engine still answers, a new session gets the
    // requests in flight again; otherwise the scan ends.
    void Recover() {
        for (int round = 0; round < 3; ++round) {
            m_conn.Close();
            if (m_shared.stop.load()) {
                return;
            }
            if (!m_shared.engine.ConfirmAlive()) {
                m_shared.EngineLost();
                return;
            }
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->attempts >= 3) {
                    // The engine keeps dropping this one: reported unscanned.
                    m_shared.scannedFiles++;
                    m_shared.ReportFile(it->task, KY_FILE_NOT_SCANNED, it->mtime);
                    close(it->fd);
                    it = m_pending.erase(it);
                } else {
                    ++it;
                }
            }
            bool sent = true;
            for (Pending& p : m_pending) {
                p.attempts++;
                if (!Send(p)) {
                    sent = false;
                    break;
                }
            }
            if (sent) {
                return;
            }
        }
    }

    ScanJob::Shared& m_shared;
    int m_window;
    EngineConnection m_conn;
    std::deque<Pending> m_pending;
    uint32_t m_nextId = 1;
};

}  // namespace

ScanJob::ScanJob(EngineService& engine, ScanRequest request)
    : m_shared(std::make_unique<Shared>(engine, std::move(request))) {}

ScanJob::~ScanJob() {
    m_shared->stop = true;
    m_shared->controlCv.notify_all();
    if (m_controller.joinable()) {
        m_controller.join();
    }
}

void ScanJob::Start() {
    m_controller = std::thread([this] { RunScan(); });
}

bool ScanJob::IsFinished() const {
    return m_shared->over.load();
}

int32_t ScanJob::Control(uint32_t action) {
    Shared& s = *m_shared;
    if (IsFinished()) {
        return action == KY_SCAN_STOP ? 0 : KY_ERR_NOT_READY;
    }
    {
        std::lock_guard<std::mutex> lock(s.controlMutex);
        switch (action) {
            case KY_SCAN_PAUSE:
                s.paused = true;
                break;
            case KY_SCAN_RESUME:
                s.paused = false;
                break;
            case KY_SCAN_STOP:
                s.stop = true;
                break;
            default:
                return KY_ERR_FAILED;
        }
    }
    s.controlCv.notify_all();
    return 0;
}

int32_t ScanJob::Status() const {
    if (IsFinished()) {
        return 0;
    }
    return m_shared->paused.load() ? 2 : 1;
}

void ScanJob::RunScan() {
    Shared& s = *m_shared;
    std::thread reporter([&s] { s.RunReporter(); });
    // A scan asked for while the engine loads waits for it.
    if (!s.engine.WaitReady(s.request.engineWaitMs, [&s] { return s.stop.load(); }) &&
        !s.stop.load()) {
        s.lost = true;
        s.stop = true;
    }
    if (!s.stop.load()) {
        std::thread counter([&s] {
            Walker walker(s.request.targets, s.request.filter, [&s] { return s.stop.load(); });
            walker.Run([&s](FileTask&& task) {
                s.totalFiles++;
                s.totalBytes += task.size;
                return !s.stop.load();
            });
            s.countingDone = true;
        });
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        int workers = s.request.highMode ? static_cast<int>(cores) : 1;
        // A few requests in flight per connection keep the engine's threads busy
        // between answers; standard mode hands over one file at a time.
        int window = s.request.highMode ? 4 : 1;
        std::vector<std::thread> threads;
        std::vector<std::unique_ptr<Worker>> pool;
        for (int i = 0; i < workers; ++i) {
            pool.push_back(std::make_unique<Worker>(s, window));
            threads.emplace_back([w = pool.back().get()] { w->Run(); });
        }
        Walker walker(s.request.targets, s.request.filter, [&s] { return s.stop.load(); });
        walker.Run([&s](FileTask&& task) {
            if (s.paused.load()) {
                s.WaitWhilePaused();
            }
            return s.queue.Push(std::move(task), s.stop);
        });
        s.queue.Close();
        for (std::thread& t : threads) {
            t.join();
        }
        counter.join();
    }
    s.queue.Close();
    if (s.request.onFinished) {
        s.request.onFinished(!s.stop.load());
    }
    {
        std::lock_guard<std::mutex> lock(s.reportMutex);
        s.ending = true;
    }
    s.reportCv.notify_all();
    reporter.join();
    m_threadsDone = true;
}

}  // namespace kyscan
