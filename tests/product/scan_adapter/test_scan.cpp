// Scans through the real adapter and a real private engine that it starts for a
// temporary program directory.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <set>

#include "product/store/store.h"
#include "sdk/settings_interface.h"
#include "sdk/signature_set.h"
#include "tests/product/fleet_log/fleet_fields.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/product/scan_adapter/eicar.h"
#include "tests/product/scan_adapter/zip_writer.h"

using namespace kytest;

// ScanTest runs its slots in declaration order against one adapter loaded in initTestCase, and
// later slots build on what earlier ones leave behind. busyWhileScanning and engineLostGives9999
// reuse the corpus that pauseResumeStop creates. The rescan cache stays off except inside the two
// cache tests, which set it back to u"0" when they finish.
class ScanTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void engineReadyAndVersionRecorded();
    void detections_data();
    void detections();
    void reportStream();
    void classNames();
    void trustedPathsSkipped();
    void notScannedAndOddNames();
    // Gives pauseResumeStop two rows, so it runs once with SetScanMode(false) and once with
    // SetScanMode(true).
    void pauseResumeStop_data();
    void pauseResumeStop();
    void quickScanItems();
    void recordsAndLeftOverScan();
    void busyWhileScanning();
    void productSettingsReachTheEngine();
    void limitsWaitForOtherScans();
    void rescanSkipsOnlyWhatIsUnchanged();
    void signatureUpdateForgetsCleanFiles();
    void engineLostGives9999();

private:
    // Valid only after initTestCase has created dir_. Every test folder, the log socket and the
    // HOME handed to the adapter lie under this path.
    std::string Root() const { return dir_->path().toStdString(); }
    // Passed to the adapter as KY_DATA_DIR. It holds product.db, and EnginePid, EngineDir and the
    // reaper all locate the engine from it.
    std::string Data() const { return Root() + "/data"; }
    // Runs a custom scan of `paths` to its end.
    std::vector<Report> ScanPaths(const std::vector<std::string>& paths, int timeoutMs = 60000);
    void MakeCorpus(const std::string& dir, int files);
    std::vector<std::string> ReadLogLines();
    // From the log: the files the last scan's rescan cache let pass, -1 when the scan
    // used no cache.
    long long Unchanged();
    // A custom scan of `paths` with FileScan `options`, to its end.
    std::vector<Report> ScanWith(const std::vector<std::string>& paths, uint32_t options);

    // With QTemporaryDir's default auto-remove, destroying this removes everything the tests wrote
    // under Root().
    std::unique_ptr<QTemporaryDir> dir_;
    // Built for Data(). cleanupTestCase resets it to stop the engine, then checks that the process
    // is gone.
    std::unique_ptr<EngineReaper> reaper_;
    AdapterLib lib_;
    // Datagram socket bound at the path given to the adapter as KY_SYSLOG_SOCKET, so the adapter's
    // log records queue here until ReadLogLines drains them. It stays -1 until socket() succeeds.
    int logSocket_ = -1;
    std::string samples_;
    // Reports of the single scan of samples_ made in initTestCase. detections and reportStream
    // only inspect this vector and never rescan.
    std::vector<Report> sampleScan_;
};

// The order matters. The environment and the log socket are set up before Load, because the
// adapter reads them once at first use. Load comes before WaitReady. The cache is switched off
// before the sample scan, so every sample goes to the engine.
void ScanTest::initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(mkdir(Data().c_str(), 0700) == 0);
    reaper_ = std::make_unique<EngineReaper>(Data());
    // The adapter reads these once, when it is first used.
    qputenv("KY_DATA_DIR", QByteArray::fromStdString(Data()));
    qputenv("KY_SIGNATURES_DIR", QByteArray::fromStdString(BuildDir() + "/bin/signatures"));
    qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(Root() + "/log.sock"));
    qputenv("HOME", QByteArray::fromStdString(Root() + "/home"));
    // Removing any inherited KY_CLAMD_SOCKET keeps a value from the shell that started the test
    // from reaching the adapter.
    qunsetenv("KY_CLAMD_SOCKET");

    // Non-blocking, so ReadLogLines stops once the queue is empty instead of waiting. SOCK_CLOEXEC
    // keeps the descriptor out of programs started later, such as the helper in
    // limitsWaitForOtherScans.
    logSocket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string logPath = Root() + "/log.sock";
    // addr is value-initialised and only sizeof sun_path - 1 bytes are copied, so the last byte
    // stays zero. An overlong path is cut but stays terminated.
    std::strncpy(addr.sun_path, logPath.c_str(), sizeof addr.sun_path - 1);
    QVERIFY(bind(logSocket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);

    // The sample folder: threats written now, never stored anywhere.
    samples_ = Root() + "/samples";
    QVERIFY(mkdir(samples_.c_str(), 0755) == 0);
    const std::string eicar = EicarBytes();
    // A one-member archive, written as eicar.zip and also nested inside nested.zip.
    std::string zip = ZipArchive({{"eicar.com", eicar}});
    QVERIFY(WriteFile(samples_ + "/eicar.com", eicar));
    QVERIFY(WriteFile(samples_ + "/eicar-newline.txt", eicar + "\n"));
    QVERIFY(WriteFile(samples_ + "/eicar.zip", zip));
    // The threat lies two archive levels down, at inner/eicar.zip, beside a harmless a.txt member.
    QVERIFY(WriteFile(samples_ + "/nested.zip",
                      ZipArchive({{"inner/eicar.zip", zip}, {"a.txt", "x"}})));
    // The two ClamAV test files are copied from the system's clamav-testfiles folder. detections
    // expects Test.ClamAV-TestFile for both.
    QVERIFY(WriteFile(samples_ + "/clam.exe", ReadFile("/usr/share/clamav-testfiles/clam.exe")));
    QVERIFY(WriteFile(samples_ + "/clam.7z", ReadFile("/usr/share/clamav-testfiles/clam.7z")));
    QVERIFY(WriteFile(samples_ + "/readme.txt", "Nothing to see here.\n"));
    QVERIFY(WriteFile(samples_ + "/clean.zip", ZipArchive({{"notes.txt", "plain text"}})));
    QVERIFY(WriteFile(samples_ + "/empty", ""));
    // Here the EICAR bytes follow "prefix ", and detections expects no threat for this file.
    QVERIFY(WriteFile(samples_ + "/eicar-inside.txt", "prefix " + eicar));
    // This link is expected to be skipped inside a folder scan. That is why reportStream counts 10
    // files: eicar.com, eicar-newline.txt, eicar.zip, nested.zip, clam.exe, clam.7z, readme.txt,
    // clean.zip, empty and eicar-inside.txt. The first six give its 6 threats.
    QVERIFY(symlink((samples_ + "/eicar.com").c_str(), (samples_ + "/link-to-eicar").c_str()) == 0);

    // On failure, the message shown is lib_.error.
    QVERIFY2(lib_.Load(BuildDir() + "/bin/ScanDispatchAdapter.so"), lib_.error.c_str());
    QVERIFY2(lib_.WaitReady(60000), "the private engine did not come up");
    // Pause, stop, busy and engine loss are timed against scans of the same corpus:
    // each file goes to the engine, except in the rescan cache's own tests.
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u"0"), 0);
    sampleScan_ = ScanPaths({samples_});
}

