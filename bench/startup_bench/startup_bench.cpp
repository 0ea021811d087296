// startup_bench: kytray against a minimal Qt Widgets program with one tray icon
// (startup_ref), started the same way, side by side in one run, on a private Xvfb
// with trayer as the system tray:
//   - start: from process start to the event loop running with the tray icon shown;
//   - memory: resident size after 5 s idle.
// Prints the medians and their ratios (targets: start 1.3, memory 1.2).
//
//   startup_bench [ROUNDS] [IDLE_SECONDS]
//
// kytray runs from a staged program directory (its resource files, the product
// libraries, the CJK font) in a temporary folder, with
// its own TMPDIR and XDG_RUNTIME_DIR; its moment is the time stamp of its log line
// "Event loop running, tray shown:1" (or of "Show system tray", when the icon
// came later). The reference prints its own moment.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/common/program_dir.h"

namespace {

// This bound applies to process start, to the reference's first output line and to log polling. A
// run that reaches it leaves its Sample fields at -1.
constexpr int kReadyTimeoutMs = 30000;

// A value of -1 means the measurement was not taken. main treats any negative field as a round
// that did not complete.
struct Sample {
    double startMs = -1;
    double rssKb = -1;
};

// An even count averages the two middle values, so {400, 500, 600, 700} gives 550. An empty list
// returns -1.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Reads the VmRSS line of /proc/<pid>/status, which the kernel reports in kB. "VmRSS:   12345 kB"
// gives 12345. It returns -1 if the process is gone or the line is missing.
double RssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return -1;
}

// Xvfb on a display it picks itself; 0 when it did not come up.
pid_t StartXvfb(QString& display) {
    // Xvfb writes the display number it chose to the pipe given by -displayfd, followed by a
    // newline. If exec fails, the child leaves with _exit(127), its write end closes, the read
    // sees end of file and the number stays empty.
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x800x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    ssize_t got = 0;
    for (;;) {
        // The read limit keeps one byte of the buffer free. Reading ends at the first newline
        // among the bytes read so far, at end of file, or on an error.
        const ssize_t n = read(fds[0], buffer + got, sizeof(buffer) - 1 - static_cast<size_t>(got));
        if (n <= 0 || memchr(buffer, '\n', static_cast<size_t>(got + n)) != nullptr) {
            got += n > 0 ? n : 0;
            break;
        }
        got += n;
    }
    close(fds[0]);
    const QByteArray number = QByteArray(buffer, static_cast<int>(got)).trimmed();
    // An empty number means Xvfb never reported a display. The child is then terminated and
    // reaped, so no zombie or stray server is left behind.
    if (number.isEmpty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    // A reply of "1\n" becomes ":1" after trimming.
    display = QStringLiteral(":") + QString::fromLatin1(number);
    return pid;
}

// Milliseconds since 1970 of a log line's time stamp "[2026-12-1 9:5:3.42]".
qint64 LineTime(const QString& line) {
    // The expression is compiled once. It allows non-word characters before the bracket and fields
    // that are not zero-padded, and the digits after the dot are read as a millisecond count. The
    // QDateTime is in local time, so its epoch value can be compared with currentMSecsSinceEpoch.
    static const QRegularExpression stamp(
        QStringLiteral("^\\W*\\[(\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+)\\.(\\d+)\\]"));
    const QRegularExpressionMatch m = stamp.match(line);
    if (!m.hasMatch()) {
        return -1;
    }
    const QDateTime when(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                         QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                               m.captured(7).toInt()));
    return when.toMSecsSinceEpoch();
}

// Owns one temporary root, which is deleted with the Bench object. Stage must succeed before
// either Run method, because it sets m_app. Each run gets its own TMPDIR and XDG_RUNTIME_DIR under
// the root, named by role and round.
class Bench {
public:
    Bench(const QString& display, const QString& bin, const QString& refProgram)
        : m_display(display), m_bin(bin), m_ref(refProgram) {}

