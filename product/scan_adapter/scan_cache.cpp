/*
 * Remembers files found clean in a kystore table keyed by device and inode, so a later scan under
 * the same stamp can skip a file whose size, modification time and change time still match. The
 * first Begin opens and migrates the store under m_mutex. Each Begin drops rows of any other stamp
 * and hands out a Session that shares the store. Sessions look files up with IsClean and queue
 * Remember entries, which Write stores kBatch at a time in one transaction that also trims the
 * oldest rows beyond m_max. A busy store during Write stops only that session's remembering; other
 * store errors mark the whole cache broken, after which Begin returns null.
 */
#include "product/scan_adapter/scan_cache.h"

#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "product/scan_adapter/diag.h"
#include "product/store/store.h"

namespace kyscan {

namespace {

// Namespaces both the migration and the "stamp" and "seq" key-value entries that this code keeps
// in the shared store.
constexpr const char* kOwner = "scan_cache";
// A cache that is busy for longer than this is passed by: the scan does not wait.
constexpr int kBusyMs = 250;

// Hashes the stamp with libsodium's generic hash to 8 bytes and copies them into an int64 in
// native byte order. Equal stamps always give equal ids, so each row can store a fixed-size
// integer instead of the stamp text.
int64_t StampId(const std::string& stamp) {
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(stamp.data()),
                       stamp.size(), nullptr, 0);
    int64_t id = 0;
    std::memcpy(&id, hash, sizeof id);
    return id;
}

int64_t Ns(const struct timespec& t) {
    // Example: tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool IsCorrupt(const kystore::Error& e) {
    // The low byte of an extended SQLite result code is its primary code, so extended variants of
    // these errors are caught too.
    int primary = e.Code() & 0xff;
    return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

bool IsBusy(const kystore::Error& e) {
    int primary = e.Code() & 0xff;
    return primary == 5 /* SQLITE_BUSY */ || primary == 6 /* SQLITE_LOCKED */;
}

}  // namespace

// Uses CLOCK_REALTIME, the same clock file times use, so Remember can compare takenNs directly
// with st_ctim.
int64_t WallClockNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

ScanCache::ScanCache(std::string path, std::size_t maxEntries)
    : m_path(std::move(path)), m_max(maxEntries) {}

ScanCache::~ScanCache() = default;

void ScanCache::SetMaxEntries(std::size_t maxEntries) {
    m_max = maxEntries;
}

void ScanCache::Broken(const std::string& what) {
    // exchange lets only the first failure log, even across threads. m_broken then stays set, and
    // every later Begin returns null.
    if (!m_broken.exchange(true)) {
        Diag(Severity::Error, "rescan cache off, every file is scanned: " + what);
    }
}

void ScanCache::Busy(const std::string& what) {
    if (!m_busyLogged.exchange(true)) {
        Diag(Severity::Warning, "rescan cache busy, files scanned again: " + what);
    }
}

// Caller must hold m_mutex. Once m_store is set, it is reused for every later session.
bool ScanCache::OpenLocked() {
    if (m_store) {
        return true;
    }
    auto open = [this] {
        kystore::Options options;
        options.busyTimeoutMs = kBusyMs;
        auto store = kystore::Store::Open(m_path, options);
        // The (dev, ino) primary key keeps at most one row per file. The seq index serves the
        // trimming delete in Write.
        store->Migrate(kOwner, {{1,
                                 "CREATE TABLE clean_file(dev INTEGER NOT NULL, ino INTEGER NOT "
                                 "NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, "
                                 "ctime_ns INTEGER NOT NULL, stamp INTEGER NOT NULL, seq INTEGER "
                                 "NOT NULL, PRIMARY KEY(dev, ino)) WITHOUT ROWID;"
                                 "CREATE INDEX clean_file_seq ON clean_file(seq);",
                                 nullptr}});
        return store;
    };
    try {
        m_store = open();
    } catch (const kystore::Error& e) {
        // Only corruption is repaired, and only once; every other open failure disables the cache.
        if (!IsCorrupt(e)) {
            Broken(e.what());
            return false;
        }
        // Only a cache: a damaged one is made anew.
        Diag(Severity::Warning, std::string("rescan cache damaged, made anew: ") + e.what());
        // Removes the database together with its WAL and shared-memory files so the reopen starts
        // empty. unlink failures are ignored.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            unlink((m_path + suffix).c_str());
        }
        try {
            m_store = open();
        } catch (const std::exception& again) {
            Broken(again.what());
            return false;
        }
    } catch (const std::exception& e) {
        Broken(e.what());
        return false;
    }
    return true;
}

