// The rescan cache on its own: which changes of a file make it unknown again, the
// bound, the stamp, and a damaged or locked database.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <thread>

#include "product/scan_adapter/scan_cache.h"
#include "product/store/store.h"

using namespace kyscan;

namespace {

bool Write(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

// As if the key were taken well after the file's last change.
int64_t Later() {
    return WallClockNs() + 2 * ScanCache::kSettleNs;
}

// Sets the access and modification times of `path` back to those in `st` ("touch -d").
bool RestoreTimes(const std::string& path, const struct stat& st) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace

using Change = std::function<bool(const std::string& dir, const std::string& file)>;
Q_DECLARE_METATYPE(Change)

class ScanCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void changes_data();
    void changes();
    void recentChangeNotRemembered();
    void boundDropsOldest();
    void stampChangeForgetsEverything();
    void damagedDatabaseMadeAnew();
    void unusableDatabaseScansEverything();
    void lockedDatabaseDoesNotHoldTheScan();

private:
    std::string Db() const { return m_dir->path().toStdString() + "/scan_cache.db"; }
    std::string File(const std::string& name) const {
        return m_dir->path().toStdString() + "/" + name;
    }
    std::unordered_set<uint64_t> Devices() const {
        return {static_cast<uint64_t>(StatOf(m_dir->path().toStdString()).st_dev)};
    }
    // Remembers `path` as found clean under `stamp`, in a session of its own.
    void RememberClean(ScanCache& cache, const std::string& path, const std::string& stamp = "A");

    std::unique_ptr<QTemporaryDir> m_dir;
};

void ScanCacheTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ScanCacheTest::RememberClean(ScanCache& cache, const std::string& path,
                                  const std::string& stamp) {
    auto session = cache.Begin(stamp, Devices(), true);
    QVERIFY(session != nullptr);
    session->Remember(StatOf(path), Later());
    session->Flush();
    QCOMPARE(session->Remembered(), uint64_t(1));
}

void ScanCacheTest::changes_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("stillClean");
    QTest::newRow("nothing") << Change([](const std::string&, const std::string&) { return true; })
                             << true;
    QTest::newRow("edited in place, size and modification time put back")
        << Change([](const std::string&, const std::string& file) {
               struct stat before = StatOf(file);
               int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
               bool ok = fd >= 0 && pwrite(fd, "EVIL", 4, 0) == 4;
               close(fd);
               struct stat after = StatOf(file);
               return ok && RestoreTimes(file, before) && after.st_size == before.st_size &&
                      StatOf(file).st_mtim.tv_nsec == before.st_mtim.tv_nsec;
           })
        << false;
    QTest::newRow("replaced by rename, same size and times")
        << Change([](const std::string& dir, const std::string& file) {
               struct stat before = StatOf(file);
               std::string other = dir + "/swap";
               return Write(other, "EVIL content!") && RestoreTimes(other, before) &&
                      rename(other.c_str(), file.c_str()) == 0;
           })
        << false;
    QTest::newRow("written through a hard link")
        << Change([](const std::string& dir, const std::string& file) {
               struct stat before = StatOf(file);
               std::string link = dir + "/link";
               if (::link(file.c_str(), link.c_str()) != 0) {
                   return false;
               }
               int fd = open(link.c_str(), O_WRONLY | O_CLOEXEC);
               bool ok = fd >= 0 && pwrite(fd, "EVIL", 4, 0) == 4;
               close(fd);
               return ok && RestoreTimes(link, before);
           })
        << false;
    QTest::newRow("grown") << Change([](const std::string&, const std::string& file) {
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        bool ok = fd >= 0 && write(fd, "x", 1) == 1;
        close(fd);
        return ok;
    }) << false;
}

void ScanCacheTest::changes() {
    QFETCH(Change, change);
    QFETCH(bool, stillClean);
    const std::string file = File("file.bin");
    QVERIFY(Write(file, "clean content"));
    ScanCache cache(Db(), 1000);
    RememberClean(cache, file);
    // Past the file system clock's tick (a scan waits far longer: kSettleNs).
    QTest::qWait(30);
    QVERIFY(change(m_dir->path().toStdString(), file));
    auto session = cache.Begin("A", Devices(), true);
    QVERIFY(session != nullptr);
    QCOMPARE(session->IsClean(StatOf(file)), stillClean);
    QCOMPARE(session->Skipped(), uint64_t(stillClean ? 1 : 0));
    // Nothing but the stamp's own devices is looked at.
    auto elsewhere = cache.Begin("A", {}, true);
    QVERIFY(!elsewhere->IsClean(StatOf(file)));
}

