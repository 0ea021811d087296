/*
 * Connects to a scan engine over a Unix stream socket using zero-terminated commands that start
 * with "z". When no socket is configured, it also runs a private engine of its own in a folder
 * under /tmp named for the user and the data folder. EngineConnection wraps one socket: either a
 * one-shot Command, or a session (BeginSession, then SendFile or SendStream and ReadLine per file,
 * then EndSession), whose answers ParseEngineReply sorts into clean, found, per-file error or
 * session error. EngineService runs a watcher thread (Run) that pings the engine, starts it under
 * data/engine.lock, copies signatures into its db folder, and restarts it with new limits once no
 * process holds a shared lease on data/scans.lock. Its state sits under m_mutex, and m_cv wakes
 * the waiters; scans call PrepareScan, which takes the lease and waits until the engine is Ready.
 */
#include "product/scan_adapter/engine.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/fsutil.h"
#include "sdk/scan_dispatch_adapter.h"
#include "sdk/signature_set.h"

namespace kyscan {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll treats a negative timeout as "wait forever"; a passed deadline
// therefore becomes a single non-waiting check.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The length test comes first so the compare offset can never go below zero.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// After a send on `fd` failed: whether to send again, because it was interrupted or
// the socket had no room and made some within 30 s.
bool SendAgain(int fd) {
    // An interrupted send is retried at once.
    if (errno == EINTR) {
        return true;
    }
    // Any error other than EAGAIN ends the send. An example is EPIPE from a closed engine, which
    // MSG_NOSIGNAL turns into an error instead of a signal.
    if (errno != EAGAIN) {
        return false;
    }
    // The socket is non-blocking, so EAGAIN means the buffer is full. Only a ready socket (1)
    // retries; a time-out (0) or a poll failure (-1) gives up.
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 30000) == 1;
}

}  // namespace

// Works in layers: it strips trailing newlines and NULs, then an optional "<id>: " session prefix,
// then an object name, and classifies whatever body is left.
EngineReply ParseEngineReply(const std::string& raw) {
    EngineReply reply;
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) {
        line.pop_back();
    }
    // "<id>: " prefix of session answers
    std::size_t colon = line.find(": ");
    // The id is taken only when everything before the first ": " is digits, so a reply that starts
    // "fd[12]: OK" keeps id 0, and 0 also stands for "not a session answer".
    if (colon != std::string::npos && colon > 0 &&
        std::all_of(line.begin(), line.begin() + colon,
                    [](char c) { return c >= '0' && c <= '9'; })) {
        reply.id = static_cast<uint32_t>(std::strtoul(line.substr(0, colon).c_str(), nullptr, 10));
        line = line.substr(colon + 2);
    }
    // "fd[12]: " or "stream: " names the object scanned
    std::string body = line;
    // The search runs on the line after the id is removed, so for "3: stream: OK" it finds the
    // separator after "stream".
    std::size_t sep = line.find(": ");
    bool namesObject = sep != std::string::npos &&
                       (line.compare(0, 3, "fd[") == 0 || line.compare(0, 7, "stream:") == 0);
    // A line that names no object keeps its whole text as body, so session-level messages are
    // reported word for word.
    if (namesObject) {
        body = line.substr(sep + 2);
    }
    // A bare "OK" with no object named is not a clean result; it falls through to SessionError.
    if (namesObject && body == "OK") {
        reply.status = EngineReply::Status::Clean;
    } else if (namesObject && EndsWith(body, " FOUND")) {
        reply.status = EngineReply::Status::Found;
        body.resize(body.size() - 6);
        // Extended detection info appends "(hash:size)".
        if (!body.empty() && body.back() == ')') {
            std::size_t open = body.rfind('(');
            if (open != std::string::npos) {
                body.resize(open);
            }
        }
        if (EndsWith(body, ".UNOFFICIAL")) {
            body.resize(body.size() - 11);
        }
    } else if (namesObject && EndsWith(body, " ERROR")) {
        // The engine's reason, such as an open failure, stays in text without the " ERROR" tail.
        reply.status = EngineReply::Status::Error;
        body.resize(body.size() - 6);
    } else if (reply.id != 0 &&
               (body.compare(0, 16, "INSTREAM size li") == 0 ||
                body.compare(0, 8, "FILDES: ") == 0) &&
               EndsWith(body, " ERROR")) {
        // About that one file: a stream over the engine's StreamMaxLength (the engine
        // ends the session after it), or a descriptor the engine did not receive (its
        // confinement may refuse a file the user can read).
        reply.status = EngineReply::Status::Error;
        body.resize(body.size() - 6);
    } else {
        // Not about one file: a time-out, a full queue, an unknown command.
        reply.status = EngineReply::Status::SessionError;
    }
    // text holds the signature name for Found, the reason for Error, and the line without its
    // prefixes otherwise.
    reply.text = body;
    return reply;
}

// ---------------------------------------------------------------------------

EngineConnection::~EngineConnection() {
    Close();
}

