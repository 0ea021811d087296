// ipc_bench: the notice endpoint (CCommServer) against a bare Unix-socket echo
// server that answers each message with the same 12 bytes, measured side by
// side in one run, through the same client code.
//
//   ipc_bench [ROUNDS] [MILLISECONDS_PER_ROUND]
//
// Prints notices per second on one connection, the median round trip of one
// notice on an open connection and of one notice on a fresh connection (as a
// service that connects per notice does), and the ratio of each to the echo.
//
// Then the notice windows (offscreen): the round trip of a notice through a window
// (notice in, the window's button pressed as soon as it shows, the reply read by
// the sender) against the bare echo, and a flood of 200 notices of one type in
// one second into one window: how many were acknowledged, how many windows, and
// the longest the GUI thread went without turning (its stall).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include "base_ui/tools/uiresources.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"
#include "gui_communication/comm_server.h"
#include "lib_pop_ui/commonpop/mainwindow.h"
#include "lib_pop_ui/popmanager.h"

using Clock = std::chrono::steady_clock;
using KY::LOCALSOCKET::NamedPipe;

namespace {

constexpr const char* kAck = "ZEMKOCOMMMSG";

std::atomic<long> g_delivered{0};

void CountNotice(const char*, int, void*) {
    g_delivered.fetch_add(1, std::memory_order_relaxed);
}

// The reference: accept, read what is there, answer 12 bytes, until the peer goes.
class EchoServer {
public:
    explicit EchoServer(const std::string& path) : m_path(path) {
        unlink(path.c_str());
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(m_fd, 255) != 0) {
            std::perror("ipc_bench: echo server");
            std::exit(1);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~EchoServer() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
        unlink(m_path.c_str());
    }

private:
    void Run() {
        std::vector<char> buffer(40960);
        while (!m_stop) {
            const int peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            while (recv(peer, buffer.data(), buffer.size(), 0) > 0) {
                if (send(peer, kAck, 12, MSG_NOSIGNAL) != 12) {
                    break;
                }
            }
            close(peer);
        }
    }

    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void Exchange(NamedPipe& pipe, const std::string& notice) {
    pipe.Write(notice.data(), notice.size());
    char ack[12];
    std::size_t got = 0;
    while (got < sizeof(ack)) {
        got += pipe.Read(ack + got, sizeof(ack) - got);
    }
    if (std::memcmp(ack, kAck, sizeof(ack)) != 0) {
        std::fprintf(stderr, "ipc_bench: wrong acknowledgement\n");
        std::exit(1);
    }
}

NamedPipe* Connect(const AString& name) {
    auto* pipe = new NamedPipe(name.c_str());
    if (pipe->Connect(5000) != 0) {
        std::fprintf(stderr, "ipc_bench: cannot connect\n");
        std::exit(1);
    }
    return pipe;
}

// Notices per second on one open connection, for about `ms`.
double Throughput(const AString& name, const std::string& notice, int ms) {
    NamedPipe* pipe = Connect(name);
    Exchange(*pipe, notice);  // warm
    long count = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(ms);
    Clock::time_point now;
    do {
        for (int i = 0; i < 64; ++i) {
            Exchange(*pipe, notice);
        }
        count += 64;
        now = Clock::now();
    } while (now < end);
    delete pipe;
    return count / std::chrono::duration<double>(now - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median microseconds of one notice; with fresh, a new connection for each.
double Latency(const AString& name, const std::string& notice, int samples, bool fresh) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(samples));
    NamedPipe* pipe = fresh ? nullptr : Connect(name);
    if (pipe != nullptr) {
        Exchange(*pipe, notice);
    }
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        if (fresh) {
            pipe = Connect(name);
        }
        Exchange(*pipe, notice);
        if (fresh) {
            delete pipe;
            pipe = nullptr;
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    delete pipe;
    return Median(times);
}

// ---- through the windows ----

CPopManager* g_manager = nullptr;
NoticeEnv g_env;

// As the main window does: the text goes to the GUI thread.
void PostNotice(const char* data, int length, void*) {
    const QString text = QString::fromUtf8(data, length);
    QMetaObject::invokeMethod(
        g_manager, [text]() { g_manager->On_Notice(text, g_env); }, Qt::QueuedConnection);
}

std::string WindowNotice(int index) {
    return "{\"method\":\"pop\",\"type\":\"virus\",\"address\":\"svc-bench\",\"index_id\":" +
           std::to_string(index) +
           ",\"title\":{\"title\":\"Real-time protection\",\"first_title\":\"Found # "
           "threats\",\"second_title\":\"NULL\",\"background_color\":\"red\",\"checkbox_text\":"
           "\"NULL\"},\"content\":[{\"descript_title\":\"File:\",\"descript\":"
           "\"L2hvbWUvdXNlci9Eb3dubG9hZHMvYS5leGU=\"}],\"button\":{\"button_left_text\":"
           "\"NULL\",\"button_middle_text\":\"OK\",\"button_middle_id\":2,"
           "\"button_right_text\":\"NULL\"}}";
}

// Reads one reply line from the reply pipe; false on time-out.
bool ReadReply(NamedPipe& replies, std::string& pending, unsigned timeoutMs) {
    while (pending.find('\n') == std::string::npos) {
        if (!replies.WaitForData(timeoutMs)) {
            return false;
        }
        char buffer[4096];
        pending.append(buffer, replies.Read(buffer, sizeof(buffer)));
    }
    pending.erase(0, pending.find('\n') + 1);
    return true;
}

struct WindowResults {
    std::vector<double> roundTrip;  // microseconds, through a window
    std::vector<double> echo;       // microseconds, the bare echo in the same rounds
    int floodSent = 0;
    int floodAcknowledged = 0;
    double floodSeconds = 0;
};

// The sender's side, on its own thread while the GUI thread runs its loop.
void WindowClient(const AString& readName, const AString& writeName, const AString& echoName,
                  int samples, WindowResults& out, std::atomic<bool>& floodPhase) {
    NamedPipe* replies = Connect(writeName);
    std::string pending;
    // The server takes the reply peer on its own worker: give it the moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < samples; ++i) {
        const std::string notice = WindowNotice(i);
        const auto start = Clock::now();
        NamedPipe* pipe = Connect(readName);
        Exchange(*pipe, notice);
        delete pipe;
        if (!ReadReply(*replies, pending, 5000)) {
            std::fprintf(stderr, "ipc_bench: no reply from the window\n");
            std::exit(1);
        }
        out.roundTrip.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        out.echo.push_back(Latency(echoName, notice, 1, true));
    }
    // The flood: 200 notices in one second, each on its own connection.
    floodPhase = true;
    const auto floodStart = Clock::now();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_until(floodStart + std::chrono::milliseconds(5 * i));
        NamedPipe* pipe = Connect(readName);
        const std::string notice = WindowNotice(1000 + i);
        pipe->Write(notice.data(), notice.size());
        char ack[12];
        std::size_t got = 0;
        try {
            while (got < sizeof(ack) && pipe->WaitForData(5000)) {
                got += pipe->Read(ack + got, sizeof(ack) - got);
            }
        } catch (const KY::SystemException&) {
        }
        ++out.floodSent;
        out.floodAcknowledged += got == sizeof(ack) && std::memcmp(ack, kAck, 12) == 0 ? 1 : 0;
        delete pipe;
    }
    out.floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    delete replies;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int roundMs = argc > 2 ? std::max(50, std::atoi(argv[2])) : 400;