    bool Stage() {
        if (!m_root.isValid()) {
            return false;
        }
        m_app = m_root.filePath(QStringLiteral("app"));
        return kybench::LayOutProgramDir(m_bin, m_app);
    }

    // The runtime folder is made owner-only (0700), the mode expected of an XDG runtime directory.
    // Removing DBUS_SESSION_BUS_ADDRESS keeps the children from inheriting the caller's session
    // bus address.
    QProcessEnvironment Environment(const QString& run) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const QString tmp = m_root.filePath(run + QStringLiteral("/tmp"));
        const QString xdg = m_root.filePath(run + QStringLiteral("/xdg"));
        QDir().mkpath(tmp);
        QDir().mkpath(xdg);
        QFile::setPermissions(
            xdg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdg);
        env.insert(QStringLiteral("KY_CLAMD_SOCKET"), kybench::NoEngineSocket(m_app));
        return env;
    }

    // started is taken before start(), so the measured time includes process creation. The log
    // under m_app is shared by every client run, so only lines carrying "][<pid>:" count. The
    // whole file is reread every 20 ms until both moments are known or 30 s pass.
    Sample RunClient(int round, int idleSeconds) {
        Sample sample;
        QProcess process;
        process.setProcessEnvironment(Environment(QStringLiteral("client%1").arg(round)));
        process.setWorkingDirectory(m_root.path());
        process.setProgram(m_app + QStringLiteral("/kytray"));
        // No switches: a start with none shows the window; keep the tray-only start.
        process.setArguments({QStringLiteral("-hidewindow")});
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        process.start();
        if (!process.waitForStarted(kReadyTimeoutMs)) {
            return sample;
        }
        const qint64 pid = process.processId();
        const QString mark = QStringLiteral("][%1:").arg(pid);
        qint64 ready = -1;
        QElapsedTimer waited;
        waited.start();
        while (ready < 0 && waited.elapsed() < kReadyTimeoutMs) {
            QThread::msleep(20);
            qint64 loop = -1;
            qint64 shown = -1;
            bool shownAtLoop = false;
            QFile log(m_app + QStringLiteral("/log/KyTray.out"));
            // The log may not exist yet early in startup. continue returns to the loop condition,
            // which still enforces the timeout.
            if (!log.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QString& line :
                 QString::fromUtf8(log.readAll()).split(QStringLiteral("\n"))) {
                if (!line.contains(mark)) {
                    continue;
                }
                if (line.contains(QLatin1String("Event loop running, tray shown:"))) {
                    loop = LineTime(line);
                    // A line ending in ":1" means the icon was already shown when the loop
                    // started. Otherwise the later "Show system tray." line supplies the moment,
                    // so ready is the later of the two: a loop at 1000 ms and the icon at 1200 ms
                    // gives 1200.
                    shownAtLoop = line.trimmed().endsWith(QLatin1Char('1'));
                } else if (line.contains(QLatin1String("Show system tray."))) {
                    shown = LineTime(line);
                }
            }
            if (loop >= 0 && (shownAtLoop || shown >= 0)) {
                ready = std::max(loop, shown);
            }
        }
        if (ready >= 0) {
            sample.startMs = static_cast<double>(ready - started);
            // The idle wait runs with the process still alive, so the RSS read after it is the
            // program's settled footprint.
            QThread::sleep(static_cast<unsigned long>(idleSeconds));
            sample.rssKb = RssKb(pid);
        }
        Stop(process);
        return sample;
    }

    // The reference's first stdout line is "ready <milliseconds since 1970>", on the same clock as
    // started. If no line arrives in time, the process is stopped and the Sample stays at -1.
    Sample RunReference(int round, int idleSeconds) {
        Sample sample;
        QProcess process;
        process.setProcessEnvironment(Environment(QStringLiteral("ref%1").arg(round)));
        process.setWorkingDirectory(m_root.path());
        process.setProgram(m_ref);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        process.start();
        if (!process.waitForStarted(kReadyTimeoutMs) ||
            !process.waitForReadyRead(kReadyTimeoutMs)) {
            Stop(process);
            return sample;
        }
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("ready ")) {
            sample.startMs = static_cast<double>(line.mid(6).toLongLong() - started);
            QThread::sleep(static_cast<unsigned long>(idleSeconds));
            sample.rssKb = RssKb(process.processId());
        }
        Stop(process);
        return sample;
    }

