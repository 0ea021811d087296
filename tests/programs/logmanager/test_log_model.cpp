// KyLogManager's model over the real store (records written through the adapter's
// exports as the client writes them): filters by date and kind, user and server scans,
// how each detection was dealt with, one scan's detail; the CSV that no spreadsheet
// executes, written whole or not at all.
#include <sys/stat.h>

#include <QtTest>

#include "programs/logmanager/log_model.h"
#include "tests/programs/program_fixture.h"

using namespace kytest;

namespace {

// Builds one detection as the client hands it to the adapter. The struct is zeroed first, so any
// field not set here reads as 0. Each text field is written through CopyToField with that field's
// capacity: 520, 50 and 30.
ScanLogDetail Detail(int64_t start, int type, const std::string& path, int handleType,
                     int handleRes) {
    ScanLogDetail d;
    std::memset(&d, 0, sizeof d);
    d.nScanStartTime = start;
    d.iHandleType = handleType;
    d.iHandleRes = handleRes;
    d.nScanType = type;
    d.nFlag = 1;
    KY::CopyToField(d.szFilePath, 520, ToWide(path));
    KY::CopyToField(d.szVirusName, 50, u"Test.EICAR-File");
    KY::CopyToField(d.szVirusType, 30, u"Test");
    return d;
}

// Value-initialised, so unset counters are 0. nScanTime is fixed at 75, and historyAndFilters
// reads it back as each scan's duration.
ScanFinishedInfo Summary(int64_t start, int type, uint32_t files, uint32_t threats,
                         uint32_t dealt) {
    ScanFinishedInfo s{};
    s.nScanFileCnt = files;
    s.nVirusCnt = threats;
    s.nDealCnt = dealt;
    s.nScanTime = 75;
    s.nStartTime = start;
    s.nScanType = type;
    return s;
}

}  // namespace