// The pid is read before Unload so that the same process can be checked twice: alive after Unload,
// and gone after the reaper is reset.
void ScanTest::cleanupTestCase() {
    pid_t pid = EnginePid(Data());
    lib_.Unload();
    // The engine stays for later clients of the same program directory.
    if (pid > 0) {
        QVERIFY(ProcessAlive(pid));
    }
    reaper_.reset();  // stops it
    QVERIFY(!ProcessAlive(pid));
    // Closed only when socket() succeeded in initTestCase.
    if (logSocket_ >= 0) {
        close(logSocket_);
    }
}

// Packs the paths with PathBlock, starts FileScan with options 0 and waits for the end report
// through a ScanRecorder. A nonzero return code gives an empty vector with a warning. A timeout
// still returns what arrived, possibly without an end report.
std::vector<Report> ScanTest::ScanPaths(const std::vector<std::string>& paths, int timeoutMs) {
    ScanRecorder rec;
    std::vector<char16_t> block = PathBlock(paths);
    int32_t rc = lib_.FileScan(block.data(), static_cast<uint32_t>(paths.size()), &rec.callback, 0);
    if (rc != 0) {
        qWarning("FileScan returned %d", rc);
        return {};
    }
    if (!rec.WaitEnd(timeoutMs)) {
        qWarning("no end report");
    }
    // The end report is the last: give a stray report the chance to show itself.
    QTest::qWait(100);
    return rec.Reports();
}

// Writes `files` files, each 16384 'a' bytes followed by its index. They are spread round-robin
// over 20 subfolders, so file 25 lands at d5/f25.txt. mkdir results are not checked, so existing
// folders are reused.
void ScanTest::MakeCorpus(const std::string& dir, int files) {
    mkdir(dir.c_str(), 0755);
    std::string block(16384, 'a');
    for (int i = 0; i < files; ++i) {
        std::string sub = dir + "/d" + std::to_string(i % 20);
        mkdir(sub.c_str(), 0755);
        WriteFile(sub + "/f" + std::to_string(i) + ".txt", block + std::to_string(i));
    }
}

// Each recv takes one whole datagram of up to 8192 bytes, which becomes one line. The loop ends on
// the first n <= 0, which covers both an empty queue on the non-blocking socket and an error.
// Calling it discards what was logged so far, so tests use it to start from an empty queue.
std::vector<std::string> ScanTest::ReadLogLines() {
    std::vector<std::string> lines;
    char buf[8192];
    for (;;) {
        ssize_t n = recv(logSocket_, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        lines.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return lines;
}

// Expects zero from GetIpcState and from the engine status, and an engine process that is alive.
// It then checks the engine's folder, the signature version recorded in product.db, and the
// version the adapter reports.
void ScanTest::engineReadyAndVersionRecorded() {
    QCOMPARE(lib_.GetIpcState(), 0);
    QCOMPARE(lib_.GetEngineStatus(KY_STATUS_ENGINE), 0);
    QVERIFY(ProcessAlive(EnginePid(Data())));
    // The engine is ours: its socket lies in a folder of ours under /tmp (where a
    // confined engine may bind), and only we may use it.
    char dir[PATH_MAX];
    // realpath resolves EngineDir to the real folder. rfind(prefix, 0) == 0 is a starts-with test
    // on that resolved path.
    QVERIFY(realpath(EngineDir(Data()).c_str(), dir) != nullptr);
    QVERIFY2(std::string(dir).rfind("/tmp/kytray-engine-", 0) == 0, dir);
    struct stat st {};
    // lstat on the resolved path requires a real directory owned by this user with mode 0700. The
    // socket inside it must have mode 0600.
    QVERIFY(lstat(dir, &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode) && st.st_uid == geteuid());
    QCOMPARE(st.st_mode & 0777, 0700u);
    QVERIFY(stat((std::string(dir) + "/clamd.sock").c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    std::string version = ReadFile(BuildDir() + "/bin/signatures/VERSION");
    // Strips trailing newlines from VERSION. On a file holding only newlines, find_last_not_of
    // gives npos, npos + 1 wraps to 0, and the whole string is erased.
    version.erase(version.find_last_not_of("\n") + 1);
    // Opens the same product.db the adapter writes, to read the version stored under
    // kScanAdapterOwner.
    auto store = kystore::Store::Open(Data() + "/product.db");
    auto recorded = store->GetValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey);
    QVERIFY(recorded.has_value());
    QCOMPARE(QString::fromStdString(recorded->AsText()), QString::fromStdString(version));
    char16_t buf[64];
    // Called straight through the vtable with iface as the first argument, into a buffer of 64
    // UTF-16 units.
    QCOMPARE(lib_.iface->vtbl->GetSignatureVersion(lib_.iface, buf, 64), 0);
    QCOMPARE(QString::fromStdString(ToBytes(buf)), QString::fromStdString(version));
}

// A row with an empty threat makes detections return before the kind column is read, so 0u there
// is never compared.
void ScanTest::detections_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("threat");  // empty: not reported as a threat
    QTest::addColumn<uint>("kind");
    QTest::newRow("test file") << "eicar.com"
                               << "Test.EICAR-File" << uint(KY_FILE_KIND_FILE);
    QTest::newRow("with a newline") << "eicar-newline.txt"
                                    << "Test.EICAR-File" << uint(KY_FILE_KIND_FILE);
    QTest::newRow("in a zip") << "eicar.zip"
                              << "Test.EICAR-File" << uint(KY_FILE_KIND_ARCHIVE);
    QTest::newRow("zip in a zip") << "nested.zip"
                                  << "Test.EICAR-File" << uint(KY_FILE_KIND_ARCHIVE);
    QTest::newRow("sample program") << "clam.exe"
                                    << "Test.ClamAV-TestFile" << uint(KY_FILE_KIND_FILE);
    QTest::newRow("sample in 7z") << "clam.7z"
                                  << "Test.ClamAV-TestFile" << uint(KY_FILE_KIND_ARCHIVE);
    QTest::newRow("text") << "readme.txt"
                          << "" << 0u;
    QTest::newRow("clean zip") << "clean.zip"
                               << "" << 0u;
    QTest::newRow("empty") << "empty"
                           << "" << 0u;
    QTest::newRow("not at the start") << "eicar-inside.txt"
                                      << "" << 0u;
    // Inside a folder, links are not followed: the target is scanned once, as itself.
    QTest::newRow("symbolic link") << "link-to-eicar"
                                   << "" << 0u;
}

// Keeps only threat reports whose path is exactly the sample's path, so a threat inside an archive
// must be reported under the archive's own path. Each sample must give at most one such report.
void ScanTest::detections() {
    QFETCH(QString, file);
    QFETCH(QString, threat);
    QFETCH(uint, kind);
    std::string path = samples_ + "/" + file.toStdString();
    std::vector<Report> found;
    for (const Report& r : sampleScan_) {
        if (r.fileState == KY_FILE_THREAT && r.path == path) {
            found.push_back(r);
        }
    }
    if (threat.isEmpty()) {
        QVERIFY(found.empty());
        return;
    }
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(found[0].virus), threat);
    QCOMPARE(QString::fromStdString(found[0].virusType), QString("Test"));
    QCOMPARE(found[0].fileKind, kind);
    QCOMPARE(found[0].module, 101u);
    // The threat id is the file's SHA-256; the size is the file's.
    QCOMPARE(found[0].threatId.size(), std::size_t(64));
    // size is a decimal string of the file's byte count, so eicar-newline.txt must report one more
    // than eicar.com.
    QCOMPARE(QString::fromStdString(found[0].size), QString::number(ReadFile(path).size()));
}

// Checks the order of reports. The first is a state message. Exactly one end report exists, and it
// is the last one, with progress DONE. Every other report has progress at or below MAX, never
// going back. Every callback ran on a single thread.
void ScanTest::reportStream() {
    const std::vector<Report>& reports = sampleScan_;
    QVERIFY(reports.size() >= 3);
    QCOMPARE(reports.front().msgType, uint32_t(KY_SCAN_MSG_STATE));
    int ends = 0;
    // Starting from 0 lets the first report carry any progress.
    uint32_t last = 0;
    std::set<std::thread::id> threads;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        threads.insert(r.thread);
        if (r.msgType == KY_SCAN_MSG_END) {
            ++ends;
            QCOMPARE(r.progress, uint32_t(KY_SCAN_PROGRESS_DONE));
            QCOMPARE(i, reports.size() - 1);  // after every threat and file report
        } else {
            QVERIFY(r.progress <= KY_SCAN_PROGRESS_MAX);
            QVERIFY2(r.progress >= last, "progress went back");
            last = r.progress;
        }
    }
    QCOMPARE(ends, 1);
    QCOMPARE(threads.size(), std::size_t(1));  // one callback thread
    QCOMPARE(reports.back().files, 10u);       // every regular file, the link not
    QCOMPARE(reports.back().threats, 6u);
}

