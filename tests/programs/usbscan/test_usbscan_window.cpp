// KyUsbScan's window over a fixture sysfs and the adapter double: the chooser lists the
// mounted removable volumes only, a scan shows progress and threats and ends with its
// summary, the chosen threats go to the quarantine, names that are refused say why,
// and the window closed mid-scan stops it.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "client/scan_interface/scan_interface.h"
#include "programs/common/program_shell.h"
#include "programs/common/program_texts.h"
#include "programs/usbscan/usbscan_window.h"
#include "tests/fakes/scan_adapter/fake_scan_adapter.h"
#include "tests/programs/usbscan/sysfixture.h"

namespace {

// The fixture's stick and card mounted on folders that exist.
void MountForReal(SysFixture& fixture) {
    // The stick path has a space, so the test also checks unescaping of the mount table.
    const QString stick = fixture.Path() + "/media/MY STICK";
    const QString card = fixture.Path() + "/media/SD";
    QDir().mkpath(stick);
    QDir().mkpath(card);
    // Replaces the fixture's mount table. sdc1 and the second sdb1 mount no longer appear, so only
    // the stick and the card are mounted on folders that exist.
    fixture.Write("proc/self/mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "40 22 8:17 / " +
                      stick.toUtf8().replace(" ", "\\040") +
                      " rw - vfat /dev/sdb1 rw\n"
                      "43 22 179:1 / " +
                      card.toUtf8() + " rw - vfat /dev/mmcblk0p1 rw\n");
}

QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

}  // namespace

// init builds a fresh fake, ScanInterface and fixture for each test, so call logs and mount tables
// do not carry over between tests.
class TestUsbScanWindow : public QObject {
    Q_OBJECT

private slots:
    // Resources come from KY_BUILD_DIR's Chinese resource folder; Load_Resources must return 0
    // before any window is built.
    void initTestCase() {
        QVERIFY(CKyUiResources::Register_Resource_Files(qEnvironmentVariable("KY_BUILD_DIR") +
                                                        "/bin/ressrc/chs/uircc/"));
        QString css;
        QCOMPARE(CProgramShell::Load_Resources(css), 0);
    }
    // The fake is reset before the ScanInterface that loads the fake adapter is created, so its
    // script and call log start empty.
    void init() {
        m_fake = std::make_unique<FakeScanControl>();
        m_fake->Reset();
        m_scan = std::make_unique<ScanInterface>(u"" KY_FAKE_SCAN_ADAPTER_PATH);
        m_fixture = std::make_unique<SysFixture>();
        MountForReal(*m_fixture);
    }
    // The scan interface is released before the fake control it talks to.
    void cleanup() {
        m_scan.reset();
        m_fake.reset();
    }

    void scanAndQuarantine() {
        const QString stick = m_fixture->Path() + "/media/MY STICK";
        // The script gives one clean file and two threats under the stick's real folder, then the
        // end of the scan.
        m_fake->SetScript(("file 1 1 300 1 " + stick +
                           "/a.txt\n"
                           "threat 1 1 500 2 0 Test.EICAR-File Test " +
                           stick +
                           "/eicar.com\n"
                           "threat 1 1 800 3 0 Win.Trojan.X Trojan " +
                           stick +
                           "/x.exe\n"
                           "end 999\n")
                              .toStdString());
        CUsbScanWindow window(m_scan.get(), QString(), m_fixture->roots);
        QCOMPARE(window.Current_Page(), int(CUsbScanWindow::PAGE_CHOOSER));
        QTableWidget* volumes = window.Volume_Table();
        // Neither the fixed disk, nor the unmounted stick, nor the disk mounted nowhere now.
        QCOMPARE(volumes->rowCount(), 2);
        QStringList devices;
        for (int row = 0; row < volumes->rowCount(); ++row) {
            // Column 1 holds the device name; rows are sorted before comparing, so table order
            // does not matter.
            devices << volumes->item(row, 1)->text();
        }
        devices.sort();
        QCOMPARE(devices, (QStringList{"mmcblk0p1", "sdb1"}));

        QString refusal;
        QVERIFY2(window.Scan_Volume("sdb1", &refusal), qPrintable(refusal));
        QCOMPARE(window.Current_Page(), int(CUsbScanWindow::PAGE_SCAN));
        // The call log holds the mount point with a real space, not "\040", so the scan was
        // started on the unescaped folder.
        QVERIFY(QString::fromStdString(m_fake->CallLog()).contains("MY STICK"));
        // The quarantine button shows only once the scripted scan has ended with threats, so QTRY
        // waits for it.
        QTRY_VERIFY(window.Quarantine_Button()->isVisibleTo(&window));
        QCOMPARE(window.Threat_Table()->rowCount(), 2);
        // 3 is the reported files (one file line plus two threat lines) and 2 is the threats.
        QCOMPARE(window.Scan_Status()->text(), Text(kyprog::kTxtUsbThreats).arg(3).arg(2));

        // The second threat chosen; the first stays.
        QTableWidget* threats = window.Threat_Table();
        for (int row = 0; row < threats->rowCount(); ++row) {
            // Column 1 of the threat table holds the virus name.
            if (threats->item(row, 1)->text() == "Win.Trojan.X") {
                threats->selectRow(row);
            }
        }
        // Only the selected row may be disposed: one Dispose line, for x.exe, with quarantine=1.
        window.onQuarantineClicked();
        QStringList disposed;
        for (const QString& line : QString::fromStdString(m_fake->CallLog()).split('\n')) {
            if (line.startsWith("Dispose")) {
                disposed << line;
            }
        }
        QCOMPARE(disposed.size(), 1);
        QVERIFY(disposed[0].contains("x.exe") && disposed[0].contains("quarantine=1"));
        QStringList states;
        for (int row = 0; row < threats->rowCount(); ++row) {
            // Column 2 holds each threat's state text.
            states << threats->item(row, 2)->text();
        }
        states.sort();
        QStringList expected{Text(kyprog::kTxtUsbFound), Text(kyprog::kTxtUsbQuarantined)};
        expected.sort();
        QCOMPARE(states, expected);
        QVERIFY(window.Quarantine_Button()->isVisibleTo(&window));  // one left

        // None chosen: every one left.
        threats->clearSelection();
        // With nothing selected, the remaining threat is quarantined, so the button hides and the
        // log counts dealt=2.
        window.onQuarantineClicked();
        QVERIFY(!window.Quarantine_Button()->isVisibleTo(&window));
        window.onAnotherClicked();  // the scan is let go: its log is written
        QCOMPARE(window.Current_Page(), int(CUsbScanWindow::PAGE_CHOOSER));
        QVERIFY(QString::fromStdString(m_fake->CallLog())
                    .contains("SetScanFinished finished=1 files=3 threats=2 dealt=2"));
    }