    char scratch[] = "/tmp/ipc_bench.XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("ipc_bench: mkdtemp");
        return 1;
    }
    const std::string base = scratch;
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    setenv("TMPDIR", base.c_str(), 1);
    // Every peer that leaves is logged; keep that out of the working directory.
    KY::Log::SetLogPath(KY::FromUtf8(base + "/ipc_bench"));

    std::string notice =
        "{\"method\":\"pop\",\"type\":3,\"address\":\"svc-scan\",\"index_id\":1,"
        "\"title\":\"Threat found\",\"content\":[{\"descript\":\"";
    notice += std::string(200, 'A');
    notice += "\"}]}";

    CCommServer* server = CCommServer::GetInstance(u"IpcBench");
    server->SetCallback(&CountNotice, nullptr);
    const std::string echoPath = KY::RuntimeDir::GetPath() + "/IpcBenchEcho";
    EchoServer echo(echoPath);
    const AString commName = u"IpcBench_read";
    const AString echoName = u"IpcBenchEcho";

    // Alternate the two in every round so both see the same machine load.
    std::vector<double> commRate, echoRate, commLat, echoLat, commFresh, echoFresh;
    for (int r = 0; r < rounds; ++r) {
        commRate.push_back(Throughput(commName, notice, roundMs));
        echoRate.push_back(Throughput(echoName, notice, roundMs));
        commLat.push_back(Latency(commName, notice, 2000, false));
        echoLat.push_back(Latency(echoName, notice, 2000, false));
        commFresh.push_back(Latency(commName, notice, 300, true));
        echoFresh.push_back(Latency(echoName, notice, 300, true));
    }
    const long delivered = g_delivered.load();

