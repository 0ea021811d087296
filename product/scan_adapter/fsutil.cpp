/*
 * File-system helpers shared by the adapter: creating folders and private 0700 folders, whole-file
 * reads and crash-safe writes, lexical path handling, opening files for scanning, reaching paths
 * longer than PATH_MAX, flock-based locks and a check of archive headers. The functions keep no
 * shared state; each returns false or -1 on failure, and the descriptor helpers restore errno
 * across their own close calls so callers see the failing call's error.
 */
#include "product/scan_adapter/fsutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace kyscan {

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        close(m_fd);
    }
    m_fd = fd;
}

// Recurses up to the root; parents get 0755. EEXIST is tolerated because another process may
// create the folder at the same moment, and the final stat proves it really is a folder.
bool MakeDirs(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    std::string parent = ParentDir(path);
    if (parent != path && !MakeDirs(parent, 0755)) {
        return false;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat, so a symbolic link is seen as itself and refused; the folder must belong to the effective
// uid, and a wider mode is narrowed to 0700.
bool EnsurePrivateDir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (!MakeDirs(ParentDir(path), 0755) ||
            (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
            return false;
        }
        if (lstat(path.c_str(), &st) != 0) {
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 0777) != 0700) {
        return chmod(path.c_str(), 0700) == 0;
    }
    return true;
}

// Reads in 64 KiB pieces and retries EINTR; content is cleared only after the open succeeds.
bool ReadWholeFile(const std::string& path, std::string* content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    content->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        content->append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

// The pid in the temporary name keeps two processes writing the same path apart; fsync before
// rename means the name never points at unwritten data.
bool WriteFileAtomic(const std::string& path, const std::string& content, mode_t mode) {
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    SyncDir(ParentDir(path));
    return true;
}

bool SyncDir(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// For example "a/./b/../c" with current folder /home gives /home/c; a ".." at the root stays at
// the root.
std::string NormalizePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            full = std::string(cwd) + "/" + full;
        } else {
            full = "/" + full;
        }
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) {
            j = full.size();
        }
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

// "file" gives ".", "/x" gives "/", and "a/b/" gives "a/b".
std::string ParentDir(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The character after the prefix must be '/', so "/ab" is not within "/a" while "/a/b" is.
bool IsWithin(const std::string& path, const std::string& dir) {
    if (dir == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// O_NONBLOCK keeps the open of a FIFO or device from hanging; the kernel refuses O_NOATIME with
// EPERM for files whose owner we are not, hence the retry without it.
int OpenForScan(const std::string& path, bool follow) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    int fd = open(path.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
        fd = open(path.c_str(), flags);  // O_NOATIME only for files we own
    }
    return fd;
}

int64_t NowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

int OpenDirPath(const std::string& path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (path.size() < PATH_MAX) {
        return open(path.c_str(), flags);
    }
    // The longest leading part the kernel takes in one go, then a folder at a time.
    std::size_t cut = path.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos || path[0] != '/') {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(cut == 0 ? "/" : path.substr(0, cut).c_str(), flags);
    std::size_t i = cut + 1;
    while (fd >= 0 && i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        // Skips empty components, such as those made by "//".
        if (j > i) {
            int next = openat(fd, path.substr(i, j - i).c_str(), flags);
            // errno from openat is kept across close, so a failure reports the openat error.
            int err = errno;
            close(fd);
            fd = next;
            errno = err;
        }
        i = j + 1;
    }
    return fd;
}

// A path without a slash, or ending in one, gives no usable parent or leaf and is refused with
// EINVAL.
int OpenParentDir(const std::string& path, std::string* leaf) {
    std::string parent = ParentDir(path);
    *leaf = BaseName(path);
    if (leaf->empty() || parent == ".") {
        errno = EINVAL;
        return -1;
    }
    return OpenDirPath(parent);
}

bool LstatPath(const std::string& path, struct stat* st) {
    if (path.size() < PATH_MAX) {
        return lstat(path.c_str(), st) == 0;
    }
    std::string leaf;
    int dir = OpenParentDir(path, &leaf);
    if (dir < 0) {
        return false;
    }
    bool ok = fstatat(dir, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    int err = errno;
    close(dir);
    errno = err;
    return ok;
}

// flock is retried on EINTR; on failure errno from flock survives the close. The lock lives as
// long as the returned descriptor.
int LockFile(const std::string& path, int operation) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    int rc;
    while ((rc = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// pread from offset 0 leaves the descriptor's position unchanged. Fewer than 4 bytes is never an
// archive, each signature is compared only when enough bytes were read, and the last test reads
// offset 257, so it needs 262 bytes.
bool LooksLikeArchive(int fd) {
    unsigned char h[264] = {};
    ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 4) {
        return false;
    }
    auto starts = [&](const char* magic, std::size_t len) {
        return static_cast<std::size_t>(n) >= len && std::memcmp(h, magic, len) == 0;
    };
    return starts("PK\x03\x04", 4) || starts("\x1f\x8b", 2) || starts("7z\xbc\xaf\x27\x1c", 6) ||
           starts("Rar!", 4) || starts("BZh", 3) ||
           starts(
               "\xfd"
               "7zXZ",
               5) ||
           starts("MSCF", 4) || starts("\x60\xea", 2) ||
           (n >= 262 && std::memcmp(h + 257, "ustar", 5) == 0);
}

}  // namespace kyscan
