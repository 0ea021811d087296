// kytray-scan as a user runs it: the real program, the real adapter and the private
// engine it starts for a temporary program directory.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

#include "foundation/string_util.h"
#include "product/store/store.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/product/scan_adapter/eicar.h"

using namespace kytest;

// Each slot runs the built kytray-scan as a child process against the data folder that
// initTestCase prepares. Slots share that folder, so a later slot sees the quarantine items and
// store rows that earlier ones left; oddNames skips foreign items for this reason.
class CliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void threatFoundAndNamed();
    void cleanFolder();
    void jsonOutput();
    void quarantineListRestore();
    void standardModeLeavesTheSetting();
    void noCacheRemembersNothing();
    void missingPathBesideOthers();
    void oddNames();
    void notScannedTooLarge();
    void notScannedUnreadable();
    void errors_data();
    void errors();
    void engineNotLinked();

private:
    // Run and RunAsNobody return code -1 with empty output when the child is killed after the
    // timeout, and code -1 when it ends by a signal.
    struct Result {
        int code = -1;
        QString out, err;
    };
    // Each extraEnv entry is NAME=VALUE, split at the first '='. The entries are inserted after
    // the defaults, so they can replace KY_DATA_DIR, as the "engine refused" row does.
    Result Run(const QStringList& args, const QStringList& extraEnv = {});
    // Runs kytray-scan as the user nobody, with its own program data.
    Result RunAsNobody(const QStringList& args);

    std::unique_ptr<QTemporaryDir> dir_;
    // There is one EngineReaper per data folder the runs use. cleanupTestCase resets all three
    // before it removes the folder of the user nobody.
    std::unique_ptr<EngineReaper> reaper_, nobodyReaper_, refusedReaper_;
    std::string root_;
    std::string nobodyRoot_;  // a folder the user nobody can reach
};

// Two roots are set up here. root_ lives inside dir_ and is used by runs as the current user.
// nobodyRoot_ is a separate mkdtemp folder under /tmp, opened to 0755 so uid 65534 can enter it,
// and it holds a data folder owned by that uid.
void CliTest::initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    root_ = dir_->path().toStdString();
    QVERIFY(mkdir((root_ + "/data").c_str(), 0700) == 0);
    reaper_ = std::make_unique<EngineReaper>(root_ + "/data");
    char pattern[] = "/tmp/kytray-cli-XXXXXX";
    QVERIFY(mkdtemp(pattern) != nullptr);
    nobodyRoot_ = pattern;
    QVERIFY(chmod(nobodyRoot_.c_str(), 0755) == 0);
    QVERIFY(mkdir((nobodyRoot_ + "/data").c_str(), 0700) == 0);
    // A chown to another user needs this test process to run as root. notScannedUnreadable relies
    // on the same thing.
    QVERIFY(chown((nobodyRoot_ + "/data").c_str(), 65534, 65534) == 0);
    nobodyReaper_ = std::make_unique<EngineReaper>(nobodyRoot_ + "/data");
    // The data-refused folder is not created here. Only the "engine refused" row of errors()
    // points KY_DATA_DIR at it.
    refusedReaper_ = std::make_unique<EngineReaper>(root_ + "/data-refused");  // its folder
    QVERIFY(
        WriteFile(root_ + "/refused-engine",
                  "#!/bin/sh\necho 'ERROR: LOCAL: Socket file /x/clamd.sock could not be bound: "
                  "Permission denied' >&2\nexit 1\n",
                  0755));
}

// The reapers go first, while their folders still exist. nobodyRoot_ must be removed by hand
// because it is not owned by dir_, which is removed only when the test object is destroyed.
void CliTest::cleanupTestCase() {
    refusedReaper_.reset();
    reaper_.reset();
    nobodyReaper_.reset();
    RemoveTreeAt(AT_FDCWD, nobodyRoot_.c_str());
}