// Any earlier socket is closed first. The connect is non-blocking and bounded by timeoutMs, and
// the socket stays non-blocking afterwards, so SendAll depends on SendAgain and ReadLine on poll.
bool EngineConnection::Connect(const std::string& socketPath, int timeoutMs) {
    Close();
    sockaddr_un addr{};
    // A path of sun_path's full size or more is refused so that the zeroed array keeps a
    // terminating NUL; an empty path (no private folder yet) is refused the same way.
    if (socketPath.empty() || socketPath.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Non-blocking Unix sockets report EAGAIN, not EINPROGRESS, when the listener's backlog is
    // full; both cases wait for writability.
    if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            // errno takes the socket's own error so the failure below is reported with the real
            // cause, not a poll result.
            errno = err;
        } else {
            errno = ETIMEDOUT;
        }
    }
    if (rc != 0) {
        // close() may overwrite errno, so the connect failure is saved and restored for the
        // caller.
        int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    // Cleared so leftover bytes from an earlier connection can never prefix the first answer.
    m_buffer.clear();
    return true;
}

void EngineConnection::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
}

// Partial sends move the pointer on until every byte has gone. A zero-byte send or an error
// SendAgain won't retry returns false, possibly after part of the data was already sent.
bool EngineConnection::SendAll(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && SendAgain(m_fd)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a connection of its own, closed by the destructor on every return. Connect gets the full
// timeout and the read gets what is left: with 5000 ms and a 1200 ms connect, the read waits at
// most 3800 ms.
bool EngineConnection::Command(const std::string& socketPath, const std::string& command,
                               std::string* answer, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    EngineConnection c;
    if (!c.Connect(socketPath, timeoutMs)) {
        return false;
    }
    // The "z" prefix chooses the NUL-terminated command form; size()+1 sends c_str's terminator,
    // and the answer also ends at a NUL, which ReadLine splits on.
    std::string z = "z" + command;
    if (!c.SendAll(z.c_str(), z.size() + 1)) {
        return false;
    }
    std::string line;
    // Only 1 means a whole answer; a time-out (0) and an error (-1) both fail.
    if (c.ReadLine(&line, RemainingMs(deadline)) != 1) {
        return false;
    }
    if (answer != nullptr) {
        *answer = line;
    }
    return true;
}

// After IDSESSION the connection stays open for many requests, and each answer carries the "<id>:
// " prefix that ParseEngineReply strips; sizeof includes the NUL.
bool EngineConnection::BeginSession() {
    static const char cmd[] = "zIDSESSION";
    return m_fd >= 0 && SendAll(cmd, sizeof cmd);
}

// The descriptor travels as SCM_RIGHTS ancillary data, so the engine gets its own duplicate and
// fileFd still belongs to the caller.
bool EngineConnection::SendFile(int fileFd) {
    static const char cmd[] = "zFILDES";
    if (m_fd < 0 || !SendAll(cmd, sizeof cmd)) {
        return false;
    }
    // The engine takes the descriptor from the message after the command, with one
    // byte of data to carry it.
    char dummy = 0;
    iovec iov{&dummy, 1};
    // Aligned for cmsghdr and sized by CMSG_SPACE for exactly one int, so CMSG_FIRSTHDR returns a
    // valid, aligned header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cm), &fileFd, sizeof(int));
    for (;;) {
        ssize_t n = sendmsg(m_fd, &msg, MSG_NOSIGNAL);
        // Success needs the single carrier byte to have gone; any other count fails.
        if (n == 1) {
            return true;
        }
        if (n < 0 && SendAgain(m_fd)) {
            continue;
        }
        return false;
    }
}

// The file's bytes go in chunks of at most 64 KiB, each preceded by a 4-byte big-endian length,
// followed by a zero length. pread leaves the file position alone. Example: limit 150000 gives
// chunks of 65536, 65536 and 18928, then 0. A read error stops reading but still sends the
// terminator, so the engine answers on what arrived, and the errno comes back in *readError; only
// a send failure returns false.
bool EngineConnection::SendStream(int fileFd, uint64_t limit, int* readError) {
    static const char cmd[] = "zINSTREAM";
    if (m_fd < 0 || !SendAll(cmd, sizeof cmd)) {
        return false;
    }
    *readError = 0;
    // Four spare bytes in front of the data let one SendAll carry the length and the chunk
    // together.
    std::vector<char> chunk(4 + 65536);
    uint64_t offset = 0;
    while (offset < limit) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(65536, limit - offset));
        ssize_t n = pread(fileFd, chunk.data() + 4, want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *readError = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        // n is at most 65536, so it fits the 32-bit length, which the protocol wants in network
        // order.
        uint32_t size = htonl(static_cast<uint32_t>(n));
        std::memcpy(chunk.data(), &size, 4);
        if (!SendAll(chunk.data(), 4 + static_cast<std::size_t>(n))) {
            return false;
        }
        offset += static_cast<uint64_t>(n);
    }
    static const char end[4] = {0, 0, 0, 0};
    return SendAll(end, sizeof end);
}

