// Quarantine, restore, removal, the trust list and the adapter's settings, through
// the real library and a real store. No engine is needed: the adapter is pointed at
// a socket where none answers.
#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <random>

#include "product/store/store.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/product/scan_adapter/zip_writer.h"

using namespace kytest;

namespace {

// One line of the helper's "list" output, parsed from its three tab-separated fields in this
// order.
struct Item {
    std::string id, sha, path;
};

class Collector : public IReadOneVirFileCallBack {
public:
    struct Row {
        std::string id, path, name, sha;
        int64_t size = 0, time = 0;
        uint32_t mode = 0;
    };
    std::vector<Row> rows;
    int32_t stopAfter = -1;
    // Copies each record's strings at once, within the call. Returns 1 when the count of rows
    // equals stopAfter; at the default of -1 it never does, so each call returns 0.
    int32_t ReadOneVirFile(const QuarantineRecord* r) override {
        rows.push_back({ToBytes(r->pItemId), ToBytes(r->pFilePath), ToBytes(r->pVirusName),
                        ToBytes(r->pSha256), r->nSize, r->nTime, r->nMode});
        return static_cast<int32_t>(rows.size()) == stopAfter ? 1 : 0;
    }
};

// The same seed always gives the same bytes, and each test uses its own seed, so the contents of
// different files differ.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

}  // namespace

// Qt runs these slots in declaration order, on one library instance and one root_. Trusts,
// settings and items left by an earlier slot are still there for the later ones.
class QuarantineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void quarantineAndRestore();
    void anyName_data();
    void anyName();
    void namesLikeArchiveMembers();
    void restoreRefused_data();
    void restoreRefused();
    void removalAndFailures();
    void trustList();
    void settings();
    void mirrors();
    void crashAtEachStep_data();
    void crashAtEachStep();
    void threatRecordAndCountersTogether();
    void twoProcessesAtOnce();

private:
    std::vector<Collector::Row> List();
    // Runs the helper; `crashed` tells whether a fault point killed it.
    int Helper(const std::string& dataDir, const QStringList& args, const QString& fault,
               bool* crashed, QByteArray* out = nullptr);
    // Starts the helper without waiting; `env` adds variables ("NAME=value").
    std::unique_ptr<QProcess> StartHelper(const std::string& dataDir, const QStringList& args,
                                          const QStringList& env = {});

    // Deleted when the test object goes away, which removes root_ and everything the tests left in
    // it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::string root_;
    AdapterLib lib_;
};

void QuarantineTest::initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    root_ = dir_->path().toStdString();
    QVERIFY(mkdir((root_ + "/data").c_str(), 0700) == 0);
    // These are set before the library is loaded. Helper and StartHelper give the helper processes
    // the same values, with their own data folder.
    qputenv("KY_DATA_DIR", QByteArray::fromStdString(root_ + "/data"));
    qputenv("KY_CLAMD_SOCKET", QByteArray::fromStdString(root_ + "/no-engine.sock"));
    qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(root_ + "/no-log.sock"));
    QVERIFY2(lib_.Load(BuildDir() + "/bin/ScanDispatchAdapter.so"), lib_.error.c_str());
}

std::vector<Collector::Row> QuarantineTest::List() {
    Collector c;
    lib_.iface->vtbl->ReadQuarantine(lib_.iface, &c);
    return c.rows;
}

