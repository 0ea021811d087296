// The virus page's logic without widgets: the threat book's counts and records, the
// custom-scan path text, and the scan list reader against what a caller may name.
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

#include "client/widgets/virusscan/jobthread.h"
#include "client/widgets/virusscan/scanpaths.h"
#include "client/widgets/virusscan/threatbook.h"
#include "foundation/errors.h"

namespace {

// Only path and type vary per call; name and size stay fixed, so the tests tell rows apart by path
// in records and lists.
ThreatRow Row(const QString& path, const QString& type = QStringLiteral("Test")) {
    ThreatRow row;
    row.path = path;
    row.name = QStringLiteral("Test.EICAR-File");
    row.type = type;
    row.fileSize = QStringLiteral("68");
    return row;
}

// Stops at the first NUL or after count units, whichever comes first, so a buffer filled to its
// last unit with no terminator still gives at most count characters; a zero-filled 520-unit buffer
// holding "/r0" gives the 3-character "/r0". The cast relies on QChar being one UTF-16 unit, like
// char16_t.
QString Field(const char16_t* field, int count) {
    int n = 0;
    while (n < count && field[n] != 0) {
        ++n;
    }
    return QString(reinterpret_cast<const QChar*>(field), n);
}

// failed is not a term of its own: a failed threat is still counted in undealt, as are queued and
// untouched ones. In bookCounts that is 1 dealt + 4 undealt + 1 trusted = 6 found.
void VerifyIdentity(const ThreatTally& t) {
    QCOMPARE(t.dealt + t.undealt + t.trusted, t.found);
}

}  // namespace

// Exercises the book, the path splitter, the list reader and the job thread directly, with no page
// and no scan adapter.
class TestScanLogic : public QObject {
    Q_OBJECT

private slots:
    // Every outcome moves a threat between the counts; none is lost or counted twice.
    void bookCounts() {
        CThreatBook book;
        // The arguments are the scan start time and scan type that later records carry, as
        // bookRecordsOnce and bookRecordFields check.
        book.Reset(1700000000, 1);
        for (int i = 0; i < 6; ++i) {
            // Add returns the new row's index, so six adds give 0 through 5 in order.
            QCOMPARE(book.Add(Row(QStringLiteral("/t%1").arg(i))), i);
        }
        ScanLogDetail d;
        // The record is taken before the state changes. The third argument becomes the record's
        // iHandleRes: 3 for the dealt row here, 1 for the failed one below.
        QVERIFY(book.Take_Record(0, 0, 3, d));
        book.Set_State(0, THREAT_DEALT);
        QVERIFY(book.Take_Record(1, 0, 1, d));
        book.Set_State(1, THREAT_FAILED);
        QVERIFY(book.Take_Record(2, 20, 3, d));
        book.Set_State(2, THREAT_TRUSTED);
        // A queued row gets no record yet; it stays listed and counts as undealt.
        book.Set_State(3, THREAT_QUEUED);
        const ThreatTally t = book.Tally();
        QCOMPARE(t.found, 6);
        QCOMPARE(t.dealt, 1);
        QCOMPARE(t.trusted, 1);
        QCOMPARE(t.failed, 1);
        QCOMPARE(t.undealt, 4);
        VerifyIdentity(t);
        // Listed: what is still a threat, in order of detection.
        QCOMPARE(book.Listed(), (QVector<int>{1, 3, 4, 5}));
        // Unchecking hides row 4 from Checked_Listed only; Listed above still holds it.
        book.Set_Checked(4, false);
        QCOMPARE(book.Checked_Listed(), (QVector<int>{1, 3, 5}));
        // Index 6 is past the six rows, so the book refuses it and leaves d as it was.
        QVERIFY(!book.Take_Record(6, 0, 3, d));
    }

    // One final record per threat: what was recorded already is not written again.
    void bookRecordsOnce() {
        CThreatBook book;
        book.Reset(42, 0);
        for (int i = 0; i < 4; ++i) {
            book.Add(Row(QStringLiteral("/r%1").arg(i)));
        }
        ScanLogDetail d;
        // Row 1's record is taken with result 3 and the start time 42 set by Reset.
        QVERIFY(book.Take_Record(1, 0, 3, d));
        QCOMPARE(d.iHandleRes, 3);
        QCOMPARE(d.nScanStartTime, 42);
        book.Set_State(1, THREAT_DEALT);
        QVERIFY(book.Take_Record(2, 0, 1, d));
        book.Set_State(2, THREAT_FAILED);
        book.Set_State(3, THREAT_QUEUED);
        // Only rows with no record taken yet come back: row 0 (untouched) and row 3 (queued). They
        // come in index order with result 0; rows 1 and 2 were recorded above.
        const std::vector<ScanLogDetail> open = book.Take_Open_Records();
        QCOMPARE(open.size(), std::size_t(2));
        QCOMPARE(Field(open[0].szFilePath, 520), QStringLiteral("/r0"));
        QCOMPARE(Field(open[1].szFilePath, 520), QStringLiteral("/r3"));
        QCOMPARE(open[0].iHandleRes, 0);
        // Taking the open records marks them as recorded, so a second call finds none.
        QVERIFY(book.Take_Open_Records().empty());
    }