// Parses the UTF-16 JSON that GetOneKeyClassName writes into 4096 units. With the full mask it
// must have 5 top-level keys. The array under the key read into quick must hold 2 objects, the
// first listing three System items.
void ScanTest::classNames() {
    std::vector<char16_t> buf(4096);
    QCOMPARE(lib_.GetOneKeyClassName(buf.data(), 4096, KY_CLASS_MASK_ALL), 0);
    QJsonObject all =
        QJsonDocument::fromJson(QString::fromStdString(ToBytes(buf.data())).toUtf8()).object();
    QCOMPARE(all.keys().size(), 5);
    QJsonArray quick = all.value(QString::fromUtf8("一键云查杀")).toArray();
    QCOMPARE(quick.size(), 2);
    QCOMPARE(quick[0].toObject().value("System").toString(),
             QString("Running programs;Autostart entries;Scheduled tasks"));
    QVERIFY(all.value(QString::fromUtf8("遗留威胁扫描")).isArray());
    // The mask chooses the quick scan's items.
    QCOMPARE(lib_.GetOneKeyClassName(buf.data(), 4096, 1u | 32u), 0);
    QJsonObject some =
        QJsonDocument::fromJson(QString::fromStdString(ToBytes(buf.data())).toUtf8()).object();
    quick = some.value(QString::fromUtf8("一键云查杀")).toArray();
    QCOMPARE(quick.size(), 2);
    QCOMPARE(quick[0].toObject().value("System").toString(), QString("Running programs"));
    QCOMPARE(quick[1].toObject().value("User").toString(), QString("Downloads"));
    // A buffer too small is refused rather than cut.
    QCOMPARE(lib_.GetOneKeyClassName(buf.data(), 16, KY_CLASS_MASK_ALL), int32_t(KY_ERR_TOO_LONG));
}

// Three EICAR files are written. file.com and the folder holding deep.com go to AddTrust, so one
// folder scan and one direct scan show which paths are skipped. After RemoveTrust, all three are
// found again.
void ScanTest::trustedPathsSkipped() {
    std::string dir = Root() + "/trusted";
    QVERIFY(mkdir(dir.c_str(), 0755) == 0);
    QVERIFY(mkdir((dir + "/folder").c_str(), 0755) == 0);
    QVERIFY(WriteFile(dir + "/file.com", EicarBytes()));
    QVERIFY(WriteFile(dir + "/folder/deep.com", EicarBytes()));
    QVERIFY(WriteFile(dir + "/other.com", EicarBytes()));
    IAdapterInterface* a = lib_.iface;
    std::u16string file = ToWide(dir + "/file.com"), folder = ToWide(dir + "/folder");
    QCOMPARE(a->vtbl->AddTrust(a, file.c_str(), 1, u"id"), 0);
    QCOMPARE(a->vtbl->AddTrust(a, folder.c_str(), 1, u"id"), 0);
    std::vector<Report> reports = ScanPaths({dir});
    std::set<std::string> threats;
    for (const Report& r : reports) {
        if (r.fileState == KY_FILE_THREAT) {
            threats.insert(r.path);
        }
    }
    QCOMPARE(threats, std::set<std::string>{dir + "/other.com"});
    // files counts only what reached the engine. Of the three files, only other.com counts,
    // because file.com and folder/deep.com were skipped.
    QCOMPARE(reports.back().files, 1u);  // trusted files are not even handed over
    // A trusted path given as the scan target itself is skipped too.
    reports = ScanPaths({dir + "/folder/deep.com"});
    QCOMPARE(reports.back().files, 0u);
    QCOMPARE(a->vtbl->RemoveTrust(a, folder.c_str()), 0);
    QCOMPARE(a->vtbl->RemoveTrust(a, file.c_str()), 0);
    reports = ScanPaths({dir});
    QCOMPARE(reports.back().threats, 3u);
}