void QuarantineTest::quarantineAndRestore() {
    std::string path = root_ + "/victim.bin";
    const std::string content = RandomBytes(300000, 1);
    QVERIFY(WriteFile(path, content, 0751));
    // A fixed modification time, compared after restore to show the time comes back as it was.
    utimbuf times{1600000000, 1600000000};
    QVERIFY(utime(path.c_str(), &times) == 0);
    std::u16string wide = ToWide(path);
    // Dispose with true quarantines the file; the name given is stored as the record's name.
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", true), 0);
    QVERIFY(!Exists(path));

    std::vector<Collector::Row> rows = List();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(rows[0].path), QString::fromStdString(path));
    QCOMPARE(QString::fromStdString(rows[0].name), QString("Test.Sample"));
    QCOMPARE(rows[0].size, int64_t(content.size()));
    QCOMPARE(rows[0].mode, 0751u);
    // The stored hash is the SHA-256 of the content, written as 64 hex digits.
    QCOMPARE(rows[0].sha.size(), std::size_t(64));
    QCOMPARE(
        QByteArray::fromStdString(rows[0].sha),
        QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
            .toHex());
    // The item: a private folder, a read-only copy named by its id.
    struct stat st {};
    std::string qdir = root_ + "/data/quarantine";
    QVERIFY(stat(qdir.c_str(), &st) == 0);
    // The quarantine folder is private, and the item inside it is read-only.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QVERIFY(stat((qdir + "/" + rows[0].id).c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0400u);
    QVERIFY(ReadFile(qdir + "/" + rows[0].id) == content);

    std::u16string id = ToWide(rows[0].id);
    QCOMPARE(lib_.iface->vtbl->RestoreQuarantine(lib_.iface, id.c_str()), 0);
    QVERIFY(ReadFile(path) == content);
    QVERIFY(stat(path.c_str(), &st) == 0);
    // Masking with 07777 rather than 0777 also shows that no special mode bits were added on
    // restore.
    QCOMPARE(st.st_mode & 07777, 0751u);
    QCOMPARE(int64_t(st.st_mtime), int64_t(1600000000));
    QCOMPARE(st.st_uid, getuid());
    QVERIFY(List().empty());
    QVERIFY(!Exists(qdir + "/" + rows[0].id));
    // Restoring twice finds nothing: the record left with the first restore.
    QCOMPARE(lib_.iface->vtbl->RestoreQuarantine(lib_.iface, id.c_str()),
             int32_t(KY_ERR_NOT_FOUND));
}

void QuarantineTest::anyName_data() {
    QTest::addColumn<QString>("kind");
    // 251 'n' plus ".bin" makes a name of exactly 255 bytes.
    QTest::newRow("name of 255 bytes") << "long";
    QTest::newRow("name that is not UTF-8") << "bytes";
    QTest::newRow("deeper than PATH_MAX") << "deep";
    QTest::newRow("name with =>") << "arrow";
}

void QuarantineTest::anyName() {
    QFETCH(QString, kind);
    std::string folder = root_ + "/any-" + kind.toStdString();
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    std::string path;
    if (kind == "long") {
        path = folder + "/" + std::string(251, 'n') + ".bin";
    } else if (kind == "bytes") {
        path = folder + "/caf\xe9-\xff\x80.bin";
    } else if (kind == "deep") {
        // The whole path is longer than PATH_MAX, so it is reached only through the Deep helpers.
        std::string deep = MakeDeepDir(folder, PATH_MAX + 100);
        QVERIFY(!deep.empty());
        path = deep + "/victim.bin";
    } else {
        QVERIFY(WriteFile(folder + "/legit.txt", "innocent"));
        // A real file named "legit.txt" lies beside one named "legit.txt=>x", so the arrow cannot
        // be read as a member separator without touching the first.
        path = folder + "/legit.txt=>x";
    }
    const std::string content = RandomBytes(7000, 4);
    QVERIFY(WriteDeepFile(path, content, 0640));
    std::u16string wide = ToWide(path);
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", true), 0);
    QVERIFY(!DeepExists(path));
    std::string id;
    for (const auto& r : List()) {
        // The record holds the path exactly as given, including bytes that are not UTF-8.
        if (r.path == path) {
            id = r.id;  // listed under the name it had, byte for byte
        }
    }
    QVERIFY(!id.empty());
    std::u16string wid = ToWide(id);
    QCOMPARE(lib_.iface->vtbl->RestoreQuarantine(lib_.iface, wid.c_str()), 0);
    QVERIFY(ReadDeepFile(path) == content);
    if (kind == "arrow") {
        QVERIFY(ReadFile(folder + "/legit.txt") == "innocent");
    }
    // No temporary file is left beside it.
    std::string leaf;
    int dir = OpenDeepParent(path, &leaf);
    QVERIFY(dir >= 0);
    DIR* d = fdopendir(dir);
    int entries = 0;
    // Entries starting with '.' are not counted, but any ".kyrestore" leftover among them still
    // fails the test.
    while (dirent* e = readdir(d)) {
        entries += e->d_name[0] == '.' ? 0 : 1;
        QVERIFY2(std::strncmp(e->d_name, ".kyrestore", 10) != 0, e->d_name);
    }
    closedir(d);
    // The arrow case also holds legit.txt; every other folder holds only the restored file.
    QCOMPARE(entries, kind == "arrow" ? 2 : 1);
    RemoveTreeAt(AT_FDCWD, folder.c_str());
}

