/*
 * Emulates named pipes with Unix-domain stream sockets whose files, named after the bare pipe
 * name, sit in the runtime directory. A server calls Open, which takes an exclusive flock on a
 * per-name lock file, replaces any stale socket and listens. WaitForConnection then accepts peers
 * whose uid is allowed and returns each one wrapped in a new NamedPipe. A client calls Connect,
 * which retries while the backlog is full. Both ends then use Read, Write, timed Write, Flush and
 * WaitForData. Interrupt wakes a waiting server through an eventfd, and Close releases socket,
 * eventfd and lock in an order that spares a newer server.
 */
#include "foundation/named_pipe.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "foundation/errnums.h"
#include "foundation/log.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"

namespace KY {
namespace LOCALSOCKET {

// Compared case-sensitively and added when missing, so "foo" and its prefixed form name the same
// pipe.
const AChar* const PipePrefix = u"\\\\.\\pipe\\";

namespace {

const AChar* const kOpenFails = u"LOCALSOCKET::NamedPipe::Open()#CreateNamedPipe fails.";
const AChar* const kWaitFails = u"LOCALSOCKET::NamedPipe::Connect()#WaitNamedPipe fails.";
const AChar* const kCreateFileFails = u"LOCALSOCKET::NamedPipe::Connect()#CreateFile fails.";
const AChar* const kConnectFails =
    u"LOCALSOCKET::NamedPipe::WaitForConnection(const unsigned int)#ConnectNamedPipe fails.";
const AChar* const kReadFails = u"LOCALSOCKET::NamedPipe::Read(void*, std::size_t)#ReadFile fails.";
const AChar* const kWriteFails =
    u"LOCALSOCKET::NamedPipe::Write(const void*, std::size_t)#WriteFile fails.";
const AChar* const kFlushFails = u"LOCALSOCKET::NamedPipe::Flush()#FlushFileBuffers fails.";

// Mirrors the backlog of the 255 instances a pipe may have.
constexpr int kBacklog = 255;
// Beside the sockets, one lock file per served name tells a live server from a
// socket file left behind by a dead one, without connecting to it.
constexpr const char* kLockDir = "/.pipe-locks";

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowSystem(const AChar* message, int err) {
    throw SystemException(message, static_cast<std::uint32_t>(err));
}

std::size_t PrefixLength() {
    return std::char_traits<AChar>::length(PipePrefix);
}

bool HasPrefix(const AString& name) {
    return name.compare(0, PrefixLength(), PipePrefix) == 0;
}

// Rejects names that would escape or misname the runtime directory: empty, "." and "..", any '/',
// and an embedded NUL that would cut the path short.
bool IsSafeBareName(const AString& bare) {
    if (bare.empty() || bare == u"." || bare == u"..") {
        return false;
    }
    return bare.find(u'/') == AString::npos && bare.find(u'\0') == AString::npos;
}

// The path must fit sun_path together with its terminating NUL. A longer path returns false rather
// than being truncated, and callers report ENAMETOOLONG.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Milliseconds left before the deadline, as poll wants them; -1 without a deadline.
int RemainingMs(bool limited, Clock::time_point deadline) {
    // With no deadline this returns -1, which poll takes as waiting forever. A deadline already
    // past gives 0, a non-blocking poll. 2500 ms left gives 2500, and very distant deadlines are
    // clamped to INT_MAX.
    if (!limited) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void SleepMicroseconds(long us) {
    // Splits the pause, e.g. 1500000 µs becomes 1 s and 500000000 ns. After EINTR, nanosleep
    // writes the remaining time back into ts, so a signal does not shorten the pause.
    timespec ts{us / 1000000L, (us % 1000000L) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Resets the caller's variable to -1, so a second call never closes a descriptor number that has
// since been reused.
void CloseFd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

NamedPipe::NamedPipe(const AChar* name) {
    if (name == nullptr) {
        throw Error(u"LOCALSOCKET::NamedPipe::NamedPipe(const wchar_t*)#Invalid Parameters.");
    }
    // A name without the prefix gets it: "foo" becomes the prefixed name with the bare part "foo".
    AString full(name);
    if (!HasPrefix(full)) {
        full = AString(PipePrefix) + full;
    }
    // The name becomes a file name in the runtime directory: it must stay there.
    if (!IsSafeBareName(full.substr(PrefixLength()))) {
        throw Error(u"LOCALSOCKET::NamedPipe::NamedPipe(const wchar_t*)#Invalid pipe name.");
    }
    m_name = std::move(full);
    // By default only this process's effective uid may connect, until SetAllowedPeers replaces the
    // list.
    m_allowedUids.push_back(static_cast<std::uint32_t>(geteuid()));
}

NamedPipe::NamedPipe(int handle) : m_handle(handle), m_connected(true) {
    if (handle < 0) {
        throw Error(u"LOCALSOCKET::NamedPipe::NamedPipe(HANDLE)#Invalid Parameters.");
    }
}

NamedPipe::~NamedPipe() {
    Close();
}

void NamedPipe::Close() noexcept {
    // The socket is unlinked only while the path still holds the device and inode recorded by
    // Open. lstat does not follow a symlink placed there.
    if (!m_boundPath.empty()) {
        // Remove our socket only: another server may have replaced it meanwhile.
        struct stat st {};
        if (lstat(m_boundPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_dev) == m_boundDev &&
            static_cast<std::uint64_t>(st.st_ino) == m_boundIno) {
            unlink(m_boundPath.c_str());
        }
        m_boundPath.clear();
    }
    CloseFd(m_handle);
    CloseFd(m_wakeFd);
    CloseFd(m_lockFd);  // after the unlink, so no newer server loses its socket
    m_connected = false;
}

std::string NamedPipe::GetPath() const {
    if (m_name.empty()) {
        return std::string();  // an accepted connection has no name
    }
    return RuntimeDir::GetPath() + "/" + ToUtf8(m_name.substr(PrefixLength()));
}

// The list replaces the default outright. A list without geteuid() shuts out this process's own
// user, and an empty list refuses every peer.
void NamedPipe::SetAllowedPeers(std::vector<std::uint32_t> uids) {
    m_allowedUids = std::move(uids);
}

void NamedPipe::Open() {
    // Close runs first so that reopening releases any earlier socket and lock. Then come the lock
    // directory, the exclusive lock file, removal of a stale socket, and finally socket, bind,
    // chmod, lstat, listen and eventfd; each failure undoes the earlier steps and throws.
    Close();
    const std::string dir = RuntimeDir::GetPath();
    const std::string bare = ToUtf8(m_name.substr(PrefixLength()));
    const std::string path = dir + "/" + bare;
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) {
        ThrowSystem(kOpenFails, ENAMETOOLONG);
    }

    const std::string lockDir = dir + kLockDir;
    // Mode 0700 lets only this user create or lock the per-name files, and EEXIST just means the
    // directory is already there.
    if (mkdir(lockDir.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowSystem(kOpenFails, errno);
    }
    int lockFd = open((lockDir + "/" + bare).c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lockFd < 0) {
        ThrowSystem(kOpenFails, errno);
    }
    // The lock is held for the server's lifetime. A second server on the same name gets EADDRINUSE
    // here instead of deleting and replacing a live socket.
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EADDRINUSE : errno;
        CloseFd(lockFd);
        ThrowSystem(kOpenFails, err);
    }

    // Whatever stands at the path now was left by a server that is gone; only a
    // socket is ours to replace.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            CloseFd(lockFd);
            ThrowSystem(kOpenFails, EEXIST);
        }
        unlink(path.c_str());
    }

    // The socket is non-blocking so that accept4 returns EAGAIN instead of hanging when a peer
    // leaves between poll and accept.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wakeFd = -1;
    int err = 0;
    if (fd < 0) {
        err = errno;
    } else if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        err = errno;
    } else if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0) {
        err = errno;
        unlink(path.c_str());
    } else if (listen(fd, kBacklog) != 0 || (wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        err = errno;
        unlink(path.c_str());
    }
    // CloseFd skips -1, so every partial setup is undone by the same three calls.
    if (err != 0) {
        CloseFd(fd);
        CloseFd(wakeFd);
        CloseFd(lockFd);
        ThrowSystem(kOpenFails, err);
    }
    m_handle = fd;
    m_wakeFd = wakeFd;
    m_lockFd = lockFd;
    m_boundPath = path;
    m_boundDev = static_cast<std::uint64_t>(st.st_dev);
    m_boundIno = static_cast<std::uint64_t>(st.st_ino);
    m_connected = false;
}

// A timeout of 0 means no limit while every backlog slot is busy. A missing or refusing socket
// fails at once with FileNotFound instead of waiting for a server to appear. Returns 0 once
// connected and -1 when the deadline passes.
int NamedPipe::Connect(unsigned int timeoutMs) {
    Close();
    const std::string path = GetPath();
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) {
        ThrowSystem(kCreateFileFails, ENAMETOOLONG);
    }
    const bool limited = timeoutMs != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    long pauseUs = 100;
    for (;;) {
        // A fresh socket is made for each try, since the state of a socket after a failed connect
        // is unspecified. It is non-blocking so that a full backlog reports EAGAIN instead of
        // blocking past the deadline.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            ThrowSystem(kCreateFileFails, errno);
        }
        int rc;
        do {
            rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            // The socket goes back to blocking mode so that Read and the plain Write wait for data
            // and room.
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int err = errno;
                CloseFd(fd);
                ThrowSystem(kCreateFileFails, err);
            }
            m_handle = fd;
            m_connected = true;
            return 0;
        }
        const int err = errno;
        CloseFd(fd);
        if (err == ENOENT || err == ECONNREFUSED) {
            // No socket, or one nobody listens on: no server of that name.
            ThrowSystem(kWaitFails, static_cast<int>(ErrNum::FileNotFound));
        }
        if (err != EAGAIN) {
            ThrowSystem(kCreateFileFails, err);
        }
        // Every slot is busy: wait for the server to accept one.
        const int left = RemainingMs(limited, deadline);
        if (left == 0) {
            return -1;
        }
        // The pause doubles from 100 µs (100, 200, 400 … 6400, then 10000 µs) and is cut to the
        // time left, so 3 ms left limits a 6400 µs pause to 3000 µs.
        SleepMicroseconds(left < 0 ? pauseUs : std::min<long>(pauseUs, left * 1000L));
        pauseUs = std::min<long>(pauseUs * 2, 10000);
    }
}

