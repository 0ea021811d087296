#include "gui_communication/comm_server.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errnums.h"
#include "foundation/log.h"

using KY::LOCALSOCKET::NamedPipe;

std::atomic<CCommServer*> CCommServer::msp_instance{nullptr};
std::mutex CCommServer::ms_instanceLock;

namespace {

// A stream socket may hand one write over in pieces. Past this size a pause in
// the bytes can be the sender's write still going on, so the reader waits a
// little before it calls the message complete; smaller messages arrive whole
// and are answered at once.
constexpr std::size_t kSplitThreshold = 32 * 1024;
constexpr unsigned kGraceMs = 200;
// A refused message is read to its end to log its size, but not forever.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;

// The product's services run as root; everyone else but this user stays out.
std::vector<std::uint32_t> NoticePeers() {
    const auto self = static_cast<std::uint32_t>(geteuid());
    if (self == 0) {
        return {0};
    }
    return {self, 0};
}

}  // namespace

CCommServer* CCommServer::GetInstance(const AChar* name) {
    CCommServer* instance = msp_instance.load();
    if (instance != nullptr) {
        return instance;
    }
    std::lock_guard<std::mutex> guard(ms_instanceLock);
    if (msp_instance.load() == nullptr) {
        new CCommServer(name);  // publishes itself before it starts serving
    }
    return msp_instance.load();
}

void CCommServer::ReleaseInstance() {
    std::lock_guard<std::mutex> guard(ms_instanceLock);
    delete msp_instance.load();
}

CCommServer::CCommServer(const AChar* name) {
    if (name == nullptr) {
        throw KY::Error(u"CCommServer::CCommServer(...)#Invalid Parameters.");
    }
    m_name = name;
    // Handlers find the server through msp_instance: set it before the first
    // peer can arrive, or that peer would be turned away.
    CCommServer* expected = nullptr;
    msp_instance.compare_exchange_strong(expected, this);
    try {
        StartServers();
    } catch (...) {
        m_running.store(false);
        StopServers();
        expected = this;
        msp_instance.compare_exchange_strong(expected, nullptr);
        throw;
    }
}

CCommServer::~CCommServer() {
    m_running.store(false);
    StopServers();
    {
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_writePipe = nullptr;
    }
    CCommServer* expected = this;
    msp_instance.compare_exchange_strong(expected, nullptr);
}

void CCommServer::StartServers() {
    const std::vector<std::uint32_t> peers = NoticePeers();
    if (m_readServer == nullptr) {
        m_readServer = new KY::LocalSocket::Server((m_name + u"_read").c_str(), 2, peers);
    }
    if (m_writeServer == nullptr) {
        m_writeServer = new KY::LocalSocket::Server((m_name + u"_write").c_str(), 2, peers);
    }
    m_readServer->SetPendingLimit(PendingLimit);
    m_readServer->SetWaitTimeout(30000);
    m_writeServer->SetWaitTimeout(30000);
    m_readServer->Listen(&CCommServer::ListenReadCb);
    m_writeServer->Listen(&CCommServer::ListenWirteCb);
}

void CCommServer::StopServers() noexcept {
    // Each destructor joins its handlers before the member is cleared.
    delete m_readServer;
    m_readServer = nullptr;
    delete m_writeServer;
    m_writeServer = nullptr;
}

void CCommServer::SetCallback(PFUNC_COMM_MSG_CALLBACK callback, void* context) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_callback = callback;
    m_context = context;
    if (callback == nullptr) {
        return;
    }
    // Under the lock, so a notice arriving meanwhile waits and comes after these.
    for (const std::string& message : m_held) {
        callback(message.data(), static_cast<int>(message.size()), context);
    }
    std::vector<std::string>().swap(m_held);
}

void CCommServer::SendMsg(const char* data, int length) {
    if (data == nullptr || length < 0) {
        throw KY::Error(u"CCommServer::SendMsg(...)#Invalid Parameters.");
    }
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_writePipe == nullptr) {
        throw KY::Error(u"CCommServer::SendMsg(...)#Invalid Parameters.");
    }
    // The GUI thread sends, holding the lock a newer peer needs: never for long.
    if (!m_writePipe->Write(data, static_cast<std::size_t>(length), SendTimeoutMs)) {
        // Part of a reply may have gone out: that stream is of no use any more.
        m_writePipe->Shutdown();
        m_writePipe = nullptr;
        KYLOG_ERROR << u"CCommServer::SendMsg(...)#The reply peer took nothing for "
                    << SendTimeoutMs << u" ms, dropped.";
        throw KY::SystemException(u"CCommServer::SendMsg(...)#WriteFile timed out.",
                                  KY::ErrNum::Timeout);
    }
}

void CCommServer::CleanDisconnectedNamedPipes() {
    if (m_readServer != nullptr) {
        m_readServer->CleanDisconnectedPipes();
    }
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_writeServer != nullptr) {
        // The current write pipe may be among those freed: forget it first.
        m_writeServer->CleanDisconnectedPipes([this](NamedPipe* pipe) {
            if (pipe == m_writePipe) {
                m_writePipe = nullptr;
            }
        });
    }
}

