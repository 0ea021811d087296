// One end of a local pipe: a listening server, an accepted connection or a
// client connection. Pipes keep their "\\.\pipe\NAME" names; on this platform
// NAME is a Unix stream socket in the per-session runtime directory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace KY {
namespace LOCALSOCKET {

// Put in front of every pipe name that does not already carry it.
extern const AChar* const PipePrefix;

class NamedPipe : public Object {
public:
    // Throws Error on a null name, or on one that would leave the runtime
    // directory ("", ".", "..", anything holding '/' or a NUL).
    explicit NamedPipe(const AChar* name);
    // An accepted connection; throws Error on a negative descriptor.
    explicit NamedPipe(int handle);
    ~NamedPipe() override;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Server side: starts listening on the name. A name served by a live server
    // elsewhere is refused (EADDRINUSE); a socket left by a dead one is replaced.
    void Open();

    // Client side. 0 waits without limit. Returns 0 when connected, -1 when the
    // server stayed busy (accept queue full) for the whole time-out. Throws
    // SystemException with 2 when nothing serves the name.
    int Connect(unsigned int timeoutMs);

    // Server side: the next peer whose user id is allowed, or null on time-out or
    // after Interrupt. Other peers are closed and logged, never returned.
    NamedPipe* WaitForConnection(const unsigned int timeoutMs);
    // Makes the current and every later WaitForConnection return null at once.
    // Safe from any thread once Open has returned.
    void Interrupt() noexcept;
    // The user ids WaitForConnection accepts; by default this user alone.
    void SetAllowedPeers(std::vector<std::uint32_t> uids);

    // At most count bytes, at least one: end of stream throws SystemException
    // (EPIPE), as a read of a pipe whose writer has gone does.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all the bytes or throws.
    void Write(const void* buffer, std::size_t count);
    // As Write, but gives up when the peer has not taken the bytes within the
    // time-out: false then, and part of them may have gone out.
    bool Write(const void* buffer, std::size_t count, unsigned int timeoutMs);
    // Returns once the peer has read everything written. Throws SystemException
    // when the peer closed or stopped reading before it took every byte.
    void Flush();

    // True when a Read would not block (bytes, or the end of the stream, are
    // there) within the time-out.
    bool WaitForData(unsigned int timeoutMs);
    // False once the peer has closed its end (or there is no connection).
    bool IsConnected() const;
    // Ends the connection both ways without releasing the descriptor: a Read or
    // Write blocked on another thread returns with an error. Thread-safe.
    void Shutdown() noexcept;

    // The peer's credentials, taken when it connected. False without a connection.
    bool GetPeerCredentials(std::uint32_t& uid, std::int32_t& pid) const;

    const AString& GetName() const { return m_name; }
    // Where the socket lives; resolves (and checks) the runtime directory.
    std::string GetPath() const;
    int GetHandle() const { return m_handle; }

private:
    void Close() noexcept;

    AString m_name;
    int m_handle = -1;
    bool m_connected = false;
    // Listening side only.
    int m_wakeFd = -1;
    int m_lockFd = -1;
    std::string m_boundPath;
    std::uint64_t m_boundDev = 0;
    std::uint64_t m_boundIno = 0;
    std::atomic<bool> m_interrupted{false};
    std::vector<std::uint32_t> m_allowedUids;
};

}  // namespace LOCALSOCKET
}  // namespace KY