NamedPipe* NamedPipe::WaitForConnection(const unsigned int timeoutMs) {
    if (m_handle < 0 || m_wakeFd < 0) {
        ThrowSystem(kConnectFails, EBADF);
    }
    // Here 0xFFFFFFFF means no limit, unlike Connect, and 0 polls once. Returns nullptr on timeout
    // or interrupt. For each accepted, allowed peer it returns a heap-allocated NamedPipe, which
    // the caller must delete.
    const bool limited = timeoutMs != 0xFFFFFFFFu;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before every poll, so an Interrupt that came between rounds, or before the
        // eventfd existed, still ends the wait.
        if (m_interrupted.load()) {
            m_connected = false;
            return nullptr;
        }
        const int waitMs = RemainingMs(limited, deadline);
        pollfd fds[2] = {{m_handle, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int rc = poll(fds, 2, waitMs);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystem(kConnectFails, errno);
        }
        // A readable eventfd means Interrupt was called, and it takes priority over any pending
        // connection.
        if (fds[1].revents != 0) {
            m_connected = false;
            return nullptr;
        }
        // A timeout with a positive wait goes round once more, and the next RemainingMs yields 0.
        // The deadline is thus judged by the clock, not by poll alone.
        if (rc == 0) {
            if (waitMs == 0) {
                m_connected = false;
                return nullptr;
            }
            continue;
        }
        const int fd = accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNABORTED) {
                continue;  // the peer gave up between poll and accept
            }
            ThrowSystem(kConnectFails, errno);
        }
        ucred cred{};
        socklen_t length = sizeof(cred);
        // The uid comes from the kernel's record of the connecting process, not from anything the
        // client sends. Refused or unreadable peers are logged and closed, and the wait continues
        // within the same deadline.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
            KYLOG_ERROR << kConnectFails << u" SO_PEERCRED, ErrNum:" << errno;
            ::close(fd);
            continue;
        }
        const auto uid = static_cast<std::uint32_t>(cred.uid);
        if (std::find(m_allowedUids.begin(), m_allowedUids.end(), uid) == m_allowedUids.end()) {
            KYLOG_ERROR << u"LOCALSOCKET::NamedPipe::WaitForConnection(const unsigned int)#Peer "
                           u"refused, uid:"
                        << uid << u", pid:" << static_cast<long>(cred.pid) << u", pipe:" << m_name;
            ::close(fd);
            continue;
        }
        m_connected = true;
        return new NamedPipe(fd);
    }
}