// Returns 1 with one NUL-terminated answer and keeps any bytes after it in m_buffer for the next
// call, since session answers can arrive together. Returns 0 when the deadline passes and -1 on
// error, on end of stream or on an oversized buffer. One deadline covers every poll in the call.
int EngineConnection::ReadLine(std::string* line, int timeoutMs) {
    if (m_fd < 0) {
        return -1;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A buffered answer is returned without touching the socket.
        std::size_t end = m_buffer.find('\0');
        if (end != std::string::npos) {
            *line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return 1;
        }
        pollfd p{m_fd, POLLIN, 0};
        int rc = poll(&p, 1, RemainingMs(deadline));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc == 0) {
            return 0;
        }
        if (rc < 0) {
            return -1;
        }
        char chunk[4096];
        ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        // EAGAIN after poll reported readable just loops; poll's shrinking timeout still bounds
        // the call.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero bytes means the engine closed the connection.
        if (n <= 0) {
            return -1;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        if (m_buffer.size() > (1u << 20)) {
            return -1;  // no answer is this long: not our engine
        }
    }
}

// Best effort: a failed send is ignored.
void EngineConnection::EndSession() {
    static const char cmd[] = "zEND";
    if (m_fd >= 0) {
        SendAll(cmd, sizeof cmd);
    }
}

// ---------------------------------------------------------------------------

std::string FindEngineProgram() {
    // A non-empty KY_CLAMD wins without any check; if it can't be run, that only shows when the
    // child's exec fails. Otherwise the first executable path in the list is used, and an empty
    // result makes StartPrivateEngine report the program as missing.
    const char* env = std::getenv("KY_CLAMD");
    if (env != nullptr && *env != 0) {
        return env;
    }
    for (const char* p : {"/usr/sbin/clamd", "/usr/local/sbin/clamd", "/usr/bin/clamd"}) {
        if (access(p, X_OK) == 0) {
            return p;
        }
    }
    return {};
}

// Every path depends on dir alone, so all processes that share the folder agree on socket, config,
// pid file and logs.
PrivateEngineLayout EngineLayoutIn(const std::string& dir) {
    PrivateEngineLayout l;
    l.dir = dir;
    l.socket = dir + "/clamd.sock";
    l.config = dir + "/clamd.conf";
    l.db = dir + "/db";
    l.tmp = dir + "/tmp";
    l.pid = dir + "/clamd.pid";
    l.log = dir + "/clamd.log";
    l.out = dir + "/clamd.out";
    return l;
}

// The name combines the effective uid with a 64-bit FNV-1a hash of the resolved data path, so
// processes of one user with one data folder share an engine and others don't. realpath falls back
// to NormalizePath when the folder doesn't exist. Up to eight names are tried, e.g.
// "/tmp/kytray-engine-1000-<hash>", then ".1" to ".7". On failure it returns empty with *error set
// from the first failure.
std::string PrivateEngineDir(const std::string& dataDir, std::string* error) {
    char resolved[PATH_MAX];
    std::string key =
        realpath(dataDir.c_str(), resolved) != nullptr ? resolved : NormalizePath(dataDir);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : key) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[96];
    std::snprintf(name, sizeof name, "/tmp/kytray-engine-%u-%016llx",
                  static_cast<unsigned>(geteuid()), static_cast<unsigned long long>(hash));
    int firstError = 0;
    for (int i = 0; i < 8; ++i) {
        std::string dir = i == 0 ? std::string(name) : std::string(name) + "." + std::to_string(i);
        // Cleared so a refusal that sets no errno is reported as EPERM and not as a stale value.
        errno = 0;
        if (EnsurePrivateDir(dir)) {
            return dir;
        }
        if (firstError == 0) {
            firstError = errno != 0 ? errno : EPERM;
        }
    }
    *error =
        std::string("no private folder for the scan engine: ") + name + ": " +
        (firstError == EPERM ? "held by another user or not a folder" : std::strerror(firstError));
    return {};
}

EngineService::EngineService(Config config) : m_config(std::move(config)) {}

EngineService::~EngineService() {
    Stop();
}

// Decided by the current configuration, which SetConfiguredSocket can change later.
bool EngineService::IsPrivate() const {
    return m_config.configuredSocket.empty();
}

// A configured socket wins. The private path exists only once Layout has set m_dir; before that
// the empty result makes Connect fail.
std::string EngineService::SocketPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_config.configuredSocket.empty()) {
        return m_config.configuredSocket;
    }
    return m_dir.empty() ? std::string() : EngineLayoutIn(m_dir).socket;
}

// Callers detect failure by an empty layout.dir, after the error has been recorded and logged. On
// success it also keeps data/engine pointing at the chosen folder.
PrivateEngineLayout EngineService::Layout() {
    std::string dataDir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dataDir = m_config.dataDir;
    }
    // Picked again each time: a folder removed meanwhile (a /tmp cleaner) comes back.
    std::string error;
    std::string dir = PrivateEngineDir(dataDir, &error);
    if (dir.empty()) {
        SetLastError(error);
        Diag(Severity::Error, error);
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dir = dir;
    }
    // Shown in data/ to whoever looks for the engine's log.
    std::string link = dataDir + "/engine";
    char existing[PATH_MAX];
    // readlink doesn't NUL-terminate, so the string is built from n; n is negative when the link
    // is missing or isn't a symlink.
    ssize_t n = readlink(link.c_str(), existing, sizeof existing - 1);
    if (n < 0 || std::string(existing, static_cast<std::size_t>(n)) != dir) {
        // symlink refuses an existing name, so the old entry is removed first.
        unlink(link.c_str());
        if (symlink(dir.c_str(), link.c_str()) != 0) {
            Diag(Severity::Warning, "cannot link " + link + " to " + dir);
        }
    }
    return EngineLayoutIn(dir);
}