// With a 1 MB size limit and recursion 2, it checks that each hard case is reported exactly once,
// as a threat or as not scanned with a reason. Odd names must still resolve to their own files.
void ScanTest::notScannedAndOddNames() {
    // One folder of what a scan must neither miss nor call clean.
    const std::string dir = Root() + "/odd";
    QVERIFY(mkdir(dir.c_str(), 0755) == 0);
    const std::string eicar = EicarBytes();
    const std::string sample = ReadFile("/usr/share/clamav-testfiles/clam.exe");
    // 1.5 MiB of padding is over the 1 MB limit set below. A sample placed before the padding is
    // expected to be found anyway, and one placed after it is reported not scanned, reason 1.
    const std::string padding(1536 * 1024, 'a');
    QVERIFY(WriteFile(dir + "/big-clean.bin", padding));
    QVERIFY(WriteFile(dir + "/big-sample-first.bin", sample + padding));  // found in the part
    QVERIFY(WriteFile(dir + "/big-sample-last.bin", padding + sample));   // past the part
    QVERIFY(WriteFile(dir + "/small.txt", "fine"));
    QVERIFY(WriteFile(dir + "/legit.txt", "innocent"));
    // Files named with "=>" sit beside a real file of the prefix name, so a report for the odd
    // name must mean that file and not a member of the sibling.
    QVERIFY(WriteFile(dir + "/legit.txt=>x", eicar));
    // Bytes \xe9 and \xff are not valid UTF-8, so the path must survive as raw bytes through the
    // report.
    QVERIFY(WriteFile(dir + "/caf\xe9-\xff.com", eicar));
    QVERIFY(WriteFile(dir + "/report.zip", ZipArchive({{"notes.txt", "plain"}})));
    QVERIFY(WriteFile(dir + "/report.zip=>x", ZipArchive({{"eicar.com", eicar}})));
    std::string nested = ZipArchive({{"eicar.com", eicar}});
    // One inner zip plus three wraps puts EICAR four archive levels down, beyond recursion 2, so
    // nested.zip is expected as not scanned, reason 4.
    for (int i = 0; i < 3; ++i) {
        nested = ZipArchive({{"inner.zip", nested}});
    }
    QVERIFY(WriteFile(dir + "/nested.zip", nested));
    // The file sits 5000 folders below dir, and is written and checked only through the deep-path
    // helpers.
    const std::string deep = MakeDeepDir(dir, 5000) + "/deep.com";
    QVERIFY(WriteDeepFile(deep, eicar));

    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB, u"1"), 0);
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u"2"), 0);
    std::vector<Report> reports = ScanPaths({dir});
    // Limits are reset right after the scan and before any check. A failing QCOMPARE returns from
    // the slot, and this way it cannot leave 1 MB and depth 2 in force.
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB, u""), 0);
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u""), 0);
    QVERIFY(!reports.empty());
    QCOMPARE(reports.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));

    std::map<std::string, Report> byPath;
    for (const Report& r : reports) {
        // Only file messages that are not KY_FILE_CLEAN are kept. A path missing from byPath is
        // therefore what the state lambda reports as "clean".
        if (r.msgType == KY_SCAN_MSG_FILE && r.fileState != KY_FILE_CLEAN) {
            QVERIFY2(byPath.count(r.path) == 0, r.path.c_str());  // each reported once
            byPath[r.path] = r;
        }
    }
    // Gives "clean", "threat <virus>", or "not scanned <reason> <reasonText>" for a name under
    // dir.
    auto state = [&](const std::string& name) {
        auto it = byPath.find(dir + "/" + name);
        return it == byPath.end() ? std::string("clean")
               : it->second.fileState == KY_FILE_THREAT
                   ? "threat " + it->second.virus
                   : "not scanned " + std::to_string(it->second.reason) + " " +
                         it->second.reasonText;
    };
    QCOMPARE(state("big-clean.bin"), std::string("not scanned 1 too large"));
    QCOMPARE(state("big-sample-first.bin"), std::string("threat Test.ClamAV-TestFile"));
    QCOMPARE(state("big-sample-last.bin"), std::string("not scanned 1 too large"));
    QCOMPARE(state("small.txt"), std::string("clean"));
    QCOMPARE(state("legit.txt"), std::string("clean"));
    QCOMPARE(state("legit.txt=>x"), std::string("threat Test.EICAR-File"));
    QCOMPARE(state("caf\xe9-\xff.com"), std::string("threat Test.EICAR-File"));
    QCOMPARE(state("nested.zip"), std::string("not scanned 4 nested too deep"));
    QVERIFY(byPath.count(deep) == 1);
    QCOMPARE(byPath[deep].virus, std::string("Test.EICAR-File"));
    // Expected counts. Not scanned, 3: big-clean.bin, big-sample-last.bin and nested.zip. Threats,
    // 5: big-sample-first.bin, legit.txt=>x, the odd-byte name, report.zip=>x and deep.com. Files,
    // 8: the 11 regular files less the 3 not scanned.
    QCOMPARE(reports.back().notScanned, 3u);
    QCOMPARE(reports.back().threats, 5u);
    QCOMPARE(reports.back().files, 8u);  // judged whole, or found in their first part

    // A threat named "x=>y" is that file; once gone it never leads to another one.
    Report member = byPath[dir + "/report.zip=>x"];
    QCOMPARE(member.handleType, int32_t(KY_HANDLE_ARCHIVE));
    // The file is unlinked first, so Dispose finds nothing at that path. It must fail, and
    // report.zip beside it must remain untouched.
    QVERIFY(unlink((dir + "/report.zip=>x").c_str()) == 0);
    std::u16string wm = ToWide(member.path);
    QCOMPARE(lib_.Dispose(member.handleType, wm.c_str(), u"Test.EICAR-File", false),
             int32_t(KY_ERR_DISPOSE_FAILED));
    QVERIFY(Exists(dir + "/report.zip"));
    std::u16string wd = ToWide(deep);
    // Disposing the deep file must succeed, and DeepExists must then find it gone.
    QCOMPARE(lib_.Dispose(byPath[deep].handleType, wd.c_str(), u"Test.EICAR-File", false), 0);
    QVERIFY(!DeepExists(deep));
    RemoveTreeAt(AT_FDCWD, dir.c_str());
}

void ScanTest::pauseResumeStop_data() {
    QTest::addColumn<bool>("high");
    QTest::newRow("standard mode") << false;
    QTest::newRow("high mode") << true;
}

