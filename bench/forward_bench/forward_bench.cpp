// Time of one forwarded command: a second start of kytray, from its spawn until it
// has ended, which is once the instance has read the whole command (the forwarding
// write waits for that). Measured in the same run against
//   - a bare Unix-socket round trip (connect, write the same bytes, one-byte reply),
//   - a bare process start of /bin/true (what any second start pays before main).
// The instance runs offscreen in a temporary program directory. Medians are printed
// with their ratios.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/common/program_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Thrown once a failure is reported, so that the instance is stopped and the
// temporary directory removed on the way out.
struct Failed {};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Millis(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One echo server thread: reads what a client writes until it closes its write
// side, answers one byte.
class EchoServer {
public:
    explicit EchoServer(const std::string& path) : m_path(path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(m_fd, 16) != 0) {
            std::perror("forward_bench: echo server");
            close(m_fd);
            throw Failed();
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
        unlink(m_path.c_str());
    }

private:
    void Serve() {
        for (;;) {
            const int client = accept(m_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char buffer[4096];
            while (read(client, buffer, sizeof(buffer)) > 0) {
            }
            const char ack = 1;
            (void)!write(client, &ack, 1);
            close(client);
        }
    }

    std::string m_path;
    int m_fd = -1;
    std::thread m_thread;
};

double RoundTrip(const std::string& path, const std::u16string& text) {
    const auto start = Clock::now();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    char ack = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        write(fd, text.data(), text.size() * 2) != static_cast<ssize_t>(text.size() * 2) ||
        shutdown(fd, SHUT_WR) != 0 || read(fd, &ack, 1) != 1) {
        std::perror("forward_bench: round trip");
        close(fd);
        throw Failed();
    }
    close(fd);
    return Millis(start);
}

double Spawn(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
             const QString& dir) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    const auto start = Clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        std::fprintf(stderr, "forward_bench: %s failed\n", qPrintable(program));
        throw Failed();
    }
    return Millis(start);
}

int Measure(int forwards, int trips) {
    QTemporaryDir root;
    const QString appDir = root.filePath("app");
    const QString bin = QStringLiteral(KY_BIN_DIR);
    QDir().mkpath(root.filePath("tmp"));
    QDir().mkpath(root.filePath("xdg"));
    // As staged: the CJK font is loaded by every start, the forwarding ones too.
    if (!kybench::LayOutProgramDir(bin, appDir)) {
        std::fprintf(stderr, "forward_bench: cannot lay out the program directory from %s\n",
                     qPrintable(bin));
        return 1;
    }
    QFile settings(appDir + "/UiCommonSetting.ini");
    settings.open(QIODevice::WriteOnly);
    settings.write("[Log]\nLevel=3\nSize=10\n");  // as a product install runs
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", root.filePath("tmp"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("xdg"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KY_CLAMD_SOCKET", kybench::NoEngineSocket(appDir));

    QProcess instance;
    instance.setProcessEnvironment(env);
    instance.start(appDir + "/kytray", {});
    const QString socketPath = root.filePath("xdg/kytray/KyTray");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(socketPath) && waited.elapsed() < 15000) {
        QThread::msleep(10);
    }
    if (!QFile::exists(socketPath)) {
        std::fprintf(stderr, "forward_bench: the instance did not come up\n");
        return 1;
    }
    if (instance.waitForFinished(300)) {
        // Its log goes with the temporary directory: show it.
        QFile log(appDir + "/log/KyTray.out");
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "forward_bench: the instance ended at start:\n%s\n",
                     log.readAll().constData());
        return 1;
    }

    const std::string echoPath = root.filePath("echo.sock").toStdString();
    EchoServer echo(echoPath);
    const std::u16string text = u"/fastscan7 /.../ /server";

    std::vector<double> forwardMs, refMs, tripMs, spawnMs;
    // Interleaved round by round, so drifting machine load meets all three alike.
    for (int i = 0; i < forwards; ++i) {
        forwardMs.push_back(Spawn(appDir + "/kytray", {"/fastscan7", "/server"}, env, appDir));
        refMs.push_back(
            Spawn(QStringLiteral(KY_BENCH_REF), {"/fastscan7", "/server"}, env, appDir));
        spawnMs.push_back(Spawn("/bin/true", {}, env, appDir));
        for (int j = 0; j < trips / forwards; ++j) {
            tripMs.push_back(RoundTrip(echoPath, text));
        }
    }
    instance.kill();
    instance.waitForFinished(5000);

    const double forward = Median(forwardMs);
    const double ref = Median(refMs);
    const double trip = Median(tripMs);
    const double spawn = Median(spawnMs);
    std::printf("forwarded command (second kytray start, %d runs): median %.3f ms\n", forwards,
                forward);
    std::printf("Qt reference ending in main (%d runs):           median %.3f ms\n", forwards, ref);
    std::printf("bare Unix-socket round trip (%zu runs):          median %.4f ms\n", tripMs.size(),
                trip);
    std::printf("bare process start of /bin/true (%d runs):        median %.3f ms\n", forwards,
                spawn);
    std::printf("ratio forwarded / Qt reference: %.2f (target <= 1.5)\n", forward / ref);
    std::printf("ratio forwarded / round trip: %.1f\n", forward / trip);
    std::printf("ratio forwarded / process start: %.1f\n", forward / spawn);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int forwards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int trips = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    try {
        return Measure(forwards, trips);
    } catch (const Failed&) {
        return 1;
    }
}
