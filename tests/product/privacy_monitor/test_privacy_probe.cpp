// The camera and microphone probe over fixture proc and sysfs trees: what counts as a
// camera or a microphone, sound servers, processes we may not look into, processes
// that vanish while read, hidepid, and rows that a process name cannot forge.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "product/privacy_monitor/privacy_probe.h"

using kyprivacy::DeviceKind;
using kyprivacy::DeviceUse;
using kyprivacy::ProbeOptions;
using kyprivacy::ProbeReport;
using kyprivacy::SoundServer;

namespace {

// A proc tree and a sysfs tree under one temporary folder, readable by anyone (the
// probe also runs there as another user).
class Fixture {
public:
    Fixture() {
        chmod(m_dir.path().toLocal8Bit().constData(), 0755);
        Mkdir("proc");
        Mkdir("sys");
        options.procRoot = Path("proc").toStdString();
        options.sysRoot = Path("sys").toStdString();
    }

    QString Path(const QString& relative) const { return m_dir.path() + "/" + relative; }

    void Mkdir(const QString& relative, mode_t mode = 0755) {
        QDir().mkpath(Path(relative));
        chmod(Path(relative).toLocal8Bit().constData(), mode);
    }

    void Write(const QString& relative, const QByteArray& text) {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void Link(const QString& relative, const QByteArray& target) {
        QVERIFY(symlink(target.constData(), Path(relative).toLocal8Bit().constData()) == 0);
    }

    // A process with its name, owner and open descriptors (fd number -> target).
    void Process(int pid, const QByteArray& comm, uid_t uid, const QList<QByteArray>& targets,
                 const QByteArray& exe = QByteArray()) {
        const QString dir = QStringLiteral("proc/%1").arg(pid);
        Write(dir + "/status", "Name:\t" + comm + "\nUid:\t" + QByteArray::number(uid) + "\t" +
                                   QByteArray::number(uid) + "\t0\t0\n");
        Write(dir + "/comm", comm + "\n");
        Mkdir(dir + "/fd");
        int fd = 0;
        for (const QByteArray& target : targets) {
            Link(dir + QStringLiteral("/fd/%1").arg(fd++), target);
        }
        if (!exe.isEmpty()) {
            Link(dir + "/exe", exe);
        }
    }

    ProbeOptions options;

private:
    QTemporaryDir m_dir;
};

QStringList Rows(const ProbeReport& report) {
    QStringList rows;
    for (const DeviceUse& use : report.uses) {
        rows << QString::fromStdString(kyprivacy::FormatRow(use));
    }
    return rows;
}

// Runs the probe as uid/gid 65534 when we are root (root reads every process), else
// as ourselves; the counts come back over a pipe.
struct Counts {
    int examined = -1;
    int notExamined = -1;
    int rows = -1;
    bool hidePid = false;
};

Counts ProbeAsOtherUser(const ProbeOptions& options) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0)) {
            _exit(2);
        }
        ProbeOptions asOther = options;
        asOther.euid = geteuid();
        const ProbeReport report = kyprivacy::Probe(asOther);
        const int values[4] = {report.examined, report.notExamined,
                               static_cast<int>(report.uses.size()), report.hidePid ? 1 : 0};
        const ssize_t written = write(pipeFds[1], values, sizeof(values));
        _exit(written == sizeof(values) ? 0 : 3);
    }
    close(pipeFds[1]);
    int values[4] = {-1, -1, -1, 0};
    const ssize_t got = read(pipeFds[0], values, sizeof(values));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof(values)) {
        return {};
    }
    return {values[0], values[1], values[2], values[3] != 0};
}

}  // namespace

class TestPrivacyProbe : public QObject {
    Q_OBJECT

private slots:
    // A camera and a capture device are found with their names; playback, control
    // and other devices are not.
    void camerasAndCaptureOnly() {
        Fixture f;
        f.Write("sys/class/video4linux/video0/name", "Integrated Camera\n");
        f.Write("proc/asound/card0/id", "PCH\n");
        f.Write("proc/asound/card0/pcm0c/info",
                "card: 0\ndevice: 0\nid: ALC257 Analog\nname: "
                "ALC257 Analog\nstream: CAPTURE\n");
        f.Process(100, "cheese", 0, {"/dev/video0", "/dev/video0", "/dev/null", "socket:[123]"},
                  "/usr/bin/cheese");
        f.Process(200, "arecord", 0, {"/dev/snd/pcmC0D0c", "/dev/snd/controlC0"});
        f.Process(300, "aplay", 0, {"/dev/snd/pcmC0D0p", "/dev/snd/pcmC0D0cx", "/dev/vbi0"});
        f.Process(400, "idle", 0, {"/home/user/video0", "pipe:[7]"});

        const ProbeReport report = kyprivacy::Probe(f.options);
        QCOMPARE(Rows(report),
                 QStringList({"camera\t/dev/video0\tIntegrated Camera\t100\troot\tcheese\t/usr/"
                              "bin/cheese\t-",
                              "microphone\t/dev/snd/pcmC0D0c\tPCH: ALC257 Analog\t200\troot\t"
                              "arecord\t-\t-"}));
        QCOMPARE(report.examined, 4);
        QCOMPARE(report.notExamined, 0);
        QVERIFY(!report.hidePid);
        QVERIFY(report.readable);
    }

