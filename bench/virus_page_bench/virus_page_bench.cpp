// The virus page must not slow scanning, nor stall the window while threats stream in.
//
// 1. Throughput: a custom scan of the scan_bench corpus forwarded to the running client
//    ("kytray -customscan DIR", to the scan's end on its page) against kytray-scan on the
//    same corpus, both over the same engine, side by side in each round. Ratio of the
//    client's files per second to kytray-scan's: target >= 0.9.
// 2. Many threats: the same page, hosted here with the real adapter and engine, scans a
//    folder of N test threats. A 5 ms timer on the GUI thread measures its longest stall
//    (target <= 100 ms) and a sampler thread the resident memory growth (target <= 50
//    MiB), from the start of the scan to the last record written.
//
// Run: build/bench/virus_page_bench/virus_page_bench [files] [megabytes] [threats] [rounds]
//   defaults: 3000 files, 300 MB, 5000 threats, 3 rounds (median round reported)
// Env: TMPDIR where the work folder goes (removed at the end).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/systemhooks.h"
#include "bench/common/corpus.h"
#include "bench/common/program_dir.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/virusscan/viruskillwidget.h"
#include "client/widgets/virusscan/virusscanwidget.h"
#include "foundation/log.h"
#include "product/scan_adapter/records.h"
#include "product/store/store.h"
#include "sdk/scan_dispatch_adapter.h"
#include "tests/product/scan_adapter/eicar.h"

namespace {

// Command-line settings of a run. main overwrites them from the positional arguments in order. It
// rejects files below 100 and any other value below 1, so rounds is at least 1 and Median always
// gets a non-empty vector from Throughput.
struct Options {
    std::size_t files = 3000;
    uint64_t megabytes = 300;
    int threats = 5000;
    int rounds = 3;
};

// Sorts the copy and takes the element at size/2, which is the upper middle for an even count. For
// example, {3,1,2,4} sorts to {1,2,3,4} and gives v[2] = 3. An empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The second field of /proc/self/statm is the resident size in pages, which is scaled to KiB. With
// 4096-byte pages, 2500 resident pages give 2500 * 4 = 10000 KiB. An unreadable file leaves both
// fields at 0 and yields 0.
long RssKiB() {
    std::ifstream in("/proc/self/statm");
    long size = 0;
    long resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Settings of the hosted page: leave found threats as they are.
class BenchSettings : public IConfigInterface {
public:
    // No string setting is known, so every string read fails.
    bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__, AString&) override { return false; }
    // Always succeeds. It answers 2 for the malware deal type, the same value Prepare writes for
    // the client through kytray-config, and 0 for every other integer setting.
    bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) override {
        value = id == ENUM_CONFIG_MALWARE_DEAL_TYPE ? 2 : 0;
        return true;
    }
    // Writes are accepted and dropped, so nothing the page sets changes what later reads return.
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__, int, const AString&) override {
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__, const AString&) override { return true; }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__, int) override { return true; }
    // Every password check fails.
    bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__, const AString&) override { return false; }
    bool Reserved() override { return false; }
};

// Owns the pid-named work folder, the program directory laid out inside it and the client process.
// Run prepares first. The destructor tears everything down whether Run got that far or not.
class Bench {
public:
    explicit Bench(const Options& options) : m_options(options) {}
    // Clean_Up runs here so the client, the engine daemon and the work folder are removed even
    // when Run returns early.
    ~Bench() { Clean_Up(); }

