#include "product/scan_adapter/scan_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "foundation/string_util.h"
#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/quarantine.h"
#include "product/scan_adapter/text.h"

namespace kyscan {

namespace {

using Clock = std::chrono::steady_clock;

// Other file reports are coalesced to about this rate; threats go at once.
constexpr auto kFileReportInterval = std::chrono::milliseconds(40);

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
    FileReport file;
    uint32_t state = KY_FILE_CLEAN;
    uint32_t reason = KY_NOT_SCANNED_NONE;
    std::string reasonText;
    int64_t mtime = 0;
};

// The engine's own "not judged whole" alerts (AlertExceedsMax), as reasons.
bool LimitReason(const std::string& signature, uint32_t* reason, std::string* text) {
    static const std::string prefix = "Heuristics.Limits.Exceeded";
    if (signature.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string which = signature.substr(prefix.size());
    if (which.find("MaxFileSize") != std::string::npos ||
        which.find("MaxScanSize") != std::string::npos) {
        *reason = KY_NOT_SCANNED_TOO_LARGE;
        *text = "too large";
    } else {
        *reason = KY_NOT_SCANNED_LIMIT;
        *text = which.find("MaxRecursion") != std::string::npos  ? "nested too deep"
                : which.find("MaxFiles") != std::string::npos    ? "too many files inside"
                : which.find("MaxScanTime") != std::string::npos ? "took too long"
                                                                 : "beyond the engine's limits";
    }
    return true;
}

std::string ReadError(int error) {
    return "cannot be read: " + std::string(std::strerror(error));
}

}  // namespace

struct ScanJob::Shared {
    // Files wait opened in the queue: its size bounds the descriptors it holds.
    Shared(EngineService& e, ScanRequest r) : engine(e), request(std::move(r)), queue(64) {}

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
    std::atomic<uint64_t> scannedFiles{0}, scannedBytes{0}, threats{0}, notScanned{0};

    // Reports waiting for the callback thread.
    std::mutex reportMutex;
    std::condition_variable reportCv;
    std::deque<ThreatFound> pendingThreats;
    std::deque<FileEvent> pendingNotScanned;
    FileEvent latest;
    bool latestDirty = false;
    bool moduleChanged = false;
    bool haveItem = false;
    uint32_t lastItemOrder = 0, lastModule = 0, lastSubModule = 0;
    bool ending = false;
    uint32_t lastProgress = 0;
    std::atomic<bool> over{false};              // set before the end report goes out
    std::unique_ptr<ScanCache::Session> cache;  // set before the workers start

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

    void ReportFile(const FileReport& file, int64_t mtime) {
        scannedFiles++;
        scannedBytes += file.size;
        std::lock_guard<std::mutex> lock(reportMutex);
        // The first file of each scan item is reported, never coalesced away, so the
        // client's item strip moves through every item.
        if (AdvanceItem(file.itemOrder, file.module, file.subModule)) {
            moduleChanged = true;
        }
        latest.file = file;
        latest.file.module = lastModule;
        latest.file.subModule = lastSubModule;
        latest.state = KY_FILE_CLEAN;
        latest.mtime = mtime;
        latestDirty = true;
        if (moduleChanged) {
            reportCv.notify_one();
        }
    }