CliTest::Result CliTest::Run(const QStringList& args, const QStringList& extraEnv) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // KY_CLAMD_SOCKET is removed so that a value from the test's own environment is not passed on
    // to the child.
    env.insert("KY_DATA_DIR", QString::fromStdString(root_ + "/data"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    env.remove("KY_CLAMD_SOCKET");
    for (const QString& e : extraEnv) {
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    }
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BuildDir() + "/bin/kytray-scan"), args);
    Result r;
    // The child gets 120 s. If it takes longer it is killed and reaped, and the default Result
    // (code -1, no output) is returned.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

CliTest::Result CliTest::RunAsNobody(const QStringList& args) {
    // setpriv switches real and effective uid and gid to 65534 and drops supplementary groups
    // before it execs kytray-scan with the given args.
    QStringList all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                       QString::fromStdString(BuildDir() + "/bin/kytray-scan")};
    all += args;
    QProcess p;
    // HOME is set to nobodyRoot_ and XDG_RUNTIME_DIR is removed, so the child does not inherit the
    // caller's home or runtime folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(nobodyRoot_ + "/data"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(nobodyRoot_ + "/no-log.sock"));
    env.insert("HOME", QString::fromStdString(nobodyRoot_));
    env.remove("KY_CLAMD_SOCKET");
    env.remove("XDG_RUNTIME_DIR");
    p.setProcessEnvironment(env);
    p.start("setpriv", all);
    Result r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The expected exit status is 1 when a threat is found. Only the infected file is named, but both
// files count as scanned.
void CliTest::threatFoundAndNamed() {
    std::string folder = root_ + "/one";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/eicar.com", EicarBytes()));
    QVERIFY(WriteFile(folder + "/notes.txt", "hello"));
    Result r = Run({QString::fromStdString(folder)});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QString::fromStdString(folder + "/eicar.com: Test.EICAR-File FOUND\n")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains("notes.txt"));
    QVERIFY(r.out.contains("Scanned files: 2\n"));
    QVERIFY(r.out.contains("Infected files: 1\n"));
    // A relative path is taken from the current folder.
    QProcess p;
    // This run passes the relative path "one" from root_ as the working folder. The output must
    // still show the absolute path folder + "/eicar.com".
    p.setWorkingDirectory(QString::fromStdString(root_));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(root_ + "/data"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BuildDir() + "/bin/kytray-scan"), {"one"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput())
                .contains(QString::fromStdString(folder + "/eicar.com: ")));
}

void CliTest::cleanFolder() {
    std::string folder = root_ + "/clean";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/a.txt", "plain"));
    Result r = Run({QString::fromStdString(folder)});
    // A folder without threats gives exit status 0 and still prints the summary.
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("Infected files: 0\n"));
}

void CliTest::jsonOutput() {
    std::string folder = root_ + "/json";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/x.com", EicarBytes()));
    Result r = Run({"--json", QString::fromStdString(folder)});
    QCOMPARE(r.code, 1);
    QJsonParseError error;
    QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value("infected_files").toInt(), 1);
    QCOMPARE(o.value("scanned_files").toInt(), 1);
    QVERIFY(o.value("completed").toBool());
    QJsonObject t = o.value("threats").toArray().at(0).toObject();
    QCOMPARE(t.value("path").toString(), QString::fromStdString(folder + "/x.com"));
    QCOMPARE(t.value("name").toString(), QString("Test.EICAR-File"));
    // The hash is checked only by length: 64 characters, as in a hex-encoded SHA-256.
    QCOMPARE(t.value("sha256").toString().size(), 64);
}