    // The record's fields: cut to fit, zero-filled, a path's lone surrogates kept.
    void bookRecordFields() {
        CThreatBook book;
        book.Reset(7, 6);
        // The path is 601 characters, more than the 520-unit field holds.
        ThreatRow row = Row(QString(QStringLiteral("/")) + QString(600, QLatin1Char('a')));
        // The name has 80 characters against a 50-unit field, so 49 are kept before the NUL.
        row.name = QString(80, QLatin1Char('n'));
        row.type = QStringLiteral("Win.Trojan");
        row.handleType = 2;
        row.fileKind = 1;
        book.Add(row);
        // 0xDCFF is a lone low surrogate. The record copies UTF-16 units one by one, so it
        // survives unchanged (checked on the last line).
        const QString odd = QStringLiteral("/tmp/") + QChar(0xDCFF) + QStringLiteral("x");
        book.Add(Row(odd));
        // Called after Reset, it replaces the start time 7 with 99; the scan type 6 from Reset
        // stays.
        book.Set_Scan_Start_Time(99);
        ScanLogDetail d;
        QVERIFY(book.Take_Record(0, 2, 3, d));
        // The 601-character path is cut to 519 units, leaving the last unit for the NUL checked
        // next.
        QCOMPARE(Field(d.szFilePath, 520).size(), 519);
        QCOMPARE(d.szFilePath[519], u'\0');
        QCOMPARE(Field(d.szVirusName, 50).size(), 49);
        QCOMPARE(Field(d.szVirusType, 30), QStringLiteral("Win.Trojan"));
        QCOMPARE(d.nScanStartTime, 99);
        QCOMPARE(d.nScanType, 6);
        QCOMPARE(d.nFlag, 1);
        QCOMPARE(d.nFileKind, 1u);
        QVERIFY(book.Take_Record(1, 0, 3, d));
        QCOMPARE(Field(d.szFilePath, 520), odd);
    }

