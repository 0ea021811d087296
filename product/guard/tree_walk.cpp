/*
 * Walks a folder tree depth first, keeping one open DIR per folder level on a stack and returning
 * one entry per Next call. The first Next stats the start and either yields it as a file or opens
 * it as the bottom level. Each later call reads from the top level, opens a subfolder relative to
 * its parent's descriptor and pushes it, and pops a level once its listing ends. Options filter
 * the walk by exclusion, depth, owner, top-level names and file system.
 */
#include "product/guard/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "product/guard/places.h"

namespace kyguard {

TreeWalk::TreeWalk(std::string start, WalkOptions options)
    : m_start(NormalizePath(start)), m_options(std::move(options)) {}

TreeWalk::~TreeWalk() {
    // Levels still open when a walk is abandoned early are closed here; closedir also closes the
    // descriptor that fdopendir took over.
    for (Level& level : m_stack) {
        closedir(level.dir);
    }
}

bool TreeWalk::Allowed(const std::string& path) const {
    return std::none_of(m_options.excluded.begin(), m_options.excluded.end(),
                        [&](const std::string& dir) { return IsWithin(path, dir); });
}

bool TreeWalk::Enter(int parentFd, const std::string& name, const std::string& path, int depth) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The start may be a link the user made (a download folder elsewhere); nothing
    // below it is followed.
    int fd = parentFd < 0 ? open(path.c_str(), flags)
                          : openat(parentFd, name.c_str(), flags | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    // The start level at the front of the stack sets the device, so with oneFileSystem a subfolder
    // on another device (a mount point below the start) is not entered.
    if (m_options.oneFileSystem && !m_stack.empty() && st.st_dev != m_stack.front().dev) {
        close(fd);
        return false;
    }
    // On success the DIR owns fd, so only the failure path closes it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    m_stack.push_back(Level{dir, path, depth, st.st_dev});
    return true;
}

bool TreeWalk::Next(WalkEntry* entry) {
    if (!m_started) {
        m_started = true;
        struct stat st {};
        // A missing or excluded start ends the walk; later calls also return false, because
        // m_started is set and the stack is empty.
        if (stat(m_start.c_str(), &st) != 0 || !Allowed(m_start)) {
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            *entry = WalkEntry{m_start, WalkEntry::Type::File, m_options.startDepth};
            return true;
        }
        if (!S_ISDIR(st.st_mode) || !Enter(-1, m_start, m_start, m_options.startDepth)) {
            return false;
        }
        *entry = WalkEntry{m_start, WalkEntry::Type::Folder, m_options.startDepth};
        return true;
    }
    // Example: maxDepth -1 or 200 gives a limit of 128, and maxDepth 3 gives 3.
    const int limit = m_options.maxDepth < 0 ? kDeepest : std::min(m_options.maxDepth, kDeepest);
    while (!m_stack.empty()) {
        Level& level = m_stack.back();
        errno = 0;
        dirent* d = readdir(level.dir);
        // The end of a listing and a read error both return null here; either way the level is
        // closed and the walk goes on in its parent.
        if (d == nullptr) {
            closedir(level.dir);
            m_stack.pop_back();
            continue;
        }
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (level.depth == 0 && !m_options.names.empty() &&
            std::find(m_options.names.begin(), m_options.names.end(), name) ==
                m_options.names.end()) {
            continue;
        }
        std::string path = level.path == "/" ? "/" + std::string(name) : level.path + "/" + name;
        unsigned char type = d->d_type;
        struct stat st {};
        // fstatat is needed when the file system gives no d_type, and to learn the owner for
        // ownFilesOnly; AT_SYMLINK_NOFOLLOW reports a link as a link.
        bool needStat = type == DT_UNKNOWN || m_options.ownFilesOnly;
        if (needStat) {
            if (fstatat(dirfd(level.dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone meanwhile
            }
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
            if (m_options.ownFilesOnly && st.st_uid != m_options.uid) {
                continue;
            }
        }
        if (type == DT_DIR) {
            int depth = level.depth + 1;
            if (!Allowed(path)) {
                continue;
            }
            if (depth > limit) {
                // Only folders cut off by kDeepest are counted, not those beyond a smaller limit
                // the caller chose: with maxDepth 3, a folder at depth 4 is skipped without being
                // counted.
                if (m_options.maxDepth < 0 || m_options.maxDepth > kDeepest) {
                    ++m_tooDeep;
                }
                continue;
            }
            // Enter grows the stack: `level` is not used after it.
            if (!Enter(dirfd(level.dir), name, path, depth)) {
                continue;
            }
            *entry = WalkEntry{path, WalkEntry::Type::Folder, depth};
            return true;
        }
        if (type == DT_REG) {
            *entry = WalkEntry{path, WalkEntry::Type::File, level.depth};
            return true;
        }
        // Sockets, fifos, devices, and links when none are wanted, are passed over.
        if (type == DT_LNK && m_options.wantSymlinks) {
            *entry = WalkEntry{path, WalkEntry::Type::Symlink, level.depth};
            return true;
        }
    }
    return false;
}

}  // namespace kyguard
