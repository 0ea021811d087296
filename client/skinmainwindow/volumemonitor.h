// Removable volumes coming and going: a udev monitor of block devices on its own
// thread. Each volume with a file system on removable media is reported, queued to
// the owner's thread, by its kernel name ("sdb1"), which stands where a drive letter
// would.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <thread>

class CVolumeMonitor : public QObject {
    Q_OBJECT

public:
    // What one udev event tells about a block device.
    struct VolumeInfo {
        QString action;     // "add", "remove", ...
        QString devType;    // "partition" or "disk"
        QString fsUsage;    // ID_FS_USAGE
        QString fsType;     // ID_FS_TYPE
        QString removable;  // the disk's "removable" attribute
        QString bus;        // ID_BUS
        bool mmc = false;   // on a memory card reader
    };

    explicit CVolumeMonitor(QObject* parent = nullptr);
    ~CVolumeMonitor() override;

    // False when udev cannot be reached (then nothing is reported).
    bool Start();
    void Stop();

    // A file system on media the user plugs in.
    static bool Is_Removable_Volume(const VolumeInfo& info);

signals:
    // SkinMainWindow::DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE, and the name.
    void sigVolumeChanged(int event, const QString& volume);

private:
    void Run(void* monitor, int monitorFd);

    std::thread m_thread;
    int m_stopFd = -1;
    void* m_udev = nullptr;
    void* m_monitor = nullptr;
    // Names announced on arrival: a removal finds its device gone from sysfs, so it
    // is matched by name.
    QSet<QString> m_present;
};
