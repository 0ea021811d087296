// KyPreventRecord's window over a store with the adapter's records: the rows handled
// without asking, the filters, the states (empty, nothing matching, unreadable) and the
// CSV export, whose cells a spreadsheet never runs.
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "product/store/store.h"
#include "programs/common/program_shell.h"
#include "programs/common/program_texts.h"
#include "programs/preventrecord/record_window.h"

namespace {

// Matches the adapter's own schema, so the window reads the same columns it would in the product.
const char* const kThreatTable =
    "CREATE TABLE scan_adapter_threats(row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " scan_start INTEGER, handle_type INTEGER, handle_res INTEGER, scan_type INTEGER,"
    " flag INTEGER, file_kind INTEGER, path TEXT, virus_name TEXT, virus_type TEXT,"
    " file_size TEXT, file_time TEXT, recorded_at INTEGER, superseded INTEGER DEFAULT 0);";

// handle_type is always 0 here. The parameters bind in placeholder order: result goes to
// handle_res and scanType to scan_type.
void Add(kystore::Store& store, int scanType, int result, const char* path, const char* threat,
         long long at) {
    store.Exec(
        "INSERT INTO scan_adapter_threats(scan_start, handle_type, handle_res, scan_type,"
        " flag, file_kind, path, virus_name, virus_type, recorded_at)"
        " VALUES(0, 0, ?, ?, 1, 0, ?, ?, 'Trojan', ?)",
        {result, scanType, path, threat, at});
}

// A chooser that always returns one fixed path, so the export writes there without showing a file
// dialog.
class SaveTo : public CProgramChooser {
public:
    explicit SaveTo(QString path) : m_path(std::move(path)) {}
    QString Choose_Save_File(QWidget*, const QString&, const QString&) override { return m_path; }

private:
    QString m_path;
};

// Accepts the notice the export shows, once it is up.
void AcceptNoticeSoon(QString* shown) {
    // A zero timer fires on the next event loop pass, which comes while the export's notice is
    // open. If no visible box is found then, shown stays empty and exportCsv fails.
    QTimer::singleShot(0, [shown]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CInfoMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                *shown = box->Content_Label()->fullText();
                box->accept();
                return;
            }
        }
    });
}

}  // namespace

class TestRecordWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Resources and texts must be registered first, because Status compares against texts from
        // CControlSetting.
        QVERIFY(CKyUiResources::Register_Resource_Files(qEnvironmentVariable("KY_BUILD_DIR") +
                                                        "/bin/ressrc/chs/uircc/"));
        QString css;
        QCOMPARE(CProgramShell::Load_Resources(css), 0);
        m_store = (m_dir.path() + "/product.db").toStdString();
        auto store = kystore::Store::Open(m_store);
        store->Migrate("scan_adapter_test", {{1, kThreatTable, nullptr}});
        // Four rows are written, and the windows are expected to list the three from scan types 12
        // and 7. The type 0 row for b.exe is left out.
        Add(*store, 12, 3, "/home/u/Downloads/a.exe", "Win.Trojan.A", 1700000100);
        Add(*store, 0, 3, "/home/u/b.exe", "Win.Trojan.B", 1700000200);  // the user's own scan
        // This threat name starts with =, so the export must guard it.
        Add(*store, 7, 1, "/tmp/c.sh", "=cmd|' /C calc'!A0", 1700000300);
        // This path contains a comma, so its CSV cell must be quoted.
        Add(*store, 12, 0, "/home/u/d,e.bin", "PUA.D", 1700000400);
    }

    void filters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("rows");
        QTest::newRow("all") << "" << -1 << -1 << 3;
        QTest::newRow("text") << "downloads" << -1 << -1 << 1;
        // Only the type 12 rows, a.exe and d,e.bin, are expected under real-time.
        QTest::newRow("real-time") << "" << int(kyrecords::Source::RealTime) << -1 << 2;
        // Server-scan rows with result 1: c.sh alone.
        QTest::newRow("server, failed") << "" << int(kyrecords::Source::ServerScan) << 1 << 1;
        QTest::newRow("nothing matches") << "nothing" << -1 << -1 << 0;
    }
    void filters() {
        QFETCH(QString, text);
        QFETCH(int, source);
        QFETCH(int, result);
        QFETCH(int, rows);
        CPreventRecordWindow window(m_store);
        window.Set_Filter(text, source, result);
        QCOMPARE(window.Table()->rowCount(), rows);
        // Page 0 shows the table. Page 1 is used when nothing matches, and states shows it is also
        // used for a store without records.
        QCOMPARE(window.Page(), rows > 0 ? 0 : 1);
        // With all 3 rows shown, the count text takes one number; otherwise the shown text takes
        // the shown count and then the total of 3.
        QCOMPARE(window.Status()->text(),
                 rows == 3 ? CControlSetting::Get_Text(kyprog::kTxtRecordCount).arg(3)
                           : CControlSetting::Get_Text(kyprog::kTxtRecordShown).arg(rows).arg(3));
    }

    void exportCsv() {
        const QString path = m_dir.path() + "/out.csv";
        SaveTo chooser(path);
        CPreventRecordWindow window(m_store);
        window.Set_Chooser(&chooser);
        QString notice;
        AcceptNoticeSoon(&notice);
        // Called directly: the chooser supplies the path and the timer closes the notice.
        window.onExportClicked();
        QVERIFY(!notice.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(file.readAll());
        // The b.exe row from the user's own scan must not appear, so there are exactly three data
        // rows.
        QCOMPARE(csv.count("\r\n"), 4);  // the header and three rows
        QVERIFY(csv.contains(",\"'=cmd|' /C calc'!A0\","));
        QVERIFY(csv.contains("\"/home/u/d,e.bin\""));
        QVERIFY(!csv.contains("b.exe"));
    }

    void states() {
        QTemporaryDir empty;
        const std::string fresh = (empty.path() + "/product.db").toStdString();
        // Opening creates an empty store without the adapter's table, and the window shows page 1
        // rather than an error.
        kystore::Store::Open(fresh);  // a store without the adapter's records
        CPreventRecordWindow none(fresh);
        QCOMPARE(none.Page(), 1);
        // Both a path under a missing folder and an empty path are expected to give page 2, the
        // unreadable state.
        CPreventRecordWindow unreadable(empty.path().toStdString() + "/missing/product.db");
        QCOMPARE(unreadable.Page(), 2);
        CPreventRecordWindow noPath("");
        QCOMPARE(noPath.Page(), 2);
    }

private:
    // Lives as long as the test object, so the store built in initTestCase is there for every
    // slot.
    QTemporaryDir m_dir;
    std::string m_store;
};

// QTEST_MAIN rather than the GUI-less form, because the window, table and message box need a
// QApplication.
QTEST_MAIN(TestRecordWindow)
#include "test_record_window.moc"
