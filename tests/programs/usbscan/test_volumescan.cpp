// A removable volume's scan over the adapter double: progress and threats as the
// adapter reports them, quarantine of the chosen threats, the scan log written once
// with how each was handled, a stop, a lost engine, a start that fails, and a scan
// object destroyed while its scan still runs.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "client/scan_interface/scan_interface.h"
#include "programs/usbscan/volumescan.h"
#include "tests/fakes/scan_adapter/fake_scan_adapter.h"

using kyusb::ThreatState;
using kyusb::VolumeScan;

namespace {

// Gathers the fake adapter's call-log lines that begin with prefix, in logged order. The list is
// empty when none match, so a caller must check size() before first().
QStringList Calls(FakeScanControl& fake, const QString& prefix) {
    QStringList found;
    for (const QString& line : QString::fromStdString(fake.CallLog()).split('\n')) {
        if (line.startsWith(prefix)) {
            found << line;
        }
    }
    return found;
}

// Polls the event loop until the scan reports finished, for up to five seconds. It returns false
// on a timeout, so the QVERIFY fails instead of the test hanging.
bool WaitFinished(const VolumeScan& scan) {
    return QTest::qWaitFor([&scan]() { return scan.Progress().finished; }, 5000);
}

}  // namespace

class TestVolumeScan : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test with a fresh, reset fake and a ScanInterface built on the fake
    // adapter's path, so no test sees another test's script, forced results or calls.
    void init() {
        m_fake = std::make_unique<FakeScanControl>();
        m_fake->Reset();
        m_scan = std::make_unique<ScanInterface>(u"" KY_FAKE_SCAN_ADAPTER_PATH);
        QVERIFY(m_mount.isValid());
    }
    // Releases the interface before the fake it talks to, the reverse of the order init built them
    // in.
    void cleanup() {
        m_scan.reset();
        m_fake.reset();
    }

    void scanQuarantineRecord() {
        // The fake reports one clean file and two threats under the mount, then the end. The
        // threats keep this order in Threats(), so index 1 below is the Win.Trojan.Agent line.
        m_fake->SetScript(
            "state 0\n"
            "file 1 1 100 1 " +
            m_mount.path().toStdString() +
            "/a.txt\n"
            "threat 1 1 400 2 0 Test.EICAR-File Test " +
            m_mount.path().toStdString() +
            "/x.com\n"
            "threat 1 1 700 3 1 Win.Trojan.Agent Trojan " +
            m_mount.path().toStdString() +
            "/b.zip\n"
            "end 999\n");
        VolumeScan scan(*m_scan);
        // Of the two folders, only the one that exists is handed on; the count=1 check below
        // confirms it.
        QCOMPARE(scan.Start({m_mount.path().toStdString(), "/nonexistent/mount"}), 0);
        QCOMPARE(scan.Start({m_mount.path().toStdString()}), -1);  // once
        QVERIFY(WaitFinished(scan));
        const kyusb::ScanProgress progress = scan.Progress();
        QVERIFY(!progress.aborted && !progress.stopped);
        QCOMPARE(progress.permille, 1000);
        QCOMPARE(progress.threats, size_t(2));
        // Only the folder that exists reaches the adapter.
        QCOMPARE(Calls(*m_fake, "FileScan").size(), 1);
        QVERIFY(Calls(*m_fake, "FileScan").first().contains("count=1"));

        std::vector<kyusb::FoundThreat> threats = scan.Threats();
        QCOMPARE(QString::fromStdString(threats[1].name), QString("Win.Trojan.Agent"));
        QCOMPARE(threats[1].handleType, 1);
        // The return value is how many threats were moved. From {1, 7} only index 1 counts, and
        // asking again for a threat already quarantined moves nothing.
        QCOMPARE(scan.Quarantine({1, 7}), 1);  // an index out of range is passed over
        QCOMPARE(scan.Quarantine({1}), 0);     // already moved
        // With Dispose forced to fail, the threat is marked Failed rather than left untouched, and
        // the count stays 0.
        m_fake->SetResult("Dispose", KY_ERR_DISPOSE_FAILED);
        QCOMPARE(scan.Quarantine({0}), 0);
        threats = scan.Threats();
        QCOMPARE(threats[0].state, ThreatState::Failed);
        QCOMPARE(threats[1].state, ThreatState::Quarantined);
        QVERIFY(Calls(*m_fake, "Dispose type=1").first().contains("quarantine=1"));

        // A second Record writes nothing more. The summary counts the clean file and both threats
        // (files=3), and dealt=1 only for the one that was quarantined. The failed x.com is logged
        // res=1 and the quarantined b.zip res=3.
        scan.Record();
        scan.Record();
        const QStringList details = Calls(*m_fake, "SetLogDetailInfo");
        QCOMPARE(details.size(), 2);
        QVERIFY(details[0].contains("x.com") && details[0].contains("res=1 scan=0"));
        QVERIFY(details[1].contains("b.zip") && details[1].contains("res=3 scan=0"));
        const QStringList finished = Calls(*m_fake, "SetScanFinished");
        QCOMPARE(finished.size(), 1);
        QVERIFY2(finished[0].contains("finished=1 files=3 threats=2 dealt=1"),
                 qPrintable(finished[0]));
    }

    // How a scan can end other than whole, and what its summary says.
    void endings_data() {
        // Each row gives the fake's script, an export forced to fail (empty for none), whether to
        // Stop, the expected Start result and aborted flag, and how many summaries get written.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("forced");  // an export made to fail
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<int>("summaries");
        QTest::newRow("engine lost")
            << QByteArray("file 1 1 10 1 /m/a\nend 9999\n") << "" << false << 0 << true << 1;
        QTest::newRow("stopped") << QByteArray("file 1 1 10 1 /m/a\nsleep 3000\nend 999\n") << ""
                                 << true << 0 << false << 1;
        // With FileScan refused, Start returns -1 and the scan ends aborted. No summary is
        // written, because the scan never began.
        QTest::newRow("refused") << QByteArray() << "FileScan" << false << -1 << true << 0;
    }
    void endings() {
        QFETCH(QByteArray, script);
        QFETCH(QString, forced);
        QFETCH(bool, stop);
        QFETCH(int, start);
        QFETCH(bool, aborted);
        QFETCH(int, summaries);
        m_fake->SetScript(script.toStdString());
        if (!forced.isEmpty()) {
            m_fake->SetResult(forced.toLatin1().constData(), KY_ERR_FAILED);
        }
        {
            VolumeScan scan(*m_scan);
            QCOMPARE(scan.Start({m_mount.path().toStdString()}), start);
            // Stops only once the first file has been counted, so the stop lands during the fake's
            // sleep and not before the scan has begun.
            if (stop) {
                QTRY_COMPARE(scan.Progress().files, 1u);
                scan.Stop();
            }
            QVERIFY(WaitFinished(scan));
            QCOMPARE(scan.Progress().aborted, aborted);
            QCOMPARE(scan.Progress().stopped, stop);
        }  // the destructor records what was not recorded
        const QStringList finished = Calls(*m_fake, "SetScanFinished");
        QCOMPARE(finished.size(), summaries);
        // Every ending that did start writes one summary, and it says finished=0.
        if (summaries > 0) {
            QVERIFY2(finished[0].contains("finished=0"), qPrintable(finished[0]));
        }
    }

    // The window closed mid-scan: the scan stops and no report reaches the freed object.
    void destroyedWhileRunning() {
        // The sleep keeps the scan running when the object is destroyed right after the first
        // file.
        m_fake->SetScript("file 1 1 10 1 /m/a\nsleep 3000\nfile 1 1 20 2 /m/b\nend 999\n");
        {
            auto scan = std::make_unique<VolumeScan>(*m_scan);
            QCOMPARE(scan->Start({m_mount.path().toStdString()}), 0);
            QTRY_COMPARE(scan->Progress().files, 1u);
        }
        // Waits for the fake to go idle, so any late report would already have arrived. The
        // ScanControl call shows that the destructor stopped the scan.
        QVERIFY(m_fake->WaitIdle(2000));
        QVERIFY(!Calls(*m_fake, "ScanControl").isEmpty());
    }

private:
    std::unique_ptr<FakeScanControl> m_fake;
    std::unique_ptr<ScanInterface> m_scan;
    // This directory is made once with the test object and serves as the mount in every test.
    QTemporaryDir m_mount;
};

// Runs the tests under a QCoreApplication whose event loop qWaitFor and the QTRY_ macros need.
QTEST_GUILESS_MAIN(TestVolumeScan)
#include "test_volumescan.moc"