void QuarantineTest::namesLikeArchiveMembers() {
    IAdapterInterface* a = lib_.iface;
    std::string folder = root_ + "/members";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    // A file whose own name holds "=>" is that file, never the one before the arrow.
    std::string legit = folder + "/legit.txt", tricky = folder + "/legit.txt=>x";
    QVERIFY(WriteFile(legit, "innocent"));
    QVERIFY(WriteFile(tricky, "bad"));
    std::u16string wt = ToWide(tricky);
    // The trust applies only to the name that holds the arrow, as the next two calls show.
    QCOMPARE(a->vtbl->AddTrust(a, wt.c_str(), 1, u""), 0);
    std::u16string wl = ToWide(legit);
    QCOMPARE(a->vtbl->IsTrusted(a, wl.c_str()), 0);
    QCOMPARE(a->vtbl->IsTrusted(a, wt.c_str()), 1);
    QCOMPARE(a->vtbl->RemoveTrust(a, wt.c_str()), 0);
    // With false the file is removed rather than quarantined, and only that exact name goes.
    QCOMPARE(lib_.Dispose(1, wt.c_str(), u"Test.Sample", false), 0);
    QVERIFY(!Exists(tricky));
    QVERIFY(ReadFile(legit) == "innocent");
    // Once it is gone, its name does not lead to the file before the arrow: not for a
    // plain file, not for a container that is not an archive.
    QCOMPARE(lib_.Dispose(0, wt.c_str(), u"Test.Sample", false), int32_t(KY_ERR_DISPOSE_FAILED));
    QCOMPARE(lib_.Dispose(1, wt.c_str(), u"Test.Sample", true), int32_t(KY_ERR_DISPOSE_FAILED));
    QVERIFY(ReadFile(legit) == "innocent");
}

void QuarantineTest::restoreRefused_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("result");
    // An existing file or link at the original path is never replaced; a changed or missing stored
    // copy fails its hash check.
    QTest::newRow("a file at the original path") << "target" << int(KY_ERR_TARGET_EXISTS);
    QTest::newRow("a link at the original path") << "link" << int(KY_ERR_TARGET_EXISTS);
    QTest::newRow("the copy changed") << "item" << int(KY_ERR_HASH_CHANGED);
    QTest::newRow("the copy is gone") << "gone" << int(KY_ERR_HASH_CHANGED);
}

void QuarantineTest::restoreRefused() {
    QFETCH(QString, change);
    QFETCH(int, result);
    std::string path = root_ + "/refused-" + change.toStdString();
    const std::string content = RandomBytes(5000, 2);
    QVERIFY(WriteFile(path, content));
    std::u16string wide = ToWide(path);
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", true), 0);
    std::string id;
    for (const auto& r : List()) {
        if (r.path == path) {
            id = r.id;
        }
    }
    QVERIFY(!id.empty());
    std::string item = root_ + "/data/quarantine/" + id;
    if (change == "target") {
        QVERIFY(WriteFile(path, "someone else's file"));
    } else if (change == "link") {
        QVERIFY(symlink("/nonexistent", path.c_str()) == 0);
    } else if (change == "item") {
        // The item is stored read-only, so its mode is relaxed before it is overwritten; it is
        // then written back at 0400.
        QVERIFY(chmod(item.c_str(), 0600) == 0);
        QVERIFY(WriteFile(item, content + "x", 0400));
    } else {
        QVERIFY(unlink(item.c_str()) == 0);
    }
    std::u16string wid = ToWide(id);
    QCOMPARE(lib_.iface->vtbl->RestoreQuarantine(lib_.iface, wid.c_str()), int32_t(result));
    // Nothing was replaced and the item stays listed.
    if (change == "target") {
        QVERIFY(ReadFile(path) == "someone else's file");
    } else if (change == "link") {
        // One byte of buf is kept free so the link text stays terminated.
        char buf[64] = {};
        QVERIFY(readlink(path.c_str(), buf, sizeof buf - 1) > 0);
        QCOMPARE(QString(buf), QString("/nonexistent"));
    } else {
        QVERIFY(!Exists(path));
    }
    bool listed = false;
    for (const auto& r : List()) {
        listed = listed || r.id == id;
    }
    QVERIFY(listed);
    // Removes the refused item so later slots do not list it.
    QCOMPARE(lib_.iface->vtbl->DeleteQuarantine(lib_.iface, wid.c_str()), 0);
}