void CliTest::quarantineListRestore() {
    std::string folder = root_ + "/q";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    std::string file = folder + "/eicar.com";
    // Mode 0640 is given so the restore can be checked to bring back the content. The file must be
    // gone from its path after the quarantine run.
    QVERIFY(WriteFile(file, EicarBytes(), 0640));
    Result r = Run({"--quarantine", QString::fromStdString(folder)});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.contains(QString::fromStdString(file + ": moved to quarantine\n")));
    QVERIFY(r.out.contains("Quarantined files: 1\n"));
    QVERIFY(!Exists(file));
    Result list = Run({"--list-quarantine", "--json"});
    QCOMPARE(list.code, 0);
    QJsonArray items = QJsonDocument::fromJson(list.out.toUtf8()).array();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("path").toString(), QString::fromStdString(file));
    QCOMPARE(items[0].toObject().value("virus").toString(), QString("Test.EICAR-File"));
    // The item id is taken from the JSON list. The plain list must show the same item as id, virus
    // and path, separated by two spaces.
    QString id = items[0].toObject().value("id").toString();
    Result plain = Run({"--list-quarantine"});
    QVERIFY(plain.out.contains(id + "  Test.EICAR-File  " + QString::fromStdString(file)));
    Result restored = Run({"--restore", id});
    QCOMPARE(restored.code, 0);
    // A restore puts the original bytes back at the original path.
    QVERIFY(ReadFile(file) == EicarBytes());
    QCOMPARE(Run({"--restore", id}).code, 2);  // gone from the quarantine
    // The history has the threat as dealt with.
    auto store = kystore::Store::Open(root_ + "/data/product.db");
    QCOMPARE(store->QueryRow("SELECT handle_res FROM scan_adapter_threats WHERE path = ?", {file})
                 ->Int(0),
             3);
}

void CliTest::standardModeLeavesTheSetting() {
    std::string folder = root_ + "/std";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/x.com", EicarBytes()));
    Result r = Run({"--standard", QString::fromStdString(folder)});
    QCOMPARE(r.code, 1);
    // The setting is read straight from the product store, not through the program. A missing row
    // also passes.
    auto store = kystore::Store::Open(root_ + "/data/product.db");
    auto mode = store->QueryRow("SELECT value FROM scan_adapter_settings WHERE id = ?",
                                {KY_ADAPTER_SETTING_SCAN_MODE});
    QVERIFY(!mode || mode->Text(0) == "1");  // the product's high mode stays
}

void CliTest::noCacheRemembersNothing() {
    std::string folder = root_ + "/nocache";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    std::vector<std::string> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        files.push_back(folder + "/" + name);
        QVERIFY(WriteFile(files.back(), std::string("plain ") + name));
    }
    QTest::qWait(1100);  // files changed just before a scan are not remembered
    // This counts, across the three files, the rows of clean_file matching each file's device and
    // inode numbers. It gives 0 while scan_cache.db does not exist yet. Expected: 0 after the
    // --no-cache run, then 3 after one plain run.
    auto remembered = [&] {
        const std::string db = root_ + "/data/scan_cache.db";
        if (!Exists(db)) {
            return 0LL;
        }
        auto store = kystore::Store::Open(db);
        long long n = 0;
        for (const std::string& f : files) {
            struct stat st {};
            stat(f.c_str(), &st);
            n += store
                     ->QueryRow("SELECT count(*) FROM clean_file WHERE dev = ? AND ino = ?",
                                {static_cast<unsigned long long>(st.st_dev),
                                 static_cast<unsigned long long>(st.st_ino)})
                     ->Int(0);
        }
        return n;
    };
    Result r = Run({"--no-cache", QString::fromStdString(folder)});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("Scanned files: 3\n"));
    QCOMPARE(remembered(), 0LL);
    r = Run({QString::fromStdString(folder)});
    QCOMPARE(r.code, 0);
    QCOMPARE(remembered(), 3LL);
    // Skipped the next time, and counted as scanned.
    r = Run({QString::fromStdString(folder)});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("Scanned files: 3\n"), qPrintable(r.out));
    // The option must also be listed in the --help text.
    QVERIFY(Run({"--help"}).out.contains("--no-cache"));
}

void CliTest::missingPathBesideOthers() {
    std::string folder = root_ + "/beside";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/a.txt", "plain"));
    const QString missing = QString::fromStdString(root_ + "/no-such-file");
    // The folder is still scanned; the run is not reported clean.
    Result r = Run({missing, QString::fromStdString(folder)});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(missing + ": No such file or directory"), qPrintable(r.err));
    QVERIFY2(r.out.contains("Scanned files: 1\n"), qPrintable(r.out));
    // A threat found elsewhere still decides the status.
    QVERIFY(WriteFile(folder + "/eicar.com", EicarBytes()));
    // The order of the arguments is reversed here. A found threat gives status 1 even though a
    // path was missing.
    r = Run({QString::fromStdString(folder), missing});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.contains("Infected files: 1\n"));
    QVERIFY(r.err.contains(missing + ": No such file or directory"));
}