void NamedPipe::Interrupt() noexcept {
    // The flag is set before the counter is bumped. A waiter therefore either sees the flag before
    // polling or is woken by the readable eventfd.
    m_interrupted.store(true);
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
        (void)written;  // a full counter already wakes the waiter
    }
}

std::size_t NamedPipe::Read(void* buffer, std::size_t count) {
    if (buffer == nullptr) {
        throw Error(u"LOCALSOCKET::NamedPipe::Read(void*, std::size_t)#Invalid Parameters.");
    }
    // Returns as soon as any bytes arrive, possibly fewer than count. A count of 0 returns without
    // touching the socket, and an orderly close by the peer is thrown as EPIPE.
    if (count == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = recv(m_handle, buffer, count, 0);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            ThrowSystem(kReadFails, EPIPE);  // the writer has gone
        }
        if (errno != EINTR) {
            ThrowSystem(kReadFails, errno);
        }
    }
}

void NamedPipe::Write(const void* buffer, std::size_t count) {
    if (buffer == nullptr) {
        throw Error(u"LOCALSOCKET::NamedPipe::Write(const void*, std::size_t)#Invalid Parameters.");
    }
    const char* data = static_cast<const char*>(buffer);
    // Loops because send on a stream socket may take only part of the buffer. A signal restarts
    // the send, while any other error throws, possibly after part of the data was delivered.
    while (count > 0) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not a SIGPIPE.
        const ssize_t n = send(m_handle, data, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystem(kWriteFails, errno);
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

bool NamedPipe::Write(const void* buffer, std::size_t count, unsigned int timeoutMs) {
    if (buffer == nullptr) {
        throw Error(u"LOCALSOCKET::NamedPipe::Write(const void*, std::size_t)#Invalid Parameters.");
    }
    // Each send is non-blocking, and the code polls for room only while the deadline allows, so a
    // timeout of 0 returns false at the first full queue. A false return may leave a prefix of the
    // buffer already sent.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* data = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t n = send(m_handle, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ThrowSystem(kWriteFails, errno);
        }
        // The peer's queue is full: wait for room, not past the deadline.
        const int left = RemainingMs(true, deadline);
        if (left == 0) {
            return false;
        }
        pollfd p{m_handle, POLLOUT, 0};
        // A poll timeout just loops: the next send either makes progress or finds 0 ms left and
        // gives up.
        if (poll(&p, 1, left) < 0 && errno != EINTR) {
            ThrowSystem(kWriteFails, errno);
        }
    }
    return true;
}