std::string EngineService::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void EngineService::SetLastError(const std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = error;
}

void EngineService::Start() {
    if (IsPrivate()) {
        // Run first so m_dir, and with it SocketPath, is known before the watcher's first ping.
        Layout();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second Start while the watcher runs does nothing.
    if (m_thread.joinable()) {
        return;
    }
    // Reset so Start works again after a Stop.
    m_stop = false;
    m_thread = std::thread(&EngineService::Run, this);
}

void EngineService::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so a waiter testing its predicate can't miss it between test and
        // sleep.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool EngineService::Ping(int timeoutMs) const {
    std::string answer;
    // Only the exact answer "PONG" counts; a connection that answers anything else is not a live
    // engine.
    return EngineConnection::Command(SocketPath(), "PING", &answer, timeoutMs) && answer == "PONG";
}

// Raising m_recheck makes the watcher ping at once instead of after its 200 ms or 5 s wait. The 50
// ms polling notices `cancelled`, which never signals the condition variable. Returns false on the
// deadline, on cancellation, on Stop, or when a private start fails after the call began; failures
// counted before the snapshot don't end the wait.
bool EngineService::WaitReady(int timeoutMs, const std::function<bool()>& cancelled) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_recheck = m_state != State::Ready;
    m_cv.notify_all();
    // A private engine that failed to start meanwhile has said why: no more waiting.
    const uint64_t failedStarts = m_failedStarts;
    while (m_state != State::Ready) {
        if (Clock::now() >= deadline || (cancelled && cancelled()) || m_stop ||
            m_failedStarts != failedStarts) {
            return false;
        }
        m_cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

// Meant for a caller that suspects the engine has gone. A failed 5 s ping marks it Down and wakes
// the watcher, which then starts it again or reports it.
bool EngineService::ConfirmAlive() {
    if (Ping(5000)) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State::Down;
        m_recheck = true;
    }
    m_cv.notify_all();
    Diag(Severity::Warning, "scan engine lost at " + SocketPath());
    return false;
}

void EngineService::SetLimits(const EngineLimits& limits) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Equal limits change nothing, so a repeat call never causes a restart.
        if (m_config.limits == limits) {
            return;
        }
        m_config.limits = limits;
        // Only a private engine is restarted for new limits; an engine behind a configured socket
        // keeps its own.
        if (m_config.configuredSocket.empty()) {
            m_restartRequested = true;
        }
    }
    m_cv.notify_all();
}

// Any number of shared leases may be held at once, while RestartWhenIdle's exclusive non-blocking
// lock fails while any exists, in this process or another. The caller owns the returned descriptor
// and releases the lease by closing it; -1 means no lease is needed.
int EngineService::TakeScanLease() const {
    std::string dataDir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_config.configuredSocket.empty()) {
            return -1;  // not ours to restart
        }
        dataDir = m_config.dataDir;
    }
    return LockFile(dataDir + "/scans.lock", LOCK_SH);
}

// The request is turned into a pending restart that stays set until one succeeds, so Run retries
// it every round. m_restartRounds counts attempts, whatever their outcome, for PrepareScan to wait
// on.
bool EngineService::RestartPendingNow() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_restartRequested = false;
        m_restartPending = true;
    }
    // An engine that answers with the configuration as it stands needs nothing.
    bool done = (Ping(1000) && !ConfigurationChanged()) || RestartWhenIdle();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (done) {
            m_restartPending = false;
        }
        ++m_restartRounds;
    }
    m_cv.notify_all();
    return done;
}

// Even when false is returned, *lease may hold a lease, which the caller must close like the one
// it gets on success. On the first round only, a private engine running under a different
// configuration makes it drop its lease, ask the watcher for a restart, wait for one restart
// round, and take a new lease. The second round accepts whatever runs, so other processes' leases
// can't hold a scan back indefinitely.
bool EngineService::PrepareScan(int timeoutMs, const std::function<bool()>& cancelled, int* lease) {
    *lease = -1;
    for (int round = 0;; ++round) {
        *lease = TakeScanLease();
        if (!WaitReady(timeoutMs, cancelled)) {
            return false;
        }
        if (round > 0 || !IsPrivate() || !ConfigurationChanged()) {
            return true;
        }
        // Started with other limits: the watcher starts it again with ours unless
        // another process scans (this one's lease let go meanwhile).
        close(*lease);
        *lease = -1;
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t rounds = m_restartRounds;
        m_restartRequested = true;
        m_cv.notify_all();
        // This waits for a round to finish, not for the restart to succeed; a restart blocked by
        // another process's lease still ends the wait.
        while (m_restartRounds == rounds && !m_stop && !(cancelled && cancelled())) {
            m_cv.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
}

bool EngineService::RestartWhenIdle() {
    std::string dataDir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dataDir = m_config.dataDir;
    }
    // No scan of any process holds a lease: none can begin until the old engine is
    // down (a scan that begins after finds it starting, and waits).
    int lock = LockFile(dataDir + "/scans.lock", LOCK_EX | LOCK_NB);
    if (lock < 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set before SHUTDOWN so this process's WaitReady callers wait for the new engine instead
        // of using the dying one.
        m_state = State::Starting;  // nobody uses the old one any more
    }
    std::string ignored;
    EngineConnection::Command(SocketPath(), "SHUTDOWN", &ignored, 300);  // no answer comes
    // Waits up to 50 rounds of a ping of at most 200 ms plus 100 ms, about 15 s, for the old
    // engine to stop answering; the watcher's next failed ping then starts a new one with the
    // current configuration.
    for (int i = 0; i < 50 && Ping(200); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(lock);
    return true;
}

// The config file is rewritten by whichever process started the engine, so comparing it byte for
// byte with ConfigText shows whether the running engine has this process's limits. Returns false
// for a configured socket, before any folder is known, or when the file can't be read.
bool EngineService::ConfigurationChanged() {
    Config config;
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        config = m_config;
        dir = m_dir;
    }
    if (!config.configuredSocket.empty() || dir.empty()) {
        return false;
    }
    PrivateEngineLayout layout = EngineLayoutIn(dir);
    std::string running;
    return ReadWholeFile(layout.config, &running) && running != ConfigText(config, layout);
}

EngineLimits EngineService::Limits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.limits;
}