void CliTest::oddNames() {
    // Names that are not UTF-8, hold "=>", are long, lie past PATH_MAX or try to
    // forge output: found, shown escaped, quarantined and restored byte for byte.
    const std::string folder = root_ + "/odd";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    const std::string eicar = EicarBytes();
    QVERIFY(WriteFile(folder + "/legit.txt", "innocent"));
    // The first name differs from the clean legit.txt only by a suffix. The third is 240 'l' bytes
    // plus ".com", which is 244 bytes. The last two hold a newline and ESC sequences.
    const std::vector<std::string> names = {
        "legit.txt=>x", "caf\xe9-\xff.com", std::string(240, 'l') + ".com",
        "evil\nforged.com: Fake FOUND", "\x1b[2J\x1b[31mred.com"};
    for (const std::string& name : names) {
        QVERIFY(WriteFile(folder + "/" + name, eicar, 0640));
    }
    // The path is longer than PATH_MAX, so it is written, tested and read only through the Deep
    // helpers.
    const std::string deep = MakeDeepDir(folder, PATH_MAX + 300) + "/deep.com";
    QVERIFY(WriteDeepFile(deep, eicar, 0640));

    Result text = Run({QString::fromStdString(folder)});
    QCOMPARE(text.code, 1);
    // No raw ESC byte may reach the output. Control bytes and bytes that are not UTF-8 appear as
    // \x escapes instead, and the newline appears as \n, so no output line can start with
    // "forged.com".
    QVERIFY2(!text.out.contains(QChar(0x1b)), qPrintable(text.out));
    QVERIFY(!text.out.contains("\nforged.com"));
    for (const char* line :
         {"/legit.txt=>x: Test.EICAR-File FOUND\n", "/caf\\xe9-\\xff.com: Test.EICAR-File FOUND\n",
          "/evil\\nforged.com: Fake FOUND: Test.EICAR-File FOUND\n",
          "/\\x1b[2J\\x1b[31mred.com: Test.EICAR-File FOUND\n",
          "/deep.com: Test.EICAR-File FOUND\n"}) {
        QVERIFY2(text.out.contains(QString::fromUtf8(line)), line);
    }
    // That is six: the five names plus deep.com. legit.txt holds no EICAR.
    QVERIFY(text.out.contains("Infected files: 6\n"));

    Result json = Run({"--json", QString::fromStdString(folder)});
    QCOMPARE(json.code, 1);
    // Each byte that is not UTF-8 as the lone surrogate U+DC80 + byte: the same bytes.
    QVERIFY2(json.out.contains("caf\\udce9-\\udcff.com"), qPrintable(json.out));
    QJsonParseError error;
    QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    std::set<std::string> found;
    for (const QJsonValue& t : o.value("threats").toArray()) {
        // Converting each JSON path back with ToUtf8Escaped must give the raw byte names on disk,
        // or the sets will not match.
        found.insert(KY::ToUtf8Escaped(t.toObject().value("path").toString().toStdU16String()));
    }
    std::set<std::string> expected = {deep};
    for (const std::string& name : names) {
        expected.insert(folder + "/" + name);
    }
    QVERIFY(found == expected);

    Result moved = Run({"--quarantine", QString::fromStdString(folder)});
    QCOMPARE(moved.code, 1);
    // All six threats are moved, and none of them may be left at its path.
    QVERIFY(moved.out.contains("Quarantined files: 6\n"));
    QVERIFY(ReadFile(folder + "/legit.txt") == "innocent");  // never mistaken for the other
    for (const std::string& name : names) {
        QVERIFY2(!Exists(folder + "/" + name), name.c_str());
    }
    QVERIFY(!DeepExists(deep));

    Result list = Run({"--list-quarantine", "--json"});
    QCOMPARE(list.code, 0);
    QVERIFY(list.out.contains("caf\\udce9-\\udcff.com"));
    Result plain = Run({"--list-quarantine"});
    QVERIFY(plain.out.contains("caf\\xe9-\\xff.com"));
    QVERIFY(!plain.out.contains(QChar(0x1b)));
    // Each item from this folder is restored by its id and compared with the EICAR bytes.
    // ReadDeepFile is used for all of them because the deep path is among them.
    for (const QJsonValue& item : QJsonDocument::fromJson(list.out.toUtf8()).array()) {
        std::string path =
            KY::ToUtf8Escaped(item.toObject().value("path").toString().toStdU16String());
        if (expected.count(path) == 0) {
            continue;  // items of other tests
        }
        QCOMPARE(Run({"--restore", item.toObject().value("id").toString()}).code, 0);
        QVERIFY2(ReadDeepFile(path) == eicar, path.c_str());
        expected.erase(path);
    }
    // Every one of the six expected paths was listed and restored exactly once.
    QVERIFY(expected.empty());
    // The folder is removed so the EICAR copies do not stay in root_ for later slots.
    RemoveTreeAt(AT_FDCWD, folder.c_str());
}

