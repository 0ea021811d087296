// File-system helpers of the adapter.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kyscan {

// An owned descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// mkdir -p; the last component gets `mode`. False when it cannot exist as a folder.
bool MakeDirs(const std::string& path, mode_t mode);
// A private folder: created 0700 when missing; refused (false) when it is a symbolic
// link or not owned by us.
bool EnsurePrivateDir(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string* content);
// Writes a temporary file beside `path`, flushes it and renames it into place.
bool WriteFileAtomic(const std::string& path, const std::string& content, mode_t mode);
// fsync of a folder, so that a rename or unlink in it survives a crash.
bool SyncDir(const std::string& path);
// Lexical normal form of an absolute path: no "//", ".", ".." or trailing "/".
// A relative path is taken against the current folder.
std::string NormalizePath(const std::string& path);
std::string ParentDir(const std::string& path);
std::string BaseName(const std::string& path);
// True when `path` is `dir` or lies below it.
bool IsWithin(const std::string& path, const std::string& dir);
// Reads and discards nothing: opens for scanning, without following a final symbolic
// link unless `follow`, without updating the access time when we may.
int OpenForScan(const std::string& path, bool follow);
int64_t NowSeconds();
// The file starts as a container the engine opens (zip, gzip, 7z, rar, bzip2, xz,
// cab, arj, tar).
bool LooksLikeArchive(int fd);

// Opens the folder `path` (absolute) at any depth: a path longer than PATH_MAX is
// opened a part at a time. Symbolic links among its folders are followed, as the
// kernel follows them. -1 with errno set.
int OpenDirPath(const std::string& path);
// The folder holding `path`, opened the same way, and the last component.
int OpenParentDir(const std::string& path, std::string* leaf);
// lstat at any depth.
bool LstatPath(const std::string& path, struct stat* st);
// An flock on the file `path` (created 0600): LOCK_SH or LOCK_EX, with LOCK_NB to try
// only. The lock holds until the descriptor is closed; -1 when not taken.
int LockFile(const std::string& path, int operation);

}  // namespace kyscan