// Builds the 3000-file corpus once for both rows and for later slots. It pauses after 50 files,
// lets the count settle, checks that nothing new arrives, resumes for 50 more and then stops. Scan
// status must read 2 while paused and 1 while running.
void ScanTest::pauseResumeStop() {
    QFETCH(bool, high);
    std::string corpus = Root() + "/corpus";
    if (!Exists(corpus)) {
        MakeCorpus(corpus, 3000);
    }
    QCOMPARE(lib_.SetScanMode(high), 0);
    QCOMPARE(lib_.GetScanMode(), high ? 1 : 0);
    ScanRecorder rec;
    std::vector<char16_t> block = PathBlock({corpus});
    auto started = std::chrono::steady_clock::now();
    QCOMPARE(lib_.FileScan(block.data(), 1, &rec.callback, 0), 0);
    QVERIFY(rec.WaitFiles(50, 30000));
    QCOMPARE(lib_.ScanControl(KY_SCAN_PAUSE), 0);
    QCOMPARE(lib_.GetEngineStatus(KY_STATUS_SCAN), 2);
    // A report already on its way may still arrive: wait until the count settles.
    uint32_t paused = rec.LastFiles();
    // Up to 10 reads 200 ms apart, stopping when two in a row agree. The count must then stay the
    // same for another 800 ms.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(200);
        if (rec.LastFiles() == paused) {
            break;
        }
        paused = rec.LastFiles();
    }
    QTest::qWait(800);
    QCOMPARE(rec.LastFiles(), paused);  // nothing new while paused
    QVERIFY(paused < 3000);
    QCOMPARE(lib_.ScanControl(KY_SCAN_RESUME), 0);
    QCOMPARE(lib_.GetEngineStatus(KY_STATUS_SCAN), 1);
    QVERIFY(rec.WaitFiles(paused + 50, 30000));
    QCOMPARE(lib_.ScanControl(KY_SCAN_STOP), 0);
    auto stopped = std::chrono::steady_clock::now();
    uint32_t atStop = rec.LastFiles();
    // Reports are coalesced: files finished in the last interval before the stop
    // are counted in the end report. Allow for them at the scan's own rate.
    double ran = std::chrono::duration<double>(stopped - started).count() - 1.0;  // less the pause
    // Allows 8 files plus 20% of the scan's rate per second. For example, 600 files at stop after
    // ran = 3 s is 200 files/s, so slack = 8 + 40 = 48. max(ran, 0.1) keeps the divisor positive
    // when little time ran.
    uint32_t slack = 8 + static_cast<uint32_t>(atStop / std::max(ran, 0.1) * 0.2);
    QVERIFY(rec.WaitEnd(5000));
    auto took = std::chrono::steady_clock::now() - stopped;
    // The end report must arrive within 2 s of the stop.
    QVERIFY(took < std::chrono::seconds(2));
    std::vector<Report> reports = rec.Reports();
    QCOMPARE(reports.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
    // Nothing is handed to the engine after the stop.
    QVERIFY2(
        reports.back().files <= atStop + slack,
        qPrintable(QString("%1 files after the stop at %2").arg(reports.back().files).arg(atStop)));
    QVERIFY(reports.back().files < 3000);
    // The client stops again after the end: still fine; other controls are not.
    QCOMPARE(lib_.ScanControl(KY_SCAN_STOP), 0);
    QCOMPARE(lib_.ScanControl(KY_SCAN_PAUSE), int32_t(KY_ERR_NOT_READY));
    QCOMPARE(lib_.GetEngineStatus(KY_STATUS_SCAN), 0);
    QCOMPARE(lib_.SetScanMode(true), 0);
    QCOMPARE(lib_.GetScanMode(), 1);
}

void ScanTest::quickScanItems() {
    std::string downloads = Root() + "/home/Downloads";
    // HOME was set to Root()/home in initTestCase, so this Downloads folder is the one the quick
    // scan is expected to read. The mkdir fails if an earlier slot made home.
    QVERIFY(mkdir((Root() + "/home").c_str(), 0755) == 0);
    QVERIFY(mkdir(downloads.c_str(), 0755) == 0);
    QVERIFY(WriteFile(downloads + "/invoice.pdf.com", EicarBytes()));
    ScanRecorder rec;
    // Running programs and downloads only: the rest of the machine is not ours.
    QCOMPARE(lib_.OneKeyScan(&rec.callback, 1u | 32u), 0);
    QVERIFY(rec.WaitEnd(120000));
    std::vector<Report> reports = rec.Reports();
    std::vector<std::pair<uint32_t, uint32_t>> items;
    // Collapses consecutive file reports into (module, subModule) pairs. An item seen again after
    // another item would appear twice and fail the comparison with {1,1}, {2,3}.
    for (const Report& r : reports) {
        if (r.msgType == KY_SCAN_MSG_FILE &&
            (items.empty() || items.back() != std::make_pair(r.module, r.subModule))) {
            items.emplace_back(r.module, r.subModule);
        }
    }
    // Each item in turn, every report naming its item.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {2, 3}};
    QCOMPARE(items, expected);
    std::vector<Report> threats = rec.Threats();
    QCOMPARE(threats.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(threats[0].path),
             QString::fromStdString(downloads + "/invoice.pdf.com"));
    QCOMPARE(threats[0].module, 2u);
    QCOMPARE(threats[0].subModule, 3u);
    // The test program itself is a running program: it was looked at.
    QVERIFY(reports.back().files >= 1);
    ScanRecorder none;
    // A mask of 0 selects no item and is refused with KY_ERR_FAILED.
    QCOMPARE(lib_.OneKeyScan(&none.callback, 0), int32_t(KY_ERR_FAILED));
}