void QuarantineTest::removalAndFailures() {
    std::string path = root_ + "/remove-me.bin";
    QVERIFY(WriteFile(path, "bad"));
    std::u16string wide = ToWide(path);
    std::size_t before = List().size();
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", false), 0);
    QVERIFY(!Exists(path));
    // Removal writes no quarantine record.
    QCOMPARE(List().size(), before);
    // Failures are 13: the client counts them and goes on.
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", true), int32_t(KY_ERR_DISPOSE_FAILED));
    QCOMPARE(lib_.Dispose(0, wide.c_str(), u"Test.Sample", false), int32_t(KY_ERR_DISPOSE_FAILED));
    std::string target = root_ + "/link-target.bin", link = root_ + "/link.bin";
    QVERIFY(WriteFile(target, "keep me"));
    QVERIFY(symlink(target.c_str(), link.c_str()) == 0);
    std::u16string wlink = ToWide(link);
    // Neither a link nor a folder is disposed of, and the link's target keeps its content.
    QCOMPARE(lib_.Dispose(0, wlink.c_str(), nullptr, true), int32_t(KY_ERR_DISPOSE_FAILED));
    QCOMPARE(lib_.Dispose(0, wlink.c_str(), nullptr, false), int32_t(KY_ERR_DISPOSE_FAILED));
    QVERIFY(ReadFile(target) == "keep me");
    std::u16string wdir = ToWide(root_);
    QCOMPARE(lib_.Dispose(0, wdir.c_str(), nullptr, true), int32_t(KY_ERR_DISPOSE_FAILED));
    // A null path gets the general failure code, not the disposal failure code.
    QCOMPARE(lib_.Dispose(0, nullptr, nullptr, true), int32_t(KY_ERR_FAILED));
    // An archive member is disposed of by its container.
    std::string zip = root_ + "/box.zip";
    QVERIFY(WriteFile(zip, ZipArchive({{"inner/eicar.com", "stand-in"}})));
    std::u16string member = ToWide(zip + "=>inner/eicar.com");
    // Disposing of a member inside the archive removes the whole archive file.
    QCOMPARE(lib_.Dispose(1, member.c_str(), u"Test.Sample", false), 0);
    QVERIFY(!Exists(zip));
    // The interface's own call: mode 2 removes.
    QVERIFY(WriteFile(path, "bad"));
    QCOMPARE(
        lib_.iface->vtbl->QuarantineFile(lib_.iface, wide.c_str(), nullptr, KY_QUARANTINE_REMOVE),
        0);
    QVERIFY(!Exists(path));
    // The file was just removed, so this call, with mode 1, returns KY_ERR_FAILED.
    QCOMPARE(lib_.iface->vtbl->QuarantineFile(lib_.iface, wide.c_str(), nullptr, 1),
             int32_t(KY_ERR_FAILED));
}

