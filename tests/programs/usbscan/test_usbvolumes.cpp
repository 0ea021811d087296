// Which names KyUsbScan takes and what they stand for, over fixture sysfs and mount
// tables: bad names, names that are no block device, fixed disks, unmounted volumes,
// USB and memory-card volumes that call themselves fixed, escaped mount points.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "programs/usbscan/usbvolumes.h"

using kyusb::Check;

namespace {

class SysFixture {
public:
    SysFixture() {
        roots.sys = (m_dir.path() + "/sys").toStdString();
        roots.proc = (m_dir.path() + "/proc").toStdString();
        roots.dev = (m_dir.path() + "/dev").toStdString();
        // A SATA disk with a mounted partition, a USB stick that says it is removable,
        // a USB disk that says it is not, an SD card, an unmounted stick.
        Disk("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "0", "ATA",
             "Samsung SSD", {{"sda1", "8:1"}}, "8:0");
        Disk(
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/"
            "sdb",
            "1", "SanDisk", "Cruzer Blade", {{"sdb1", "8:17"}}, "8:16");
        Disk(
            "devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block/"
            "sdc",
            "0", "WD", "My Passport", {{"sdc1", "8:33"}}, "8:32");
        Disk("devices/platform/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "0", "", "",
             {{"mmcblk0p1", "179:1"}}, "179:0");
        Disk(
            "devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host8/target8:0:0/8:0:0:0/block/"
            "sdd",
            "1", "Kingston", "DataTraveler", {{"sdd1", "8:49"}}, "8:48");
        Write("proc/self/mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 8:17 / /media/user/MY\\040STICK rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
              "41 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"
              "42 22 8:33 / /media/user/Passport rw - exfat /dev/sdc1 rw\n"
              "43 22 179:1 / /media/user/SD rw - vfat /dev/mmcblk0p1 rw\n");
        QDir().mkpath(m_dir.path() + "/dev/disk/by-label");
        QVERIFY(QFile::link("../../sdb1", m_dir.path() + "/dev/disk/by-label/MY\\x20STICK"));
        QVERIFY(QFile::link("../../sda1", m_dir.path() + "/dev/disk/by-label/root"));
    }

    kyusb::Roots roots;

private:
    void Write(const QString& relative, const QByteArray& text) {
        const QString path = m_dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void Disk(const QString& path, const QByteArray& removable, const QByteArray& vendor,
              const QByteArray& model, const QList<QPair<QString, QByteArray>>& partitions,
              const QByteArray& number) {
        const QString disk = "sys/" + path;
        Write(disk + "/removable", removable + "\n");
        Write(disk + "/dev", number + "\n");
        Write(disk + "/size", "62333952\n");
        Write(disk + "/device/vendor", vendor + "   \n");
        Write(disk + "/device/model", model + "\n");
        Link(disk, QFileInfo(path).fileName());
        for (const auto& partition : partitions) {
            Write(disk + "/" + partition.first + "/partition", "1\n");
            Write(disk + "/" + partition.first + "/dev", partition.second + "\n");
            Write(disk + "/" + partition.first + "/size", "62331904\n");
            Link(disk + "/" + partition.first, partition.first);
        }
    }

    void Link(const QString& target, const QString& name) {
        QDir().mkpath(m_dir.path() + "/sys/class/block");
        QVERIFY(
            QFile::link(m_dir.path() + "/" + target, m_dir.path() + "/sys/class/block/" + name));
    }

    QTemporaryDir m_dir;
};

}  // namespace

class TestUsbVolumes : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("non-ASCII") << QString::fromUtf8("sdb\xc3\xa9") << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(kyusb::Is_Valid_Name(name.toStdString()), valid);
    }

    void volumes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("check");
        QTest::addColumn<QStringList>("mounts");
        QTest::newRow("stick, mounted twice")
            << "sdb1" << int(Check::Ok) << QStringList{"/media/user/MY STICK", "/mnt/again"};
        QTest::newRow("USB disk calling itself fixed")
            << "sdc1" << int(Check::Ok) << QStringList{"/media/user/Passport"};
        QTest::newRow("SD card") << "mmcblk0p1" << int(Check::Ok) << QStringList{"/media/user/SD"};
        QTest::newRow("fixed disk's partition")
            << "sda1" << int(Check::NotRemovable) << QStringList{"/"};
        QTest::newRow("stick's whole disk, unmounted")
            << "sdb" << int(Check::NotMounted) << QStringList();
        QTest::newRow("unmounted stick") << "sdd1" << int(Check::NotMounted) << QStringList();
        QTest::newRow("no such device") << "sdz1" << int(Check::NoSuchDevice) << QStringList();
        QTest::newRow("dot dot") << ".." << int(Check::BadName) << QStringList();
        QTest::newRow("escape") << "../../block/sdb1" << int(Check::BadName) << QStringList();
    }
    void volumes() {
        QFETCH(QString, name);
        QFETCH(int, check);
        QFETCH(QStringList, mounts);
        SysFixture fixture;
        kyusb::Volume volume;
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
        QCOMPARE(names, (QStringList{"mmcblk0p1", "sdb1", "sdc1"}));
        kyusb::Volume stick;
        QCOMPARE(kyusb::Check_Volume(fixture.roots, "sdb1", stick), Check::Ok);
        QCOMPARE(QString::fromStdString(stick.model), QString("SanDisk Cruzer Blade"));
        QCOMPARE(stick.sizeBytes, quint64(62331904) * 512);
        QCOMPARE(QString::fromStdString(stick.label), QString("MY STICK"));
        kyusb::Volume card;
        QCOMPARE(kyusb::Check_Volume(fixture.roots, "mmcblk0p1", card), Check::Ok);
        QVERIFY(card.label.empty());
    }

    void unescape() {
        QCOMPARE(kyusb::Unescape_Mount_Field("/a\\040b\\011c\\134d\\012"),
                 std::string("/a b\tc\\d\n"));
        QCOMPARE(kyusb::Unescape_Mount_Field("/end\\04"), std::string("/end\\04"));
        QCOMPARE(kyusb::Unescape_Mount_Field("/x\\999"), std::string("/x\\999"));
        QCOMPARE(kyusb::Unescape_Label("MY\\x20STICK\\x2fA"), std::string("MY STICK/A"));
        QCOMPARE(kyusb::Unescape_Label("end\\x2"), std::string("end\\x2"));
        QCOMPARE(kyusb::Unescape_Label("bad\\xzz"), std::string("bad\\xzz"));
    }
};

QTEST_GUILESS_MAIN(TestUsbVolumes)
#include "test_usbvolumes.moc"