std::unique_ptr<ScanCache::Session> ScanCache::Begin(const std::string& stamp,
                                                     const std::unordered_set<uint64_t>& devices,
                                                     bool remember) {
    // An empty stamp never uses the cache.
    if (stamp.empty() || m_broken.load()) {
        return nullptr;
    }
    std::shared_ptr<kystore::Store> store;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!OpenLocked()) {
            return nullptr;
        }
        // Copying the shared_ptr under the lock lets the session keep the store alive without
        // holding m_mutex.
        store = m_store;
    }
    const int64_t id = StampId(stamp);
    try {
        // Entries of another stamp never match again: they go when the stamp changes.
        std::optional<kystore::Value> last = store->GetValue(kOwner, "stamp");
        // When the stored stamp already equals id, nothing is written. Otherwise the purge and the
        // new stamp commit together.
        if (!last || last->AsInt() != id) {
            kystore::Transaction tx(*store);
            tx.Exec("DELETE FROM clean_file WHERE stamp <> ?", {id});
            store->PutValue(kOwner, "stamp", kystore::Value(static_cast<long long>(id)));
            tx.Commit();
        }
    } catch (const kystore::Error& e) {
        if (IsBusy(e)) {
            // Another scan writes: its stamp's entries stay, ours still only match ours.
            Busy(e.what());
        } else {
            Broken(e.what());
            return nullptr;
        }
    }
    // After a busy error the session is still created and looks up as usual.
    return std::make_unique<Session>(*this, std::move(store), id, devices, remember);
}

ScanCache::Session::Session(ScanCache& owner, std::shared_ptr<kystore::Store> store, int64_t stamp,
                            std::unordered_set<uint64_t> devices, bool remember)
    : m_owner(owner),
      m_store(std::move(store)),
      m_stamp(stamp),
      m_devices(std::move(devices)),
      m_remember(remember) {}

ScanCache::Session::~Session() {
    Flush();
}

bool ScanCache::Session::Cacheable(const struct stat& st) const {
    // Only regular files on the listed devices are looked up or remembered.
    return S_ISREG(st.st_mode) && m_devices.count(static_cast<uint64_t>(st.st_dev)) != 0;
}

bool ScanCache::Session::IsClean(const struct stat& st) {
    // m_lookUp is cleared by any store error other than busy, after which every file is scanned.
    if (!m_lookUp.load() || !Cacheable(st)) {
        return false;
    }
    try {
        // All six columns must match, so any change to size, either time, or stamp makes the
        // lookup miss.
        bool found =
            m_store
                ->QueryRow(
                    "SELECT 1 FROM clean_file WHERE dev = ?1 AND ino = ?2 AND "
                    "size = ?3 AND mtime_ns = ?4 AND ctime_ns = ?5 AND stamp = ?6",
                    {static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                     Ns(st.st_mtim), Ns(st.st_ctim), m_stamp})
                .has_value();
        if (found) {
            m_skipped++;
        }
        return found;
    } catch (const kystore::Error& e) {
        m_lookUp = false;
        m_remember = false;
        m_owner.Broken(e.what());
        return false;
    }
}

void ScanCache::Session::Remember(const struct stat& st, int64_t takenNs) {
    // Example: with takenNs 10e9, a ctime of 9.5e9 is later than 9e9 and is skipped, while a ctime
    // of 8.9e9 is remembered.
    if (!m_remember.load() || !Cacheable(st) || Ns(st.st_ctim) > takenNs - kSettleNs) {
        return;
    }
    std::vector<Entry> batch;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                             static_cast<uint64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)});
        if (m_pending.size() < kBatch) {
            return;
        }
        // The swap lets Write run without m_pendingMutex held, so other threads can keep queueing
        // meanwhile.
        batch.swap(m_pending);
    }
    Write(std::move(batch));
}

void ScanCache::Session::Flush() {
    std::vector<Entry> batch;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        batch.swap(m_pending);
    }
    if (!batch.empty()) {
        Write(std::move(batch));
    }
}

void ScanCache::Session::Write(std::vector<Entry> entries) {
    if (!m_remember.load()) {
        return;
    }
    try {
        kystore::Transaction tx(*m_store);
        // Continues from the stored counter, so sequence numbers keep rising across sessions that
        // share this store.
        std::optional<kystore::Value> last = m_store->GetValue(kOwner, "seq");
        long long seq = last ? last->AsInt() : 0;
        for (const Entry& e : entries) {
            tx.Exec(
                "INSERT OR REPLACE INTO clean_file(dev, ino, size, mtime_ns, ctime_ns, stamp, "
                "seq) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                {static_cast<unsigned long long>(e.dev), static_cast<unsigned long long>(e.ino),
                 static_cast<unsigned long long>(e.size), e.mtimeNs, e.ctimeNs, m_stamp, ++seq});
        }
        m_store->PutValue(kOwner, "seq", kystore::Value(seq));
        // Every write takes a new number: the oldest writes beyond the bound go.
        tx.Exec("DELETE FROM clean_file WHERE seq <= ?",
                {seq - static_cast<long long>(m_owner.m_max.load())});
        tx.Commit();
        // Counts only entries whose transaction committed.
        m_remembered += entries.size();
    } catch (const kystore::Error& e) {
        // Nothing of the scan is lost: these files are only scanned again next time.
        m_remember = false;
        if (IsBusy(e)) {
            m_owner.Busy(e.what());
        } else {
            m_lookUp = false;
            m_owner.Broken(e.what());
        }
    }
}

}  // namespace kyscan
