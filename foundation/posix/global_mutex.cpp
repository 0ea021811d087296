/*
 * Implements a named mutex as an exclusive flock on a lock file, placed in either the machine-wide
 * or the per-user runtime directory depending on the name's prefix. The constructor only validates
 * the name. Lock opens or creates the file, checks that it is a regular file and takes a
 * non-blocking exclusive lock. If the file could be opened for writing, Lock also records a holder
 * note of pid, uid and session. Unlock empties the note and closes the descriptor, which drops the
 * lock, and the destructor calls it. GetHolder names the holder by asking the kernel's lock table
 * under a proc root, falls back to the note when that table cannot be read, and checks the answer
 * against the process's own proc data.
 */
#include "foundation/global_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "foundation/errnums.h"
#include "foundation/posix/procfs.h"
#include "foundation/process_info.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"

namespace KY {

namespace {

// Prefixes match case-sensitively and only at the start. A name with neither prefix keeps every
// character, so "Foo" and "Local\Foo" map to the same lock file.
const AString kGlobalPrefix = u"Global\\";
const AString kLocalPrefix = u"Local\\";

bool StartsWith(const AString& s, const AString& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Strips one recognised prefix and reports whether it was the global one. "Global\Foo" gives "Foo"
// with *global true, "Local\Foo" gives "Foo" with *global false, and "Foo" comes back unchanged
// with *global false.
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

// Read-write where we may, so the holder can leave its note; read-only is enough
// for flock and lets us lock a machine-wide file that another user created.
// O_NONBLOCK keeps a planted FIFO from hanging the open.
int OpenLockFile(const std::string& path, bool* writable) {
    // Makes up to two rounds: open an existing file, else create it exclusively, while O_NOFOLLOW
    // refuses a symlink at the path. If the create loses a race with EEXIST, the second round
    // opens the winner's file. A return of -1 with errno set means failure, and a failed create
    // returns without setting *writable.
    const int base = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), base | O_RDWR);
        // Permission or read-only-filesystem errors fall back to read-only, and that result is
        // returned either way, so *writable is false even when the second open also fails.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            fd = open(path.c_str(), base | O_RDONLY);
            *writable = false;
            return fd;
        }
        if (fd >= 0 || errno != ENOENT) {
            *writable = fd >= 0;
            return fd;
        }
        // O_EXCL ensures that two processes racing here cannot both believe they created the file.
        fd = open(path.c_str(), base | O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            fchmod(fd, 0644);  // past the umask: other users must open it too
            *writable = true;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // Someone else created it between our two opens: open theirs.
    }
    return -1;
}

// The note is one line of "pid uid session", e.g. "1234 1000 5\n", and the uid stands in when the
// session id cannot be read. Truncating first keeps a shorter note from leaving a tail of the
// previous holder's note.
void WriteHolderNote(int fd) {
    const std::int64_t pid = static_cast<std::int64_t>(getpid());
    std::uint32_t session = 0;
    if (!ProcessInfo::GetSessionId(pid, session)) {
        session = static_cast<std::uint32_t>(getuid());
    }
    char note[64];
    const int length =
        std::snprintf(note, sizeof(note), "%lld %u %u\n", static_cast<long long>(pid),
                      static_cast<unsigned>(getuid()), session);
    // The note only helps others tell who holds the name; failing to write it
    // takes nothing from the lock.
    if (ftruncate(fd, 0) == 0 && length > 0) {
        ssize_t written = pwrite(fd, note, static_cast<std::size_t>(length), 0);
        (void)written;
    }
}

// Accepts only 1 to 20 decimal digits, so signs, spaces and empty text fail before strtoull.
// Overflow (ERANGE) or a value above max also fails, e.g. "2147483648" with max 0x7FFFFFFF.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

}  // namespace