private:
    // SIGTERM comes first so the program can end normally. QProcess::kill follows only after 5 s,
    // and both waits are bounded so a hung child cannot stall the bench.
    static void Stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QTemporaryDir m_root;
    QString m_app;
    QString m_display;
    QString m_bin;
    QString m_ref;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Arguments that are not numbers give 0 from atoi and are then clamped: rounds to at least 1,
    // idle to at least 0.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int idle = argc > 2 ? std::max(0, atoi(argv[2])) : 5;

    QString display;
    // Xvfb must be up first, because trayer and both programs receive its display.
    const pid_t xvfb = StartXvfb(display);
    if (xvfb == 0) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    QProcess trayer;
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), display);
    trayer.setProcessEnvironment(xenv);
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("28")});
    // This only confirms that trayer was launched. A fixed 500 ms pause follows, with no check
    // that the tray is ready.
    const bool trayerUp = trayer.waitForStarted(5000);
    QThread::msleep(500);

    int status = 0;
    {
        Bench bench(display, QStringLiteral(KY_BENCH_BIN_DIR), QStringLiteral(KY_BENCH_REF));
        if (!trayerUp) {
            std::fprintf(stderr, "startup_bench: trayer did not start\n");
            status = 1;
        } else if (!bench.Stage()) {
            std::fprintf(stderr, "startup_bench: cannot stage the program directory\n");
            status = 1;
        } else {
            // One of each first: the settings store is made, the caches are warm.
            bench.RunClient(0, 0);
            bench.RunReference(0, 0);
            std::vector<double> clientStart, refStart, clientRss, refRss;
            for (int round = 1; round <= rounds; ++round) {
                // The client and the reference alternate within every round, so both see the same
                // machine conditions over time.
                const Sample c = bench.RunClient(round, idle);
                const Sample r = bench.RunReference(round, idle);
                std::printf("round %d: kytray %.0f ms %.0f KiB, reference %.0f ms %.0f KiB\n",
                            round, c.startMs, c.rssKb, r.startMs, r.rssKb);
                std::fflush(stdout);
                // A round with any missing value is dropped whole, so the four lists stay the same
                // length. The exit status becomes 1, but the remaining rounds still run.
                if (c.startMs < 0 || r.startMs < 0 || c.rssKb < 0 || r.rssKb < 0) {
                    std::fprintf(stderr, "startup_bench: round %d did not complete\n", round);
                    status = 1;
                    continue;
                }
                clientStart.push_back(c.startMs);
                refStart.push_back(r.startMs);
                clientRss.push_back(c.rssKb);
                refRss.push_back(r.rssKb);
            }
            // If every round failed, no summary is printed, and the status is already 1.
            if (!clientStart.empty()) {
                const double cs = Median(clientStart);
                const double rs = Median(refStart);
                const double cm = Median(clientRss);
                const double rm = Median(refRss);
                std::printf(
                    "start to loop with tray icon (median of %zu): kytray %.0f ms, reference "
                    "%.0f ms, ratio %.2f (target <= 1.3, lower is better)\n",
                    clientStart.size(), cs, rs, rs > 0 ? cs / rs : 0.0);
                std::printf(
                    "resident memory after %d s idle (median): kytray %.1f MiB, reference "
                    "%.1f MiB, ratio %.2f (target <= 1.2, lower is better)\n",
                    idle, cm / 1024, rm / 1024, rm > 0 ? cm / rm : 0.0);
            }
        }
    }
    // Cleanup stops trayer and then Xvfb, reaping the server, before returning 1 if any step or
    // round failed.
    trayer.terminate();
    trayer.waitForFinished(3000);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}
