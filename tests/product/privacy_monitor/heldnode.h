// Device nodes made for a test under /dev (root only) and a child process holding
// them: with no driver behind a node it cannot be opened for reading, so the holder
// keeps O_PATH descriptors, which name the node in /proc/<pid>/fd all the same.
// Everything is removed when the object goes, also when the test fails.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

class HeldNodes {
public:
    ~HeldNodes() {
        for (pid_t holder : m_holders) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        for (const QString& node : m_nodes) {
            unlink(node.toLocal8Bit().constData());
        }
        for (const QString& folder : m_folders) {
            rmdir(folder.toLocal8Bit().constData());
        }
    }

    // A character node at `path` (its folder made if missing); false if it exists.
    bool Make(const QString& path, unsigned majorNumber, unsigned minorNumber) {
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo::exists(folder)) {
            if (mkdir(folder.toLocal8Bit().constData(), 0755) != 0) {
                return false;
            }
            m_folders.prepend(folder);
        }
        if (mknod(path.toLocal8Bit().constData(), S_IFCHR | 0600,
                  makedev(majorNumber, minorNumber)) != 0) {
            return false;
        }
        m_nodes << path;
        return true;
    }

    // A child holding every path given; its pid, or -1.
    pid_t Hold(const QStringList& paths) {
        QList<QByteArray> names;
        for (const QString& path : paths) {
            names << path.toLocal8Bit();
        }
        int ready[2];
        if (pipe(ready) != 0) {
            return -1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            char ok = 1;
            for (const QByteArray& name : names) {
                if (open(name.constData(), O_PATH | O_CLOEXEC) < 0) {
                    ok = 0;
                }
            }
            if (write(ready[1], &ok, 1) != 1) {
                _exit(1);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char ok = 0;
        const bool heard = child > 0 && read(ready[0], &ok, 1) == 1;
        close(ready[0]);
        if (child > 0) {
            m_holders << child;
        }
        return heard && ok == 1 ? child : -1;
    }

    // A node name under `folder` that nobody has: prefix + n + suffix.
    static QString Free_Name(const QString& folder, const QString& prefix, const QString& suffix) {
        for (int n = 90; n < 1000; ++n) {
            const QString path = folder + "/" + prefix + QString::number(n) + suffix;
            if (!QFileInfo::exists(path)) {
                return path;
            }
        }
        return QString();
    }

private:
    QList<pid_t> m_holders;
    QStringList m_nodes;
    QStringList m_folders;
};
