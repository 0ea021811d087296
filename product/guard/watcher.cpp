/*
 * Keeps inotify watches on the folders of one place's roots and turns their events into calls on
 * the sink. Start creates the instance, and EstablishRoot either watches an existing root's tree
 * folder by folder through AddTree, or puts a pending watch on the nearest existing folder above a
 * missing root that waits for the next name on the way. OnReadable drains events into HandleEvent,
 * which lets DecideEvent choose an action for each role of the watched folder. Each watch
 * descriptor maps to one Watch holding its path, device, inode and roles, and one folder can serve
 * several roots.
 */
#include "product/guard/watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/log.h"
#include "product/guard/tree_walk.h"

namespace kyguard {

// IN_ONLYDIR refuses anything but a folder, and IN_EXCL_UNLINK drops events for names already
// unlinked.
const uint32_t PlaceWatcher::kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

namespace {

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

// m_rootLive and m_noAccessLogged hold one slot per root, indexed by the root's position in
// place.roots.
PlaceWatcher::PlaceWatcher(std::size_t index, const Place& place, uid_t uid, WatchSink& sink)
    : m_index(index),
      m_place(place),
      m_uid(uid),
      m_sink(sink),
      m_rootLive(place.roots.size(), false),
      m_noAccessLogged(place.roots.size(), false) {}

PlaceWatcher::~PlaceWatcher() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool PlaceWatcher::Start() {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // EMFILE: the user's inotify instances are used up by other programs.
        KYLOG_ERROR << "cannot watch " << m_place.name << ": inotify_init1 fails, ErrNum:" << errno;
        return false;
    }
    for (std::size_t i = 0; i < m_place.roots.size(); ++i) {
        EstablishRoot(i, false);
    }
    return true;
}

bool PlaceWatcher::Excluded(const std::string& path) const {
    return std::any_of(m_place.excluded.begin(), m_place.excluded.end(),
                       [&](const std::string& dir) { return IsWithin(path, dir); });
}

int PlaceWatcher::AddWatch(const std::string& path, const Role& role, bool follow) {
    // Without follow, IN_DONT_FOLLOW makes the kernel refuse a symbolic link. A folder already
    // watched gets back its existing wd, so its entry in m_watches is reused and its roles merge.
    int wd = inotify_add_watch(m_fd, path.c_str(), kMask | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        return -1;
    }
    struct stat st {};
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        // A failed stat leaves device and inode at zero, so a later FolderMoved check finds the
        // folder not still there.
        st = {};
    }
    Watch& w = m_watches[wd];
    // The same folder under a new name (moved, or a second way to it): the newest
    // name is the one events are reported under.
    w.path = path;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    // Roles match on root and pending flag: a repeat replaces the old depth or awaited name, while
    // another root adds a second role.
    auto same = [&](const Role& r) { return r.root == role.root && r.pending == role.pending; };
    auto it = std::find_if(w.roles.begin(), w.roles.end(), same);
    if (it != w.roles.end()) {
        *it = role;
    } else {
        w.roles.push_back(role);
    }
    return wd;
}

void PlaceWatcher::AddTree(std::size_t root, const std::string& folder, int depth, bool followTop) {
    const Root& r = m_place.roots[root];
    WalkOptions options;
    options.maxDepth = r.maxDepth;
    options.startDepth = depth;
    options.names = r.names;
    options.ownFilesOnly = r.ownFilesOnly;
    options.uid = m_uid;
    options.excluded = m_place.excluded;
    TreeWalk walk(folder, options);
    std::size_t refused = 0;
    std::string firstRefused;
    for (WalkEntry e; walk.Next(&e);) {
        if (e.type != WalkEntry::Type::Folder) {
            continue;
        }
        // Only the start of a tree may be a link that is followed; every folder found by the walk
        // is watched with IN_DONT_FOLLOW.
        bool follow = followTop && e.path == walk.Start();
        if (AddWatch(e.path, Role{root, e.depth, false, {}}, follow) >= 0) {
            continue;
        }
        // errno still holds the error of inotify_add_watch, because AddWatch returns at once when
        // it fails. Watch-limit failures are counted and logged once per tree; a vanished folder
        // is silent; other errors are logged only at depth 0, once per root.
        if (errno == ENOSPC) {
            if (refused++ == 0) {
                firstRefused = e.path;
            }
        } else if (errno != ENOENT && e.depth == 0 && !m_noAccessLogged[root]) {
            m_noAccessLogged[root] = true;
            KYLOG_WARN << "not watched (" << std::strerror(errno) << "): " << e.path;
        }
    }
    if (walk.TooDeep() > 0) {
        KYLOG_WARN << "folders deeper than " << TreeWalk::kDeepest << " levels are not watched in "
                   << m_place.name << ", below " << folder << ": " << walk.TooDeep();
    }
    if (refused > 0) {
        m_unwatched += refused;
        // The files below are looked at now by the caller's walk; later changes in these
        // folders are not seen until the limit allows a watch.
        KYLOG_ERROR << "inotify watch limit reached in " << m_place.name << ": " << refused
                    << " folders not watched, first " << firstRefused
                    << "; their files are scanned now (raise fs.inotify.max_user_watches)";
        m_sink.OnRescan(m_index, "watch limit reached");
    }
}