void QuarantineTest::trustList() {
    IAdapterInterface* a = lib_.iface;
    std::string folder = root_ + "/trusted-dir", file = root_ + "/trusted.bin";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(file, "x"));
    std::u16string wf = ToWide(file), wd = ToWide(folder), wm = ToWide(root_ + "/gone.bin");
    QCOMPARE(a->vtbl->AddTrust(a, wf.c_str(), 1, u"abc"), 0);
    QCOMPARE(a->vtbl->AddTrust(a, wf.c_str(), 1, u"abc"), int32_t(KY_ERR_ALREADY_TRUSTED));
    // 0 marks a folder trust. The last call adds a path that does not exist, which is accepted.
    QCOMPARE(a->vtbl->AddTrust(a, wd.c_str(), 0, u"folder"), 0);
    QCOMPARE(a->vtbl->AddTrust(a, wm.c_str(), 1, u""), 0);
    std::u16string inside = ToWide(folder + "/sub/x.bin"),
                   beside = ToWide(root_ + "/trusted-dir2/x");
    // A path below the trusted folder is trusted even though it does not exist. "trusted-dir2"
    // shares the folder's name as a prefix, but it is not inside the folder.
    QCOMPARE(a->vtbl->IsTrusted(a, inside.c_str()), 1);
    QCOMPARE(a->vtbl->IsTrusted(a, beside.c_str()), 0);
    std::u16string member = ToWide(file + "=>a/b");
    QCOMPARE(a->vtbl->IsTrusted(a, member.c_str()), 1);  // a member by its container
    QCOMPARE(a->vtbl->IsTrusted(a, nullptr), 0);

    struct Seen {
        std::vector<TrustRecord> records;
    } seen;
    auto handler = [](const TrustRecord* r, void* ctx) -> int32_t {
        static_cast<Seen*>(ctx)->records.push_back(*r);
        return 1;  // not examined: every entry comes
    };
    QCOMPARE(a->vtbl->EnumTrust(a, handler, &seen), 0);
    // Exactly the file, the folder and the missing path were added, so three records come back.
    QCOMPARE(seen.records.size(), std::size_t(3));
    std::map<std::string, std::pair<uint32_t, uint32_t>> byPath;
    for (const TrustRecord& r : seen.records) {
        byPath[ToBytes(r.szPath)] = {r.nType, r.nFlag};
    }
    // nType follows what the path was when added (a file, a folder, or missing); nFlag is the
    // value passed to AddTrust.
    QCOMPARE(byPath[file], std::make_pair(uint32_t(KY_TRUST_FILE), 1u));
    QCOMPARE(byPath[folder], std::make_pair(uint32_t(KY_TRUST_FOLDER), 0u));
    QCOMPARE(byPath[root_ + "/gone.bin"], std::make_pair(uint32_t(KY_TRUST_MISSING), 1u));

    QCOMPARE(a->vtbl->RemoveTrust(a, wf.c_str()), 0);
    QCOMPARE(a->vtbl->RemoveTrust(a, wf.c_str()), int32_t(KY_ERR_NOT_TRUSTED));
    // After the call with 2 returns 0, the next call with 1 succeeds, and repeating it reports
    // ALREADY_TRUSTED.
    QCOMPARE(lib_.TrustFile(2, wd.c_str(), u"folder", 1), 0);
    QCOMPARE(lib_.TrustFile(1, wd.c_str(), u"folder", 1), 0);
    QCOMPARE(lib_.TrustFile(1, wd.c_str(), u"folder", 1), int32_t(KY_ERR_ALREADY_TRUSTED));
    // A path that does not fit a trust record's field is refused, never cut.
    std::u16string longPath = ToWide("/" + std::string(259, 'a'));
    QCOMPARE(a->vtbl->AddTrust(a, longPath.c_str(), 1, u""), int32_t(KY_ERR_TOO_LONG));
}

void QuarantineTest::settings() {
    IAdapterInterface* a = lib_.iface;
    AdapterSetting s{};
    s.nId = KY_ADAPTER_SETTING_QUARANTINE_PATH;
    std::u16string rel = u"relative/q";
    std::copy(rel.begin(), rel.end(), s.szValue);
    // A relative quarantine path is refused.
    QCOMPARE(a->vtbl->SetSetting(a, s), int32_t(KY_ERR_FAILED));
    std::string newDir = root_ + "/elsewhere/q";
    std::u16string wdir = ToWide(newDir);
    // The struct is reused, so it is zeroed first and the new value stays terminated after the
    // copy.
    std::fill(std::begin(s.szValue), std::end(s.szValue), 0);
    std::copy(wdir.begin(), wdir.end(), s.szValue);
    QCOMPARE(a->vtbl->SetSetting(a, s), 0);
    char16_t buf[300];
    QCOMPARE(a->vtbl->GetSetting(a, KY_ADAPTER_SETTING_QUARANTINE_PATH, buf, 300), 0);
    QCOMPARE(QString::fromStdString(ToBytes(buf)), QString::fromStdString(newDir));
    std::string path = root_ + "/to-elsewhere.bin";
    QVERIFY(WriteFile(path, "moved"));
    std::u16string wp = ToWide(path);
    QCOMPARE(lib_.Dispose(0, wp.c_str(), u"T", true), 0);
    struct stat st {};
    QVERIFY(stat(newDir.c_str(), &st) == 0);
    // The new quarantine folder is created on first use, private like the default one.
    QCOMPARE(st.st_mode & 0777, 0700u);
    std::string id;
    for (const auto& r : List()) {
        if (r.path == path) {
            id = r.id;
        }
    }
    QVERIFY(Exists(newDir + "/" + id));
    // Items already stored stay where they are and still restore.
    std::u16string wid = ToWide(id);
    QCOMPARE(a->vtbl->RestoreQuarantine(a, wid.c_str()), 0);
    QVERIFY(ReadFile(path) == "moved");

    AdapterSetting limit{};
    limit.nId = KY_ADAPTER_SETTING_MAX_RECURSION;
    std::copy_n(u"abc", 3, limit.szValue);
    QCOMPARE(a->vtbl->SetSetting(a, limit), int32_t(KY_ERR_FAILED));
    // Zeroed again so that "25" does not keep the 'c' from "abc".
    std::fill(std::begin(limit.szValue), std::end(limit.szValue), 0);
    std::copy_n(u"25", 2, limit.szValue);
    QCOMPARE(a->vtbl->SetSetting(a, limit), 0);
    // The value is read back through GetProfileData as the same text that was set.
    QCOMPARE(lib_.GetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, buf, 300), 0);
    QCOMPARE(QString::fromStdString(ToBytes(buf)), QString("25"));
    AdapterSetting unknown{};
    unknown.nId = 4242;
    QCOMPARE(a->vtbl->SetSetting(a, unknown), int32_t(KY_ERR_FAILED));
}

