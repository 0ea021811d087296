/*
 * Watches udev's netlink feed of block devices on a worker thread and turns add and remove events
 * into sigVolumeChanged. Start opens a udev context, a monitor filtered to the block subsystem and
 * an eventfd, then runs Run with the monitor's descriptor. Stop writes to the eventfd to end Run,
 * joins the thread and releases all three; the destructor calls Stop. Run reads each event with
 * Describe, decides arrivals with Is_Removable_Volume and records their names in m_present, which
 * only the worker thread touches while it runs.
 */
#include "client/skinmainwindow/volumemonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/log.h"

namespace {

// The udev getters return null for absent values; these become an empty QString, which none of the
// string tests below match.
QString Text(const char* value) {
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// Reads every field while the device is still referenced: the strings belong to the udev device,
// and Text copies them into QStrings that outlive the unref in Run.
CVolumeMonitor::VolumeInfo Describe(udev_device* device) {
    CVolumeMonitor::VolumeInfo info;
    info.action = Text(udev_device_get_action(device));
    info.devType = Text(udev_device_get_devtype(device));
    info.fsUsage = Text(udev_device_get_property_value(device, "ID_FS_USAGE"));
    info.fsType = Text(udev_device_get_property_value(device, "ID_FS_TYPE"));
    info.bus = Text(udev_device_get_property_value(device, "ID_BUS"));
    // A partition's removable attribute sits on its parent disk, while a whole disk carries it
    // itself. In libudev a parent found this way belongs to the child device, so it is not
    // unreferenced here.
    udev_device* disk =
        info.devType == QLatin1String("disk")
            ? device
            : udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
    if (disk != nullptr) {
        info.removable = Text(udev_device_get_sysattr_value(disk, "removable"));
    }
    // True when any ancestor is in the mmc subsystem, whatever that ancestor's device type.
    info.mmc = udev_device_get_parent_with_subsystem_devtype(device, "mmc", nullptr) != nullptr;
    return info;
}

}  // namespace

CVolumeMonitor::CVolumeMonitor(QObject* parent) : QObject(parent) {}

CVolumeMonitor::~CVolumeMonitor() {
    Stop();
}

bool CVolumeMonitor::Is_Removable_Volume(const VolumeInfo& info) {
    // Example: a partition with ID_FS_USAGE "filesystem", ID_FS_TYPE "vfat", removable "0" on its
    // disk and ID_BUS "usb" passes every test and is reported.
    if (info.devType != QLatin1String("partition") && info.devType != QLatin1String("disk")) {
        return false;
    }
    // Swap, RAID members, crypto containers: no volume to open.
    if (info.fsUsage != QLatin1String("filesystem") || info.fsType.isEmpty()) {
        return false;
    }
    // USB disks often say "not removable", yet they are plugged in and out.
    return info.removable == QLatin1String("1") || info.bus == QLatin1String("usb") || info.mmc;
}

bool CVolumeMonitor::Start() {
    // Already running: a second Start keeps the existing monitor and thread and reports success.
    if (m_thread.joinable()) {
        return true;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        KYLOG_ERROR << "udev_new fails. errNum:" << errno;
        return false;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // Each failure frees what was made so far and leaves the members untouched, so Stop finds
    // nothing to release.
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
    // With a non-blocking eventfd, Stop's write never blocks, and any nonzero count makes the stop
    // entry in Run's poll readable.
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        KYLOG_ERROR << "eventfd fails. errNum:" << errno;
        udev_monitor_unref(monitor);
        udev_unref(context);
        return false;
    }
    m_udev = context;
    m_monitor = monitor;
    const int fd = udev_monitor_get_fd(monitor);
    // The thread gets the monitor and its descriptor by value. m_monitor is set before the thread
    // starts, and Stop frees it only after the join.
    m_thread = std::thread([this, monitor, fd]() { Run(monitor, fd); });
    return true;
}

void CVolumeMonitor::Stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_stopFd, &one, sizeof(one)) < 0) {
            KYLOG_ERROR << "volume monitor stop fails. errNum:" << errno;
        }
        m_thread.join();
    }
    // Each release checks and then resets its member, so Stop can run again, as the destructor
    // does after an explicit Stop.
    if (m_stopFd >= 0) {
        close(m_stopFd);
        m_stopFd = -1;
    }
    if (m_monitor != nullptr) {
        udev_monitor_unref(static_cast<udev_monitor*>(m_monitor));
        m_monitor = nullptr;
    }
    if (m_udev != nullptr) {
        udev_unref(static_cast<udev*>(m_udev));
        m_udev = nullptr;
    }
}

void CVolumeMonitor::Run(void* monitorHandle, int monitorFd) {
    auto* monitor = static_cast<udev_monitor*>(monitorHandle);
    pollfd fds[2] = {{monitorFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        // There is no timeout. Only a device event or the stop descriptor wakes the loop; a signal
        // interruption (EINTR) is retried.
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            KYLOG_ERROR << "volume monitor poll fails. errNum:" << errno;
            return;
        }
        // Stop wins over a pending device event: the loop ends without reading it.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        udev_device* device = udev_monitor_receive_device(monitor);
        if (device == nullptr) {
            continue;
        }
        const VolumeInfo info = Describe(device);
        // The name is copied before the unref below because the sysname string belongs to the
        // device.
        const QString name = Text(udev_device_get_sysname(device));
        udev_device_unref(device);
        if (name.isEmpty()) {
            continue;
        }
        // An arrival is recorded before it is announced. A repeated add for the same name is
        // announced again but kept once in the set. A removal is announced only for a recorded
        // name, so devices never reported as removable volumes stay silent. The signal is emitted
        // on this worker thread.
        if (info.action == QLatin1String("add") && Is_Removable_Volume(info)) {
            m_present.insert(name);
            KYLOG_TRACE << "volume arrived:" << name.toStdString();
            emit sigVolumeChanged(SkinMainWindow::DBT_DEVICEARRIVAL, name);
        } else if (info.action == QLatin1String("remove") && m_present.remove(name)) {
            KYLOG_TRACE << "volume removed:" << name.toStdString();
            emit sigVolumeChanged(SkinMainWindow::DBT_DEVICEREMOVECOMPLETE, name);
        }
    }
}
