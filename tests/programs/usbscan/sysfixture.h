// A sysfs, mount table and label folder of a machine with a SATA disk, a USB stick
// that says it is removable (mounted twice, labelled), a USB disk that says it is not,
// an SD card and an unmounted stick.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "programs/usbscan/usbvolumes.h"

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

    QString Path() const { return m_dir.path(); }
    void Write(const QString& relative, const QByteArray& text) {
        const QString path = m_dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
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
