// Files found clean, remembered so that a later scan skips them while nothing that
// judged them has changed: the file itself (device, inode, size, modification and
// change times in nanoseconds) and the stamp (signature set, engine, limits).
//
// Only a change of content that leaves the change time alone could fool the key, and
// no user can set a change time: content written within the file system clock's
// coarse tick of a scan is the one case, so a file changed shortly before its key was
// taken is not remembered. File systems whose times or inodes an outsider makes up
// (removable media, images, FUSE, FAT-like) are never remembered either: the scan
// names the devices whose files may be.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kystore {
class Store;
}

namespace kyscan {

class ScanCache {
public:
    class Session;

    // `path`: the cache's own database (0600). Nothing is opened before the first scan.
    ScanCache(std::string path, std::size_t maxEntries);
    ~ScanCache();
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

    // A scan's use of the cache under `stamp`; files on other devices than `devices`
    // are neither looked up nor remembered; `remember` false only looks up. Null when
    // the cache cannot be used (a corrupt database is made anew once; any other
    // failure is logged once and the scan then scans everything).
    std::unique_ptr<Session> Begin(const std::string& stamp,
                                   const std::unordered_set<uint64_t>& devices, bool remember);
    void SetMaxEntries(std::size_t maxEntries);
    const std::string& Path() const { return m_path; }

    // Files remembered per write transaction.
    static constexpr std::size_t kBatch = 512;
    // A file whose change time is less than this before its key was taken may still
    // change unseen within the clock's tick: it is not remembered.
    static constexpr int64_t kSettleNs = 1000000000;

private:
    friend class Session;
    bool OpenLocked();
    // Logs `what` once per cache and stops its use for this process.
    void Broken(const std::string& what);
    // Logs `what` once per cache; the cache stays in use.
    void Busy(const std::string& what);

    std::mutex m_mutex;
    std::string m_path;
    std::atomic<std::size_t> m_max;
    std::shared_ptr<kystore::Store> m_store;
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_busyLogged{false};
};

class ScanCache::Session {
public:
    Session(ScanCache& owner, std::shared_ptr<kystore::Store> store, int64_t stamp,
            std::unordered_set<uint64_t> devices, bool remember);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // True when the file `st` describes (fstat of the descriptor the scan would send)
    // was found clean under this stamp. Safe from several threads.
    bool IsClean(const struct stat& st);
    // Remembers a file found clean; `takenNs`: the wall clock just before `st` was
    // taken. Written in batches; safe from several threads.
    void Remember(const struct stat& st, int64_t takenNs);
    // Writes what waits.
    void Flush();

    uint64_t Skipped() const { return m_skipped.load(); }
    uint64_t Remembered() const { return m_remembered.load(); }

private:
    struct Entry {
        uint64_t dev, ino, size;
        int64_t mtimeNs, ctimeNs;
    };
    void Write(std::vector<Entry> entries);
    bool Cacheable(const struct stat& st) const;

    ScanCache& m_owner;
    std::shared_ptr<kystore::Store> m_store;
    int64_t m_stamp;
    std::unordered_set<uint64_t> m_devices;
    std::atomic<bool> m_lookUp{true};
    std::atomic<bool> m_remember;
    std::mutex m_pendingMutex;
    std::vector<Entry> m_pending;
    std::atomic<uint64_t> m_skipped{0}, m_remembered{0};
};

// Nanoseconds since 1970 on the wall clock (the clock of file times).
int64_t WallClockNs();

}  // namespace kyscan
