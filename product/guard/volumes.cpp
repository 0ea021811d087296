/*
 * Tracks which removable block devices are mounted and where. VolumeMonitor describes udev devices
 * and hands them to VolumeTracker::DeviceEvent, both from a listing of the devices present at
 * Start and later from OnUdevReadable. OnMountsChanged rereads the mount table and passes the
 * parsed entries to MountsChanged, which returns the device and mount point pairs not seen before.
 * The handlers use the monitor and descriptors that Start sets up.
 */
#include "product/guard/volumes.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "foundation/log.h"

namespace kyguard {

namespace {

// Only a backslash followed by three octal digits, the first of them 0 to 3, is decoded, which
// keeps the value within one byte (at most 0377, which is 255); anything else is copied as it is.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// udev returns null for a property that is not there; it becomes an empty string, so the checks
// below need no null tests.
std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

BlockDevice Describe(udev_device* device) {
    BlockDevice d;
    d.action = Text(udev_device_get_action(device));
    d.name = Text(udev_device_get_sysname(device));
    d.device = udev_device_get_devnum(device);
    d.devType = Text(udev_device_get_devtype(device));
    d.fsUsage = Text(udev_device_get_property_value(device, "ID_FS_USAGE"));
    d.fsType = Text(udev_device_get_property_value(device, "ID_FS_TYPE"));
    d.bus = Text(udev_device_get_property_value(device, "ID_BUS"));
    // The removable attribute belongs to the whole disk, so for a partition the parent disk is
    // looked up.
    udev_device* disk = d.devType == "disk" ? device
                                            : udev_device_get_parent_with_subsystem_devtype(
                                                  device, "block", "disk");
    if (disk != nullptr) {
        d.removable = Text(udev_device_get_sysattr_value(disk, "removable"));
    }
    d.mmc = udev_device_get_parent_with_subsystem_devtype(device, "mmc", nullptr) != nullptr;
    return d;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional...] - fstype source super
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        // Optional fields begin at index 6 and end at a lone "-", after which come the fs type and
        // the source. Example: a line with one optional field puts the dash at 7, fsType at 8 and
        // source at 9.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") {
            ++dash;
        }
        // Splitting on whitespace is sound because spaces inside paths are escaped; a line with
        // too few fields, or without two fields after the dash, is skipped.
        if (f.size() < 5 || dash + 2 >= f.size()) {
            continue;
        }
        unsigned major = 0, minor = 0;
        if (std::sscanf(f[2].c_str(), "%u:%u", &major, &minor) != 2) {
            continue;
        }
        MountEntry m;
        m.device = makedev(major, minor);
        m.mountPoint = Unescape(f[4]);
        m.fsType = f[dash + 1];
        m.source = Unescape(f[dash + 2]);
        out.push_back(std::move(m));
    }
    return out;
}

bool IsRemovableVolume(const BlockDevice& d) {
    if (d.devType != "partition" && d.devType != "disk") {
        return false;
    }
    // Swap, RAID members, crypto containers: no volume to open.
    if (d.fsUsage != "filesystem" || d.fsType.empty()) {
        return false;
    }
    // USB disks often say "not removable", yet they are plugged in and out.
    return d.removable == "1" || d.bus == "usb" || d.mmc;
}

void VolumeTracker::DeviceEvent(const BlockDevice& d) {
    // A device without a number has nothing to match against the mount entries.
    if (d.device == 0) {
        return;
    }
    if (d.action == "remove") {
        m_removable.erase(d.device);
        return;
    }
    // An add, a change or a listed device that qualifies is recorded, or renamed, under its
    // number.
    if (IsRemovableVolume(d)) {
        m_removable[d.device] = d.name;
    } else if (d.action == "change") {
        m_removable.erase(d.device);  // reformatted into something that is no volume
    }
}

std::vector<VolumeTracker::Arrival> VolumeTracker::MountsChanged(
    const std::vector<MountEntry>& mounts) {
    std::vector<Arrival> arrivals;
    // The set is rebuilt on each call, so an unmount drops the pair and a later mount of the same
    // device at the same point is reported again; the same device at a second mount point is a new
    // pair.
    std::set<std::pair<dev_t, std::string>> now;
    for (const MountEntry& m : mounts) {
        auto device = m_removable.find(m.device);
        if (device == m_removable.end()) {
            continue;
        }
        auto key = std::make_pair(m.device, m.mountPoint);
        now.insert(key);
        if (m_primed && m_mounted.count(key) == 0) {
            arrivals.push_back(Arrival{device->second, m.mountPoint});
        }
    }
    m_mounted.swap(now);
    m_primed = true;
    return arrivals;
}

VolumeMonitor::~VolumeMonitor() {
    Stop();
}

bool VolumeMonitor::Start() {
    udev* context = udev_new();
    if (context == nullptr) {
        KYLOG_ERROR << "udev_new fails. errNum:" << errno;
        return false;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        KYLOG_ERROR << "udev monitor fails. errNum:" << errno;
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return false;
    }
    m_udev = context;
    m_monitor = monitor;
    m_udevFd = udev_monitor_get_fd(monitor);
    // The devices plugged in already: one of them may be mounted later.
    if (udev_enumerate* e = udev_enumerate_new(context)) {
        udev_enumerate_add_match_subsystem(e, "block");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            if (udev_device* d =
                    udev_device_new_from_syspath(context, udev_list_entry_get_name(entry))) {
                m_tracker.DeviceEvent(Describe(d));
                udev_device_unref(d);
            }
        }
        udev_enumerate_unref(e);
    }
    // The descriptor stays open so the caller can poll it; OnMountsChanged rewinds it before each
    // read.
    m_mountsFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd < 0) {
        KYLOG_ERROR << "mount table unreadable. errNum:" << errno;
        // Stop releases the udev monitor and context already taken.
        Stop();
        return false;
    }
    OnMountsChanged();  // learns what is mounted already
    return true;
}

void VolumeMonitor::Stop() {
    if (m_mountsFd >= 0) {
        close(m_mountsFd);
        m_mountsFd = -1;
    }
    if (m_monitor != nullptr) {
        udev_monitor_unref(static_cast<udev_monitor*>(m_monitor));
        m_monitor = nullptr;
    }
    if (m_udev != nullptr) {
        udev_unref(static_cast<udev*>(m_udev));
        m_udev = nullptr;
    }
    m_udevFd = -1;
}

void VolumeMonitor::OnUdevReadable() {
    // Drains every queued event; the loop ends when udev has no device left to hand over.
    while (udev_device* device =
               udev_monitor_receive_device(static_cast<udev_monitor*>(m_monitor))) {
        BlockDevice d = Describe(device);
        udev_device_unref(device);
        // Only arrivals are logged; every event, removals included, goes to the tracker.
        if (d.action == "add" && IsRemovableVolume(d)) {
            KYLOG_TRACE << "volume arrived:" << d.name;
        }
        m_tracker.DeviceEvent(d);
    }
}

std::vector<VolumeTracker::Arrival> VolumeMonitor::OnMountsChanged() {
    std::string text;
    char buffer[16384];
    // A failed rewind reports nothing and leaves the known mounts as they were.
    if (lseek(m_mountsFd, 0, SEEK_SET) < 0) {
        return {};
    }
    for (;;) {
        ssize_t n = read(m_mountsFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return m_tracker.MountsChanged(ParseMountInfo(text));
}

}  // namespace kyguard