GlobalMutex::GlobalMutex(const AChar* name) {
    if (name == nullptr) {
        throw Error(u"KY::GlobalMutex::GlobalMutex(const wchar_t *)#Invalid Parameters.");
    }
    m_name = name;
    bool global = false;
    // Validation works on the bare name. "Global\" alone is therefore empty and refused, and any
    // "..", even inside a name like "a..b", is refused.
    AString bare = BareName(m_name, &global);
    // The name becomes a file name: it must not reach outside its directory.
    if (bare.empty() || bare.find(u'/') != AString::npos || bare.find(u"..") != AString::npos) {
        throw Error(u"KY::GlobalMutex::GlobalMutex(const wchar_t *)#Invalid Parameters.");
    }
}

GlobalMutex::~GlobalMutex() {
    Unlock();
}

// Recomputes the path on each call. "Global\Foo" becomes the global runtime directory plus
// "/Foo.lock", and any other name uses the per-user runtime directory.
std::string GlobalMutex::LockFilePath() const {
    bool global = false;
    AString bare = BareName(m_name, &global);
    std::string dir = global ? RuntimeDir::GetGlobalPath() : RuntimeDir::GetPath();
    return dir + "/" + ToUtf8(bare) + ".lock";
}

void GlobalMutex::Lock() {
    // A second Lock on the same object is reported as AlreadyExists, the same code another holder
    // produces, without touching the file.
    if (m_handle >= 0) {
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex Already Exist.",
                              ErrNum::AlreadyExists);
    }
    const std::string path = LockFilePath();
    bool writable = false;
    int fd = OpenLockFile(path, &writable);
    if (fd < 0) {
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex fails.",
                              static_cast<std::uint32_t>(errno));
    }
    struct stat st {};
    // Refuses anything but a regular file, such as a FIFO or a device node standing at the path.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        throw SystemException(u"KY::GlobalMutex::Lock()#CreateMutex fails.",
                              static_cast<std::uint32_t>(err));
    }
    // LOCK_NB makes Lock a try-lock. EWOULDBLOCK means another open file description holds the
    // lock, even one in this process, and becomes AlreadyExists instead of a wait; the descriptor
    // is closed on each failure.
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
    // A read-only holder leaves no note, so GetHolder then has only the kernel's lock table to go
    // on.
    if (writable) {
        WriteHolderNote(fd);
    }
    // m_handle >= 0 is what marks this object as holding the lock and what Unlock tests.
    m_handle = fd;
    m_writable = writable;
}

void GlobalMutex::Unlock() noexcept {
    // The lock file stays: removing it would let a late opener lock a dead inode.
    if (m_handle >= 0) {
        // Only a writable holder empties its note, so later readers find no pid. Closing the
        // descriptor then releases the flock.
        if (m_writable && ftruncate(m_handle, 0) != 0) {
            // a stale note is ignored by readers anyway
        }
        close(m_handle);
        m_handle = -1;
        m_writable = false;
    }
}

std::int64_t GlobalMutex::FlockHolderPid(const std::string& locksText, std::uint32_t devMajor,
                                         std::uint32_t devMinor, std::uint64_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952817 0 EOF"; waiters carry "->".
    std::istringstream lines(locksText);
    // Scans for a WRITE FLOCK entry on this inode and skips waiter lines whose second field is
    // "->". For example, "fe:00:10952817" parses as major 254, minor 0, inode 10952817, and a
    // trailing character makes sscanf return 4, which drops the line. An exact device match
    // returns at once. Inode-only matches count only when exactly one exists, and otherwise 0
    // means unknown. An unparsable pid field also yields 0.
    std::string line;
    std::int64_t byInodeOnly = 0;
    int inodeOnlyMatches = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string number, type, mode, access, pid, where;
        if (!(in >> number >> type) || type == "->") {
            continue;
        }
        if (!(in >> mode >> access >> pid >> where) || type != "FLOCK" || access != "WRITE") {
            continue;
        }
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        char tail = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu%c", &major, &minor, &ino, &tail) != 3 ||
            ino != inode) {
            continue;
        }
        unsigned long long value = 0;
        const std::int64_t holder =
            ParseUnsigned(pid, 0x7FFFFFFFull, value) ? static_cast<std::int64_t>(value) : 0;
        if (major == devMajor && minor == devMinor) {
            return holder;
        }
        // Some file systems (overlays) show another device here than stat does.
        byInodeOnly = holder;
        ++inodeOnlyMatches;
    }
    return inodeOnlyMatches == 1 ? byInodeOnly : 0;
}