void QuarantineTest::mirrors() {
    IAdapterInterface* a = lib_.iface;
    // The trust list mirrored into a file of the caller's choice, rewritten on change.
    std::string trustFile = root_ + "/trust.jsonl";
    std::u16string wt = ToWide(trustFile);
    QCOMPARE(a->vtbl->SetTrustPath(a, wt.c_str()), 0);
    std::string trusted = root_ + "/mirrored.bin";
    std::u16string wp = ToWide(trusted);
    QCOMPARE(a->vtbl->AddTrust(a, wp.c_str(), 1, u"why"), 0);
    // Adding a trust writes it to the file right away, as JSON with a "path" field.
    QVERIFY(ReadFile(trustFile).find("\"path\":\"" + trusted + "\"") != std::string::npos);
    QCOMPARE(a->vtbl->RemoveTrust(a, wp.c_str()), 0);
    // Removing the trust rewrites the file without the path.
    QVERIFY(ReadFile(trustFile).find(trusted) == std::string::npos);
    std::u16string relative = u"trust.jsonl";
    QCOMPARE(a->vtbl->SetTrustPath(a, relative.c_str()), int32_t(KY_ERR_FAILED));
    // Scan records appended to the log file, one JSON line each.
    std::string logFile = root_ + "/records.jsonl";
    std::u16string wl = ToWide(logFile);
    QCOMPARE(a->vtbl->SetReadLogPath(a, wl.c_str()), 0);
    ScanFinishedInfo s{};
    s.nScanFileCnt = 42;
    QCOMPARE(lib_.SetScanFinished(true, &s), 0);
    QCOMPARE(lib_.SetScanFinished(false, &s), 0);
    std::string log = ReadFile(logFile);
    // Each call adds one line. Exactly two lines means nothing else was written to the log.
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), 2L);
    QVERIFY(log.find("\"event\":\"scan_finished\",\"finished\":false") != std::string::npos);
    QVERIFY(log.find("\"files\":42") != std::string::npos);
}