bool CCommServer::AwaitNotice(NamedPipe* pipe, long long heldMs) {
    constexpr unsigned kSliceMs = 50;
    for (unsigned idleMs = 0;; idleMs += kSliceMs) {
        if (pipe->WaitForData(kSliceMs)) {
            return true;
        }
        if (!m_running.load()) {
            return false;
        }
        const bool othersWait = m_readServer->GetPendingCount() > 0;
        if (idleMs >= IdleLimitMs ||
            (othersWait && (idleMs >= YieldMs || heldMs + idleMs >= ShareMs))) {
            KYLOG_WARN << u"CCommServer::ListenReadCb(...)#Peer quiet for " << idleMs
                       << (othersWait ? u" ms while others wait" : u" ms")
                       << u", connection closed.";
            return false;
        }
    }
}

bool CCommServer::ListenReadCb(NamedPipe* pipe) {
    if (pipe == nullptr) {
        KYLOG_ERROR << u"CCommServer::ListenReadCb(...)#Invalid Parameters.";
        return true;
    }
    CCommServer* self = msp_instance.load();
    if (self == nullptr) {
        KYLOG_ERROR << u"msp_instance is null.";
        return false;
    }
    // Every peer that has gone leaves its connection kept; drop those as new
    // ones come, or each notice would cost the process a descriptor for good.
    self->m_readServer->CleanDisconnectedPipes();
    std::vector<char> block(ReadBlockSize);
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    try {
        while (self->m_running.load()) {
            // A quiet peer gives its worker back; one that keeps sending does so
            // between notices once others have waited their turn.
            const long long heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count();
            if (!self->AwaitNotice(pipe, heldMs)) {
                return true;
            }
            std::size_t total = 0;
            std::optional<KY::SystemException> failure;
            for (;;) {
                std::memset(block.data(), 0, block.size());
                std::size_t count = 0;
                try {
                    count = pipe->Read(block.data(), block.size());
                } catch (const KY::SystemException& e) {
                    if (total == 0) {
                        throw;  // between messages: the peer's end
                    }
                    failure = e;  // it wrote, then closed: it may still read the answer
                    break;
                }
                total += count;
                if (total <= KY::LocalSocket::MaxMessageSize) {
                    message.append(block.data(), count);
                } else if (!message.empty()) {
                    std::string().swap(message);
                }
                if (total > kDrainLimit) {
                    break;
                }
                // Keep reading while the same write is still arriving.
                if (!pipe->WaitForData(total >= kSplitThreshold ? kGraceMs : 0)) {
                    break;
                }
            }
            if (total > KY::LocalSocket::MaxMessageSize) {
                KYLOG_ERROR << u"CCommServer::ListenReadCb(...)#Message refused, size:" << total
                            << (total > kDrainLimit ? u" bytes or more" : u" bytes") << u", limit:"
                            << KY::LocalSocket::MaxMessageSize << u" bytes; connection closed.";
                return true;
            }
            try {
                pipe->Write(AckMarker, AckLength);
            } catch (const KY::SystemException& e) {
                // The sender was never told the notice arrived (it may have given
                // up waiting): showing it now would surprise both sides.
                KYLOG_WARN << u"CCommServer::ListenReadCb(...)#Not acknowledged, notice "
                              u"dropped, size:"
                           << message.size();
                throw;
            }
            {
                // Delivered in the order acknowledged; held while nobody takes them:
                // the sender was told the notice arrived.
                std::lock_guard<std::mutex> guard(self->m_callbackLock);
                if (self->m_callback != nullptr) {
                    self->m_callback(message.data(), static_cast<int>(message.size()),
                                     self->m_context);
                } else if (self->m_held.size() < HeldLimit) {
                    self->m_held.push_back(message);
                } else {
                    KYLOG_ERROR
                        << u"CCommServer::ListenReadCb(...)#No receiver, notice dropped, size:"
                        << message.size();
                }
            }
            message.clear();
            if (failure) {
                throw *failure;
            }
        }
        return false;
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << e;
        KYLOG_ERROR << u"Client_Handle failed";
        return false;
    }
}

bool CCommServer::ListenWirteCb(NamedPipe* pipe) {
    CCommServer* self = msp_instance.load();
    if (pipe == nullptr || self == nullptr) {
        KYLOG_ERROR << u"CCommServer::ListenWirteCb(...)#Invalid Parameters.";
        return pipe == nullptr;  // nothing to keep
    }
    std::lock_guard<std::mutex> guard(self->m_writeLock);
    // As on the read side: drop the peers that have gone, and forget the
    // current one if it is among them.
    self->m_writeServer->CleanDisconnectedPipes([self](NamedPipe* gone) {
        if (gone == self->m_writePipe) {
            self->m_writePipe = nullptr;
        }
    });
    self->m_writePipe = pipe;
    return false;  // the server keeps it open; replies go out on it
}