    // ---- through the windows ----
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    CKyUiResources::Register_Resource_Files(QStringLiteral(KY_BENCH_RCC_DIR));
    QString css;
    CKyUiResources::Load_Client_Xml(css, QStringLiteral(":/src_personal/xmls/English/"));
    CKyUiResources::Load_Base_Xml(css, QStringLiteral(":/src_personal/base_ui_xml/English/"));
    CPopManager manager;
    g_manager = &manager;
    // Replies go out as the main window sends them.
    g_env.sendReply = [server](const QByteArray& reply) {
        try {
            server->SendMsg(reply.constData(), static_cast<int>(reply.size()));
            return true;
        } catch (const KY::SystemException&) {
        } catch (const KY::Error&) {
        }
        return false;
    };
    std::atomic<bool> floodPhase{false};
    // The round trip: the window's button is pressed the moment it shows.
    QObject::connect(&manager, &CPopManager::sigWindowShown, [&floodPhase](QWidget* window) {
        if (!floodPhase) {
            if (auto* notice = qobject_cast<MainWindow*>(window)) {
                notice->onMiddleBtnClicked();
            }
        }
    });
    server->SetCallback(&PostNotice, nullptr);
    // The GUI thread's pulse: the longest gap between two turns of its loop.
    QElapsedTimer pulse;
    qint64 longestGapMs = 0;
    QTimer beat;
    beat.setInterval(1);
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&]() {
        if (floodPhase) {
            if (pulse.isValid()) {
                longestGapMs = std::max(longestGapMs, pulse.elapsed());
            }
            pulse.restart();
        }
    });
    beat.start();
    WindowResults window;
    const int samples = std::max(20, rounds * 20);
    std::thread client([&]() {
        WindowClient(commName, u"IpcBench_write", echoName, samples, window, floodPhase);
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    // Let the last notices reach the window.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    server->SetCallback(nullptr, nullptr);
    const int windows = manager.Windows().size();
    MainWindow* flooded = manager.Common_Window(QStringLiteral("virus"));
    const int listed = flooded != nullptr ? flooded->Notice_Count() : 0;
    manager.Release();
    g_manager = nullptr;
    CCommServer::ReleaseInstance();

    const double rateC = Median(commRate), rateE = Median(echoRate);
    const double latC = Median(commLat), latE = Median(echoLat);
    const double freshC = Median(commFresh), freshE = Median(echoFresh);
    std::printf(
        "ipc_bench: notice endpoint vs bare Unix-socket echo, %zu-byte notice, "
        "%d rounds (medians)\n",
        notice.size(), rounds);
    std::printf(
        "  throughput       CCommServer %10.0f notices/s   echo %10.0f /s    "
        "ratio %.2f (higher is better)\n",
        rateC, rateE, rateC / rateE);
    std::printf(
        "  latency, open    CCommServer %10.1f us          echo %10.1f us    "
        "ratio %.2f (lower is better)\n",
        latC, latE, latC / latE);
    std::printf(
        "  latency, fresh   CCommServer %10.1f us          echo %10.1f us    "
        "ratio %.2f (lower is better)\n",
        freshC, freshE, freshC / freshE);
    std::printf("  notices delivered to the callback: %ld\n", delivered);
    const double tripW = Median(window.roundTrip), tripE = Median(window.echo);
    std::printf(
        "  through a window CCommServer %10.1f us          echo %10.1f us    "
        "ratio %.1f (notice in, button pressed, reply out; fresh connections; %zu rounds)\n",
        tripW, tripE, tripW / tripE, window.roundTrip.size());
    std::printf(
        "  flood            %d of %d notices acknowledged in %.2f s, %d window(s) listing %d, "
        "longest GUI stall %lld ms (target 100: %s)\n",
        window.floodAcknowledged, window.floodSent, window.floodSeconds, windows, listed,
        static_cast<long long>(longestGapMs), longestGapMs <= 100 ? "met" : "missed");

    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return 0;
}