void EngineService::SetConfiguredSocket(const std::string& socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_config.configuredSocket == socket) {
            return;
        }
        m_config.configuredSocket = socket;
        // Changing the endpoint, either way, sends it back to Starting with an immediate recheck,
        // so no scan uses the old endpoint until the new one answers.
        m_state = State::Starting;
        m_recheck = true;
    }
    m_cv.notify_all();
}

std::string EngineService::EngineVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engineVersion;
}

std::string EngineService::SignatureVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signatureVersion;
}

void EngineService::SetOnReady(std::function<void(const std::string&, const std::string&)> f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The callback runs on the watcher thread, outside the lock, with the engine and signature
    // versions, each time the engine is announced Ready.
    m_onReady = std::move(f);
}

// Each pass waits, carries out a pending restart, then pings. On a first answer it announces the
// engine: fetch the version, bring the private engine's signatures up to date, note a
// configuration mismatch, mark it Ready and call back. With no answer, it starts a private engine
// (backing off 5 s after a failure) or reports an external one Down.
void EngineService::Run() {
    bool announced = false;
    for (;;) {
        bool restart = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Checks every 5 s while the engine answers, at once when asked.
            m_cv.wait_for(lock, std::chrono::milliseconds(m_state == State::Ready ? 5000 : 200),
                          [&] { return m_stop || m_recheck || m_restartRequested; });
            if (m_stop) {
                return;
            }
            m_recheck = false;
            // A pending restart from an earlier round counts too, so an attempt blocked by leases
            // is retried every round.
            restart = m_restartRequested || m_restartPending;
        }
        // New limits reach the private engine's configuration: it is shut down so that
        // it starts again with them, once no scan uses it (tried again each round).
        if (restart && IsPrivate() && RestartPendingNow() && m_state != State::Ready) {
            announced = false;
        }
        // A Ready engine gets 5 s to answer so that a busy one isn't declared lost.
        if (Ping(m_state == State::Ready ? 5000 : 1000)) {
            if (m_state != State::Ready || !announced) {
                std::string version;
                EngineConnection::Command(SocketPath(), "VERSION", &version, 5000);
                std::function<void(const std::string&, const std::string&)> cb;
                std::string sigs;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_engineVersion = version;
                    m_lastError.clear();
                    sigs = m_signatureVersion;
                }
                if (IsPrivate()) {
                    // Another process may have started it, maybe on a newer set: our
                    // copy of the signatures is brought up to date all the same.
                    PrivateEngineLayout layout = Layout();
                    bool changed = false;
                    if (!layout.dir.empty()) {
                        // Returns the installed version; `changed` reports whether any database
                        // file was written, relinked or removed.
                        sigs = InstallSignatures(
                            ChooseSignatureDir(m_config.signaturesDir, m_config.dataDir), layout.db,
                            &changed);
                    }
                    // It still judges with the set it loaded: it loads the new one.
                    std::string answer;
                    if (changed &&
                        EngineConnection::Command(SocketPath(), "RELOAD", &answer, 5000)) {
                        // Recorded only when RELOAD got an answer.
                        m_reloadedAt = NowSeconds();
                    }
                }
                if (ConfigurationChanged()) {
                    // Started by a process with other limits: started again with
                    // ours when no scan uses it.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // A mismatch only marks a restart as pending; it happens in a later round,
                    // once no process holds a lease.
                    m_restartPending = true;
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_signatureVersion = sigs;
                    cb = m_onReady;
                    // Ready is set only after signatures are in place, so WaitReady returns after
                    // the engine has them.
                    m_state = State::Ready;
                }
                m_cv.notify_all();
                announced = true;
                if (cb) {
                    // Called outside the lock so the callback can call methods that take m_mutex
                    // without deadlocking.
                    cb(version, sigs);
                }
            }
            continue;
        }
        if (m_state == State::Ready) {
            // Warned only when a Ready engine is lost, not on each failed retry.
            Diag(Severity::Warning, "scan engine stopped answering at " + SocketPath());
        }
        // A private engine is Starting while a launch is tried; an external one is simply Down.
        m_state = IsPrivate() ? State::Starting : State::Down;
        announced = false;
        if (!IsPrivate()) {
            SetLastError("nothing answers at " + SocketPath());
        } else if (!StartPrivateEngine()) {
            // Try again a little later rather than spinning on a broken set-up.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_state = State::Down;
            ++m_failedStarts;
            m_cv.notify_all();
            // The 5 s pause ends early on Stop so shutdown isn't delayed.
            m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_stop; });
        }
    }
}