// Feeds the adapter one threat record and one finished-scan record. It then checks their log
// fields and the counts in product.db, and that ScanUntreated rescans exactly the undealt threat.
// Last, it resends the record as dealt.
void ScanTest::recordsAndLeftOverScan() {
    ReadLogLines();  // what came before
    std::string dir = Root() + "/leftover";
    QVERIFY(mkdir(dir.c_str(), 0755) == 0);
    QVERIFY(WriteFile(dir + "/still-here.com", EicarBytes()));
    ScanLogDetail d;
    // Zeroing gives the copied UTF-16 strings their terminators. "Test.EICAR-File" is exactly 15
    // units and "Test" 4, and neither copy writes a terminator of its own.
    std::memset(&d, 0, sizeof d);
    d.nScanStartTime = 1700000000;
    d.iHandleType = 0;
    d.iHandleRes = 0;  // not dealt with
    d.nScanType = 0;
    d.nFlag = 1;
    std::u16string path = ToWide(dir + "/still-here.com");
    std::copy(path.begin(), path.end(), d.szFilePath);
    std::copy_n(u"Test.EICAR-File", 15, d.szVirusName);
    std::copy_n(u"Test", 4, d.szVirusType);
    QCOMPARE(lib_.SetLogDetailInfo(&d), 0);
    ScanFinishedInfo s{};
    s.nScanFileCnt = 5;
    s.nVirusCnt = 1;
    s.nScanTime = 3;
    s.nStartTime = 1700000000;
    s.nScanType = 0;
    QCOMPARE(lib_.SetScanFinished(true, &s), 0);

    // One structured record each in the system log, with its named fields.
    std::vector<std::string> lines = ReadLogLines();
    std::map<std::string, std::string> threat, finished;
    for (const std::string& line : lines) {
        // Every datagram must carry the "ScanDispatchAdapter[" tag. FleetFields splits a line into
        // named fields, and the last line of each EVENT kind wins.
        QVERIFY(line.find("ScanDispatchAdapter[") != std::string::npos);
        std::map<std::string, std::string> f = FleetFields(line);
        if (f["EVENT"] == "threat") {
            threat = f;
        } else if (f["EVENT"] == "scan_finished") {
            finished = f;
        }
    }
    QCOMPARE(threat["PATH"], dir + "/still-here.com");
    QCOMPARE(threat["THREAT"], std::string("Test.EICAR-File"));
    QCOMPARE(threat["ACTION"], std::string("none"));
    // The scan id joins the start time and the test process's own pid, for example
    // 1700000000-4242. That pid belongs to the adapter because it runs inside this process.
    QCOMPARE(threat["SCAN_ID"], std::to_string(1700000000) + "-" + std::to_string(getpid()));
    QCOMPARE(finished["FILES"], std::string("5"));
    QCOMPARE(finished["THREATS"], std::string("1"));
    QCOMPARE(finished["RESULT"], std::string("completed"));

    auto store = kystore::Store::Open(Data() + "/product.db");
    auto undealt = [&] {
        // value_or(-1) turns a missing key into -1, so a count that was never stored fails the
        // comparison instead of throwing.
        return store->GetValue(kystore::kScanAdapterOwner, kystore::kUndealtThreatsKey)
            .value_or(kystore::Value(-1))
            .AsInt();
    };
    QCOMPARE(undealt(), 1);
    // Exactly one stored scan row must carry the 5 files sent in ScanFinishedInfo.
    QCOMPARE(store->QueryRow("SELECT COUNT(*) FROM scan_adapter_scans WHERE files = 5")->Int(0), 1);

    // The left-over scan looks at exactly the undealt threats of the history.
    ScanRecorder rec;
    QCOMPARE(lib_.ScanUntreated(&rec.callback), 0);
    QVERIFY(rec.WaitEnd(30000));
    std::vector<Report> threats = rec.Threats();
    QCOMPARE(threats.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(threats[0].path),
             QString::fromStdString(dir + "/still-here.com"));
    // The rescan must report the file once, as module 200, subModule 11, with files 1.
    QCOMPARE(threats[0].module, 200u);
    QCOMPARE(threats[0].subModule, 11u);
    QCOMPARE(rec.Reports().back().files, 1u);
    // Looked at again, the old record leaves the undealt list; a client records the
    // threat anew when it is still there.
    QCOMPARE(undealt(), 0);

    // Dealt with: a record with iHandleRes 3 counts as dealt.
    d.iHandleRes = 3;
    // The same record is sent again with iHandleRes 3, which must raise the dealt count to 1.
    QCOMPARE(lib_.SetLogDetailInfo(&d), 0);
    QCOMPARE(store->GetValue(kystore::kScanAdapterOwner, kystore::kDealtThreatsKey)->AsInt(), 1);
}

// Relies on the corpus made by pauseResumeStop. A second FileScan during a running one must return
// KY_ERR_BUSY and never call its callback.
void ScanTest::busyWhileScanning() {
    std::string corpus = Root() + "/corpus";  // made by pauseResumeStop
    QVERIFY(Exists(corpus));
    ScanRecorder rec, second;
    std::vector<char16_t> block = PathBlock({corpus});
    QCOMPARE(lib_.FileScan(block.data(), 1, &rec.callback, 0), 0);
    QCOMPARE(lib_.FileScan(block.data(), 1, &second.callback, 0), int32_t(KY_ERR_BUSY));
    QCOMPARE(lib_.ScanControl(KY_SCAN_STOP), 0);
    QVERIFY(rec.WaitEnd(10000));
    QVERIFY(second.Reports().empty());
    // Null callbacks are refused; an empty custom scan ends at once.
    QCOMPARE(lib_.FileScan(block.data(), 1, nullptr, 0), int32_t(KY_ERR_FAILED));
    ScanRecorder empty;
    // The count of 0, not the block, decides: the same block with count 0 ends at once with
    // progress DONE.
    QCOMPARE(lib_.FileScan(block.data(), 0, &empty.callback, 0), 0);
    QVERIFY(empty.WaitEnd(10000));
    QCOMPARE(empty.Reports().back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
}

// Writes product settings straight into the settings_value table, then checks that the engine's
// clamd.conf follows them. Changed limits restart the engine, giving it a new pid. Adapter
// settings override, and clearing both returns to MaxRecursion 10.
void ScanTest::productSettingsReachTheEngine() {
    // What the settings page stores through the settings library.
    auto store = kystore::Store::Open(Data() + "/product.db");
    store->Exec(
        "CREATE TABLE IF NOT EXISTS settings_value(number INTEGER PRIMARY KEY, value NOT NULL,"
        " updated INTEGER NOT NULL)");
    // INSERT OR REPLACE on the number key lets a later set of the same number overwrite the
    // earlier value, as set(KY_SETTING_SCAN_PACKAGE, 1) does below.
    auto set = [&](int32_t number, int value) {
        store->Exec("INSERT OR REPLACE INTO settings_value(number, value, updated) VALUES(?, ?, 0)",
                    {number, value});
    };
    set(KY_SETTING_SCAN_PACKAGE, 0);  // archives are not opened
    set(KY_SETTING_MALWARE_SCAN_LAYER, 5);
    set(KY_SETTING_SCAN_PACKAGE_SIZE, 20);
    pid_t before = EnginePid(Data());
    std::vector<Report> reports = ScanPaths({samples_ + "/eicar.zip", samples_ + "/eicar.com"});
    QVERIFY(!reports.empty());
    QCOMPARE(reports.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
    // With archives off, only eicar.com is a threat. Once SCAN_PACKAGE is 1, the zip is found too,
    // giving 2.
    QCOMPARE(reports.back().threats, 1u);  // the zip is no longer looked into
    std::string conf = ReadFile(EngineDir(Data()) + "/clamd.conf");
    QVERIFY(conf.find("ScanArchive no\n") != std::string::npos);
    QVERIFY(conf.find("MaxRecursion 5\n") != std::string::npos);
    // The archive size never holds a plain file below the file size limit back.
    QVERIFY(conf.find("MaxScanSize 100M\n") != std::string::npos);
    QVERIFY(conf.find("MaxFileSize 100M\n") != std::string::npos);
    QVERIFY(EnginePid(Data()) != before);  // started again with them
    set(KY_SETTING_SCAN_PACKAGE, 1);
    reports = ScanPaths({samples_ + "/eicar.zip", samples_ + "/eicar.com"});
    QCOMPARE(reports.back().threats, 2u);
    // The adapter's own limit settings win over the product's.
    char16_t buf[32];
    // GetProfileData returns "5", the value that came from the product setting, before the adapter
    // setting is changed to 12.
    QCOMPARE(lib_.GetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, buf, 32), 0);
    QCOMPARE(QString::fromStdString(ToBytes(buf)), QString("5"));
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u"12"), 0);
    reports = ScanPaths({samples_ + "/eicar.com"});
    QVERIFY(ReadFile(EngineDir(Data()) + "/clamd.conf").find("MaxRecursion 12\n") !=
            std::string::npos);
    store->Exec("DELETE FROM settings_value");
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u""), 0);
    // Back to the defaults: the next scan runs on an engine started with them.
    reports = ScanPaths({samples_ + "/eicar.com"});
    QCOMPARE(reports.back().threats, 1u);
    QVERIFY(ReadFile(EngineDir(Data()) + "/clamd.conf").find("MaxRecursion 10\n") !=
            std::string::npos);
}