bool PlaceWatcher::EstablishRoot(std::size_t root, bool announce) {
    const Root& r = m_place.roots[root];
    if (r.path.empty() || r.path[0] != '/' || Excluded(r.path)) {
        return false;
    }
    struct stat st {};
    // stat follows links, so a root that is a link to a folder counts as present.
    if (stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Access is needed to watch a folder: one the user cannot read stays out.
        if (access(r.path.c_str(), R_OK | X_OK) != 0) {
            if (!m_noAccessLogged[root]) {
                m_noAccessLogged[root] = true;
                KYLOG_TRACE << "not readable, not watched: " << r.path;
            }
            return false;
        }
        AddTree(root, r.path, 0, true);
        m_rootLive[root] = true;
        if (announce) {
            m_sink.OnFolder(m_index, root, r.path, 0);
        }
        return true;
    }
    m_rootLive[root] = false;
    // Missing: wait on the nearest folder above it for the next name on the way.
    std::string below = r.path;
    // Example: for root /home/u/Downloads/x with only /home/u present, the loop ends with a
    // pending role on /home/u that waits for the name Downloads.
    while (below != "/") {
        std::string above = ParentOf(below);
        if (stat(above.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (AddWatch(above, Role{root, -1, true, BaseName(below)}, true) < 0 &&
                !m_noAccessLogged[root]) {
                m_noAccessLogged[root] = true;
                KYLOG_WARN << "cannot wait for " << r.path << " on " << above
                           << ", ErrNum:" << errno;
            }
            break;
        }
        below = above;
    }
    return false;
}

// The kernel watch goes only when no role is left, so a folder that still serves another root
// keeps its watch.
void PlaceWatcher::DropRole(int wd, std::size_t root, bool pending) {
    auto it = m_watches.find(wd);
    if (it == m_watches.end()) {
        return;
    }
    auto& roles = it->second.roles;
    roles.erase(
        std::remove_if(roles.begin(), roles.end(),
                       [&](const Role& r) { return r.root == root && r.pending == pending; }),
        roles.end());
    if (roles.empty()) {
        inotify_rm_watch(m_fd, wd);
        m_watches.erase(it);
    }
}

// With withFolderBelow, every watch inside the forgotten folder goes too, since those paths no
// longer name the folders that were watched.
void PlaceWatcher::Forget(int wd, bool withFolderBelow) {
    auto it = m_watches.find(wd);
    if (it == m_watches.end()) {
        return;
    }
    std::string path = it->second.path;
    inotify_rm_watch(m_fd, wd);  // EINVAL when the kernel already dropped it
    m_watches.erase(it);
    if (!withFolderBelow) {
        return;
    }
    for (auto i = m_watches.begin(); i != m_watches.end();) {
        if (IsWithin(i->second.path, path)) {
            inotify_rm_watch(m_fd, i->first);
            i = m_watches.erase(i);
        } else {
            ++i;
        }
    }
}

void PlaceWatcher::HandleEvent(int wd, uint32_t mask, const std::string& name) {
    if (mask & IN_Q_OVERFLOW) {
        KYLOG_WARN << "inotify queue overflow in " << m_place.name
                   << ": events were lost, the place is scanned again";
        Resync("queue overflow");
        return;
    }
    auto found = m_watches.find(wd);
    if (found == m_watches.end()) {
        return;  // a folder forgotten already (its last events still arrive)
    }
    // Copies: what follows may add and remove watches.
    const Watch watch = found->second;
    for (const Role& role : watch.roles) {
        if (role.pending) {
            // A folder, or a link to one: EstablishRoot looks at what it is.
            bool stepAppeared = (mask & (IN_CREATE | IN_MOVED_TO)) && name == role.waitFor;
            bool aboveGone =
                (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
            // A missing watched folder drops the whole watch; an awaited name that appears drops
            // only this role. EstablishRoot then watches the root or waits one level further down.
            if (stepAppeared || aboveGone) {
                if (aboveGone) {
                    Forget(wd, false);
                } else {
                    DropRole(wd, role.root, true);
                }
                EstablishRoot(role.root, true);
            }
            continue;
        }
        const Root& root = m_place.roots[role.root];
        // An event about the watched folder itself carries an empty name and is reported under the
        // watch's path.
        std::string path = name.empty() ? watch.path : Join(watch.path, name);
        EventContext context;
        context.kind = m_place.kind;
        context.root = &root;
        context.folderDepth = role.depth;
        context.uid = m_uid;
        context.excluded = !name.empty() && Excluded(path);
        // Exclusion and facts are looked up only for a named entry; events on the folder itself
        // get empty facts.
        EntryFacts facts = name.empty() ? EntryFacts{} : FactsOf(path);
        const EventAction action = DecideEvent(mask, name, facts, context);
        switch (action) {
            case EventAction::Ignore:
            case EventAction::RescanPlace:
                break;
            case EventAction::ScanFile:
            case EventAction::CheckEntry:
                m_sink.OnEntry(m_index, path, action);
                break;
            case EventAction::AddFolder:
                // The new folder lies one level below its holder; its tree is watched before the
                // sink is told, so a change made in between still raises an event.
                AddTree(role.root, path, role.depth + 1, false);
                m_sink.OnFolder(m_index, role.root, path, role.depth + 1);
                break;
            case EventAction::FolderGone:
                Forget(wd, false);
                // A lost root goes back to waiting for its name; a deeper folder just loses its
                // watch.
                if (role.depth == 0) {
                    m_rootLive[role.root] = false;
                    EstablishRoot(role.root, true);
                }
                break;
            case EventAction::FolderMoved: {
                struct stat st {};
                // A matching device and inode mean the old path still names this folder.
                bool stillThere = lstat(watch.path.c_str(), &st) == 0 && st.st_dev == watch.dev &&
                                  st.st_ino == watch.ino;
                if (role.depth == 0) {
                    // A root is known by its name: moved away, it is waited for again.
                    Forget(wd, true);
                    m_rootLive[role.root] = false;
                    EstablishRoot(role.root, true);
                } else if (!stillThere) {
                    // Moved out of the place (a move inside it re-registered it already).
                    Forget(wd, true);
                }
                break;
            }
        }
    }
}

void PlaceWatcher::OnReadable() {
    // Aligned so that each inotify_event can be read in place.
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor is nonblocking, so the loop ends once the queue is empty, or on another
        // error.
        if (n <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + offset);
            std::string name = e->len > 0 ? std::string(e->name, strnlen(e->name, e->len)) : "";
            HandleEvent(e->wd, e->mask, name);
            // Each record is the fixed header plus len bytes of name, padding included.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// The sink is told to rescan first. Watches are then re-added over the old ones, which AddWatch
// merges, and roots that are not live are looked for again.
void PlaceWatcher::Resync(const std::string& why) {
    m_sink.OnRescan(m_index, why);
    for (std::size_t i = 0; i < m_place.roots.size(); ++i) {
        if (m_rootLive[i]) {
            AddTree(i, m_place.roots[i].path, 0, true);
            m_sink.OnFolder(m_index, i, m_place.roots[i].path, 0);
        } else {
            EstablishRoot(i, true);
        }
    }
}

}  // namespace kyguard
