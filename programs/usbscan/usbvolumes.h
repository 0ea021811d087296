// The removable volumes KyUsbScan may scan, read from sysfs and the mount table; no
// Qt. A volume is named as the kernel names its block device ("sdb1"); the name must
// be a plain entry of /sys/class/block, so it never becomes another path. Nothing here
// mounts anything: a volume is scanned where it is already mounted.
//
//   kyusb::Roots roots;                                   // /sys, /proc
//   kyusb::Volume volume;
//   switch (kyusb::Check_Volume(roots, "sdb1", volume)) { case kyusb::Check::Ok: ... }
//   for (const kyusb::Volume& v : kyusb::Removable_Volumes(roots)) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyusb {

struct Roots {
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string dev = "/dev";  // for the labels under disk/by-label
};

struct Volume {
    std::string name;   // "sdb1"
    std::string label;  // the file system's label (dev/disk/by-label), "" when it has none
    std::string model;  // the drive's vendor and model from sysfs
    std::uint64_t sizeBytes = 0;
    bool removable = false;
    std::vector<std::string> mountPoints;  // where it is mounted now, in mount order
};

enum class Check {
    Ok,
    BadName,       // not [A-Za-z0-9._:-]{1,64}, or "." / ".."
    NoSuchDevice,  // no entry of that name in /sys/class/block
    NotRemovable,  // a fixed disk
    NotMounted,    // removable, but mounted nowhere
};

// [A-Za-z0-9._:-]{1,64} and neither "." nor "..".
bool Is_Valid_Name(const std::string& name);

// What the name stands for; `out` is filled as far as it was read.
Check Check_Volume(const Roots& roots, const std::string& name, Volume& out);

// The removable volumes mounted now, by name.
std::vector<Volume> Removable_Volumes(const Roots& roots);

// "/media/user/MY\040STICK" as the mount table escapes it -> "/media/user/MY STICK".
std::string Unescape_Mount_Field(const std::string& field);
// "MY\x20STICK" as udev names a label's link -> "MY STICK".
std::string Unescape_Label(const std::string& link);

}  // namespace kyusb
