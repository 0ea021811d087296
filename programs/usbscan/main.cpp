// KyUsbScan: scans a removable volume where it is mounted. With a window, or for
// scripts:
//   KyUsbScan --list
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QTimer>

#include "base_ui/utils/singleapplication.h"
#include "client/scan_interface/scan_interface.h"
#include "foundation/string_util.h"
#include "programs/common/program_core.h"
#include "programs/common/program_shell.h"
#include "programs/usbscan/usbscan_window.h"
#include "programs/usbscan/usbvolumes.h"

namespace {

const char kUsage[] =
    "Usage: KyUsbScan [DEVICE | --list]\n"
    "\n"
    "Scans a removable volume (USB drive, memory card) where it is mounted, with the\n"
    "product's scan engine; threats found can be moved to the quarantine. DEVICE is\n"
    "the volume's block device name as the kernel names it (sdb1, mmcblk0p1). Without\n"
    "it a chooser of the mounted removable volumes opens. A fixed disk or an unmounted\n"
    "volume is refused; this program never mounts anything. One window per session.\n"
    "\n"
    "  --list   print the mounted removable volumes: device, size in bytes, label,\n"
    "           mount points (tab-separated)\n"
    "  --help   show this text\n";

// One field of a --list line: a tab or line break inside would break the line up.
std::string Field(std::string text) {
    // Tab, CR and LF become spaces so that each volume prints as exactly one line and every field
    // keeps its column; a label "MY\tDISK" prints as "MY DISK". The device name is not passed
    // through here because Check_Volume only accepts letters, digits and . _ : - in it.
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string device;
    bool list = false;
    // Empty arguments are skipped, "--list" sets list, and the first argument not starting with
    // '-' becomes the device. A second device or any other dash option prints the usage on stderr
    // and exits with 2; "KyUsbScan sdb1 sdc1" ends that way.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == 0) {
            continue;  // the client starts its programs with one empty argument
        }
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (argv[i][0] != '-' && device.empty()) {
            device = argv[i];
        } else {
            std::fprintf(stderr, "KyUsbScan: unknown option or extra argument\n%s", kUsage);
            return 2;
        }
    }
    // The list needs no application object, window or scan adapter. It uses the default Roots and
    // the same Check_Volume test as the chooser, so only removable volumes that are mounted are
    // printed.
    if (list) {
        for (const kyusb::Volume& volume : kyusb::Removable_Volumes(kyusb::Roots())) {
            std::printf("%s\t%llu\t%s", volume.name.c_str(),
                        static_cast<unsigned long long>(volume.sizeBytes),
                        Field(volume.label).c_str());
            for (const std::string& mount : volume.mountPoints) {
                std::printf("\t%s", Field(mount).c_str());
            }
            std::printf("\n");
        }
        return 0;
    }

    // When Init returns false the process ends at once with the code Init stored.
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyUsbScan", &code)) {
        return code;
    }
    std::unique_ptr<ScanInterface> scan;
    QString adapterError;
    // A failed load of the adapter throws KY::SystemException. The window still opens, with a null
    // interface, and shows adapterError as the refusal when a scan is asked for.
    try {
        scan = std::make_unique<ScanInterface>(
            KY::FromUtf8Escaped(kyprog::ProgramDir() + "/ScanDispatchAdapter.so").c_str());
    } catch (const KY::SystemException& e) {
        adapterError = QString::fromStdU16String(KY::DescribeException(e));
    }
    CUsbScanWindow window(scan.get(), adapterError);
    CProgramShell::Show(app, &window);
    if (!device.empty()) {
        // Once the window stands: a refusal is shown over it, then the chooser.
        QTimer::singleShot(0, &window, [&window, device]() {
            QString refusal;
            if (!window.Scan_Volume(QString::fromStdString(device), &refusal)) {
                window.Show_Notice(refusal, QString(), 1);
            }
        });
    }
    return app.exec();
}
