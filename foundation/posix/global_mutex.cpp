#include "foundation/global_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errnums.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"

namespace KY {

namespace {

const AString kGlobalPrefix = u"Global\\";
const AString kLocalPrefix = u"Local\\";

bool StartsWith(const AString& s, const AString& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

AString BareName(const AString& name, bool* global) {
    *global = StartsWith(name, kGlobalPrefix);
    if (*global) {
        return name.substr(kGlobalPrefix.size());
    }
    if (StartsWith(name, kLocalPrefix)) {
        return name.substr(kLocalPrefix.size());
    }
    return name;
}

}  // namespace

GlobalMutex::GlobalMutex(const AChar* name) {
    if (name == nullptr) {
        throw Error(u"KY::GlobalMutex::GlobalMutex(const wchar_t *)#Invalid Parameters.");
    }
    m_name = name;
    bool global = false;
    AString bare = BareName(m_name, &global);
    // The name becomes a file name: it must not reach outside its directory.
    if (bare.empty() || bare.find(u'/') != AString::npos || bare.find(u"..") != AString::npos) {
        throw Error(u"KY::GlobalMutex::GlobalMutex(const wchar_t *)#Invalid Parameters.");
    }
}

GlobalMutex::~GlobalMutex() {
    Unlock();
}

std::string GlobalMutex::LockFilePath() const {
    bool global = false;
    AString bare = BareName(m_name, &global);
    std::string dir = global ? RuntimeDir::GetGlobalPath() : RuntimeDir::GetPath();
    return dir + "/" + ToUtf8(bare) + ".lock";
}

void GlobalMutex::Lock() {
    if (m_handle >= 0) {
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex Already Exist.",
                              ErrNum::AlreadyExists);
    }
    const std::string path = LockFilePath();
    // Read-only is enough for flock, and lets us lock a machine-wide file that
    // another user created. O_NONBLOCK keeps a planted FIFO from hanging the open.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            fchmod(fd, 0644);  // past the umask: other users must open it too
        } else if (errno == EEXIST) {
            fd = open(path.c_str(), flags);
        }
    }
    if (fd < 0) {
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex fails.",
                              static_cast<std::uint32_t>(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex fails.",
                              static_cast<std::uint32_t>(err));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) {
            throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex Already Exist.",
                                  ErrNum::AlreadyExists);
        }
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex fails.",
                              static_cast<std::uint32_t>(err));
    }
    m_handle = fd;
}

void GlobalMutex::Unlock() noexcept {
    // The lock file stays: removing it would let a late opener lock a dead inode.
    if (m_handle >= 0) {
        close(m_handle);
        m_handle = -1;
    }
}

}  // namespace KY