// The output depends only on config, layout and the core count, which lets ConfigurationChanged
// compare texts. MaxThreads is at least 2: four cores give MaxThreads 8 and MaxQueue 64, and an
// unknown count (0) gives 2 and 16. MaxScanSize never falls below MaxFileSize: file 100 and scan
// 50 give "MaxScanSize 100M".
std::string EngineService::ConfigText(const Config& config, const PrivateEngineLayout& layout) {
    std::ostringstream out;
    unsigned threads = std::max(2u, std::thread::hardware_concurrency() * 2);
    out << "# Written by the scan adapter; rewritten at each engine start.\n"
        << "Foreground yes\n"
        << "LocalSocket " << layout.socket << "\n"
        << "LocalSocketMode 600\n"
        << "FixStaleSocket yes\n"
        << "DatabaseDirectory " << layout.db << "\n"
        << "TemporaryDirectory " << layout.tmp << "\n"
        << "PidFile " << layout.pid << "\n"
        << "LogFile " << layout.log << "\n"
        << "LogFileMaxSize 1M\n"
        << "LogRotate yes\n"
        << "LogTime yes\n"
        << "MaxThreads " << threads << "\n"
        << "MaxQueue " << threads * 8 << "\n"
        << "MaxConnectionQueueLength 64\n"
        << "IdleTimeout 60\n"
        << "CommandReadTimeout 30\n"
        << "SelfCheck 0\n"
        << "ExtendedDetectionInfo yes\n"
        << "ConcurrentDatabaseReload yes\n"
        << "DisableCache " << (config.disableCache ? "yes" : "no") << "\n"
        << "ScanArchive " << (config.limits.scanArchives ? "yes" : "no")
        << "\n"
        // Nothing handed over whole goes past a limit unreported: a file within
        // MaxFileSize is scanned whole (MaxScanSize and StreamMaxLength are at least
        // as large), the first part of a larger one comes as a stream of that size,
        // and what a container holds beyond a limit is flagged.
        << "MaxFileSize " << config.limits.maxFileSizeMb << "M\n"
        << "MaxScanSize " << std::max(config.limits.maxScanSizeMb, config.limits.maxFileSizeMb)
        << "M\n"
        << "StreamMaxLength " << config.limits.maxFileSizeMb << "M\n"
        << "AlertExceedsMax yes\n"
        << "HeuristicScanPrecedence no\n"
        << "MaxRecursion " << config.limits.maxRecursion << "\n"
        << "MaxFiles " << config.limits.maxFiles << "\n";
    return out.str();
}

std::string EngineService::ChooseSignatureDir(const std::string& signaturesDir,
                                              const std::string& dataDir) {
    // The version is the first line of the version file; a missing file yields an empty string.
    auto versionOf = [](const std::string& dir) {
        std::ifstream in(dir + "/" KY_SIGNATURE_VERSION_FILE);
        std::string v;
        std::getline(in, v);
        return v;
    };
    std::string update = dataDir + "/" KY_SIGNATURE_UPDATE_DIR;
    std::string updateVersion = versionOf(update);
    // The update folder wins only with a non-empty version that compares strictly greater than the
    // shipped one's; a tie or a missing version keeps the shipped folder.
    return !updateVersion.empty() &&
                   KyCompareSignatureVersions(updateVersion, versionOf(signaturesDir)) > 0
               ? update
               : signaturesDir;
}

// Private engine only. engine.lock is held while files are copied so that another process starting
// the engine can't load a half-written set. Returns 0 when the engine answers RELOADING or when
// nothing answers, since the next start loads the new set. Any other answer, or no answer while a
// ping succeeds, gives KY_ERR_FAILED.
int32_t EngineService::ReloadSignatures(std::string* version) {
    Config config;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        config = m_config;
    }
    if (!config.configuredSocket.empty()) {
        return KY_ERR_NOT_OURS;
    }
    // Not while another process starts the engine on the old set.
    int lockFd = open((config.dataDir + "/engine.lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        return KY_ERR_FAILED;
    }
    // Blocks until the lock is held, retrying only after an interrupting signal.
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const PrivateEngineLayout layout = Layout();
    if (layout.dir.empty()) {
        close(lockFd);
        return KY_ERR_FAILED;
    }
    std::string v =
        InstallSignatures(ChooseSignatureDir(config.signaturesDir, config.dataDir), layout.db);
    close(lockFd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signatureVersion = v;
    }
    *version = v;
    // The engine loads the new set beside the old one and switches when it is whole
    // (ConcurrentDatabaseReload): requests in flight finish on the set they began with.
    std::string answer;
    // Stamped before the command, whether or not the engine takes it.
    m_reloadedAt = NowSeconds();
    if (EngineConnection::Command(SocketPath(), "RELOAD", &answer, 5000)) {
        return answer.find("RELOADING") != std::string::npos ? 0 : KY_ERR_FAILED;
    }
    // No engine runs: the next one starts on the new set.
    return Ping(1000) ? KY_ERR_FAILED : 0;
}

