// The inotify side of one place: one inotify instance per place, so that a queue
// overflow costs a second look at that place alone. Roots that do not exist yet are
// waited for on the nearest folder above them; new subfolders are watched as they
// appear.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "product/guard/decide.h"
#include "product/guard/places.h"

namespace kyguard {

class WatchSink {
public:
    virtual ~WatchSink() = default;
    // A file or start-up entry to look at (ScanFile or CheckEntry).
    virtual void OnEntry(std::size_t place, const std::string& path, EventAction action) = 0;
    // A folder came into the place (made, moved in, or a root that appeared) or must be
    // looked at again: every file below it is to be looked at.
    virtual void OnFolder(std::size_t place, std::size_t root, const std::string& folder,
                          int depth) = 0;
    // Events of the place were lost or cannot be had (queue overflow, watch limit); the
    // OnFolder calls that follow name what is to be looked at again.
    virtual void OnRescan(std::size_t place, const std::string& why) = 0;
};

class PlaceWatcher {
public:
    // The inotify instance is opened with this mask on every folder.
    static const uint32_t kMask;

    PlaceWatcher(std::size_t index, const Place& place, uid_t uid, WatchSink& sink);
    ~PlaceWatcher();
    PlaceWatcher(const PlaceWatcher&) = delete;
    PlaceWatcher& operator=(const PlaceWatcher&) = delete;

    // Opens the instance and watches the roots. False (logged) when no instance can be
    // had; the place is then not watched at all.
    bool Start();
    int Fd() const { return m_fd; }
    // Reads and handles every waiting event.
    void OnReadable();
    // One event as the instance delivers it (wd -1 with IN_Q_OVERFLOW for a lost
    // queue); tests hand events in here.
    void HandleEvent(int wd, uint32_t mask, const std::string& name);
    // Watches every folder of the place again and has each live root looked at.
    void Resync(const std::string& why);

    std::size_t WatchCount() const { return m_watches.size(); }
    // Folders left unwatched because the user's inotify watch limit was reached.
    std::size_t Unwatched() const { return m_unwatched; }
    bool RootLive(std::size_t root) const { return m_rootLive.at(root); }
    const Place& GetPlace() const { return m_place; }

private:
    struct Role {
        std::size_t root;
        int depth;
        bool pending;         // the folder waits for `waitFor` to appear on the way to the root
        std::string waitFor;  // the next name on the way
    };
    struct Watch {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<Role> roles;
    };

    // Watches the root, or the nearest folder above it; true when the root is watched.
    bool EstablishRoot(std::size_t root, bool announce);
    // Watches `folder` and every folder below it that the root reaches.
    void AddTree(std::size_t root, const std::string& folder, int depth, bool followTop);
    int AddWatch(const std::string& path, const Role& role, bool follow);
    void DropRole(int wd, std::size_t root, bool pending);
    void Forget(int wd, bool withFolderBelow);
    bool Excluded(const std::string& path) const;

    std::size_t m_index;
    Place m_place;
    uid_t m_uid;
    WatchSink& m_sink;
    int m_fd = -1;
    std::unordered_map<int, Watch> m_watches;
    std::vector<bool> m_rootLive;
    std::size_t m_unwatched = 0;
    std::vector<bool> m_noAccessLogged;
};

}  // namespace kyguard