void ScanCacheTest::recentChangeNotRemembered() {
    // Written now: a change within the clock's tick would not move its times.
    const std::string file = File("fresh.bin");
    QVERIFY(Write(file, "fresh"));
    ScanCache cache(Db(), 1000);
    auto session = cache.Begin("A", Devices(), true);
    session->Remember(StatOf(file), WallClockNs());
    session->Flush();
    QCOMPARE(session->Remembered(), uint64_t(0));
    QVERIFY(!session->IsClean(StatOf(file)));
    // Looking up only remembers nothing either.
    auto readOnly = cache.Begin("A", Devices(), false);
    readOnly->Remember(StatOf(file), Later());
    readOnly->Flush();
    QVERIFY(!readOnly->IsClean(StatOf(file)));
}

void ScanCacheTest::boundDropsOldest() {
    ScanCache cache(Db(), 3);
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(File("f" + std::to_string(i)));
        QVERIFY(Write(files.back(), "content " + std::to_string(i)));
    }
    // One by one, then in one batch: the oldest writes go either way.
    for (const std::string& f : files) {
        RememberClean(cache, f);
    }
    auto check = [&] {
        auto session = cache.Begin("A", Devices(), true);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(session->IsClean(StatOf(files[i])), i >= 2);
        }
    };
    check();
    {
        auto session = cache.Begin("A", Devices(), true);
        for (const std::string& f : files) {
            session->Remember(StatOf(f), Later());
        }
    }  // written when the session ends
    check();
    auto store = kystore::Store::Open(Db());
    QCOMPARE(store->QueryRow("SELECT count(*) FROM clean_file")->Int(0), 3);
}

void ScanCacheTest::stampChangeForgetsEverything() {
    const std::string file = File("file.bin");
    QVERIFY(Write(file, "clean content"));
    ScanCache cache(Db(), 1000);
    RememberClean(cache, file, "signatures 1");
    QVERIFY(cache.Begin("signatures 1", Devices(), true)->IsClean(StatOf(file)));
    QVERIFY(!cache.Begin("signatures 2", Devices(), true)->IsClean(StatOf(file)));
    // Gone, not hidden: going back to the former stamp finds nothing either.
    QVERIFY(!cache.Begin("signatures 1", Devices(), true)->IsClean(StatOf(file)));
    // A cache without a known stamp is not used.
    QVERIFY(cache.Begin("", Devices(), true) == nullptr);
}

void ScanCacheTest::damagedDatabaseMadeAnew() {
    QVERIFY(Write(Db(), std::string(8192, 'x')));
    const std::string file = File("file.bin");
    QVERIFY(Write(file, "clean content"));
    ScanCache cache(Db(), 1000);
    RememberClean(cache, file);
    QVERIFY(cache.Begin("A", Devices(), true)->IsClean(StatOf(file)));
    QCOMPARE(StatOf(Db()).st_mode & 0777, mode_t(0600));
}

void ScanCacheTest::unusableDatabaseScansEverything() {
    ScanCache missing(File("no-such-folder/scan_cache.db"), 1000);
    QVERIFY(missing.Begin("A", Devices(), true) == nullptr);
    QVERIFY(missing.Begin("A", Devices(), true) == nullptr);
    // A link planted where the cache goes is not followed.
    QVERIFY(symlink(File("elsewhere.db").c_str(), Db().c_str()) == 0);
    ScanCache planted(Db(), 1000);
    QVERIFY(planted.Begin("A", Devices(), true) == nullptr);
    struct stat st {};
    QVERIFY(lstat(File("elsewhere.db").c_str(), &st) != 0);
}

void ScanCacheTest::lockedDatabaseDoesNotHoldTheScan() {
    const std::string known = File("known.bin"), other = File("other.bin");
    QVERIFY(Write(known, "known"));
    QVERIFY(Write(other, "other"));
    ScanCache cache(Db(), 1000);
    RememberClean(cache, known);
    auto session = cache.Begin("A", Devices(), true);
    {
        // Another process holds the write lock for the whole scan.
        auto holder = kystore::Store::Open(Db());
        kystore::Transaction lock(*holder);
        session->Remember(StatOf(other), Later());
        session->Flush();  // gives up after a short wait
        QCOMPARE(session->Remembered(), uint64_t(0));
        QVERIFY(session->IsClean(StatOf(known)));  // reading goes on
    }
    QVERIFY(!session->IsClean(StatOf(other)));
    // Once the lock is gone, the next scan remembers again.
    RememberClean(cache, other);
}

QTEST_GUILESS_MAIN(ScanCacheTest)
#include "test_scan_cache.moc"