    // Returns 2 when preparation fails. Otherwise it runs both measurements, and a nonzero
    // throughput result takes precedence over the threats result (2 for setup failures, 1 for a
    // count mismatch).
    int Run() {
        if (!Prepare()) {
            return 2;
        }
        const int throughput = Throughput();
        // Runs even when the throughput measurement failed.
        const int threats = Many_Threats();
        return throughput != 0 ? throughput : threats;
    }

private:
    // A copy of the system environment with every child's temporary folder, runtime folder and
    // syslog socket path moved into the work folder, and Qt set to offscreen.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_work + "/tmp");
        env.insert("XDG_RUNTIME_DIR", m_work + "/xdg");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KY_SYSLOG_SOCKET", m_work + "/no-log.sock");
        return env;
    }

    // A tool of the program directory, to its end.
    int Tool(const QString& name, const QStringList& arguments, QString* out = nullptr) const {
        // Waits with no time limit. -1 means the process could not be run to completion. Otherwise
        // it returns the exit code, capturing standard output only when out is given.
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(m_app + "/" + name, arguments);
        if (!process.waitForFinished(-1)) {
            return -1;
        }
        if (out != nullptr) {
            *out = QString::fromUtf8(process.readAllStandardOutput());
        }
        return process.exitCode();
    }

    // The work folder is named after this process's pid, so pid 4321 under /tmp gives
    // /tmp/virus_page_bench-4321. Returns false only when the layout, the tool copies, the config
    // tool or the store step fails. Signature copies and threat files are not checked.
    bool Prepare() {
        const QString tmp = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
        m_work = QDir(tmp).filePath(
            QStringLiteral("virus_page_bench-%1").arg(QCoreApplication::applicationPid()));
        m_app = m_work + "/app";
        const QString bin = QStringLiteral(KY_BUILD_DIR) + "/bin";
        for (const QString& dir : {m_work + "/tmp", m_work + "/xdg"}) {
            QDir().mkpath(dir);
        }
        // The runtime folder is restricted to its owner (read, write, execute).
        QFile::setPermissions(m_work + "/xdg", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        if (!kybench::LayOutProgramDir(bin, m_app) ||
            !QFile::copy(bin + "/kytray-scan", m_app + "/kytray-scan") ||
            !QFile::copy(bin + "/kytray-config", m_app + "/kytray-config") ||
            !QDir().mkpath(m_app + "/signatures")) {
            std::fprintf(stderr, "virus_page_bench: cannot lay out %s\n", qPrintable(m_app));
            return false;
        }
        // Each signature file is copied without checking the result.
        for (const QString& name : QDir(bin + "/signatures").entryList(QDir::Files)) {
            QFile::copy(bin + "/signatures/" + name, m_app + "/signatures/" + name);
        }
        m_corpus = m_work + "/corpus";
        QDir().mkpath(m_corpus);
        std::printf("generating %zu files, %llu MB and %d threat files in %s\n", m_options.files,
                    static_cast<unsigned long long>(m_options.megabytes), m_options.threats,
                    qPrintable(m_work));
        std::fflush(stdout);
        const kybench::Corpus corpus =
            kybench::MakeCorpus(m_corpus.toStdString(), m_options.files, m_options.megabytes);
        // The generated file count is the numerator of both files-per-second rates.
        m_corpusFiles = corpus.files;
        m_threatDir = m_work + "/threats";
        const std::string eicar = kytest::EicarBytes();
        // Threats go 500 to a folder. t0..t499 land in d0 and t500..t999 in d1, so 5000 threats
        // fill d0..d9. Each folder is created when its first file is written.
        for (int i = 0; i < m_options.threats; ++i) {
            const QString dir = m_threatDir + QStringLiteral("/d%1").arg(i / 500);
            if (i % 500 == 0) {
                QDir().mkpath(dir);
            }
            std::ofstream out((dir + QStringLiteral("/t%1.com").arg(i)).toStdString(),
                              std::ios::binary);
            out << eicar;
        }
        // The client leaves what it finds as it is: the bench measures scanning.
        if (Tool("kytray-config", {"set", "ENUM_CONFIG_MALWARE_DEAL_TYPE", "2"}) != 0) {
            std::fprintf(stderr, "virus_page_bench: kytray-config failed\n");
            return false;
        }
        // Every leg scans every file: the rescan cache would let whichever side comes
        // second skip the lot (kytray-scan gets --no-cache for the same reason).
        try {
            // Opens the adapter store in the laid-out data folder and sets the rescan cache to "0"
            // before the client starts. The store and records are released at the end of the
            // block. Any exception aborts preparation.
            kyscan::AdapterRecords records(
                kystore::Store::Open((m_app + "/data/product.db").toStdString()));
            records.SetSetting(KY_ADAPTER_SETTING_RESCAN_CACHE, "0");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "virus_page_bench: cannot switch the rescan cache off: %s\n",
                         e.what());
            return false;
        }
        return true;
    }

    // Rereads the whole client log on every call. A missing or unreadable log counts as 0, so a
    // waiter keeps polling until the log appears.
    int Count_In_Log(const QString& text) const {
        QFile log(m_app + "/log/KyTray.out");
        if (!log.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return static_cast<int>(QString::fromUtf8(log.readAll()).count(text));
    }

    // Polls every 20 ms until the log holds at least count occurrences, and fails once more than
    // timeoutMs has passed. Counting occurrences, not just finding one, lets a caller wait for the
    // next line after earlier ones.
    bool Wait_Log(const QString& text, int count, int timeoutMs) const {
        QElapsedTimer waited;
        waited.start();
        while (Count_In_Log(text) < count) {
            if (waited.elapsed() > timeoutMs) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    // Starts the client, waits up to 30 s for its event loop line, warms the engine, alternates
    // the two legs each round, then prints median rates. Returns 0, or 2 on the first failure. On
    // failure the client is left running for Clean_Up to kill.
    int Throughput() {
        m_client.setProcessEnvironment(Environment());
        m_client.start(m_app + "/kytray", {});
        if (!m_client.waitForStarted() || !Wait_Log("Event loop running", 1, 30000)) {
            std::fprintf(stderr, "virus_page_bench: the client did not start\n");
            return 2;
        }
        // The engine is the client's; it is up once a scan through it has answered.
        QString warm;
        // The warm-up output is discarded. Only a failure to run the tool aborts.
        if (Tool("kytray-scan", {m_app + "/signatures"}, &warm) < 0) {
            return 2;
        }
        std::vector<double> tool;
        std::vector<double> client;
        // Starting from the finish lines already in the log and expecting one more per client leg
        // makes each wait end on that leg's own line.
        int finished = Count_In_Log("Scan finish.");
        for (int round = 0; round < m_options.rounds; ++round) {
            // Each goes first in turn: neither always meets a cold cache.
            for (int leg = 0; leg < 2; ++leg) {
                // Round 0 runs the client in leg 0 and kytray-scan in leg 1. Round 1 swaps them,
                // and so on.
                const bool viaClient = (round + leg) % 2 == 0;
                QElapsedTimer timer;
                timer.start();
                if (viaClient) {
                    QProcess forward;
                    forward.setProcessEnvironment(Environment());
                    forward.start(m_app + "/kytray", {"-customscan", m_corpus});
                    // The leg's clock keeps running after the forwarding process ends, until the
                    // client logs its next finish line or 30 minutes pass.
                    forward.waitForFinished(-1);
                    ++finished;
                    if (!Wait_Log("Scan finish.", finished, 30 * 60 * 1000)) {
                        std::fprintf(stderr, "virus_page_bench: the client's scan did not end\n");
                        return 2;
                    }
                    client.push_back(timer.elapsed() / 1000.0);
                } else {
                    if (Tool("kytray-scan", {QStringLiteral("--no-cache"), m_corpus}) < 0) {
                        return 2;
                    }
                    tool.push_back(timer.elapsed() / 1000.0);
                }
            }
            // Both back() calls are valid because every round adds one entry to each vector.
            std::printf("round %d: kytray-scan %.2f s, client %.2f s\n", round + 1, tool.back(),
                        client.back());
            std::fflush(stdout);
        }
        // For example, 3000 files with a median of 10 s give 300 files/s. 270 files/s through the
        // client then gives a ratio of 0.90, exactly the target.
        const double toolRate = m_corpusFiles / Median(tool);
        const double clientRate = m_corpusFiles / Median(client);
        std::printf("\nthroughput (%zu files, median of %d rounds)\n", m_corpusFiles,
                    m_options.rounds);
        std::printf("  kytray-scan        %8.1f files/s\n", toolRate);
        std::printf("  through the client %8.1f files/s\n", clientRate);
        std::printf("  ratio client/kytray-scan: %.2f (target >= 0.90)\n\n", clientRate / toolRate);
        std::fflush(stdout);
        // Waits up to 10 s for the client to end. If it does not, Clean_Up kills it later.
        m_client.terminate();
        m_client.waitForFinished(10000);
        return 0;
    }

    // Hosts the virus page in this process with the real adapter and scans the threat folder. It
    // measures GUI stalls and resident growth until the page's worker has written every record.
    // Returns 2 on setup failure, and 1 unless the found count equals the number of threat files.
    int Many_Threats() {
        // The compiled resources come from the laid-out directory. The client and base style
        // sheets loaded from them are applied together.
        const QString rcc = m_app + "/ressrc/chs/uircc/";
        QString css;
        QString baseCss;
        if (!CKyUiResources::Register_Resource_Files(rcc) ||
            CKyUiResources::Load_Client_Xml(css, ":/src_personal/xmls/English/") < 0 ||
            CKyUiResources::Load_Base_Xml(baseCss, ":/src_personal/base_ui_xml/English/") < 0) {
            std::fprintf(stderr, "virus_page_bench: resources missing\n");
            return 2;
        }
        qApp->setStyleSheet(css + baseCss);
        // The adapter hosted here keeps its records in the laid-out directory's data/,
        // and not in the system log.
        qputenv("KY_SYSLOG_SOCKET", QFile::encodeName(m_work + "/no-log.sock"));
        BenchSettings settings;
        CDesktopHooks hooks;
        VirusPageContext context;
        context.config = &settings;
        context.hooks = &hooks;
        context.adapterPath = m_app + "/ScanDispatchAdapter.so";
        // programDir is the work folder itself, while the adapter is loaded from the app folder
        // inside it.
        context.programDir = m_work;
        auto page = std::make_unique<VirusKillWidget>(context);
        page->Set_Config_Interface_Handle(&settings);
        page->Load_Scan_Sdk();
        page->show();
        VirusScanWidget* scan = page->Scan_Page();
        QElapsedTimer wait;
        wait.start();
        // Pumps events in 50 ms slices for up to 30 s until the scan page reports its SDK ready.
        while (!scan->Is_Sdk_Ready() && wait.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (!scan->Is_Sdk_Ready()) {
            std::fprintf(stderr, "virus_page_bench: the adapter did not load\n");
            return 2;
        }
        // Settle, then the baseline.
        const QDeadlineTimer settle(500);
        while (!settle.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const long baseline = RssKiB();
        // peak starts at the baseline, so growth can never be negative.
        std::atomic<long> peak{baseline};
        std::atomic<bool> sampling{true};
        // Samples every 10 ms. The compare-exchange raises peak only for a larger sample. A failed
        // exchange reloads seen, so the test repeats against the newer peak.
        std::thread sampler([&]() {
            while (sampling.load()) {
                const long now = RssKiB();
                long seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        QElapsedTimer sinceTick;
        qint64 longest = 0;
        bool probing = false;
        QTimer probe;
        probe.setInterval(5);
        // Each firing records the gap since the previous one. With a 5 ms interval, a 120 ms block
        // on the GUI thread shows up as a gap of about 120 ms. probing keeps gaps out of the
        // record once measuring ends.
        QObject::connect(&probe, &QTimer::timeout, [&]() {
            if (probing) {
                longest = std::max(longest, sinceTick.elapsed());
            }
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        probing = true;
        probe.start();
        // Starts the custom scan, then pumps events in 20 ms slices for as long as the page stays
        // in its scanning state.
        page->Ipc_Call_Custom_Scan(e_CustomScan, m_threatDir);
        while (scan->Get_Widget_Status() == Enum_KillScanningPage) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const double scanSeconds = timer.elapsed() / 1000.0;
        const int found = scan->Book().Count();
        // The stall while scanning is captured here. longest keeps growing during the
        // record-writing phase that follows.
        const qint64 longestScanning = longest;
        // The records of the threats go to the adapter on the page's worker.
        while (!scan->Adapter_Worker().Wait_Idle(0)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // The total elapsed time minus the scanning part.
        const double writeSeconds = timer.elapsed() / 1000.0 - scanSeconds;
        probing = false;
        probe.stop();
        sampling.store(false);
        sampler.join();
        // KiB to MiB. A peak of 150000 KiB over a baseline of 100000 KiB gives 50000 / 1024 = 48.8
        // MiB.
        const double growth = (peak.load() - baseline) / 1024.0;

        std::printf("many threats (%d threat files, the page hosted here, real adapter)\n",
                    m_options.threats);
        std::printf("  found %d in %.2f s; records written in a further %.2f s\n", found,
                    scanSeconds, writeSeconds);
        std::printf(
            "  longest GUI stall: %lld ms while scanning, %lld ms overall (target <= 100)\n",
            static_cast<long long>(longestScanning), static_cast<long long>(longest));
        std::printf("  resident memory growth: %.1f MiB (baseline %.1f MiB, target <= 50)\n",
                    growth, baseline / 1024.0);
        std::fflush(stdout);
        // Destroys the page while the settings and hooks it was given are still alive.
        page.reset();
        return found == m_options.threats ? 0 : 1;
    }

    // Kills a client still running, then reads the engine daemon's pid from the data folder. It
    // sends SIGTERM, waits up to 100 × 50 ms = 5 s while the pid exists, then sends SIGKILL. Pids
    // of 0 (an unreadable file) and 1 are never signalled. The folder is removed only if Prepare
    // named it.
    void Clean_Up() {
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished(5000);
        }
        QFile pidFile(m_app + "/data/engine/clamd.pid");
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLong());
            if (pid > 1) {
                ::kill(pid, SIGTERM);
                for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
                    QThread::msleep(50);
                }
                ::kill(pid, SIGKILL);
            }
        }
        if (!m_work.isEmpty()) {
            QDir(m_work).removeRecursively();
        }
    }

    Options m_options;
    QString m_work;
    QString m_app;
    QString m_corpus;
    QString m_threatDir;
    std::size_t m_corpusFiles = 0;
    // The client Throughput starts. Clean_Up checks its state.
    QProcess m_client;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Keeps a platform the caller set, and uses offscreen otherwise.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Only fatal log entries are written while benchmarking.
    KY::Log::SetLevel(KY::LOG_LEVEL_FATAL);
    Options options;
    const QStringList args = app.arguments();
    // Non-numeric arguments parse as 0 and then fail the check below.
    if (args.size() > 1) {
        options.files = args.at(1).toULongLong();
    }
    if (args.size() > 2) {
        options.megabytes = args.at(2).toULongLong();
    }
    if (args.size() > 3) {
        options.threats = args.at(3).toInt();
    }
    if (args.size() > 4) {
        options.rounds = args.at(4).toInt();
    }
    // Any value out of range prints the usage and exits with 2 before anything is created.
    if (options.files < 100 || options.megabytes < 1 || options.threats < 1 || options.rounds < 1) {
        std::fprintf(stderr,
                     "usage: virus_page_bench [files >= 100] [megabytes] [threats] [rounds]\n");
        return 2;
    }
    Bench bench(options);
    return bench.Run();
}
