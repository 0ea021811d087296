// Removable volumes: udev tells which block devices are removable media as they come
// and go; the mount table (/proc/self/mountinfo, which wakes a poll when it changes)
// tells when one is mounted and where. Each removable volume is reported once per
// mount, when it is mounted.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kyguard {

struct MountEntry {
    dev_t device = 0;  // from the "major:minor" field
    std::string mountPoint;
    std::string fsType;
    std::string source;
};
// The lines of a mountinfo text; octal escapes (\040) in paths are undone.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// What udev tells about one block device.
struct BlockDevice {
    std::string action;  // "add", "remove", "change", ...; empty when enumerated
    std::string name;    // "sdb1"
    dev_t device = 0;
    std::string devType;    // "partition" or "disk"
    std::string fsUsage;    // ID_FS_USAGE
    std::string fsType;     // ID_FS_TYPE
    std::string removable;  // the disk's "removable" attribute
    std::string bus;        // ID_BUS
    bool mmc = false;       // on a memory card reader
};
// A file system on media the user plugs in.
bool IsRemovableVolume(const BlockDevice& device);

// The bookkeeping, apart from udev: removable devices known, mounts already reported.
class VolumeTracker {
public:
    struct Arrival {
        std::string name;
        std::string mountPoint;
    };
    void DeviceEvent(const BlockDevice& device);
    // The mount table now; the removable volumes mounted since the last call. The
    // first call only learns what is mounted already (those did not arrive now).
    std::vector<Arrival> MountsChanged(const std::vector<MountEntry>& mounts);
    std::size_t KnownDevices() const { return m_removable.size(); }

private:
    std::map<dev_t, std::string> m_removable;
    std::set<std::pair<dev_t, std::string>> m_mounted;
    bool m_primed = false;
};

// The udev monitor and the mount table, as file descriptors for the caller's poll.
class VolumeMonitor {
public:
    VolumeMonitor() = default;
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // False (logged) when udev or the mount table cannot be had.
    bool Start();
    void Stop();
    int UdevFd() const { return m_udevFd; }
    int MountsFd() const { return m_mountsFd; }
    void OnUdevReadable();
    // The volumes mounted since the last look.
    std::vector<VolumeTracker::Arrival> OnMountsChanged();

private:
    void* m_udev = nullptr;
    void* m_monitor = nullptr;
    int m_udevFd = -1;
    int m_mountsFd = -1;
    VolumeTracker m_tracker;
};

}  // namespace kyguard