    // A file the engine did not judge whole: reported at once, one by one.
    void ReportNotScanned(const FileReport& file, uint32_t reason, const std::string& text,
                          int64_t mtime = 0) {
        notScanned++;
        std::ostringstream line;
        line << "@cee: {\"event\":\"not_scanned\",\"path\":" << JsonQuote(file.path)
             << ",\"reason\":" << reason << ",\"text\":" << JsonQuote(text) << "}";
        SystemLog(Severity::Warning, line.str());
        FileEvent event;
        event.file = file;
        event.state = KY_FILE_NOT_SCANNED;
        event.reason = reason;
        event.reasonText = text;
        event.mtime = mtime;
        std::lock_guard<std::mutex> lock(reportMutex);
        AdvanceItem(file.itemOrder, file.module, file.subModule);
        event.file.module = lastModule;
        event.file.subModule = lastSubModule;
        pendingNotScanned.push_back(std::move(event));
        reportCv.notify_one();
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
        uint64_t total = totalFiles.load(), done = scannedFiles.load() + notScanned.load();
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
        state.nNotScannedCnt = static_cast<uint32_t>(notScanned.load());
        state.nScanStartTime = startTime;
        std::u16string path, size, time, name, engineText, type, id, reason;
        ScanFileInfo fileInfo{};
        ScanVirusInfo virus{};
        static const char16_t empty[1] = {0};
        fileInfo.pFilePath = fileInfo.pFileSize = fileInfo.pFileTime = empty;
        fileInfo.pReasonText = empty;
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
            state.nModule = file->file.module;
            state.nSubModule = file->file.subModule;
            path = KY::FromUtf8Escaped(file->file.path);
            size = KY::FromUtf8Escaped(std::to_string(file->file.size));
            time = file->mtime != 0 ? KY::FromUtf8Escaped(FormatLocalTime(file->mtime)) : u"";
            reason = KY::FromUtf8Escaped(file->reasonText);
            fileInfo.nFileKind = file->file.kind;
            fileInfo.nFileState = file->state;
            fileInfo.nReason = file->reason;
            fileInfo.pReasonText = reason.c_str();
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

    // The one callback thread: threats and files not scanned at once, other reports
    // coalesced, and at the end exactly one 999 (or 9999) after everything else.
    void RunReporter() {
        Deliver(KY_SCAN_MSG_STATE, 0, nullptr, nullptr);
        auto lastFile = Clock::now() - kFileReportInterval;
        for (;;) {
            std::deque<ThreatFound> threatsNow;
            std::deque<FileEvent> notScannedNow;
            FileEvent fileNow;
            bool sendFile = false, end = false;
            {
                std::unique_lock<std::mutex> lock(reportMutex);
                reportCv.wait_for(lock, kFileReportInterval, [&] {
                    return !pendingThreats.empty() || !pendingNotScanned.empty() || ending ||
                           moduleChanged;
                });
                threatsNow.swap(pendingThreats);
                notScannedNow.swap(pendingNotScanned);
                bool due = Clock::now() - lastFile >= kFileReportInterval;
                if (latestDirty && (due || moduleChanged || ending)) {
                    fileNow = latest;
                    fileNow.file.module = lastModule;  // a threat may have moved the item on
                    fileNow.file.subModule = lastSubModule;
                    sendFile = true;
                    latestDirty = false;
                    moduleChanged = false;
                }
                end = ending && pendingThreats.empty() && pendingNotScanned.empty();
            }
            for (const ThreatFound& t : threatsNow) {
                Deliver(KY_SCAN_MSG_FILE, Progress(), nullptr, &t);
            }
            for (const FileEvent& e : notScannedNow) {
                Deliver(KY_SCAN_MSG_FILE, Progress(), &e, nullptr);
            }
            if (sendFile) {
                Deliver(KY_SCAN_MSG_FILE, Progress(), &fileNow, nullptr);
                lastFile = Clock::now();
            }
            if (end) {
                std::lock_guard<std::mutex> lock(reportMutex);
                if (!pendingThreats.empty() || !pendingNotScanned.empty() || latestDirty) {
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
        m_pending.clear();
    }

private:
    struct Pending {
        uint32_t id = 0;
        FileTask task;  // holds the open file
        int64_t mtime = 0;
        struct stat st {};      // as sent: the rescan cache's key
        int64_t takenNs = 0;    // wall clock when `st` was taken
        bool partial = false;   // only the first part, up to the size limit, goes over
        int readError = 0;      // reading the part failed
        bool streamed = false;  // the content went over as a stream
        int attempts = 1;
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
        if (!m_conn.SendFile(p.task.file.Get())) {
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
            if (task.isFolder || !task.file.IsValid()) {
                if (task.error == ESTALE) {
                    m_shared.ReportNotScanned(task.report, KY_NOT_SCANNED_CHANGED,
                                              "moved during the scan");
                } else {
                    m_shared.ReportNotScanned(task.report, KY_NOT_SCANNED_UNREADABLE,
                                              ReadError(task.error));
                }
                continue;
            }
            const int64_t takenNs = WallClockNs();
            struct stat st {};
            if (fstat(task.file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
                m_shared.ReportNotScanned(task.report, KY_NOT_SCANNED_CHANGED,
                                          "no longer a regular file");
                continue;
            }
            task.report.size = static_cast<uint64_t>(st.st_size);
            if (m_shared.cache && m_shared.cache->IsClean(st)) {
                m_shared.ReportFile(task.report, st.st_mtime);
                continue;
            }
            Pending p;
            p.mtime = st.st_mtime;
            p.st = st;
            p.takenNs = takenNs;
            // The engine judges a file up to the size limit whole; a larger one is
            // judged on its first part, and never called clean.
            uint64_t limit = m_shared.request.maxFileBytes;
            p.partial = limit != 0 && task.report.size > limit;
            p.task = std::move(task);
            if (p.partial) {
                ScanFirstPart(std::move(p));
                continue;
            }
            m_pending.push_back(std::move(p));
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
        if (reply.status == EngineReply::Status::Error && !p.streamed) {
            // The engine could not use the descriptor (a confined engine may not open
            // what the user can): the content goes over as a stream instead, whole,
            // since the file is within the size limit.
            p.streamed = true;
            ScanFirstPart(std::move(p));
            return;
        }
        Judge(p, reply);
    }

    // The first part of a file over the size limit (or a whole file the engine could
    // not take by descriptor), as a stream of its own on a connection of its own: the
    // engine does not take streams and descriptors mixed in one session.
    void ScanFirstPart(Pending p) {
        EngineConnection conn;
        if (!conn.Connect(m_shared.engine.SocketPath(), 5000)) {
            if (!m_shared.engine.ConfirmAlive()) {
                m_shared.EngineLost();
                return;
            }
        }
        std::string line;
        int rc = -1;
        const uint64_t length = p.partial ? m_shared.request.maxFileBytes : p.task.report.size;
        if (conn.IsOpen() && conn.SendStream(p.task.file.Get(), length, &p.readError)) {
            // The engine may take a while over a large part; a stop does not wait.
            for (int waited = 0; waited < 300000 && !m_shared.stop.load(); waited += 200) {
                rc = conn.ReadLine(&line, 200);
                if (rc != 0) {
                    break;
                }
            }
        }
        if (m_shared.stop.load()) {
            return;
        }
        if (rc != 1) {
            m_shared.ReportNotScanned(p.task.report, KY_NOT_SCANNED_ENGINE,
                                      "the engine could not scan it: no answer", p.mtime);
            return;
        }
        Judge(p, ParseEngineReply(line));
    }

    void Judge(Pending& p, const EngineReply& reply) {
        const FileReport& file = p.task.report;
        uint32_t reason = KY_NOT_SCANNED_NONE;
        std::string text;
        if (reply.status == EngineReply::Status::Found &&
            !LimitReason(reply.text, &reason, &text)) {
            // A threat, also when it lies in the first part of a file too large for
            // the rest to be scanned.
            ThreatFound t;
            t.path = file.path;
            t.virusName = reply.text;
            t.sha256 = Sha256OfFd(p.task.file.Get());
            t.module = file.module;
            t.subModule = file.subModule;
            t.itemOrder = file.itemOrder;
            bool archive = LooksLikeArchive(p.task.file.Get());
            t.kind = archive && file.kind == KY_FILE_KIND_FILE ? KY_FILE_KIND_ARCHIVE : file.kind;
            t.handleType = HandleTypeOf(file.path, file.kind, archive);
            t.size = file.size;
            t.mtime = p.mtime;
            m_shared.scannedFiles++;
            m_shared.scannedBytes += file.size;
            m_shared.threats++;
            if (m_shared.request.onThreat) {
                m_shared.request.onThreat(t);
            }
            m_shared.ReportThreat(std::move(t));
            return;
        }
        if (p.partial) {
            m_shared.ReportNotScanned(file, KY_NOT_SCANNED_TOO_LARGE, "too large", p.mtime);
        } else if (p.readError != 0) {
            m_shared.ReportNotScanned(file, KY_NOT_SCANNED_UNREADABLE, ReadError(p.readError),
                                      p.mtime);
        } else if (reason != KY_NOT_SCANNED_NONE) {
            m_shared.ReportNotScanned(file, reason, text, p.mtime);
        } else if (reply.status == EngineReply::Status::Error) {
            m_shared.ReportNotScanned(file, KY_NOT_SCANNED_ENGINE,
                                      "the engine could not scan it: " + reply.text, p.mtime);
        } else {
            if (m_shared.cache) {
                m_shared.cache->Remember(p.st, p.takenNs);
            }
            m_shared.ReportFile(file, p.mtime);
        }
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
                    // The engine keeps dropping this one.
                    m_shared.ReportNotScanned(
                        it->task.report, KY_NOT_SCANNED_ENGINE,
                        "the engine could not scan it: the connection broke each time", it->mtime);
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
    // A scan asked for while the engine loads waits for it; the lease keeps any
    // process from restarting the engine under it.
    int lease = -1;
    if (!s.engine.PrepareScan(
            s.request.engineWaitMs, [&s] { return s.stop.load(); }, &lease) &&
        !s.stop.load()) {
        s.lost = true;
        s.stop = true;
    }
    if (!s.stop.load() && s.request.openCache) {
        s.cache = s.request.openCache();
    }
    if (!s.stop.load()) {
        std::thread counter([&s] {
            Walker walker(
                s.request.targets, s.request.filter, [&s] { return s.stop.load(); }, false);
            walker.Run([&s](FileTask&& task) {
                s.totalFiles++;
                s.totalBytes += task.report.size;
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
    if (s.cache) {
        // What was judged stays judged, whether the scan ran to its end or not.
        s.cache->Flush();
        Diag(Severity::Notice, "rescan cache: " + std::to_string(s.cache->Skipped()) +
                                   " files unchanged since a clean scan, " +
                                   std::to_string(s.cache->Remembered()) + " remembered");
        s.cache.reset();
    }
    s.queue.Close();
    if (lease >= 0) {
        close(lease);
    }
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
