// Local sockets: a client that writes to a named server, and a server that
// accepts on one listener thread and hands each connection to one of a fixed
// number of workers. Connections carry raw bytes; their owners frame them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "foundation/errors.h"
#include "foundation/mutex.h"
#include "foundation/named_pipe.h"
#include "foundation/semaphore.h"
#include "foundation/thread.h"

namespace KY {
namespace LocalSocket {

// The largest message any endpoint of this program takes; larger ones are refused.
constexpr std::size_t MaxMessageSize = 4u * 1024u * 1024u;

// True: the handler is done, the connection is closed. False: the server keeps it.
typedef bool (*PFUNC_CLIENT_HANDLE)(KY::LOCALSOCKET::NamedPipe* pipe);

class Client {
public:
    explicit Client(const AChar* serverName);
    ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // 0 connected, -1 when the server stayed busy for the time-out (0: no limit);
    // throws SystemException (2) when nothing serves the name.
    int Connect(unsigned int timeoutMs);
    std::size_t Read(void* buffer, std::size_t count);
    // Writes, then waits until the server has read it all.
    void Write(const void* buffer, std::size_t count);
    LOCALSOCKET::NamedPipe* GetPipe() { return &m_pipe; }

private:
    LOCALSOCKET::NamedPipe m_pipe;
};

class Server {
public:
    // Accepts peers of this user only.
    Server(const AChar* name, const std::size_t workerCount);
    // Accepts peers whose user id is listed.
    Server(const AChar* name, const std::size_t workerCount,
           std::vector<std::uint32_t> allowedUids);
    // Stops the listener and the workers; a handler blocked on its connection is
    // woken by closing that connection.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void SetWaitTimeout(unsigned int timeoutMs) { m_waitTimeout.store(timeoutMs); }
    unsigned int GetWaitTimeout() const { return m_waitTimeout.load(); }

    // At most this many accepted connections wait for a worker (0: no limit). A
    // new one beyond it pushes out a waiting one that has sent nothing (a gone
    // peer first, else the oldest quiet one); when every waiting one has bytes
    // for us, the new one is closed instead.
    void SetPendingLimit(std::size_t limit) { m_pendingLimit.store(limit); }
    // Accepted connections that wait for a worker now.
    std::size_t GetPendingCount();

    // Starts serving and returns. The socket is opened here, so a refused name
    // or runtime directory throws SystemException to the caller and nothing runs.
    void Listen(PFUNC_CLIENT_HANDLE handler);

    // Deletes every kept connection whose peer has gone; beforeDelete (optional)
    // sees each one first, under the kept lock. Returns how many went.
    std::size_t CleanDisconnectedPipes(
        const std::function<void(LOCALSOCKET::NamedPipe*)>& beforeDelete = nullptr);
    std::size_t GetKeptCount();

private:
    static unsigned int ListenerProc(void* arg);
    static unsigned int WorkerProc(void* arg);
    void RunListener();
    void RunWorker();
    // Takes the next connection for a worker: one with bytes waiting first.
    LOCALSOCKET::NamedPipe* TakePending();
    // Queues an accepted connection within the limit; false when it was closed.
    bool QueuePending(LOCALSOCKET::NamedPipe* pipe);

    AString m_name;
    std::size_t m_workerCount;
    std::atomic<unsigned int> m_waitTimeout{100};
    std::atomic<std::size_t> m_pendingLimit{0};
    // Connections pushed out or refused since the last log line (listener only).
    std::size_t m_turnedAway = 0;
    std::int64_t m_turnedAwayLoggedMs = 0;
    std::vector<std::uint32_t> m_allowedUids;
    std::unique_ptr<LOCALSOCKET::NamedPipe> m_listeningPipe;
    std::deque<LOCALSOCKET::NamedPipe*> m_pending;
    std::set<LOCALSOCKET::NamedPipe*> m_active;  // with a handler now; under the pending lock
    Mutex m_pendingLock;
    std::list<LOCALSOCKET::NamedPipe*> m_kept;
    Mutex m_keptLock;
    std::vector<std::unique_ptr<Thread>> m_workers;
    std::unique_ptr<Thread> m_listener;
    std::atomic<PFUNC_CLIENT_HANDLE> m_handler{nullptr};
    std::atomic<bool> m_running{false};
    Semaphore m_signal;
};

}  // namespace LocalSocket
}  // namespace KY