void NamedPipe::Flush() {
    // Nothing wakes a writer when its queue runs empty, so look at the queue with
    // a growing pause: a few yields first, as the reader is usually right there.
    // The queue counts what the reader has not taken yet; a reader that closes
    // drops what it did not take (the queue empties too), and the kernel then
    // marks our end with ECONNRESET: that is a loss, never a success.
    long pauseUs = 0;
    for (;;) {
        pollfd p{m_handle, 0, 0};
        if (poll(&p, 1, 0) < 0 && errno != EINTR) {
            ThrowSystem(kFlushFails, errno);
        }
        if ((p.revents & POLLNVAL) != 0) {
            ThrowSystem(kFlushFails, EBADF);
        }
        int queued = 0;
        if (ioctl(m_handle, SIOCOUTQ, &queued) != 0) {
            ThrowSystem(kFlushFails, errno);
        }
        int err = 0;
        socklen_t length = sizeof(err);
        // A pending socket error is fetched only when the queue looks empty or poll reports an
        // error, so a reset peer is not mistaken for a drained queue.
        if ((queued <= 0 || (p.revents & POLLERR) != 0) &&
            getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &err, &length) == 0 && err != 0) {
            ThrowSystem(kFlushFails, err);
        }
        if (queued <= 0) {
            return;
        }
        if ((p.revents & (POLLHUP | POLLERR)) != 0) {
            // The peer will read no more, and bytes are still waiting for it.
            ThrowSystem(kFlushFails, EPIPE);
        }
        // The waiting schedule is eight sched_yield calls, then sleeps of 8, 16, 32 … 1024 µs,
        // capped at 2000 µs.
        if (pauseUs < 8) {
            sched_yield();
            ++pauseUs;
        } else {
            SleepMicroseconds(pauseUs);
            pauseUs = std::min<long>(pauseUs * 2, 2000);
        }
    }
}