void CliTest::notScannedTooLarge() {
    // The adapter's size limit, as the settings store holds it: 1 MiB.
    auto store = kystore::Store::Open(root_ + "/data/product.db");
    store->Exec("INSERT OR REPLACE INTO scan_adapter_settings(id, value) VALUES(?, '1')",
                {KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB});
    const std::string folder = root_ + "/large";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    // big.bin holds EICAR followed by 1536 KiB of spaces, so it is larger than the 1 MiB limit. It
    // is reported as not scanned rather than found, and only small.txt counts as scanned.
    QVERIFY(WriteFile(folder + "/big.bin", EicarBytes() + std::string(1536 * 1024, ' ')));
    QVERIFY(WriteFile(folder + "/small.txt", "fine"));
    Result r = Run({QString::fromStdString(folder)});
    QCOMPARE(r.code, 2);  // not clean, though nothing was found
    QVERIFY2(r.out.contains(QString::fromStdString(folder + "/big.bin: not scanned: too large\n")),
             qPrintable(r.out));
    QVERIFY(r.out.contains("Scanned files: 1\n"));
    QVERIFY(r.out.contains("Not scanned files: 1\n"));
    Result json = Run({"--json", QString::fromStdString(folder)});
    QCOMPARE(json.code, 2);
    QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o.value("not_scanned_files").toInt(), 1);
    QJsonObject n = o.value("not_scanned").toArray().at(0).toObject();
    QCOMPARE(n.value("path").toString(), QString::fromStdString(folder + "/big.bin"));
    QCOMPARE(n.value("reason").toString(), QString("too large"));
    // The JSON gives the reason both as text and as the numeric KY_NOT_SCANNED_TOO_LARGE code.
    QCOMPARE(n.value("code").toInt(), int(KY_NOT_SCANNED_TOO_LARGE));
    // A threat found besides is worse: status 1.
    QVERIFY(WriteFile(folder + "/eicar.com", EicarBytes()));
    QCOMPARE(Run({QString::fromStdString(folder)}).code, 1);
    // The row is deleted so later runs go back to the adapter's default limit.
    store->Exec("DELETE FROM scan_adapter_settings WHERE id = ?",
                {KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB});
    RemoveTreeAt(AT_FDCWD, folder.c_str());
}