    // What a person is told for a volume that cannot be scanned.
    void refusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("text");
        // Each row pairs a name with a text id; the refusal is expected to be that text with the
        // name filled in.
        QTest::newRow("fixed disk") << "sda1" << kyprog::kTxtUsbNotRemovable;
        QTest::newRow("not mounted") << "sdd1" << kyprog::kTxtUsbNotMounted;
        QTest::newRow("no such device") << "sdz9" << kyprog::kTxtUsbNoDevice;
        // A path or markup is refused as no such device rather than passed on to the scan.
        QTest::newRow("path") << "../../../etc" << kyprog::kTxtUsbNoDevice;
        QTest::newRow("markup") << "<b>x</b>" << kyprog::kTxtUsbNoDevice;
    }
    void refusals() {
        QFETCH(QString, name);
        QFETCH(int, text);
        CUsbScanWindow window(m_scan.get(), QString(), m_fixture->roots);
        QString refusal;
        QVERIFY(!window.Scan_Volume(name, &refusal));
        QCOMPARE(refusal, Text(text).arg(name));
        // No refusal may reach the adapter.
        QVERIFY(!QString::fromStdString(m_fake->CallLog()).contains("FileScan"));
        QCOMPARE(window.Current_Page(), int(CUsbScanWindow::PAGE_CHOOSER));
    }

    void adapterMissing() {
        // With no scan interface, the load error given to the window is passed on in the refusal.
        CUsbScanWindow window(nullptr, "cannot open ScanDispatchAdapter.so", m_fixture->roots);
        QString refusal;
        QVERIFY(!window.Scan_Volume("sdb1", &refusal));
        QVERIFY(refusal.contains("cannot open ScanDispatchAdapter.so"));
    }

    void noVolume() {
        // Only the fixed root is mounted, so the window opens on the no-volume page.
        m_fixture->Write("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        CUsbScanWindow window(m_scan.get(), QString(), m_fixture->roots);
        QCOMPARE(window.Current_Page(), int(CUsbScanWindow::PAGE_NO_VOLUME));
    }

    // Closed while scanning: the scan stops, and its log says it did not finish.
    void closedMidScan() {
        // The sleep keeps the scan running long enough for the window to be closed first.
        m_fake->SetScript("file 1 1 10 1 /m/a\nsleep 3000\nend 999\n");
        {
            // The window is destroyed at the end of this block; the log is read afterwards.
            CUsbScanWindow window(m_scan.get(), QString(), m_fixture->roots);
            QVERIFY(window.Scan_Volume("mmcblk0p1", nullptr));
            QTRY_VERIFY(QString::fromStdString(m_fake->CallLog()).contains("FileScan"));
            window.close();
        }
        const QString log = QString::fromStdString(m_fake->CallLog());
        QVERIFY(log.contains("ScanControl"));
        QVERIFY(log.contains("SetScanFinished finished=0"));
    }

private:
    std::unique_ptr<FakeScanControl> m_fake;
    std::unique_ptr<ScanInterface> m_scan;
    std::unique_ptr<SysFixture> m_fixture;
};

QTEST_MAIN(TestUsbScanWindow)
#include "test_usbscan_window.moc"