bool NamedPipe::WaitForData(unsigned int timeoutMs) {
    if (m_handle < 0) {
        return true;  // a Read fails at once
    }
    // Returns true when data, end of stream or a hang-up is ready, so a following Read does not
    // block, and false only on timeout. 0xFFFFFFFF waits without limit, and 0 only checks.
    const bool limited = timeoutMs != 0xFFFFFFFFu;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{m_handle, POLLIN | POLLRDHUP, 0};
        const int rc = poll(&p, 1, RemainingMs(limited, deadline));
        if (rc > 0) {
            return true;
        }
        if (rc == 0) {
            return false;
        }
        if (errno != EINTR) {
            return true;  // let the Read report it
        }
    }
}

bool NamedPipe::IsConnected() const {
    if (m_handle < 0) {
        return false;
    }
    // Uses a zero-timeout poll, where a hang-up, an error, a peer that shut down its writing side
    // or an invalid descriptor all count as disconnected. Unread data does not change the answer.
    pollfd p{m_handle, POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) {
        return true;  // no answer is not a disconnection
    }
    return (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) == 0;
}

void NamedPipe::Shutdown() noexcept {
    // Shuts down both directions without closing the descriptor. A Read then sees end of stream
    // and throws EPIPE, and the descriptor stays until Close.
    if (m_handle >= 0) {
        shutdown(m_handle, SHUT_RDWR);
    }
}

bool NamedPipe::GetPeerCredentials(std::uint32_t& uid, std::int32_t& pid) const {
    ucred cred{};
    socklen_t length = sizeof(cred);
    // Reads the credentials the kernel recorded for the connected peer. It returns false for a
    // closed pipe or a failed query, leaving the outputs untouched.
    if (m_handle < 0 || getsockopt(m_handle, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return false;
    }
    uid = static_cast<std::uint32_t>(cred.uid);
    pid = static_cast<std::int32_t>(cred.pid);
    return true;
}

}  // namespace LOCALSOCKET
}  // namespace KY
