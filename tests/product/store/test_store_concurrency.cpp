#include <signal.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "product/store/store.h"
#include "tests/product/store/writer_schema.h"

namespace {

QString Writer() {
    return QCoreApplication::applicationDirPath() + "/product_store_writer";
}

}  // namespace

class TestStoreConcurrency : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFile::exists(Writer()), qPrintable(Writer()));
    }

    // Read-modify-write increments from 4 threads of this process and 2 other
    // processes: none may be lost.
    void testNoLostUpdates() {
        const std::string path = (dir_.path() + "/counter.db").toStdString();
        auto store = kystore::Store::Open(path);
        store->Migrate(writer_schema::kName, writer_schema::kSteps);

        const int perWorker = 150;
        QProcess a, b;
        a.start(Writer(), {"increment", QString::fromStdString(path), QString::number(perWorker)});
        b.start(Writer(), {"increment", QString::fromStdString(path), QString::number(perWorker)});
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                try {
                    for (int i = 0; i < perWorker; ++i) {
                        kystore::Transaction tx(*store);
                        auto row = tx.QueryRow("SELECT value FROM counter WHERE id = 1");
                        tx.Exec("UPDATE counter SET value = ? WHERE id = 1", {row->Int(0) + 1});
                        tx.Commit();
                        // Plain reads interleave with the other threads' transactions.
                        store->QueryRow("SELECT value FROM counter WHERE id = 1");
                    }
                } catch (const kystore::Error&) {
                    ++failures;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(failures.load(), 0);
        QCOMPARE(store->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0), 6 * perWorker);
    }

    // Several processes creating the same new store at once: one creates it, the
    // others wait and join; no update is lost.
    void testFreshStoreOpenedTogether() {
        for (int round = 0; round < 5; ++round) {
            const QString path = dir_.path() + QString("/fresh%1.db").arg(round);
            std::vector<std::unique_ptr<QProcess>> writers;
            for (int i = 0; i < 4; ++i) {
                writers.push_back(std::make_unique<QProcess>());
                writers.back()->start(Writer(), {"increment", path, "5"});
            }
            for (auto& w : writers) {
                QVERIFY(w->waitForFinished(60000));
                QCOMPARE(w->exitCode(), 0);
            }
            auto store = kystore::Store::Open(path.toStdString());
            QCOMPARE(store->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0), 20);
            QCOMPARE(store->SchemaVersion(writer_schema::kName), 1);
        }
    }

    // A process holding two stores of one file (as a program loading both the settings
    // library and the scan adapter does): another process's writes stay visible to it,
    // and that process closing does not take the write-ahead log from under it.
    void testSecondStoreInAProcessSeesOtherWriters() {
        const std::string path = (dir_.path() + "/shared.db").toStdString();
        auto first = kystore::Store::Open(path);
        first->Migrate(writer_schema::kName, writer_schema::kSteps);
        auto second = kystore::Store::Open(path);
        for (int round = 1; round <= 3; ++round) {
            QProcess writer;
            writer.start(Writer(), {"increment", QString::fromStdString(path), "1"});
            QVERIFY(writer.waitForFinished(60000));
            QCOMPARE(writer.exitCode(), 0);
            QVERIFY(QFile::exists(QString::fromStdString(path + "-wal")));
            QCOMPARE(first->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0), round);
            QCOMPARE(second->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0), round);
        }
    }

    // A writer killed with SIGKILL in the middle of its transactions, 50 times: the
    // database stays sound, every batch it reported committed is there, and no
    // batch is there in part.
    void testKilledWriterLosesNothing() {
        const std::string path = (dir_.path() + "/killed.db").toStdString();
        long long reported = 0;
        for (int round = 0; round < 50; ++round) {
            QProcess writer;
            writer.start(Writer(), {"batches", QString::fromStdString(path)});
            QVERIFY(writer.waitForStarted());
            // Let it commit at least one batch, then kill it at a random moment.
            QVERIFY(writer.waitForReadyRead(30000));
            QTest::qWait(QRandomGenerator::global()->bounded(1, 40));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(30000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
            for (const QByteArray& line : lines) {
                // Only whole lines count: a cut-off number was never fully reported.
                bool ok = false;
                long long n = line.toLongLong(&ok);
                if (ok && line.size() > 0 && &line != &lines.back())
                    reported = std::max(reported, n);
            }

            auto store = kystore::Store::Open(path);
            QCOMPARE(QString::fromStdString(store->IntegrityCheck()), QString("ok"));
            const long long committed =
                store->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0);
            QVERIFY2(
                committed >= reported,
                qPrintable(QString("committed %1 < reported %2").arg(committed).arg(reported)));
            QCOMPARE(store->QueryRow("SELECT COUNT(*) FROM batch_row")->Int(0), committed * 50);
            QCOMPARE(store->QueryRow("SELECT COUNT(DISTINCT batch) FROM batch_row")->Int(0),
                     committed);
            reported = committed;
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreConcurrency)
#include "test_store_concurrency.moc"
