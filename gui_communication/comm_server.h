// The notice endpoint: the product's services deliver notices on "<name>_read"
// (each acknowledged with "ZEMKOCOMMMSG") and read the user's replies on
// "<name>_write". One per process.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/local_socket.h"

// Called on a server worker, one notice at a time: hand the bytes over, return.
typedef void (*PFUNC_COMM_MSG_CALLBACK)(const char* data, int length, void* context);

class CCommServer {
public:
    static constexpr const char* AckMarker = "ZEMKOCOMMMSG";
    static constexpr std::size_t AckLength = 12;
    static constexpr std::size_t ReadBlockSize = 40960;
    static constexpr std::size_t HeldLimit = 64;
    // A reply peer that takes nothing for this long is dropped.
    static constexpr unsigned SendTimeoutMs = 2000;
    // A read connection with no notice for this long is closed; while other
    // peers wait for a worker, after YieldMs already (or, when it keeps sending,
    // once it has had ShareMs of a worker).
    static constexpr unsigned IdleLimitMs = 30000;
    static constexpr unsigned YieldMs = 200;
    static constexpr unsigned ShareMs = 1000;
    // Connections waiting for one of the two read workers.
    static constexpr std::size_t PendingLimit = 32;

    // Created by the first call with that name; later calls get it whatever
    // name they pass. Throws what the constructor throws.
    static CCommServer* GetInstance(const AChar* name);
    static void ReleaseInstance();

    // Throws Error on a null name, SystemException when a pipe cannot be served.
    explicit CCommServer(const AChar* name);
    ~CCommServer();
    CCommServer(const CCommServer&) = delete;
    CCommServer& operator=(const CCommServer&) = delete;

    // Notices acknowledged while no callback is set are held (up to HeldLimit) and
    // handed to the next callback set, in their order, before it returns.
    void SetCallback(PFUNC_COMM_MSG_CALLBACK callback, void* context);
    // Writes to the latest peer of the write pipe. Error without one. A peer that
    // does not take the bytes within SendTimeoutMs is dropped (later replies wait
    // for a new one) and SystemException (121) is thrown.
    void SendMsg(const char* data, int length);
    // Drops kept connections whose peer has gone, on both pipes.
    void CleanDisconnectedNamedPipes();

    static bool ListenReadCb(KY::LOCALSOCKET::NamedPipe* pipe);
    static bool ListenWirteCb(KY::LOCALSOCKET::NamedPipe* pipe);

private:
    // Waits for the first byte of the next notice; false when the connection
    // should go (idle, or others wait for the worker, or the server stops).
    bool AwaitNotice(KY::LOCALSOCKET::NamedPipe* pipe, long long heldMs);
    void StartServers();
    void StopServers() noexcept;

    // Owned. Plain pointers: handlers read them while the destructor deletes
    // the servers (which joins those handlers), so the members stay unchanged
    // until then.
    KY::LocalSocket::Server* m_readServer = nullptr;
    KY::LocalSocket::Server* m_writeServer = nullptr;
    // Not owned: it lives in the write server's kept list. Guarded by m_writeLock,
    // which SendMsg holds across its write so the clean-up cannot free it meanwhile.
    KY::LOCALSOCKET::NamedPipe* m_writePipe = nullptr;
    std::mutex m_writeLock;
    AString m_name;
    PFUNC_COMM_MSG_CALLBACK m_callback = nullptr;
    void* m_context = nullptr;
    std::vector<std::string> m_held;  // guarded by m_callbackLock
    std::mutex m_callbackLock;
    std::atomic<bool> m_running{true};

    static std::atomic<CCommServer*> msp_instance;
    static std::mutex ms_instanceLock;
};
