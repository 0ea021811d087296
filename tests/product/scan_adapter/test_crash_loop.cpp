// Crash safety of the quarantine: a process that quarantines and restores files in a
// loop is killed with SIGKILL at random moments, 50 times. However it was cut off,
// every file is afterwards in exactly one place, whole: at its own path, or once in
// the quarantine with a matching SHA-256; copies left without a record go once they
// are old; and the store passes its integrity check.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <map>
#include <memory>
#include <random>

#include "product/store/store.h"
#include "tests/product/scan_adapter/adapter_harness.h"

using namespace kytest;

namespace {

constexpr int kRounds = 50;

std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

class CrashLoopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void quarantineSurvivesKills();

private:
    QProcessEnvironment Environment() const;
    // Starts the adapter once more and reads its quarantine: id -> original path,
    // each item's recorded SHA-256 checked against its stored copy.
    bool List(std::map<std::string, std::string>& items) const;
    QString Looper() const {
        return QString::fromStdString(BuildDir() + "/tests/scan_adapter_crash_looper");
    }
    QString Library() const {
        return QString::fromStdString(BuildDir() + "/bin/ScanDispatchAdapter.so");
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::string root_;
};

void CrashLoopTest::initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    root_ = dir_->path().toStdString();
    QVERIFY(mkdir((root_ + "/data").c_str(), 0700) == 0);
    QVERIFY(mkdir((root_ + "/victims").c_str(), 0700) == 0);
}

QProcessEnvironment CrashLoopTest::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KY_DATA_DIR", QString::fromStdString(root_ + "/data"));
    env.insert("KY_CLAMD_SOCKET", QString::fromStdString(root_ + "/no-engine.sock"));
    env.insert("KY_SYSLOG_SOCKET", QString::fromStdString(root_ + "/no-log.sock"));
    env.remove("KY_FAULT_POINT");
    return env;
}

bool CrashLoopTest::List(std::map<std::string, std::string>& items) const {
    QProcess lister;
    lister.setProcessEnvironment(Environment());
    lister.start(Looper(), {Library()});
    if (!lister.waitForFinished(30000) || lister.exitStatus() != QProcess::NormalExit ||
        lister.exitCode() != 0) {
        qWarning() << "lister failed:" << lister.readAllStandardError();
        return false;
    }
    items.clear();
    for (const QByteArray& line : lister.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3) {
            continue;
        }
        const std::string id = f[0].toStdString();
        if (Sha256(ReadFile(root_ + "/data/quarantine/" + id)) != f[1].toStdString()) {
            qWarning() << "stored copy differs from its record:" << f[0];
            return false;
        }
        items[id] = f[2].toStdString();
    }
    return true;
}

void CrashLoopTest::quarantineSurvivesKills() {
    // Files of several sizes, the empty one included; contents differ.
    std::mt19937 random(20261212);
    std::map<std::string, std::string> files;  // path -> content
    const std::size_t sizes[] = {0, 1, 100, 4096, 65537, 300000};
    for (int i = 0; i < 18; ++i) {
        std::string content(sizes[i % 6] + static_cast<std::size_t>(i), '\0');
        for (char& c : content) {
            c = static_cast<char>(random() & 0xFF);
        }
        const std::string path = root_ + "/victims/file" + std::to_string(i) + ".bin";
        QVERIFY(WriteFile(path, content, 0640));
        files[path] = content;
    }

    int killedWorking = 0;
    for (int round = 0; round < kRounds; ++round) {
        QProcess looper;
        looper.setProcessEnvironment(Environment());
        looper.start(Looper(), {Library(), QString::fromStdString(root_ + "/victims")});
        QVERIFY(looper.waitForStarted(10000));
        // Half the kills come while the library loads and finishes what the last
        // one left; the others once it is at work.
        if (round % 2 == 1) {
            QVERIFY(looper.waitForReadyRead(20000));
            ++killedWorking;
        }
        QTest::qSleep(static_cast<int>(random() % 250));
        QCOMPARE(::kill(static_cast<pid_t>(looper.processId()), SIGKILL), 0);
        QVERIFY(looper.waitForFinished(20000));
        QVERIFY2(looper.exitStatus() == QProcess::CrashExit,
                 looper.readAllStandardError().constData());
    }
    QCOMPARE(killedWorking, kRounds / 2);

    // The next start of the adapter finishes or undoes what the kills cut off.
    std::map<std::string, std::string> listed;  // id -> path
    QVERIFY(List(listed));
    std::map<std::string, int> places;  // path -> where it is, counted
    for (const auto& [id, path] : listed) {
        QVERIFY2(files.count(path) == 1, path.c_str());
        const std::string item = root_ + "/data/quarantine/" + id;
        QVERIFY2(Exists(item), id.c_str());
        QCOMPARE(Sha256(ReadFile(item)), Sha256(files[path]));
        ++places[path];
    }
    for (const auto& [path, content] : files) {
        if (Exists(path)) {
            QVERIFY2(ReadFile(path) == content, path.c_str());
            ++places[path];
        }
        QVERIFY2(places[path] == 1,
                 (path + " is in " + std::to_string(places[path]) + " places").c_str());
    }
    // No half-restored file beside the originals.
    QCOMPARE(QDir(QString::fromStdString(root_ + "/victims"))
                 .entryList(QDir::Files | QDir::Hidden)
                 .size(),
             static_cast<int>(files.size() - listed.size()));

    // A copy whose row was never written (or whose row a restore had removed) may
    // stay until it is old enough that no other process can be about to record
    // it. Aged, the next start removes every one, and only those.
    const QString quarantine = QString::fromStdString(root_ + "/data/quarantine");
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const QString& name : QDir(quarantine).entryList(QDir::Files | QDir::Hidden)) {
        QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(quarantine + "/" + name).constData(), old,
                          AT_SYMLINK_NOFOLLOW) == 0);
    }
    std::map<std::string, std::string> again;
    QVERIFY(List(again));
    QCOMPARE(again, listed);
    QStringList expected;
    for (const auto& entry : listed) {
        expected << QString::fromStdString(entry.first);
    }
    QCOMPARE(QDir(quarantine).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

    auto store = kystore::Store::Open(root_ + "/data/product.db");
    QCOMPARE(QString::fromStdString(store->QueryRow("PRAGMA integrity_check")->Text(0)),
             QString("ok"));
}

QTEST_GUILESS_MAIN(CrashLoopTest)
#include "test_crash_loop.moc"