    // Sound servers hold the device for others: marked, whatever their process is
    // called among the known names.
    void soundServers_data() {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("exe");
        QTest::addColumn<int>("server");
        QTest::newRow("pipewire") << QByteArray("pipewire") << QByteArray("/usr/bin/pipewire")
                                  << int(SoundServer::PipeWire);
        QTest::newRow("pipewire-pulse")
            << QByteArray("pipewire-pulse") << QByteArray() << int(SoundServer::PipeWire);
        QTest::newRow("pulseaudio")
            << QByteArray("pulseaudio") << QByteArray() << int(SoundServer::PulseAudio);
        QTest::newRow("jackd by exe")
            << QByteArray("jackd-rt") << QByteArray("/usr/bin/jackd") << int(SoundServer::Jack);
        QTest::newRow("recorder") << QByteArray("obs") << QByteArray("/usr/bin/obs")
                                  << int(SoundServer::None);
    }
    void soundServers() {
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, exe);
        QFETCH(int, server);
        Fixture f;
        f.Process(700, comm, 0, {"/dev/snd/pcmC1D2c"}, exe);
        const ProbeReport report = kyprivacy::Probe(f.options);
        QCOMPARE(report.uses.size(), size_t(1));
        QCOMPARE(int(report.uses[0].server), server);
        QCOMPARE(report.uses[0].kind, DeviceKind::Microphone);
        QCOMPARE(report.uses[0].deviceName, std::string());  // no /proc/asound entry
    }

    // Another user's process whose descriptors we may not read is counted as not
    // examined, never as clean; our view of the readable ones stays whole.
    void otherUsersNotExamined() {
        Fixture f;
        f.Process(100, "mine", 65534, {"/dev/video0"});
        f.Process(200, "theirs", 0, {"/dev/video1"});
        // Root's folder, closed to others; as another user ourselves, closed to us.
        f.Mkdir("proc/200/fd", geteuid() == 0 ? 0700 : 0000);
        const Counts counts = ProbeAsOtherUser(f.options);
        QCOMPARE(counts.examined, 1);
        QCOMPARE(counts.notExamined, 1);
        QCOMPARE(counts.rows, 1);
    }

    // A pid listed but gone by the time it is read is neither examined nor "not
    // examined"; a descriptor closed between listing and reading is skipped.
    void vanishedProcesses() {
        Fixture f;
        f.Process(100, "cheese", 0, {"/dev/video0"});
        f.Mkdir("proc/4242");                      // no status: exited
        f.Write("proc/4343/status", "Uid:\t0\n");  // status read, then the fd folder is gone
        f.Process(4444, "closing", 0, {});
        f.Link("proc/4444/fd/9", "/dev/video0");
        QFile::remove(f.Path("proc/4444/fd/9"));
        const ProbeReport report = kyprivacy::Probe(f.options);
        QCOMPARE(report.examined, 2);
        QCOMPARE(report.notExamined, 0);
        QCOMPARE(Rows(report).size(), 1);
    }

    // hidepid on the proc mount hides other users' processes from anyone but root
    // and the mount's group: said so.
    void hidePid_data() {
        QTest::addColumn<QByteArray>("mounts");
        QTest::addColumn<uint>("euid");
        QTest::addColumn<bool>("hidden");
        const QByteArray invisible = "proc /proc proc rw,nosuid,hidepid=invisible 0 0\n";
        QTest::newRow("user, invisible") << invisible << 1000u << true;
        QTest::newRow("user, hidepid=2") << QByteArray(
                                                "sysfs /sys sysfs rw 0 0\nproc /proc proc "
                                                "rw,relatime,hidepid=2 0 0\n")
                                         << 1000u << true;
        QTest::newRow("root") << invisible << 0u << false;
        QTest::newRow("off") << QByteArray("proc /proc proc rw,hidepid=0 0 0\n") << 1000u << false;
        QTest::newRow("none") << QByteArray("proc /proc proc rw,relatime 0 0\n") << 1000u << false;
        QTest::newRow("other mount")
            << QByteArray("proc /mnt/p proc rw,hidepid=2 0 0\n") << 1000u << false;
    }
    void hidePid() {
        QFETCH(QByteArray, mounts);
        QFETCH(uint, euid);
        QFETCH(bool, hidden);
        Fixture f;
        f.Write("proc/mounts", mounts);
        f.options.euid = euid;
        QCOMPARE(kyprivacy::Probe(f.options).hidePid, hidden);
    }

    // Names come from processes anyone may start: a row stays one row with its eight
    // fields, whatever the name holds.
    void rowsCannotBeForged() {
        Fixture f;
        f.Process(100, "a\tb\nmicrophone\\x", 0, {"/dev/video0"});
        const ProbeReport report = kyprivacy::Probe(f.options);
        QCOMPARE(report.uses.size(), size_t(1));
        const std::string row = kyprivacy::FormatRow(report.uses[0]);
        QCOMPARE(
            QString::fromStdString(row),
            QStringLiteral("camera\t/dev/video0\t-\t100\troot\ta\\tb\\nmicrophone\\\\x\t-\t-"));
        QCOMPARE(QString::fromStdString(kyprivacy::EscapeField(std::string("\x01\x7f\r", 3))),
                 QStringLiteral("\\x01\\x7f\\x0d"));
    }

    void unreadableRoot() {
        ProbeOptions options;
        options.procRoot = "/nonexistent/proc";
        const ProbeReport report = kyprivacy::Probe(options);
        QVERIFY(!report.readable);
        QCOMPARE(report.examined, 0);
    }
};

QTEST_GUILESS_MAIN(TestPrivacyProbe)
#include "test_privacy_probe.moc"
