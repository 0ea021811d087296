// KyUsbScan's chooser (volumes of a made-up machine, and none mounted) and
// KyPreventRecord's list (records in a store of the renderer's own, and none).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "product/store/store.h"
#include "programs/common/program_shell.h"
#include "programs/preventrecord/record_window.h"
#include "programs/usbscan/usbscan_window.h"
#include "tools/screens/screenregistry.h"

namespace {

// The program style sheet is appended once per process. A load that does not return 0 is still
// marked done and is not retried.
void Styled() {
    static bool styled = false;
    if (!styled) {
        QString css;
        if (CProgramShell::Load_Program_Xml(KyScreens::Xml_Language_Folder(), css) == 0) {
            qApp->setStyleSheet(qApp->styleSheet() + css);
        }
        styled = true;
    }
}

// The fake sysfs, proc and dev trees and both record databases live in this one folder, which is
// removed when the process exits.
QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// Parent folders are created first. If the file cannot be opened, nothing is written and no error
// is reported.
void Write(const QString& relative, const QByteArray& text) {
    const QString path = Dir().path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
}

// A USB stick and a memory card, each a disk with one partition, in sysfs.
void Volume(const QString& device, const QString& partition, const QByteArray& number,
            const QByteArray& model, const QByteArray& sectors, const QByteArray& label) {
    // Each disk is marked removable and carries a model name. Its partition has a number, a dev
    // entry and a size in 512-byte sectors. For example, 60604416 × 512 = 31,029,460,992 bytes for
    // the stick.
    const QString disk = "sys/devices/usb1/1-1/host6/block/" + device;
    Write(disk + "/removable", "1\n");
    Write(disk + "/device/model", model + "\n");
    Write(disk + "/" + partition + "/partition", "1\n");
    Write(disk + "/" + partition + "/dev", number + "\n");
    Write(disk + "/" + partition + "/size", sectors + "\n");
    QDir().mkpath(Dir().path() + "/sys/class/block");
    // The sysfs class link points at the partition folder under the device tree, so a lookup by
    // class reaches the same files.
    QFile::link(Dir().path() + "/" + disk + "/" + partition,
                Dir().path() + "/sys/class/block/" + partition);
    QDir().mkpath(Dir().path() + "/dev/disk/by-label");
    // The label link is relative. From dev/disk/by-label, "../../sdb1" resolves to dev/sdb1 under
    // the same root. The label keeps the backslash escape exactly as written.
    QFile::link("../../" + partition, Dir().path() + "/dev/disk/by-label/" + label);
}

// Both volumes are built only on the first call. mountinfo, however, is rewritten on every call,
// so the mounted and unmounted screens can follow each other in any order.
kyusb::Roots Machine(bool mounted) {
    static bool made = false;
    if (!made) {
        Volume("sdb", "sdb1", "8:17", "SanDisk Cruzer Blade", "60604416", "WORK\\x20FILES");
        Volume("mmcblk0", "mmcblk0p1", "179:1", "", "124735488", "CAMERA");
        made = true;
    }
    // The mounted text lists both partitions under /media. The \040 in the first mount point is
    // mountinfo's octal escape for a space. The unmounted text lists only a root filesystem on
    // another disk, so neither volume shows as mounted.
    Write("proc/self/mountinfo",
          mounted ? "40 22 8:17 / /media/lin/WORK\\040FILES rw - vfat /dev/sdb1 rw\n"
                    "43 22 179:1 / /media/lin/CAMERA rw - exfat /dev/mmcblk0p1 rw\n"
                  : "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    kyusb::Roots roots;
    roots.sys = (Dir().path() + "/sys").toStdString();
    roots.proc = (Dir().path() + "/proc").toStdString();
    roots.dev = (Dir().path() + "/dev").toStdString();
    return roots;
}

std::string RecordStore(bool filled) {
    const std::string path =
        (Dir().path() + (filled ? "/records.db" : "/records-empty.db")).toStdString();
    // The empty store is opened at its own path and returned without a migration, so no table is
    // ever created in it.
    auto store = kystore::Store::Open(path);
    if (!filled) {
        return path;
    }
    // A single migration at version 1 creates the threats table that the record window reads.
    store->Migrate(
        "scan_adapter_screens",
        {{1,
          "CREATE TABLE scan_adapter_threats(row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " scan_start INTEGER, handle_type INTEGER, handle_res INTEGER, scan_type INTEGER,"
          " flag INTEGER, file_kind INTEGER, path TEXT, virus_name TEXT, virus_type TEXT,"
          " file_size TEXT, file_time TEXT, recorded_at INTEGER, superseded INTEGER DEFAULT 0);",
          nullptr}});
    const struct {
        int scanType;
        int result;
        const char* path;
        const char* threat;
        long long at;
    } rows[] = {
        {12, 3, "/home/lin/Downloads/invoice_2026-12.pdf.exe", "Win.Trojan.Agent-1234", 1765590000},
        {12, 3, "/home/lin/Downloads/setup-tools.zip", "Unix.Malware.Mirai-9876", 1765500000},
        {7, 3, "/opt/shared/scripts/update.sh", "Unix.Trojan.Miner-42", 1765400000},
        {12, 1, "/media/lin/WORK FILES/report.docm", "Doc.Macro.Downloader-77", 1765300000},
        {8, 3, "/var/tmp/.cache/x86_64", "Unix.Malware.Agent-5", 1765200000},
        {12, 3, "/home/lin/.local/share/Trash/files/eicar.com", "Test.EICAR-File", 1765100000},
    };
    for (const auto& row : rows) {
        // Only five columns come from the row. scan_start, handle_type and file_kind are 0, flag
        // is 1 and virus_type is always 'Trojan'. The parameters bind in the order handle_res,
        // scan_type, path, virus_name, recorded_at.
        store->Exec(
            "INSERT INTO scan_adapter_threats(scan_start, handle_type, handle_res, scan_type,"
            " flag, file_kind, path, virus_name, virus_type, recorded_at)"
            " VALUES(0, 0, ?, ?, 1, 0, ?, ?, 'Trojan', ?)",
            {row.result, row.scanType, row.path, row.threat, row.at});
    }
    return path;
}

}  // namespace

KY_SCREEN(program_usbscan_chooser, 300) {
    Styled();
    return new CUsbScanWindow(nullptr, QString(), Machine(true));
}

KY_SCREEN(program_usbscan_none, 300) {
    Styled();
    return new CUsbScanWindow(nullptr, QString(), Machine(false));
}

KY_SCREEN(program_records, 300) {
    Styled();
    return new CPreventRecordWindow(RecordStore(true));
}

KY_SCREEN(program_records_empty, 300) {
    Styled();
    return new CPreventRecordWindow(RecordStore(false));
}