// Holds a scan running in a helper process on the same data folder. Setting MaxRecursion 13 must
// leave the engine's pid and clamd.conf unchanged while the helper scans. Once the helper has
// exited, the next scan must restart the engine with 13.
void ScanTest::limitsWaitForOtherScans() {
    // Another process scans (held paused): new limits never restart the engine under
    // it; they reach the engine once no process scans.
    std::string corpus = Root() + "/held-corpus";
    MakeCorpus(corpus, 400);
    QVERIFY(lib_.WaitReady(30000));
    QProcess other;
    // systemEnvironment reads this process's environment, so the values set with qputenv in
    // initTestCase are passed on. Only KY_DATA_DIR is set explicitly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(Data()));
    other.setProcessEnvironment(env);
    other.start(QString::fromStdString(BuildDir() + "/tests/scan_adapter_helper"),
                {QString::fromStdString(BuildDir() + "/bin/ScanDispatchAdapter.so"), "scan-held",
                 QString::fromStdString(corpus)});
    QVERIFY(other.waitForStarted());
    // Waits up to 120 s for the helper's first line, which must be "scanning" before the limit is
    // changed.
    QVERIFY(other.waitForReadyRead(120000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("scanning"));

    pid_t before = EnginePid(Data());
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u"13"), 0);
    std::vector<Report> reports = ScanPaths({samples_ + "/eicar.com"});
    QVERIFY(!reports.empty());
    QCOMPARE(reports.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
    QCOMPARE(reports.back().threats, 1u);
    QCOMPARE(EnginePid(Data()), before);
    QVERIFY(ReadFile(EngineDir(Data()) + "/clamd.conf").find("MaxRecursion 13\n") ==
            std::string::npos);

    // Closing the helper's standard input precedes the wait for it to finish, and exit code 0 is
    // then required.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(120000));
    QCOMPARE(other.exitCode(), 0);  // its scan ended whole, on the same engine
    reports = ScanPaths({samples_ + "/eicar.com"});
    QCOMPARE(reports.back().threats, 1u);
    QVERIFY(ReadFile(EngineDir(Data()) + "/clamd.conf").find("MaxRecursion 13\n") !=
            std::string::npos);
    QVERIFY(EnginePid(Data()) != before);
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_MAX_RECURSION, u""), 0);
    RemoveTreeAt(AT_FDCWD, corpus.c_str());
}

// Takes the number after "rescan cache: " in the last log line that has it. atoll stops at the
// first non-digit. The result is -1 when no line has it. Since it drains the log, a second call
// with no scan in between returns -1.
long long ScanTest::Unchanged() {
    long long unchanged = -1;
    const std::string mark = "rescan cache: ";
    for (const std::string& line : ReadLogLines()) {
        std::size_t at = line.find(mark);
        if (at != std::string::npos) {
            unchanged = std::atoll(line.c_str() + at + mark.size());
        }
    }
    return unchanged;
}

// Like ScanPaths, but it passes `options` to FileScan. It returns an empty vector, without a
// warning, when the call fails or no end report arrives within 60 s.
std::vector<Report> ScanTest::ScanWith(const std::vector<std::string>& paths, uint32_t options) {
    ScanRecorder rec;
    std::vector<char16_t> block = PathBlock(paths);
    if (lib_.FileScan(block.data(), static_cast<uint32_t>(paths.size()), &rec.callback, options) !=
            0 ||
        !rec.WaitEnd(60000)) {
        return {};
    }
    QTest::qWait(100);
    return rec.Reports();
}

// Turns the cache on with u"" and writes 20 plain files, a 'x'-filled victim of EICAR's size, and
// an EICAR file. It then checks how many files each scan lets pass unchanged, including after the
// victim is overwritten with its size and times restored.
void ScanTest::rescanSkipsOnlyWhatIsUnchanged() {
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u""), 0);
    const std::string dir = Root() + "/rescan";
    QVERIFY(mkdir(dir.c_str(), 0755) == 0);
    const int clean = 20;
    for (int i = 0; i < clean; ++i) {
        QVERIFY(WriteFile(dir + "/f" + std::to_string(i) + ".txt", "plain " + std::to_string(i)));
    }
    // Clean now, a threat of the same size later.
    const std::string victim = dir + "/victim.com";
    QVERIFY(WriteFile(victim, std::string(EicarBytes().size(), 'x')));
    const std::string threat = dir + "/threat.com";
    QVERIFY(WriteFile(threat, EicarBytes()));
    QTest::qWait(1100);  // files changed just before a scan are not remembered
    ReadLogLines();

    // files must stay 22 in every scan, whether a file was skipped or sent. Unchanged must match
    // the number in the log.
    auto expect = [&](const std::vector<Report>& r, long long unchanged, uint32_t threats) {
        QVERIFY(!r.empty());
        QCOMPARE(r.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
        QCOMPARE(r.back().files, uint32_t(clean + 2));  // skipped files count as scanned
        QCOMPARE(r.back().threats, threats);
        QCOMPARE(Unchanged(), unchanged);
    };
    expect(ScanPaths({dir}), 0, 1);
    // The first scan has nothing remembered, so it logs 0. The second logs 21: the 20 plain files
    // plus the victim, but not the threat.
    expect(ScanPaths({dir}), clean + 1, 1);  // the threat is never remembered

    // Edited in place: same size, modification time put back ("touch -d").
    struct stat before {};
    QVERIFY(stat(victim.c_str(), &before) == 0);
    int fd = open(victim.c_str(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const std::string eicar = EicarBytes();
    // pwrite at offset 0 with the same length keeps the size. utimensat then puts the old access
    // and modification times back. Even so, the next scan must pass only the 20 plain files and
    // find the victim.
    QCOMPARE(pwrite(fd, eicar.data(), eicar.size(), 0), ssize_t(eicar.size()));
    close(fd);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(utimensat(AT_FDCWD, victim.c_str(), times, 0) == 0);
    struct stat after {};
    QVERIFY(stat(victim.c_str(), &after) == 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::vector<Report> edited = ScanPaths({dir});
    expect(edited, clean, 2);
    std::set<std::string> found;
    for (const Report& r : edited) {
        if (r.fileState == KY_FILE_THREAT) {
            found.insert(r.path);
        }
    }
    QCOMPARE(found, (std::set<std::string>{victim, threat}));
    // Waits past the recently-changed window, then expects the same 20 and 2 again.
    QTest::qWait(1100);
    expect(ScanPaths({dir}), clean, 2);

    // Switched off for one scan, or in the settings: every file goes to the engine and
    // nothing is remembered.
    expect(ScanWith({dir}, KY_FILE_SCAN_NO_CACHE), -1, 2);
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u"0"), 0);
    expect(ScanPaths({dir}), -1, 2);
    // Only the values used here are accepted. "2" for the switch and "10" for RESCAN_CACHE_SIZE
    // are refused.
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u"2"), int32_t(KY_ERR_FAILED));
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE, u"10"),
             int32_t(KY_ERR_FAILED));
    // Switched on again, what was remembered before still counts.
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u""), 0);
    // After a stretch with the cache off, turning it on again still lets the 20 plain files pass.
    expect(ScanPaths({dir}), clean, 2);
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u"0"), 0);
}