// Mirrors the signature folder into dbDir: known kinds only, rewritten atomically only when their
// content differs. It links the system's databases, then deletes known-kind files no longer
// wanted. The result is VERSION's first line ("0" without it), plus "+" and the third header field
// of the system's daily database, e.g. "12" and "345" give "12+345".
std::string EngineService::InstallSignatures(const std::string& signaturesDir,
                                             const std::string& dbDir, bool* changed) {
    bool dummy = false;
    bool& touched = changed != nullptr ? *changed : dummy;
    touched = false;
    static const std::set<std::string> kinds = {".hdb",  ".hsb", ".ndb", ".ldb",  ".mdb", ".msb",
                                                ".cdb",  ".fp",  ".sfp", ".ign2", ".ftm", ".yar",
                                                ".yara", ".cvd", ".cld", ".cud",  ".pdb", ".wdb"};
    auto kindOf = [](const std::string& name) {
        std::size_t dot = name.rfind('.');
        return dot == std::string::npos ? std::string() : name.substr(dot);
    };
    MakeDirs(dbDir, 0700);
    std::set<std::string> wanted;
    std::string version = "0";
    if (DIR* d = opendir(signaturesDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "VERSION") {
                std::ifstream in(signaturesDir + "/VERSION");
                std::getline(in, version);
                continue;
            }
            // Dot-names and unknown kinds are skipped, which keeps "." and ".." out.
            if (name[0] == '.' || kinds.count(kindOf(name)) == 0) {
                continue;
            }
            std::string content;
            if (ReadWholeFile(signaturesDir + "/" + name, &content)) {
                std::string current;
                // Identical content isn't rewritten, so `changed` stays false and no needless
                // RELOAD follows.
                if (!ReadWholeFile(dbDir + "/" + name, &current) || current != content) {
                    WriteFileAtomic(dbDir + "/" + name, content, 0600);
                    touched = true;
                }
                // Only a file that could be read is wanted; a stale copy of an unreadable one is
                // removed by the sweep below.
                wanted.insert(name);
            }
        }
        closedir(d);
    } else {
        Diag(Severity::Error, "signature folder missing: " + signaturesDir);
    }
    // The system's databases, when the system has any, are linked rather than copied.
    std::string systemDaily;
    if (DIR* d = opendir("/var/lib/clamav")) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            std::string kind = kindOf(name);
            if (kind != ".cvd" && kind != ".cld" && kind != ".cud") {
                continue;
            }
            std::string link = dbDir + "/" + name;
            std::string target = "/var/lib/clamav/" + name;
            char existing[4096];
            ssize_t n = readlink(link.c_str(), existing, sizeof existing - 1);
            // Relinked only when missing or pointing elsewhere, so an unchanged system set leaves
            // `changed` false.
            if (n < 0 || std::string(existing, static_cast<std::size_t>(n)) != target) {
                unlink(link.c_str());
                touched = true;
                // A link that can't be made stays out of `wanted`.
                if (symlink(target.c_str(), link.c_str()) != 0) {
                    continue;
                }
            }
            wanted.insert(name);
            // With several daily files, the last one readdir yields gives the version.
            if (name.compare(0, 6, "daily.") == 0) {
                systemDaily = name;
            }
        }
        closedir(d);
    }
    // Files of a former set that are gone from it.
    if (DIR* d = opendir(dbDir.c_str())) {
        std::vector<std::string> stale;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Only known kinds are swept; other files in dbDir are left alone.
            if (name[0] != '.' && kinds.count(kindOf(name)) != 0 && wanted.count(name) == 0) {
                stale.push_back(name);
            }
        }
        closedir(d);
        for (const std::string& name : stale) {
            unlink((dbDir + "/" + name).c_str());
            touched = true;
        }
    }
    if (!systemDaily.empty()) {
        // The daily database's version lies in its header "ClamAV-VDB:date:version:..."
        std::ifstream in("/var/lib/clamav/" + systemDaily, std::ios::binary);
        // At most 511 bytes into a zeroed buffer, so h ends at the first NUL or where reading
        // stopped.
        char header[512] = {};
        in.read(header, sizeof header - 1);
        std::string h(header);
        std::vector<std::string> parts;
        std::stringstream ss(h);
        for (std::string part; std::getline(ss, part, ':');) {
            parts.push_back(part);
        }
        // Without three fields and the expected first field, the version gets no suffix.
        if (parts.size() > 2 && parts[0] == "ClamAV-VDB") {
            version += "+" + parts[2];
        }
    }
    return version;
}

namespace {

// The engine's own account of a failed start: the last error line it wrote to `path`
// from `offset` on (its output and its log), else the last line.
std::string EngineComplaint(const std::string& path, off_t offset) {
    // Only text written after `offset`, the size taken before the start, counts, so older runs'
    // messages are ignored. An offset past the end, as after truncation, gives nothing. The result
    // is capped at 300 characters.
    std::string text;
    if (!ReadWholeFile(path, &text) || static_cast<std::size_t>(offset) > text.size()) {
        return {};
    }
    std::istringstream lines(text.substr(static_cast<std::size_t>(offset)));
    std::string last, lastError;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        last = line;
        if (line.find("ERROR") != std::string::npos) {
            lastError = line;
        }
    }
    std::string said = lastError.empty() ? last : lastError;
    return said.size() > 300 ? said.substr(0, 300) : said;
}

