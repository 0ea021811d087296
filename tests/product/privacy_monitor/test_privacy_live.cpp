// kytray-privacy against the real /proc: processes holding device nodes made for the
// test (a camera's and sound capture's and playback's majors) are listed exactly as
// a plain scan of /proc/<pid>/fd finds them. Needs root (mknod).
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/product/privacy_monitor/heldnode.h"

namespace {

using Use = QPair<QString, QPair<QString, int>>;  // kind, (device, pid)

// The nested pair gives QSet equality and hashing over kind, device path and pid together, so the
// tool's rows and the raw scan compare as whole uses.
Use MakeUse(const QString& kind, const QString& device, int pid) {
    return {kind, {device, pid}};
}

// Every descriptor of every process we can read: camera majors are cameras, sound
// nodes named for capture are microphones.
QSet<Use> RawScan() {
    QSet<Use> uses;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pidText : pids) {
        bool number = false;
        // Entries of /proc such as "self" are not numbers and are skipped.
        const int pid = pidText.toInt(&number);
        if (!number) {
            continue;
        }
        const QString fdDir = "/proc/" + pidText + "/fd";
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            const QString link = fdDir + "/" + fd;
            struct stat st {};
            // stat follows the fd link to the node itself, so st_rdev is the device's numbers;
            // descriptors that cannot be stat'ed or are not character devices drop out.
            if (stat(link.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode)) {
                continue;
            }
            const QString target = QFile::symLinkTarget(link);
            const QString name = QFileInfo(target).fileName();
            // Major 81 counts as a camera unless the node's name marks it as vbi, radio, v4l- or
            // swradio; the test's kytray-test-camera-N node (81, 240) passes.
            if (major(st.st_rdev) == 81 && !name.startsWith("vbi") && !name.startsWith("radio") &&
                !name.startsWith("v4l-") && !name.startsWith("swradio")) {
                uses.insert(MakeUse("camera", target, pid));
            } else if (major(st.st_rdev) == 116 &&
                       QRegularExpression("^pcmC\\d+D\\d+c$").match(name).hasMatch()) {
                uses.insert(MakeUse("microphone", target, pid));
            }
        }
    }
    return uses;
}

}  // namespace

class TestPrivacyLive : public QObject {
    Q_OBJECT

private slots:
    void listMatchesRawScan() {
        if (geteuid() != 0) {
            QSKIP("device nodes need root");
        }
        HeldNodes nodes;
        const QString camera =
            HeldNodes::Free_Name("/dev", QStringLiteral("kytray-test-camera-"), QString());
        const QString capture = HeldNodes::Free_Name("/dev/snd", "pcmC", "D0c");
        // Chopping the trailing "c" and adding "p" gives the playback node of the same card and
        // device, e.g. pcmC90D0c becomes pcmC90D0p.
        QString playback = capture;
        playback.chop(1);
        playback += "p";
        QVERIFY(nodes.Make(camera, 81, 240));
        QVERIFY(nodes.Make(capture, 116, 250));
        QVERIFY(nodes.Make(playback, 116, 251));
        // The player holds only the playback node, so a held node that must never be listed is
        // present.
        const pid_t recorder = nodes.Hold({camera, capture, playback});
        const pid_t player = nodes.Hold({playback});
        QVERIFY(recorder > 0);
        QVERIFY(player > 0);

        QProcess tool;
        tool.start(KY_PRIVACY_TOOL, {"--list"});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QSet<Use> listed;
        const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            if (line.isEmpty()) {
                continue;
            }
            const QList<QByteArray> fields = line.split('\t');
            // Every row has eight tab-separated fields; field 0 is the kind, 1 the device and 3
            // the pid.
            QCOMPARE(fields.size(), 8);
            listed.insert(MakeUse(fields[0], fields[1], fields[3].toInt()));
        }
        const QSet<Use> raw = RawScan();
        // Sets are compared, so descriptors repeated within one process collapse, and any use
        // missed or added by the tool fails here.
        QCOMPARE(listed, raw);
        QVERIFY(listed.contains(MakeUse("camera", camera, recorder)));
        QVERIFY(listed.contains(MakeUse("microphone", capture, recorder)));
        for (const Use& use : listed) {
            QVERIFY2(use.second.first != playback, "playback is not a microphone");
        }
        // As root every process is examined.
        QVERIFY(!tool.readAllStandardError().contains("not examined"));
    }
};

QTEST_GUILESS_MAIN(TestPrivacyLive)
#include "test_privacy_live.moc"