void CliTest::notScannedUnreadable() {
    // Root reads everything: the user nobody meets a file and a folder it may not read.
    const std::string folder = nobodyRoot_ + "/files";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/readable.txt", "fine"));
    // The file has mode 0000. The locked folder is filled first and only then set to 0000, so
    // inside.com is never reached and no threat is reported.
    QVERIFY(WriteFile(folder + "/secret.bin", "hidden", 0000));
    QVERIFY(mkdir((folder + "/locked").c_str(), 0755) == 0);
    QVERIFY(WriteFile(folder + "/locked/inside.com", EicarBytes()));
    QVERIFY(chmod((folder + "/locked").c_str(), 0000) == 0);
    // The empty suffix chowns the files folder itself to uid and gid 65534.
    for (const char* p : {"", "/readable.txt", "/secret.bin", "/locked"}) {
        QVERIFY(chown((folder + p).c_str(), 65534, 65534) == 0);
    }
    Result r = RunAsNobody({QString::fromStdString(folder)});
    // The expected result is that readable.txt is scanned, while secret.bin and the locked folder
    // are each reported as not scanned with EACCES. That gives exit status 2.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.out.contains(QString::fromStdString(
                 folder + "/secret.bin: not scanned: cannot be read: Permission denied\n")),
             qPrintable(r.out + r.err));
    QVERIFY(r.out.contains(QString::fromStdString(
        folder + "/locked: not scanned: cannot be read: Permission denied\n")));
    QVERIFY(r.out.contains("Scanned files: 1\n"));
    QVERIFY(r.out.contains("Not scanned files: 2\n"));
}

// Each row gives the arguments, extra NAME=VALUE environment entries and a fragment that stderr
// must contain.
void CliTest::errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QStringList{} << "unknown option --bogus";
    QTest::newRow("nothing to scan") << QStringList{} << QStringList{} << "Usage:";
    QTest::newRow("missing path") << QStringList{"/nonexistent/target"} << QStringList{}
                                  << "/nonexistent/target: No such file or directory";
    QTest::newRow("restore without id")
        << QStringList{"--restore"} << QStringList{} << "--restore needs an ID";
    QTest::newRow("unknown item") << QStringList{"--restore", "0123"} << QStringList{}
                                  << "no such item";
    // The socket path points nowhere, so the scan cannot finish. The message names that path.
    QTest::newRow("no engine")
        << QStringList{"/etc/hostname"}
        << QStringList{"KY_CLAMD_SOCKET=/nonexistent/clamd.sock", "KY_ENGINE_WAIT_MS=1500"}
        << "the scan is incomplete: nothing answers at /nonexistent/clamd.sock";
    // An engine refused where it runs (as a confined one is, when it may not bind
    // its socket): its own words reach the user.
    QTest::newRow("engine refused")
        << QStringList{"/etc/hostname"}
        << QStringList{"KY_CLAMD=" + QString::fromStdString(root_ + "/refused-engine"),
                       "KY_DATA_DIR=" + QString::fromStdString(root_ + "/data-refused")}
        << "the scan is incomplete: the scan engine did not start: ERROR: LOCAL: Socket file "
           "/x/clamd.sock could not be bound: Permission denied";
    // KY_SCAN_ADAPTER names a library that does not exist. The loader's own message must reach
    // stderr.
    QTest::newRow("no adapter")
        << QStringList{"/etc/hostname"}
        << QStringList{"KY_SCAN_ADAPTER=/nonexistent/ScanDispatchAdapter.so"}
        << "LoadScanSdk::LoadSdk()Library::Load() fails.";
}

void CliTest::errors() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(QString, message);
    Result r = Run(args, env);
    // Every error row ends with exit status 2, the same status an incomplete scan gives elsewhere.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A plain --help run still exits 0 after each failing run.
    QCOMPARE(Run({"--help"}).code, 0);
}

void CliTest::engineNotLinked() {
    // The engine runs in its own process and is reached over its socket only.
    for (const char* file : {"/bin/kytray-scan", "/bin/ScanDispatchAdapter.so"}) {
        QProcess ldd;
        ldd.start("ldd", {QString::fromStdString(BuildDir() + file)});
        QVERIFY(ldd.waitForFinished(30000));
        QString out = QString::fromUtf8(ldd.readAllStandardOutput());
        // Requiring libc.so in the listing shows that ldd actually listed dependencies, so the
        // absence of libclamav means something.
        QVERIFY2(out.contains("libc.so"), qPrintable(out));
        QVERIFY2(!out.contains("libclamav"), qPrintable(out));
    }
}

// The test runs without a GUI application object, and the slots run in the order they are
// declared.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
