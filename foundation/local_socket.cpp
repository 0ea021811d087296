/*
 * Connects clients to, and serves, local endpoints built on LOCALSOCKET::NamedPipe. The server's
 * listener thread accepts connections into m_pending and posts a semaphore count for each one it
 * queues. Workers wake on that semaphore and take a connection under m_pendingLock. Each worker
 * records the connection in m_active while the handler runs, then deletes it or moves it to m_kept
 * under m_keptLock. The destructor clears m_running first, wakes every thread, and joins them.
 * Only then does it delete whatever is still pending or kept.
 */
#include "foundation/local_socket.h"

#include <time.h>
#include <unistd.h>

#include <exception>

#include "foundation/log.h"
#include "foundation/string_util.h"

namespace KY {
namespace LocalSocket {

// ---- Client ----

Client::Client(const AChar* serverName) : m_pipe(serverName) {}

int Client::Connect(unsigned int timeoutMs) {
    return m_pipe.Connect(timeoutMs);
}

std::size_t Client::Read(void* buffer, std::size_t count) {
    return m_pipe.Read(buffer, count);
}

void Client::Write(const void* buffer, std::size_t count) {
    m_pipe.Write(buffer, count);
    m_pipe.Flush();
}

// ---- Server ----

Server::Server(const AChar* name, const std::size_t workerCount)
    : Server(name, workerCount, {static_cast<std::uint32_t>(geteuid())}) {}

Server::Server(const AChar* name, const std::size_t workerCount,
               std::vector<std::uint32_t> allowedUids)
    : m_workerCount(workerCount), m_allowedUids(std::move(allowedUids)) {
    if (name == nullptr) {
        throw Error(u"Server::Server(const wchar_t*, const std::size_t)#Invalid Parameters.");
    }
    m_name = name;
    // Built now so that a bad name is refused here; nothing is opened yet.
    m_listeningPipe = std::make_unique<LOCALSOCKET::NamedPipe>(name);
    m_listeningPipe->SetAllowedPeers(m_allowedUids);
}

Server::~Server() {
    // Clearing the flag first makes each thread loop stop at its next check. The listener is
    // interrupted only when Listen started it.
    m_running.store(false);
    if (m_listener) {
        m_listeningPipe->Interrupt();
    }
    try {
        // Handlers blocked on their peer come back with an error and return.
        MutexLocker lock(&m_pendingLock);
        for (LOCALSOCKET::NamedPipe* pipe : m_active) {
            pipe->Shutdown();
        }
    } catch (const SystemException&) {
    }
    try {
        m_signal.NotifyAll();
    } catch (const SystemException& e) {
        WriteStdOut(u"KY::LocalSocket::Server::~Server#Semaphore::NotifyAll fails, errMsg:" +
                    AString(e.GetMessage()) + u", errNum:" + ToAString(e.GetErrNum()) + u"\n");
    }
    // A worker between its look at the flag and its Wait is not counted as a
    // waiter yet: one spare count each makes sure every worker wakes.
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        try {
            m_signal.Notify();
        } catch (const SystemException&) {
        }
    }
    // Every wake-up is sent before the first join, so each join can return.
    for (auto& worker : m_workers) {
        try {
            worker->Join();
        } catch (const SystemException&) {
        }
    }
    m_workers.clear();
    if (m_listener) {
        try {
            m_listener->Join();
        } catch (const SystemException&) {
        }
        m_listener.reset();
    }
    // With every thread joined, no lock is needed here. Each worker has already deleted or kept
    // the connection it took, so nothing is left in m_active.
    for (LOCALSOCKET::NamedPipe* pipe : m_pending) {
        delete pipe;
    }
    m_pending.clear();
    for (LOCALSOCKET::NamedPipe* pipe : m_kept) {
        delete pipe;
    }
    m_kept.clear();
    // The listening pipe goes last, after the listener that waits on it has been joined.
    m_listeningPipe.reset();
}

void Server::Listen(PFUNC_CLIENT_HANDLE handler) {
    if (handler == nullptr) {
        throw Error(u"LocalSocket::Listen(PFUNC_CLIENT_HANDLE)#Invalid Parameters.");
    }
    m_handler.store(handler);
    // A second call only swaps the handler. Workers load m_handler for each connection, so no
    // restart is needed.
    if (m_listener) {
        return;  // already serving; the new handler takes the next connections
    }
    // Open comes before m_running is set and before any thread starts, so an Open that throws
    // leaves nothing running.
    m_listeningPipe->Open();
    m_running.store(true);
    for (std::size_t i = 0; i < m_workerCount; ++i) {
        m_workers.push_back(std::make_unique<Thread>());
        m_workers.back()->Start(&Server::WorkerProc, this);
    }
    m_listener = std::make_unique<Thread>();
    m_listener->Start(&Server::ListenerProc, this);
}

std::size_t Server::CleanDisconnectedPipes(
    const std::function<void(LOCALSOCKET::NamedPipe*)>& beforeDelete) {
    std::size_t removed = 0;
    // The lock is held for the whole sweep, so a worker handing over a kept connection waits until
    // the sweep ends.
    MutexLocker lock(&m_keptLock);
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if ((*it)->IsConnected()) {
            ++it;
            continue;
        }
        if (beforeDelete) {
            beforeDelete(*it);
        }
        delete *it;
        it = m_kept.erase(it);
        ++removed;
    }
    return removed;
}

std::size_t Server::GetKeptCount() {
    MutexLocker lock(&m_keptLock);
    return m_kept.size();
}

unsigned int Server::ListenerProc(void* arg) {
    static_cast<Server*>(arg)->RunListener();
    return 0;
}

