// Which names KyUsbScan takes and what they stand for, over fixture sysfs and mount
// tables: bad names, names that are no block device, fixed disks, unmounted volumes,
// USB and memory-card volumes that call themselves fixed, escaped mount points.
#include <QtTest>

#include "programs/usbscan/usbvolumes.h"
#include "tests/programs/usbscan/sysfixture.h"

using kyusb::Check;

// Every volume test builds its own SysFixture, so each starts from the same sysfs and mount table.
class TestUsbVolumes : public QObject {
    Q_OBJECT

private slots:
    // Allowed names are up to 64 characters of letters, digits, colon, dot, underscore and hyphen;
    // "." and ".." are refused though made of allowed characters.
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("partition") << "sdb1" << true;
        QTest::newRow("nvme") << "nvme0n1p2" << true;
        QTest::newRow("dm") << "dm-0" << true;
        QTest::newRow("colon, dot, underscore") << "a:b.c_d" << true;
        QTest::newRow("64") << QString(64, 'a') << true;
        QTest::newRow("65") << QString(65, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("path") << "../../etc" << false;
        QTest::newRow("slash") << "sdb/sdb1" << false;
        QTest::newRow("dev path") << "/dev/sdb1" << false;
        QTest::newRow("space") << "sdb 1" << false;
        QTest::newRow("shell") << "sdb1;reboot" << false;
        QTest::newRow("newline") << "sdb1\n" << false;
        // The é is two UTF-8 bytes, both outside ASCII.
        QTest::newRow("non-ASCII") << QString::fromUtf8("sdb\xc3\xa9") << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(kyusb::Is_Valid_Name(name.toStdString()), valid);
    }

    // Mount points are expected in mount-table order, with "\040" turned back into a space.
    void volumes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("check");
        QTest::addColumn<QStringList>("mounts");
        QTest::newRow("stick, mounted twice")
            << "sdb1" << int(Check::Ok) << QStringList{"/media/user/MY STICK", "/mnt/again"};
        // The test expects sdc1 to be accepted even though its removable file says 0, and the SD
        // card's says 0 too.
        QTest::newRow("USB disk calling itself fixed")
            << "sdc1" << int(Check::Ok) << QStringList{"/media/user/Passport"};
        QTest::newRow("SD card") << "mmcblk0p1" << int(Check::Ok) << QStringList{"/media/user/SD"};
        QTest::newRow("fixed disk's partition")
            << "sda1" << int(Check::NotRemovable) << QStringList{"/"};
        // A whole disk with no mount line of its own is not mounted, even when its partition is.
        QTest::newRow("stick's whole disk, unmounted")
            << "sdb" << int(Check::NotMounted) << QStringList();
        QTest::newRow("unmounted stick") << "sdd1" << int(Check::NotMounted) << QStringList();
        QTest::newRow("no such device") << "sdz1" << int(Check::NoSuchDevice) << QStringList();
        QTest::newRow("dot dot") << ".." << int(Check::BadName) << QStringList();
        // Any slash makes the name bad before sysfs is looked at.
        QTest::newRow("escape") << "../../block/sdb1" << int(Check::BadName) << QStringList();
    }
    void volumes() {
        QFETCH(QString, name);
        QFETCH(int, check);
        QFETCH(QStringList, mounts);
        SysFixture fixture;
        kyusb::Volume volume;
        // mountPoints is compared on refusals too, so it must stay empty when the check fails.
        QCOMPARE(int(kyusb::Check_Volume(fixture.roots, name.toStdString(), volume)), check);
        QStringList found;
        for (const std::string& mount : volume.mountPoints) {
            found << QString::fromStdString(mount);
        }
        QCOMPARE(found, mounts);
    }

    void chooserList() {
        SysFixture fixture;
        QStringList names;
        for (const kyusb::Volume& volume : kyusb::Removable_Volumes(fixture.roots)) {
            names << QString::fromStdString(volume.name);
        }
        // The list is sorted by name: sda1 is fixed, sdd1 is unmounted, and sdb1 appears once
        // despite its two mounts.
        QCOMPARE(names, (QStringList{"mmcblk0p1", "sdb1", "sdc1"}));
        kyusb::Volume stick;
        QCOMPARE(kyusb::Check_Volume(fixture.roots, "sdb1", stick), Check::Ok);
        // Vendor and model are joined with one space, with the vendor's trailing spaces dropped.
        QCOMPARE(QString::fromStdString(stick.model), QString("SanDisk Cruzer Blade"));
        // sysfs size counts 512-byte sectors: 62331904 × 512 = 31,913,934,848 bytes.
        QCOMPARE(stick.sizeBytes, quint64(62331904) * 512);
        // The label comes from the by-label link name "MY\x20STICK", which points at sdb1.
        QCOMPARE(QString::fromStdString(stick.label), QString("MY STICK"));
        kyusb::Volume card;
        QCOMPARE(kyusb::Check_Volume(fixture.roots, "mmcblk0p1", card), Check::Ok);
        QVERIFY(card.label.empty());
    }

    void unescape() {
        // Mount fields use three-digit octal escapes: \040 space, \011 tab, \134 backslash, \012
        // newline. A short or non-octal escape is kept as it is.
        QCOMPARE(kyusb::Unescape_Mount_Field("/a\\040b\\011c\\134d\\012"),
                 std::string("/a b\tc\\d\n"));
        QCOMPARE(kyusb::Unescape_Mount_Field("/end\\04"), std::string("/end\\04"));
        QCOMPARE(kyusb::Unescape_Mount_Field("/x\\999"), std::string("/x\\999"));
        // Labels use \x with two hex digits: \x2f is a slash. A short or non-hex escape is kept as
        // it is.
        QCOMPARE(kyusb::Unescape_Label("MY\\x20STICK\\x2fA"), std::string("MY STICK/A"));
        QCOMPARE(kyusb::Unescape_Label("end\\x2"), std::string("end\\x2"));
        QCOMPARE(kyusb::Unescape_Label("bad\\xzz"), std::string("bad\\xzz"));
    }
};

QTEST_GUILESS_MAIN(TestUsbVolumes)
#include "test_usbvolumes.moc"