// A missing file counts as size 0, so all of its later text is read.
off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

// Serialised across processes by engine.lock, held until return by the Unlock guard, so a waiting
// starter afterwards finds the engine answering and returns. The config is rewritten each start,
// the engine is double-forked into its own session, and its answer is awaited for up to 180 s.
bool EngineService::StartPrivateEngine() {
    std::string program = FindEngineProgram();
    auto fail = [this](const std::string& why) {
        SetLastError(why);
        Diag(Severity::Error, why);
        return false;
    };
    if (program.empty()) {
        return fail("the scan engine program (clamd) is not installed");
    }
    Config config;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        config = m_config;
    }
    const std::string& data = config.dataDir;
    if (!MakeDirs(data, 0700)) {
        return fail("cannot create " + data + ": " + std::strerror(errno));
    }
    // One starter per program directory: others wait here, then find it answering.
    int lockFd =
        open((data + "/engine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        return fail("cannot open " + data + "/engine.lock: " + std::strerror(errno));
    }
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lockFd};
    PrivateEngineLayout layout = Layout();
    if (layout.dir.empty()) {
        return false;  // said by Layout()
    }
    // Another process may have started it while this one waited for the lock.
    if (Ping(1000)) {
        return true;
    }
    if (!MakeDirs(layout.tmp, 0700)) {
        return fail("cannot create " + layout.tmp + ": " + std::strerror(errno));
    }
    std::string sigs = InstallSignatures(ChooseSignatureDir(config.signaturesDir, data), layout.db);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signatureVersion = sigs;
    }
    if (!WriteFileAtomic(layout.config, ConfigText(config, layout), 0600)) {
        return fail("cannot write " + layout.config + ": " + std::strerror(errno));
    }
    // Removed so a dead engine's pid file can't be taken for the new one's.
    unlink(layout.pid.c_str());
    off_t outFrom = FileSize(layout.out), logFrom = FileSize(layout.log);
    // Everything the children need is ready before fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                               const_cast<char*>(layout.config.c_str()), nullptr};
    // Taken before fork: the child may use only async-signal-safe calls, and this pointer stays
    // valid in its copy of memory.
    const char* outPath = layout.out.c_str();
    pid_t child = fork();
    if (child < 0) {
        return fail(std::string("fork failed: ") + std::strerror(errno));
    }
    if (child == 0) {
        // The middle child leaves at once, so the engine belongs to no client and
        // outlives it, as the next client expects.
        if (fork() != 0) {
            // The middle child exits at once; the grandchild becomes the engine and isn't this
            // process's child.
            _exit(0);
        }
        // A new session detaches the engine from the client's terminal and process group.
        setsid();
        sigset_t none;
        sigemptyset(&none);
        // exec keeps the signal mask, so the one inherited from the client thread is cleared for
        // the engine.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        if (in >= 0) {
            dup2(in, 0);
        }
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Closes every inherited descriptor above 2 that lacks close-on-exec, so the engine holds
        // none of the client's; the loop up to 4096 is the fallback when close_range fails.
        if (close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < 4096; ++fd) {
                close(fd);
            }
        }
        execv(argv[0], argv.data());
        // Contains "ERROR", so EngineComplaint picks it out of the output file; 127 is the usual
        // exit code for a program that could not be run.
        static const char cannot[] = "ERROR: the engine program cannot be run\n";
        ssize_t ignored = write(2, cannot, sizeof cannot - 1);
        (void)ignored;
        _exit(127);
    }
    int status = 0;
    // Reaps the middle child, which exits at once, so it leaves no zombie behind.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Loading signatures takes from a moment (ours) to a minute (the system's).
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(180);
    bool died = false;
    while (Clock::now() < deadline) {
        if (Ping(1000)) {
            Diag(Severity::Notice, "scan engine started at " + layout.socket);
            return true;
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Stop ends the wait with false and no error message.
            if (m_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_stop; })) {
                return false;
            }
        }
        // An engine that died while loading will not answer: give up early. One that
        // never wrote its pid file died before it could.
        std::string pid;
        if (ReadWholeFile(layout.pid, &pid)) {
            pid_t p = static_cast<pid_t>(std::atoi(pid.c_str()));
            // ESRCH means no such process; EPERM, a process of another user, counts as alive.
            died = p > 0 && kill(p, 0) != 0 && errno == ESRCH;
        } else {
            // Without a pid file, the engine is judged dead only after 5 s and only if it has
            // written something to its output.
            died = Clock::now() > started + std::chrono::seconds(5) &&
                   !EngineComplaint(layout.out, outFrom).empty();
        }
        if (died) {
            break;
        }
    }
    // The output file is preferred; the log is consulted only if the output holds nothing new.
    std::string said = EngineComplaint(layout.out, outFrom);
    if (said.empty()) {
        said = EngineComplaint(layout.log, logFrom);
    }
    // E.g. "the scan engine did not start: ERROR: ... (see <dir>/clamd.log)", or without the
    // middle part when neither file has anything new.
    return fail("the scan engine did not start" + (said.empty() ? std::string() : ": " + said) +
                " (see " + layout.log + ")");
}

}  // namespace kyscan