unsigned int Server::WorkerProc(void* arg) {
    static_cast<Server*>(arg)->RunWorker();
    return 0;
}

void Server::RunListener() {
    while (m_running.load()) {
        LOCALSOCKET::NamedPipe* pipe = nullptr;
        try {
            // A null result is skipped, and the loop checks m_running again.
            pipe = m_listeningPipe->WaitForConnection(m_waitTimeout.load());
        } catch (const SystemException& e) {
            // Out of descriptors and the like: keep serving once it passes,
            // without spinning meanwhile.
            KYLOG_ERROR << e;
            // Up to ten pauses of 10 ms each, about 100 ms in all, cut short once m_running goes
            // false.
            for (int i = 0; i < 10 && m_running.load(); ++i) {
                timespec pause{0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            continue;
        }
        // A count is posted whenever the new connection entered the queue, even when it replaced
        // one that was pushed out. A worker woken with the queue empty gets null and waits again.
        if (pipe != nullptr && QueuePending(pipe)) {
            m_signal.Notify();
        }
    }
}

std::size_t Server::GetPendingCount() {
    MutexLocker lock(&m_pendingLock);
    return m_pending.size();
}

bool Server::QueuePending(LOCALSOCKET::NamedPipe* pipe) {
    LOCALSOCKET::NamedPipe* dropped = nullptr;
    {
        MutexLocker lock(&m_pendingLock);
        const std::size_t limit = m_pendingLimit.load();
        // With a limit of 4 and 4 waiting, the scan below looks for room. A limit of 0 never
        // scans.
        if (limit == 0 || m_pending.size() < limit) {
            m_pending.push_back(pipe);
            return true;
        }
        // Full: a peer that has gone, else the oldest that said nothing yet,
        // makes room. Peers with bytes waiting keep their place.
        auto victim = m_pending.end();
        // The first gone peer wins at once. Otherwise the first quiet one seen stays the victim
        // while the scan keeps looking for a gone peer.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (!(*it)->IsConnected()) {
                victim = it;
                break;
            }
            if (victim == m_pending.end() && !(*it)->WaitForData(0)) {
                victim = it;
            }
        }
        if (victim != m_pending.end()) {
            dropped = *victim;
            m_pending.erase(victim);
            m_pending.push_back(pipe);
        } else {
            // Every waiting peer has bytes, so the new connection itself is closed.
            dropped = pipe;
        }
    }
    // The delete runs after the lock is released, so workers are not held up while it closes.
    delete dropped;
    // A flood must not flood the log too: one line a second at most.
    ++m_turnedAway;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds from the monotonic clock; for example, 5 s and 250000000 ns give 5250.
    const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (nowMs - m_turnedAwayLoggedMs >= 1000) {
        KYLOG_ERROR << u"KY::LocalSocket::Server#Too many waiting connections on "
                    << m_listeningPipe->GetName() << u", closed:" << m_turnedAway;
        m_turnedAway = 0;
        m_turnedAwayLoggedMs = nowMs;
    }
    // True when the new connection stayed queued, whether or not another was pushed out.
    return dropped != pipe;
}

LOCALSOCKET::NamedPipe* Server::TakePending() {
    // Workers call this with m_pendingLock held.
    if (m_pending.empty()) {
        return nullptr;
    }
    // A peer that sits silent must not hold up one that is ready.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if ((*it)->WaitForData(0)) {
            LOCALSOCKET::NamedPipe* pipe = *it;
            m_pending.erase(it);
            return pipe;
        }
    }
    // When no connection has data yet, the oldest goes, so a quiet queue is still served in order.
    LOCALSOCKET::NamedPipe* pipe = m_pending.front();
    m_pending.pop_front();
    return pipe;
}

void Server::RunWorker() {
    while (m_running.load()) {
        try {
            // A failed Wait still falls through to the check under the lock below.
            m_signal.Wait();
        } catch (const SystemException&) {
        }
        LOCALSOCKET::NamedPipe* pipe = nullptr;
        {
            MutexLocker lock(&m_pendingLock);
            // The destructor clears m_running before it takes this same lock to shut down
            // m_active. So a taken connection is either in m_active before that shutdown pass, or
            // the worker stops here without taking one.
            if (!m_running.load()) {
                break;
            }
            pipe = TakePending();
            if (pipe != nullptr) {
                m_active.insert(pipe);
            }
        }
        if (pipe == nullptr) {
            continue;
        }
        // A handler's exception would end this worker and leak the connection:
        // report it and close the connection instead.
        bool done = true;
        try {
            done = m_handler.load()(pipe);
        } catch (const SystemException& e) {
            KYLOG_ERROR << u"KY::LocalSocket::Server#Handler failed: " << e;
        } catch (const Exception& e) {
            KYLOG_ERROR << u"KY::LocalSocket::Server#Handler failed: " << e;
        } catch (const Error& e) {
            KYLOG_ERROR << u"KY::LocalSocket::Server#Handler failed: " << e;
        } catch (const std::exception& e) {
            KYLOG_ERROR << u"KY::LocalSocket::Server#Handler failed: " << e.what();
        }
        {
            // The connection leaves m_active before it is deleted, so the destructor never shuts
            // down a pipe that is already gone.
            MutexLocker lock(&m_pendingLock);
            m_active.erase(pipe);
        }
        if (done) {
            delete pipe;
        } else {
            // A kept connection stays until CleanDisconnectedPipes finds its peer gone, or until
            // the server is destroyed.
            MutexLocker lock(&m_keptLock);
            m_kept.push_back(pipe);
        }
    }
}

}  // namespace LocalSocket
}  // namespace KY
