// kytray-scan as a user runs it: the real program, the real adapter and the private
// engine it starts for a temporary program directory.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "product/store/store.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/product/scan_adapter/eicar.h"

using namespace kytest;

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
    void missingPathBesideOthers();
    void errors_data();
    void errors();
    void engineNotLinked();

private:
    struct Result {
        int code = -1;
        QString out, err;
    };
    Result Run(const QStringList& args, const QStringList& extraEnv = {});

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<EngineReaper> reaper_;
    std::string root_;
};

void CliTest::initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    root_ = dir_->path().toStdString();
    QVERIFY(mkdir((root_ + "/data").c_str(), 0700) == 0);
    reaper_ = std::make_unique<EngineReaper>(root_ + "/data");
}

void CliTest::cleanupTestCase() {
    reaper_.reset();
}

CliTest::Result CliTest::Run(const QStringList& args, const QStringList& extraEnv) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(root_ + "/data"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    env.remove("KY_CLAMD_SOCKET");
    for (const QString& e : extraEnv) {
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    }
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BuildDir() + "/bin/kytray-scan"), args);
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
    QCOMPARE(t.value("sha256").toString().size(), 64);
}

void CliTest::quarantineListRestore() {
    std::string folder = root_ + "/q";
    QVERIFY(mkdir(folder.c_str(), 0755) == 0);
    std::string file = folder + "/eicar.com";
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
    QString id = items[0].toObject().value("id").toString();
    Result plain = Run({"--list-quarantine"});
    QVERIFY(plain.out.contains(id + "  Test.EICAR-File  " + QString::fromStdString(file)));
    Result restored = Run({"--restore", id});
    QCOMPARE(restored.code, 0);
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
    auto store = kystore::Store::Open(root_ + "/data/product.db");
    auto mode = store->QueryRow("SELECT value FROM scan_adapter_settings WHERE id = ?",
                                {KY_ADAPTER_SETTING_SCAN_MODE});
    QVERIFY(!mode || mode->Text(0) == "1");  // the product's high mode stays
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
    r = Run({QString::fromStdString(folder), missing});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.contains("Infected files: 1\n"));
    QVERIFY(r.err.contains(missing + ": No such file or directory"));
}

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
    QTest::newRow("no engine") << QStringList{"/etc/hostname"}
                               << QStringList{"KY_CLAMD_SOCKET=/nonexistent/clamd.sock",
                                              "KY_ENGINE_WAIT_MS=1500"}
                               << "the scan engine was lost";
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
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(Run({"--help"}).code, 0);
}

void CliTest::engineNotLinked() {
    // The engine runs in its own process and is reached over its socket only.
    for (const char* file : {"/bin/kytray-scan", "/bin/ScanDispatchAdapter.so"}) {
        QProcess ldd;
        ldd.start("ldd", {QString::fromStdString(BuildDir() + file)});
        QVERIFY(ldd.waitForFinished(30000));
        QString out = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY2(out.contains("libc.so"), qPrintable(out));
        QVERIFY2(!out.contains("libclamav"), qPrintable(out));
    }
}

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