// Fills the cache with 11 files and checks that a second scan passes all 11. It then installs a
// newer signature set naming later.bin and reloads. The first scan afterwards must pass none, and
// a later one must find later.bin.
void ScanTest::signatureUpdateForgetsCleanFiles() {
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u""), 0);
    const std::string dir = Root() + "/resigned";
    QVERIFY(mkdir(dir.c_str(), 0755) == 0);
    for (int i = 0; i < 10; ++i) {
        QVERIFY(WriteFile(dir + "/f" + std::to_string(i) + ".txt", "plain " + std::to_string(i)));
    }
    const std::string later = "harmless today, known tomorrow";
    QVERIFY(WriteFile(dir + "/later.bin", later));
    QTest::qWait(1100);
    ScanPaths({dir});
    ReadLogLines();
    std::vector<Report> again = ScanPaths({dir});
    QCOMPARE(again.back().threats, 0u);
    QCOMPARE(Unchanged(), 11LL);

    // A newer set in the data folder, with a signature for one of the files.
    const std::string update = Data() + "/" KY_SIGNATURE_UPDATE_DIR;
    const std::string own = BuildDir() + "/bin/signatures";
    QVERIFY(mkdir(update.c_str(), 0700) == 0);
    if (DIR* d = opendir(own.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Copies every entry of the build's signature folder except ".", ".." and VERSION.
            // VERSION is written separately as 999.0.1.
            if (name != "." && name != ".." && name != "VERSION") {
                QVERIFY(WriteFile(update + "/" + name, ReadFile(own + "/" + name)));
            }
        }
        closedir(d);
    }
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(later), QCryptographicHash::Md5).toHex();
    // A line in md5:size:name form, the ClamAV hash signature format, for later.bin's exact bytes.
    QVERIFY(
        WriteFile(update + "/kytray-later.hdb",
                  md5.toStdString() + ":" + std::to_string(later.size()) + ":Kytray.Later.Test\n"));
    QVERIFY(WriteFile(update + "/VERSION", "999.0.1\n"));
    char16_t version[256] = {};
    QCOMPARE(lib_.iface->vtbl->ReloadSignatures(lib_.iface, version, 256), 0);
    QCOMPARE(ToBytes(version).substr(0, 7), std::string("999.0.1"));

    // Nothing judged by the former set passes any more, and the file is found once
    // the engine has loaded the new set.
    bool first = true, found = false;
    // Up to 120 scans 500 ms apart, each required to count all 11 files. Only the first is checked
    // for 0 unchanged. The loop ends when a scan reports 1 threat.
    for (int i = 0; i < 120 && !found; ++i) {
        std::vector<Report> r = ScanPaths({dir});
        QVERIFY(!r.empty());
        QCOMPARE(r.back().files, 11u);
        if (first) {
            QCOMPARE(Unchanged(), 0LL);
            first = false;
        }
        found = r.back().threats == 1;
        if (!found) {
            QTest::qWait(500);
        }
    }
    QVERIFY2(found, "the new set was not in force");
    QCOMPARE(lib_.SetProfileData(KY_ADAPTER_SETTING_RESCAN_CACHE, u"0"), 0);
}

// Uses the corpus from pauseResumeStop in standard mode. It kills the engine after 20 files and
// expects exactly one end report, with progress ABORTED, as the last. It then needs a new live
// engine and a working scan of eicar.com.
void ScanTest::engineLostGives9999() {
    std::string corpus = Root() + "/corpus";
    QVERIFY(lib_.WaitReady(30000));
    pid_t before = EnginePid(Data());
    QVERIFY(ProcessAlive(before));
    QCOMPARE(lib_.SetScanMode(false), 0);
    ScanRecorder rec;
    std::vector<char16_t> block = PathBlock({corpus});
    QCOMPARE(lib_.FileScan(block.data(), 1, &rec.callback, 0), 0);
    QVERIFY(rec.WaitFiles(20, 30000));
    QVERIFY(kill(before, SIGKILL) == 0);
    QVERIFY(rec.WaitEnd(30000));
    // High mode is restored right after the end report and before the checks, so a failing check
    // does not leave standard mode in place.
    QCOMPARE(lib_.SetScanMode(true), 0);
    std::vector<Report> reports = rec.Reports();
    int ends = 0;
    for (const Report& r : reports) {
        if (r.msgType == KY_SCAN_MSG_END) {
            ++ends;
            QCOMPARE(r.progress, uint32_t(KY_SCAN_PROGRESS_ABORTED));
        }
    }
    QCOMPARE(ends, 1);
    QCOMPARE(reports.back().msgType, uint32_t(KY_SCAN_MSG_END));
    // The adapter starts the engine again, and the next scan works.
    QVERIFY2(lib_.WaitReady(60000), "the engine did not come back");
    pid_t after = EnginePid(Data());
    QVERIFY(after != before);
    QVERIFY(ProcessAlive(after));
    std::vector<Report> again = ScanPaths({samples_ + "/eicar.com"});
    QVERIFY(!again.empty());
    QCOMPARE(again.back().progress, uint32_t(KY_SCAN_PROGRESS_DONE));
    QCOMPARE(again.back().threats, 1u);
}

// Runs the slots under a QCoreApplication. The moc include after it supplies the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(ScanTest)
#include "test_scan.moc"
