/*
 * Finds removable block devices from three trees under the roots in Roots: sysfs under sys, the
 * by-label links under dev, and the process's mountinfo under proc. Check_Volume accepts a device
 * name only if sys lists it under class/block. For a partition it then reads from the parent disk
 * whether the disk is removable and its vendor and model, and it reads the device's size and the
 * mount points whose major:minor matches its dev number. Removable_Volumes runs that check on
 * every listed entry and keeps the ones that come back Ok.
 */
#include "programs/usbscan/usbvolumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace kyusb {

namespace {

constexpr size_t kMaxName = 64;
// sysfs gives sizes in 512-byte units whatever the device's own sector size; a size of 30031872
// gives 15376318464 bytes.
constexpr std::uint64_t kSectorBytes = 512;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A file that is missing or cannot be read gives an empty string, because getline fails on a
// stream that did not open; callers read "" as "not present".
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trimmed(line);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> BlockEntries(const Roots& roots) {
    std::vector<std::string> names;
    DIR* dir = opendir((roots.sys + "/class/block").c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // The list is sorted so that Check_Volume can binary_search it and Removable_Volumes returns
    // volumes in name order.
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The label whose link under dev/disk/by-label points at the device `name`.
std::string LabelOf(const Roots& roots, const std::string& name) {
    const std::string folder = roots.dev + "/disk/by-label";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return std::string();
    }
    std::string label;
    while (const dirent* entry = readdir(dir)) {
        const std::string link = entry->d_name;
        if (link == "." || link == "..") {
            continue;
        }
        char target[PATH_MAX];
        const ssize_t size = readlink((folder + "/" + link).c_str(), target, sizeof(target) - 1);
        // Entries that are not links, or cannot be read, give a size of 0 or less and are skipped.
        if (size <= 0) {
            continue;
        }
        const std::string pointsAt(target, static_cast<size_t>(size));
        const size_t slash = pointsAt.rfind('/');
        // Only the last part of the link target is compared: "../../sdb1" matches the device sdb1.
        if (pointsAt.substr(slash == std::string::npos ? 0 : slash + 1) == name) {
            label = Unescape_Label(link);
            break;
        }
    }
    closedir(dir);
    return label;
}

}  // namespace

bool Is_Valid_Name(const std::string& name) {
    // Names such as "sdb1", "mmcblk0p1" and "dm-0" pass; any '/' fails, so "../sda" is refused
    // before any path is built from it.
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == ':' || c == '-';
    });
}

std::string Unescape_Mount_Field(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // mountinfo writes some bytes as a backslash and three octal digits. The first digit is
        // limited to 0-3 so the value stays at most 255: "/media/MY\040DISK" becomes "/media/MY
        // DISK".
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string Unescape_Label(const std::string& link) {
    std::string out;
    for (size_t i = 0; i < link.size(); ++i) {
        // A link name stores bytes as \x and two hex digits, in either case: "MY\x20DISK" becomes
        // "MY DISK". Without two valid hex digits the backslash is kept as it is.
        const int high = i + 3 < link.size() && link[i] == '\\' && link[i + 1] == 'x'
                             ? HexDigit(link[i + 2])
                             : -1;
        const int low = high >= 0 ? HexDigit(link[i + 3]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            out += link[i];
        }
    }
    return out;
}

Check Check_Volume(const Roots& roots, const std::string& name, Volume& out) {
    // The output is reset first, so a refused name leaves no fields from an earlier call.
    out = Volume();
    if (!Is_Valid_Name(name)) {
        return Check::BadName;
    }
    // Only a name the kernel lists: never a path put together from what was typed.
    const std::vector<std::string> entries = BlockEntries(roots);
    if (!std::binary_search(entries.begin(), entries.end(), name)) {
        return Check::NoSuchDevice;
    }
    out.name = name;
    const std::string entry = roots.sys + "/class/block/" + name;
    char resolved[PATH_MAX];
    // realpath follows the class/block link to the device's place in the devices tree. That path
    // shows the bus (/usb, /mmc), and for a partition its parent folder is the disk:
    // .../block/sdb/sdb1 gives the disk .../block/sdb.
    if (realpath(entry.c_str(), resolved) == nullptr) {
        return Check::NoSuchDevice;
    }
    const std::string devicePath = resolved;
    // The dev file holds "major:minor", for example "8:17", which is compared with the third field
    // of each mountinfo line.
    const std::string number = ReadFirstLine(entry + "/dev");
    const bool partition = Exists(entry + "/partition");
    const std::string disk = partition ? devicePath.substr(0, devicePath.rfind('/')) : devicePath;

    // USB and memory-card disks often call themselves fixed, yet come and go.
    out.removable = ReadFirstLine(disk + "/removable") == "1" || Contains(devicePath, "/usb") ||
                    Contains(devicePath, "/mmc");
    const std::string vendor = ReadFirstLine(disk + "/device/vendor");
    const std::string model = ReadFirstLine(disk + "/device/model");
    out.model = Trimmed(vendor + " " + model);
    out.sizeBytes =
        std::strtoull(ReadFirstLine(entry + "/size").c_str(), nullptr, 10) * kSectorBytes;

    std::ifstream mounts(roots.proc + "/self/mountinfo");
    std::string line;
    while (!number.empty() && std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string majorMinor;
        std::string root;
        std::string mountPoint;
        // The fifth field is the mount point; a device mounted in two places gives two mount
        // points.
        if (fields >> id >> parent >> majorMinor >> root >> mountPoint && majorMinor == number) {
            out.mountPoints.push_back(Unescape_Mount_Field(mountPoint));
        }
    }
    // Not removable is reported before not mounted, and the label is looked up only for removable
    // devices.
    if (!out.removable) {
        return Check::NotRemovable;
    }
    out.label = LabelOf(roots, name);
    return out.mountPoints.empty() ? Check::NotMounted : Check::Ok;
}

std::vector<Volume> Removable_Volumes(const Roots& roots) {
    std::vector<Volume> volumes;
    for (const std::string& name : BlockEntries(roots)) {
        Volume volume;
        // A whole disk that holds partitions but is not mounted itself comes back NotMounted and
        // is left out of the list.
        if (Check_Volume(roots, name, volume) == Check::Ok) {
            volumes.push_back(std::move(volume));
        }
    }
    return volumes;
}

}  // namespace kyusb