// Slots run in declaration order and share one model and one store, so emptyStore sees the store
// before historyAndFilters writes to it.
class LogModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The fixture comes first: it sets the environment the adapter reads once when loaded, and
        // it provides the store path under its own data folder.
        m_fx = std::make_unique<ProgramFixture>();
        m_model = std::make_unique<kylog::LogModel>(m_fx->StorePath());
    }

    // Before any scan the log is empty, not broken.
    void emptyStore() {
        std::string error;
        // A store with no scans still loads successfully, and both lists are empty.
        QVERIFY2(m_model->Load(kylog::Filter{}, &error), error.c_str());
        QVERIFY(m_model->Scans().empty());
        QVERIFY(m_model->Detections().empty());
    }

    void historyAndFilters() {
        // m_lib loads the build's adapter; on failure its error text is shown.
        QVERIFY2(m_lib.Load(ProgramFixture::AdapterPath()), m_lib.error.c_str());
        // Fixed epoch seconds with one-day steps, so each scan has a distinct start and the date
        // filters below can pick exactly one.
        const int64_t day = 86400, t0 = 1700000000;
        // A user quick scan with two threats (one dealt with, one trusted), a server full
        // scan with one left alone, a custom scan stopped early, all on different days.
        ScanLogDetail a = Detail(t0, 1, "/home/u/a.exe", 0, 3);
        // In the expected results, handle type 0 with result 3 reads as HandledDealt, type 20 with
        // result 0 as HandledTrusted, and type 0 with result 0 as HandledNone.
        ScanLogDetail b = Detail(t0, 1, "/home/u/b.exe", 20, 0);
        QCOMPARE(m_lib.SetLogDetailInfo(&a), 0);
        QCOMPARE(m_lib.SetLogDetailInfo(&b), 0);
        ScanFinishedInfo s1 = Summary(t0, 1, 120, 2, 1);
        // true marks the scan completed; false, used for s3, leaves completed false.
        QCOMPARE(m_lib.SetScanFinished(true, &s1), 0);
        // Scan type 8 is expected back as KindFull with server set, and type 1 as a user scan.
        ScanLogDetail c = Detail(t0 + day, 8, "/srv/c.bin", 0, 0);
        QCOMPARE(m_lib.SetLogDetailInfo(&c), 0);
        ScanFinishedInfo s2 = Summary(t0 + day, 8, 9000, 1, 0);
        QCOMPARE(m_lib.SetScanFinished(true, &s2), 0);
        ScanFinishedInfo s3 = Summary(t0 + 2 * day, 0, 3, 0, 0);
        // Scan type 0 is expected back as KindCustom. s3 had no detections.
        QCOMPARE(m_lib.SetScanFinished(false, &s3), 0);
        // StoreChanged must report the writes the adapter just made behind the model's back.
        QVERIFY(m_model->StoreChanged());

        std::string error;
        QVERIFY(m_model->Load(kylog::Filter{}, &error));
        QCOMPARE(m_model->Scans().size(), std::size_t(3));
        // Scans come newest first: the custom scan at t0+2d, then the server scan at t0+d, then
        // the quick scan at t0.
        const kylog::ScanRow& newest = m_model->Scans().front();
        QCOMPARE(newest.kind, int(kylog::KindCustom));
        QVERIFY(!newest.completed);
        const kylog::ScanRow& server = m_model->Scans()[1];
        QCOMPARE(server.kind, int(kylog::KindFull));
        QVERIFY(server.server);
        QCOMPARE(server.files, int64_t(9000));
        QCOMPARE(server.duration, int64_t(75));
        const kylog::ScanRow& quick = m_model->Scans()[2];
        QVERIFY(!quick.server && quick.completed);
        QCOMPARE(quick.threats, int64_t(2));
        QCOMPARE(quick.dealt, int64_t(1));
        // Detections across all scans: a, b and c make 3.
        QCOMPARE(m_model->Detections().size(), std::size_t(3));

        // One scan's detail: only its own detections, and how each was dealt with.
        std::vector<kylog::DetectionRow> detail = m_model->ScanDetections(quick, &error);
        // Only the quick scan's two detections, in the order they were written, so a.exe comes
        // first.
        QCOMPARE(detail.size(), std::size_t(2));
        QCOMPARE(detail[0].path, std::string("/home/u/a.exe"));
        QCOMPARE(detail[0].handled, int(kylog::HandledDealt));
        QCOMPARE(detail[1].handled, int(kylog::HandledTrusted));
        QCOMPARE(m_model->ScanDetections(server, &error).front().handled, int(kylog::HandledNone));

        // By kind, user and server alike.
        kylog::Filter f;
        // A kind filter matches server scans as well as user scans: only s2 and its one detection
        // c remain.
        f.kind = kylog::KindFull;
        QVERIFY(m_model->Load(f, &error));
        QCOMPARE(m_model->Scans().size(), std::size_t(1));
        QVERIFY(m_model->Scans()[0].server);
        QCOMPARE(m_model->Detections().size(), std::size_t(1));
        // By date, both ends inclusive.
        f = kylog::Filter{};
        // from equal to to still matches a scan that starts exactly at that second.
        f.from = t0 + day;
        f.to = t0 + day;
        QVERIFY(m_model->Load(f, &error));
        QCOMPARE(m_model->Scans().size(), std::size_t(1));
        QCOMPARE(m_model->Scans()[0].start, t0 + day);
        // A range after every scan gives an empty result, yet Load still succeeds.
        f.from = t0 + 3 * day;
        f.to = t0 + 4 * day;
        QVERIFY(m_model->Load(f, &error));
        QVERIFY(m_model->Scans().empty());
    }

    void unreadableStore() {
        // Unlike an empty store, a path under a missing folder makes Load fail with an error.
        kylog::LogModel broken(m_fx->root + "/no-such-folder/product.db");
        std::string error;
        QVERIFY(!broken.Load(kylog::Filter{}, &error));
        QVERIFY(!error.empty());
    }

    // Cells starting with =, +, -, @ or a tab, or with = after leading spaces, get an apostrophe
    // and are quoted. Commas, newlines and quotes force quoting, with inner quotes doubled.
    // Anything else, including an empty string, passes unchanged.
    void csvCells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "Quick scan"
                               << "Quick scan";
        // Worked case: the apostrophe is prefixed, each inner quote is doubled, and the whole cell
        // is wrapped in quotes.
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\")"
                                 << "\"'=HYPERLINK(\"\"http://x\"\")\"";
        QTest::newRow("plus") << "+1+1"
                              << "\"'+1+1\"";
        QTest::newRow("minus") << "-2+3"
                               << "\"'-2+3\"";
        QTest::newRow("at") << "@SUM(A1)"
                            << "\"'@SUM(A1)\"";
        QTest::newRow("tab") << "\t=1"
                             << "\"'\t=1\"";
        QTest::newRow("spaces first") << "  =1+1"
                                      << "\"'  =1+1\"";
        QTest::newRow("comma") << "/tmp/a,b"
                               << "\"/tmp/a,b\"";
        QTest::newRow("newline") << "/tmp/a\nb"
                                 << "\"/tmp/a\nb\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        // An = that is not at the start, after any spaces, is left alone.
        QTest::newRow("equals inside") << "a=b"
                                       << "a=b";
        QTest::newRow("chinese") << "快速扫描"
                                 << "快速扫描";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csvCells() {
        QFETCH(QString, text);
        QTEST(QString::fromStdString(kylog::CsvCell(text.toStdString())), "cell");
    }

    void csvFile() {
        const std::string path = m_fx->root + "/log.csv";
        std::string error;
        QVERIFY(
            kylog::WriteCsv(path, {{"File", "Threat"}, {"=cmd|' /C calc'!A0", "病毒"}}, &error));
        const std::string text = ReadFile(path);
        // The expected file starts with the UTF-8 byte order mark. Rows end in CRLF, the formula
        // cell is guarded, and the Chinese text is written unquoted.
        QCOMPARE(text,
                 std::string("\xEF\xBB\xBF") + "File,Threat\r\n\"'=cmd|' /C calc'!A0\",病毒\r\n");
        // A folder that cannot be written leaves nothing behind.
        const std::string locked = m_fx->root + "/locked";
        QVERIFY(mkdir(locked.c_str(), 0500) == 0);
        // Root ignores permission bits, so the read-only folder only makes WriteCsv fail for other
        // users.
        if (geteuid() != 0) {
            QVERIFY(!kylog::WriteCsv(locked + "/log.csv", {{"a"}}, &error));
            QVERIFY(!error.empty());
        }
        QVERIFY(!kylog::WriteCsv(m_fx->root + "/missing/log.csv", {{"a"}}, &error));
        // A failed write must not create the missing parent folder.
        QVERIFY(!Exists(m_fx->root + "/missing"));
    }

private:
    // Declared first, so it is destroyed last, after the model that reads the store inside its
    // folder.
    std::unique_ptr<ProgramFixture> m_fx;
    std::unique_ptr<kylog::LogModel> m_model;
    // Loaded only in historyAndFilters, which writes every record the later checks read.
    AdapterLib m_lib;
};

QTEST_GUILESS_MAIN(LogModelTest)
#include "test_log_model.moc"