int QuarantineTest::Helper(const std::string& dataDir, const QStringList& args,
                           const QString& fault, bool* crashed, QByteArray* out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(dataDir));
    env.insert("KY_CLAMD_SOCKET", QString::fromStdString(root_ + "/no-engine.sock"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    if (fault.isEmpty()) {
        // An inherited KY_FAULT_POINT is removed so that a run meant to be clean is clean.
        env.remove("KY_FAULT_POINT");
    } else {
        env.insert("KY_FAULT_POINT", fault);
    }
    p.setProcessEnvironment(env);
    // The helper gets the library's path as its first argument, followed by the command.
    QStringList all = {QString::fromStdString(BuildDir() + "/bin/ScanDispatchAdapter.so")};
    all += args;
    p.start(QString::fromStdString(BuildDir() + "/tests/scan_adapter_helper"), all);
    // After 30 seconds the helper is killed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    *crashed = p.exitStatus() == QProcess::CrashExit;
    if (out != nullptr) {
        *out = p.readAllStandardOutput();
    }
    // The exit code counts only when crashed is false.
    return p.exitCode();
}

void QuarantineTest::crashAtEachStep_data() {
    QTest::addColumn<QString>("point");
    // Five steps of quarantine and four of restore, each a point where the helper is made to
    // crash.
    for (const char* p : {"quarantine:created", "quarantine:copied", "quarantine:flushed",
                          "quarantine:recorded", "quarantine:removed", "restore:marked",
                          "restore:written", "restore:linked", "restore:unrecorded"}) {
        QTest::newRow(p) << p;
    }
}

void QuarantineTest::crashAtEachStep() {
    QFETCH(QString, point);
    // Kept across rows, so each row gets its own data folder and its own victim file.
    static int round = 0;
    std::string data = root_ + "/crash" + std::to_string(++round);
    QVERIFY(mkdir(data.c_str(), 0700) == 0);
    std::string path = root_ + "/crash-victim-" + std::to_string(round) + ".bin";
    const std::string content = RandomBytes(200000, 3);
    QVERIFY(WriteFile(path, content, 0640));
    bool crashed = false;
    QByteArray out;
    // Every "list" run starts the adapter in a fresh helper, which is also the start that finishes
    // or undoes a crashed step.
    auto items = [&]() {
        std::vector<Item> list;
        Helper(data, {"list"}, QString(), &crashed, &out);
        for (const QByteArray& line : out.split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.size() == 3) {
                list.push_back({f[0].toStdString(), f[1].toStdString(), f[2].toStdString()});
            }
        }
        return list;
    };
    bool restore = point.startsWith("restore");
    // A restore row needs an item, so the file is quarantined cleanly first.
    if (restore) {
        QCOMPARE(Helper(data, {"quarantine", QString::fromStdString(path)}, QString(), &crashed),
                 0);
        QVERIFY(!crashed);
        QCOMPARE(items().size(), std::size_t(1));
    }
    QStringList args = restore ? QStringList{"restore", QString::fromStdString(items()[0].id)}
                               : QStringList{"quarantine", QString::fromStdString(path)};
    Helper(data, args, point, &crashed);
    QVERIFY2(crashed, "the fault point was not reached");

    // Right after the crash: the bytes are whole at their place or in the quarantine.
    bool original = Exists(path) && ReadFile(path) == content;
    bool copy = false;
    std::string qdir = data + "/quarantine";
    QDir q(QString::fromStdString(qdir));
    for (const QString& name : q.entryList(QDir::Files)) {
        copy = copy || ReadFile(qdir + "/" + name.toStdString()) == content;
    }
    QVERIFY2(original || copy, "the file was lost");
    if (Exists(path)) {
        QVERIFY2(ReadFile(path) == content, "a damaged file at the original path");
    }

    // The next start finishes or undoes the step: the file is in exactly one place.
    std::vector<Item> after = items();
    QVERIFY(!crashed);
    bool listed = after.size() == 1 && after[0].path == path;
    QVERIFY(after.size() <= 1);
    // The file is listed or at its original path, but never both and never neither.
    QVERIFY2(Exists(path) != listed, "the file should be either back or quarantined");
    QDir parent(QString::fromStdString(root_));
    // No restore temporary file is left in root_, where the original sits.
    QVERIFY(parent.entryList({".*kyrestore*"}, QDir::Files | QDir::Hidden).isEmpty());
    if (listed) {
        QCOMPARE(
            Helper(data, {"restore", QString::fromStdString(after[0].id)}, QString(), &crashed), 0);
    }
    QVERIFY(ReadFile(path) == content);
    struct stat st {};
    QVERIFY(stat(path.c_str(), &st) == 0);
    // Whichever way the file came back, its mode is kept.
    QCOMPARE(st.st_mode & 07777, 0640u);
    QVERIFY(items().empty());
}