// Accepts the format WriteHolderNote writes, with one optional trailing newline: pid
// 1..0x7FFFFFFF, then uid and session up to 0xFFFFFFFF. "1234 1000 5\n" fills 1234, 1000 and 5. A
// fourth field leaves a space inside the session text, which fails the parse. holder is written
// only on success.
bool GlobalMutex::ParseHolderNote(const std::string& text, LockHolder& holder) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') {
        body.pop_back();
    }
    const std::size_t first = body.find(' ');
    const std::size_t second = first == std::string::npos ? first : body.find(' ', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    unsigned long long pid = 0, uid = 0, session = 0;
    if (!ParseUnsigned(body.substr(0, first), 0x7FFFFFFFull, pid) || pid == 0 ||
        !ParseUnsigned(body.substr(first + 1, second - first - 1), 0xFFFFFFFFull, uid) ||
        !ParseUnsigned(body.substr(second + 1), 0xFFFFFFFFull, session)) {
        return false;
    }
    holder.pid = static_cast<std::int64_t>(pid);
    holder.uid = static_cast<std::uint32_t>(uid);
    holder.session = static_cast<std::uint32_t>(session);
    return true;
}

// Returns false whenever the holder cannot be named, including when a SystemException occurs while
// building the path. procRoot lets the proc tree be read from another root. At most 128 bytes of
// note are read, and only after checking that the file is regular.
bool GlobalMutex::GetHolder(LockHolder& holder, const std::string& procRoot) const {
    std::string path;
    try {
        path = LockFilePath();
    } catch (const SystemException&) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    char buffer[128];
    ssize_t length = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        length = pread(fd, buffer, sizeof(buffer), 0);
    }
    close(fd);
    if (length < 0) {
        return false;
    }
    LockHolder note;
    const bool hasNote =
        ParseHolderNote(std::string(buffer, static_cast<std::size_t>(length)), note);

    // The kernel knows who holds the lock; only where it cannot be asked does the
    // note name the process, and then only a process that is there.
    std::int64_t pid = 0;
    std::string locks;
    // The device and inode come from fstat of the file just read. If the lock table is readable,
    // its answer stands even when it finds no holder, and the note never names the pid.
    if (Procfs::ReadText(procRoot + "/locks", locks, 16u << 20)) {
        pid = FlockHolderPid(locks, major(st.st_dev), minor(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino));
    } else if (hasNote) {
        struct stat proc {};
        // Without the lock table, the note's pid counts only if a directory for it exists under
        // procRoot.
        if (stat((procRoot + "/" + std::to_string(note.pid)).c_str(), &proc) == 0) {
            pid = note.pid;
        }
    }
    if (pid <= 0) {
        return false;
    }
    // confirmed means the note agrees with the chosen pid. Only then may the note fill in a uid or
    // session that procRoot cannot supply. A differing live uid turns confirmed off, so the note's
    // session cannot be used either.
    bool confirmed = hasNote && note.pid == pid;
    LockHolder found;
    found.pid = pid;
    if (ProcessInfo::GetUserId(pid, found.uid, procRoot)) {
        confirmed = confirmed && note.uid == found.uid;  // a forged note counts for nothing
    } else if (confirmed) {
        found.uid = note.uid;
    } else {
        return false;
    }
    if (!ProcessInfo::GetSessionId(pid, found.session, procRoot)) {
        if (!confirmed) {
            return false;
        }
        found.session = note.session;
    }
    holder = found;
    return true;
}

}  // namespace KY
