// A named mark that one holder at a time may set, across processes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/errors.h"

namespace KY {

// Who holds a name: the holding process, its real user and its logon session (as
// ProcessInfo::GetSessionId tells it).
struct LockHolder {
    std::int64_t pid = 0;
    std::uint32_t uid = 0;
    std::uint32_t session = 0;
};

// "Global\\NAME" is machine-wide (RuntimeDir::GetGlobalPath()), any other name is
// per session (RuntimeDir::GetPath()). Lock throws SystemException 183 while anyone
// else, in this process or another, holds the name. The mark goes with Unlock, the
// destructor, or the end of the holding process however it ends. The holder
// writes its pid, user and session into the lock file ("pid uid session\n") when
// the file is writable to it.
class GlobalMutex : public Object {
public:
    // Throws Error on a null name, or a name that could leave its directory.
    explicit GlobalMutex(const AChar* name);
    ~GlobalMutex() override;
    GlobalMutex(const GlobalMutex&) = delete;
    GlobalMutex& operator=(const GlobalMutex&) = delete;

    void Lock();
    void Unlock() noexcept;
    bool IsLocked() const { return m_handle >= 0; }
    const AString& GetName() const { return m_name; }

    // Who holds the name now. The kernel's own record of the lock (<procRoot>/locks)
    // names the process; its user and session come from <procRoot>/<pid>, and from
    // the holder's note in the lock file where that cannot be read (a /proc that
    // hides other users). A note the kernel does not confirm is ignored, so no
    // other process (of whatever name or user) can pose as the holder. False when
    // nobody holds the name or the holder cannot be told.
    bool GetHolder(LockHolder& holder, const std::string& procRoot = "/proc") const;
    // The lock file of the name; resolves (and checks) its directory.
    std::string LockFilePath() const;

    // Parsing steps of GetHolder, open for tests: the pid holding an exclusive
    // flock on the file (device, inode) in a /proc/locks text; 0 when none is
    // listed (a holder in a pid namespace we cannot see is listed as 0 too).
    static std::int64_t FlockHolderPid(const std::string& locksText, std::uint32_t devMajor,
                                       std::uint32_t devMinor, std::uint64_t inode);
    // "pid uid session" as the holder writes it; false for anything else.
    static bool ParseHolderNote(const std::string& text, LockHolder& holder);

private:
    int m_handle = -1;
    bool m_writable = false;
    AString m_name;
};

}  // namespace KY