std::unique_ptr<QProcess> QuarantineTest::StartHelper(const std::string& dataDir,
                                                      const QStringList& args,
                                                      const QStringList& extraEnv) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(dataDir));
    env.insert("KY_CLAMD_SOCKET", QString::fromStdString(root_ + "/no-engine.sock"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    env.remove("KY_FAULT_POINT");
    for (const QString& e : extraEnv) {
        // Each entry is split at its first '=': "KY_PAUSE_POINT=quarantine:recorded:2500" sets
        // KY_PAUSE_POINT to "quarantine:recorded:2500".
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    }
    p->setProcessEnvironment(env);
    QStringList all = {QString::fromStdString(BuildDir() + "/bin/ScanDispatchAdapter.so")};
    all += args;
    p->start(QString::fromStdString(BuildDir() + "/tests/scan_adapter_helper"), all);
    // Returns as soon as the helper has started; the caller waits for it to finish.
    p->waitForStarted();
    return p;
}

void QuarantineTest::threatRecordAndCountersTogether() {
    std::string data = root_ + "/records";
    QVERIFY(mkdir(data.c_str(), 0700) == 0);
    bool crashed = false;
    QCOMPARE(Helper(data, {"record", "/somewhere/one.com"}, QString(), &crashed), 0);
    // Killed between the record and its counters: neither is kept.
    Helper(data, {"record", "/somewhere/two.com"}, "records:threat-written", &crashed);
    QVERIFY2(crashed, "the fault point was not reached");
    // Opened after the helper has died, to read what the crashed run kept.
    auto store = kystore::Store::Open(data + "/product.db");
    int64_t rows = store->QueryRow("SELECT COUNT(*) FROM scan_adapter_threats")->Int(0);
    int64_t undealt =
        store->GetValue(kystore::kScanAdapterOwner, kystore::kUndealtThreatsKey)->AsInt();
    QCOMPARE(rows, int64_t(1));
    // One row and a counter of 1: the killed run's record and counter went together.
    QCOMPARE(undealt, rows);
}

void QuarantineTest::twoProcessesAtOnce() {
    // One process is held between recording its item and removing the original,
    // while others start the adapter (which finishes crashed quarantines) and
    // quarantine files of their own. Nothing may be lost or half moved.
    std::string data = root_ + "/together";
    QVERIFY(mkdir(data.c_str(), 0700) == 0);
    std::vector<std::string> files;
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i) {
        files.push_back(root_ + "/together-" + std::to_string(i) + ".bin");
        contents.push_back(RandomBytes(300000, 10 + i));
        QVERIFY(WriteFile(files[i], contents[i]));
    }
    auto held = StartHelper(data, {"quarantine", QString::fromStdString(files[0])},
                            {"KY_PAUSE_POINT=quarantine:recorded:2500"});
    // Wait until its row is in the store.
    bool recorded = false;
    // Up to 200 tries of 20 ms each.
    for (int i = 0; i < 200 && !recorded; ++i) {
        QTest::qWait(20);
        if (Exists(data + "/product.db")) {
            // The store may not be readable yet while the held process is writing it, so any
            // exception just means try again.
            try {
                auto store = kystore::Store::Open(data + "/product.db");
                recorded =
                    store->QueryRow("SELECT COUNT(*) FROM scan_adapter_quarantine")->Int(0) == 1;
            } catch (const std::exception&) {
            }
        }
    }
    QVERIFY(recorded);
    // The list runs start the adapter while the first item is held, and the two quarantines run
    // beside it.
    std::vector<std::unique_ptr<QProcess>> others;
    others.push_back(StartHelper(data, {"list"}));
    others.push_back(StartHelper(data, {"quarantine", QString::fromStdString(files[1])}));
    others.push_back(StartHelper(data, {"list"}));
    others.push_back(StartHelper(data, {"quarantine", QString::fromStdString(files[2])}));
    for (auto& p : others) {
        QVERIFY(p->waitForFinished(30000));
    }
    QVERIFY(held->waitForFinished(30000));
    QCOMPARE(held->exitCode(), 0);
    // Only the quarantining processes have their exit codes checked.
    QCOMPARE(others[1]->exitCode(), 0);
    QCOMPARE(others[3]->exitCode(), 0);
    // Each file sits in the quarantine exactly once, whole, and nowhere else.
    bool crashed = false;
    QByteArray out;
    // A final clean "list" run, after every other process has finished.
    Helper(data, {"list"}, QString(), &crashed, &out);
    for (std::size_t i = 0; i < files.size(); ++i) {
        QVERIFY2(!Exists(files[i]), files[i].c_str());
        int found = 0;
        for (const QByteArray& line : out.split('\n')) {
            QList<QByteArray> f = line.split('\t');
            // The third field is the original path and the first the item's id. Each file must
            // appear once, and its stored copy must equal its own content.
            if (f.size() == 3 && f[2].toStdString() == files[i]) {
                ++found;
                QVERIFY(ReadFile(data + "/quarantine/" + f[0].toStdString()) == contents[i]);
            }
        }
        QCOMPARE(found, 1);
    }
}

QTEST_GUILESS_MAIN(QuarantineTest)
#include "test_quarantine.moc"