    // Parts are split at '|' and at any line end (\n, \r\n, \r). Empty and blank parts are
    // dropped, and a part must start with '/'. Repeats are kept once. Surrounding spaces are not
    // trimmed, so " /lead" is refused while "/b " is kept as it is.
    void splitPathText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("bars") << "/a|/b c" << QStringList{"/a", "/b c"} << QStringList{};
        QTest::newRow("lines") << "/a\n/b\r\n/c\r" << QStringList{"/a", "/b", "/c"}
                               << QStringList{};
        QTest::newRow("both") << "/a|/b\n/c" << QStringList{"/a", "/b", "/c"} << QStringList{};
        QTest::newRow("only bars") << "|||" << QStringList{} << QStringList{};
        // The lone space and the empty line between "\n\n" are dropped without being refused.
        QTest::newRow("blank parts") << "/a| |\n\n/b" << QStringList{"/a", "/b"} << QStringList{};
        QTest::newRow("relative refused")
            << "docs|/srv/x|./y|~/z" << QStringList{"/srv/x"} << QStringList{"docs", "./y", "~/z"};
        QTest::newRow("duplicates once") << "/a|/a\n/a" << QStringList{"/a"} << QStringList{};
        QTest::newRow("spaces kept")
            << " /lead| /a |/b " << QStringList{"/b "} << QStringList{" /lead", " /a "};
        // An embedded NUL makes the whole part refused, not cut at the NUL.
        QTest::newRow("NUL refused")
            << QStringLiteral("/a") + QChar(0) + QStringLiteral("b|/c") << QStringList{"/c"}
            << QStringList{QStringLiteral("/a") + QChar(0) + "b"};
        // "/" plus 519 x's is 520 characters, one more than a record's path field keeps, so it is
        // refused; left(519) is the longest accepted.
        const QString longPath = QStringLiteral("/") + QString(519, QLatin1Char('x'));
        QTest::newRow("too long refused")
            << longPath + "|/ok" << QStringList{"/ok"} << QStringList{longPath};
        QTest::newRow("longest kept")
            << longPath.left(519) << QStringList{longPath.left(519)} << QStringList{};
    }
    // Both lists must match in content and in order.
    void splitPathText() {
        QFETCH(QString, text);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, refused);
        const ScanPaths::Split split = ScanPaths::Split_Path_Text(text);
        QCOMPARE(split.paths, paths);
        QCOMPARE(split.refused, refused);
    }

    // What a scan list may name: only a regular file of bounded size is read, and a
    // FIFO without a writer never blocks the reader.
    void readPathFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString text;
        const QString list = dir.filePath("list.txt");
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is 19 bytes; the size-limit check below relies on this length.
            file.write("/home/a b|/srv/c\n/d");
        }
        QCOMPARE(ScanPaths::Read_Path_File(list, text), ScanPaths::READ_OK);
        // The text comes back as written, separators included; splitting is left to
        // Split_Path_Text.
        QCOMPARE(text, QStringLiteral("/home/a b|/srv/c\n/d"));

        QCOMPARE(ScanPaths::Read_Path_File(dir.filePath("none"), text), ScanPaths::READ_MISSING);
        QCOMPARE(ScanPaths::Read_Path_File(dir.path(), text), ScanPaths::READ_NOT_REGULAR);
        // A character device is refused before any read, which matters because reading /dev/zero
        // would never end.
        QCOMPARE(ScanPaths::Read_Path_File(QStringLiteral("/dev/zero"), text),
                 ScanPaths::READ_NOT_REGULAR);
        const QString fifo = dir.filePath("fifo");
        // No writer ever opens this FIFO, so a plain open for reading would wait forever; the
        // timer below catches that.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ScanPaths::Read_Path_File(fifo, text), ScanPaths::READ_NOT_REGULAR);
        QVERIFY(timer.elapsed() < 2000);
        // The third argument is a byte limit: 19 bytes against 10 gives READ_TOO_LARGE.
        QCOMPARE(ScanPaths::Read_Path_File(list, text, 10), ScanPaths::READ_TOO_LARGE);
        const QString link = dir.filePath("link");
        // A symlink to the regular list is accepted, so the regular-file check follows the link.
        QVERIFY(QFile::link(list, link));
        QCOMPARE(ScanPaths::Read_Path_File(link, text), ScanPaths::READ_OK);
    }

    // A name that is not UTF-8 comes out as the adapter's lone surrogates.
    void readPathFileKeepsBytes() {
        QTemporaryDir dir;
        const QString list = dir.filePath("list.txt");
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // \xff and \xfe are not valid UTF-8, while \xe4\xb8\xad is a valid three-byte
            // sequence. Each invalid byte b becomes the unit 0xDC00 + b: 0xFF becomes 0xDCFF and
            // 0xFE becomes 0xDCFE.
            file.write("/tmp/\xff\xfe.bin|/tmp/\xe4\xb8\xad");
        }
        QString text;
        QCOMPARE(ScanPaths::Read_Path_File(list, text), ScanPaths::READ_OK);
        const QStringList parts = ScanPaths::Split_Path_Text(text).paths;
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0], QStringLiteral("/tmp/") + QChar(0xDCFF) + QChar(0xDCFE) + ".bin");
        QCOMPARE(parts[1], QStringLiteral("/tmp/") + QChar(0x4E2D));
    }

    // Jobs run in order; a stopped thread still runs what was posted before.
    void jobThreadRunsInOrder() {
        QList<int> order;
        // The jobs append on the worker thread; the lock guards order against any other access
        // while jobs run.
        std::mutex lock;
        {
            CJobThread jobs("test");
            // These 50 are posted before Start, so they queue and run once the thread starts.
            for (int i = 0; i < 50; ++i) {
                QVERIFY(jobs.Post([&, i]() {
                    std::lock_guard<std::mutex> guard(lock);
                    order << i;
                }));
            }
            QVERIFY(jobs.Start());
            // The throwing job must not end the thread: the job posted after it still appends 50.
            QVERIFY(jobs.Post([]() { throw KY::Error(u"a failing job"); }));
            QVERIFY(jobs.Post([&]() {
                std::lock_guard<std::mutex> guard(lock);
                order << 50;
            }));
            // Stop still runs every job posted before it, which is why order ends with 51 entries.
            jobs.Stop();
            // Once stopped, the thread refuses new jobs.
            QVERIFY(!jobs.Post([]() {}));
        }
        // The CJobThread has gone out of scope here, so every job has finished before order is
        // read.
        QCOMPARE(order.size(), 51);
        for (int i = 0; i <= 50; ++i) {
            QCOMPARE(order.at(i), i);
        }
    }
};

// No widgets are involved, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestScanLogic)
#include "test_scanlogic.moc"
