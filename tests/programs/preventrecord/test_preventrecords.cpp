// The records KyPreventRecord lists (what the real-time monitor and the management
// server's scans handled, from the adapter's table in a private store) and its
// filter.
#include <QTemporaryDir>
#include <QtTest>

#include "product/store/store.h"
#include "programs/preventrecord/preventrecords.h"

using kyrecords::Record;
using kyrecords::Source;

namespace {

// The scan adapter's threat table, as it creates it.
const char* const kThreatTable =
    "CREATE TABLE scan_adapter_threats(row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " scan_start INTEGER, handle_type INTEGER, handle_res INTEGER, scan_type INTEGER,"
    " flag INTEGER, file_kind INTEGER, path TEXT, virus_name TEXT, virus_type TEXT,"
    " file_size TEXT, file_time TEXT, recorded_at INTEGER, superseded INTEGER DEFAULT 0);";

void Add(kystore::Store& store, int scanType, int handleType, int result, const char* path,
         const char* threat, long long at) {
    store.Exec(
        "INSERT INTO scan_adapter_threats(scan_start, handle_type, handle_res, scan_type,"
        " flag, file_kind, path, virus_name, virus_type, recorded_at)"
        " VALUES(0, ?, ?, ?, 1, 0, ?, ?, 'Trojan', ?)",
        {handleType, result, scanType, path, threat, at});
}

}  // namespace

class TestPreventRecords : public QObject {
    Q_OBJECT

private slots:
    // Only what was handled without asking: the real-time monitor's and the management
    // server's scans; not the user's own scans, not files the user trusted. Newest
    // first.
    void readsHandledWithoutAsking() {
        QTemporaryDir dir;
        auto store = kystore::Store::Open((dir.path() + "/product.db").toStdString());
        QVERIFY(kyrecords::Read_Records(*store).empty());  // no adapter yet
        store->Migrate("scan_adapter_test", {{1, kThreatTable, nullptr}});
        Add(*store, 12, 0, 3, "/home/u/Downloads/a.exe", "Win.Trojan.A", 100);
        Add(*store, 1, 0, 3, "/home/u/b.exe", "Win.Trojan.B", 200);   // the user's quick scan
        Add(*store, 7, 0, 1, "/tmp/c.sh", "Unix.Malware.C", 300);     // the server's quick scan
        Add(*store, 12, 20, 3, "/home/u/trusted.bin", "PUA.D", 400);  // trusted by the user
        Add(*store, 12, 2, 3, "/home/u/=e.exe", "Win.Worm.E", 500);
        const std::vector<Record> records = kyrecords::Read_Records(*store);
        QStringList paths;
        for (const Record& record : records) {
            paths << QString::fromStdString(record.path);
        }
        QCOMPARE(paths, (QStringList{"/home/u/=e.exe", "/tmp/c.sh", "/home/u/Downloads/a.exe"}));
        QCOMPARE(records[1].source, Source::ServerScan);
        QCOMPARE(records[1].result, 1);
        QCOMPARE(records[0].source, Source::RealTime);
        QCOMPARE(records[0].handleType, 2);
        QCOMPARE(records[0].time, qint64(500));
        QCOMPARE(kyrecords::Read_Records(*store, 1).size(), size_t(1));
    }

    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("matches");
        QTest::newRow("all") << "" << -1 << -1 << true;
        QTest::newRow("path part, other case") << "DOWNLOADS" << -1 << -1 << true;
        QTest::newRow("threat part") << "trojan.a" << -1 << -1 << true;
        QTest::newRow("neither") << "worm" << -1 << -1 << false;
        QTest::newRow("source") << "" << int(Source::RealTime) << -1 << true;
        QTest::newRow("other source") << "" << int(Source::ServerScan) << -1 << false;
        QTest::newRow("handled") << "" << -1 << 3 << true;
        QTest::newRow("failed only") << "" << -1 << 1 << false;
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(int, source);
        QFETCH(int, result);
        QFETCH(bool, matches);
        Record record;
        record.path = "/home/u/Downloads/a.exe";
        record.threat = "Win.Trojan.A";
        record.source = Source::RealTime;
        record.result = 3;
        QCOMPARE(kyrecords::Matches(record, {text.toStdString(), source, result}), matches);
    }
};

QTEST_GUILESS_MAIN(TestPreventRecords)
#include "test_preventrecords.moc"
