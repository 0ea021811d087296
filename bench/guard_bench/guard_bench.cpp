// KyGuard measured as it runs, beside the engine's own one-file client:
//   1. from the close after writing a test threat in a watched folder to its
//      quarantine (the file leaving the folder), median and worst of N rounds, beside a
//      one-file `clamdscan --fdpass` of the same file on the same engine (ratio);
//   2. a burst of files written as fast as possible (every tenth a test threat): every
//      threat quarantined, every clean file left, and how many files KyGuard handed to
//      the engine;
//   3. KyGuard's CPU time while nothing happens.
//
// Run: build/bench/guard_bench/guard_bench [rounds] [burst files] [idle seconds]
//   defaults: 50 rounds, 10000 files, 30 s
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "product/scan_adapter/engine.h"
#include "product/settings/settings.h"
#include "product/store/store.h"
#include "sdk/settings_interface.h"
#include "tests/product/scan_adapter/eicar.h"

// Declared here so Spawn can read the inherited environment and pass it on to the children it
// starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the whole file as bytes, or an empty string when it cannot be opened, so callers can
// poll for files that do not exist yet.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates any earlier content. It counts as success only if the single write takes every byte
// and the close succeeds, so a partial write is a failure. The close is the moment the latency
// round measures from.
bool WriteClose(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return close(fd) == 0 && ok;
}

// lstat does not follow links, so a dangling symlink still counts as present.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Starts argv[0] by its full path, with no PATH search. Both stdout and stderr go to `out`, which
// is truncated. Returns the child's pid, or -1 when posix_spawn fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // The child's own values replace inherited ones: getenv finds the first of a name,
    // so an inherited HOME left in front would win over the bench's.
    std::vector<std::string> envStore = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name keeps its '=' so that "HOME=" matches "HOME=/x" but not "HOMEDIR=/x". An entry
        // without '=' gives an empty name, which matches any own entry, so it is dropped whenever
        // extraEnv is not empty.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const std::string& own : extraEnv) {
            overridden = overridden || own.compare(0, name.size(), name) == 0;
        }
        if (!overridden) {
            envStore.push_back(entry);
        }
    }
    std::vector<char*> env;
    for (std::string& e : envStore) {
        env.push_back(&e[0]);
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens `out` on fd 1 and then copies it onto fd 2, so both streams of the child land in the
    // same file.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is always reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Encodes the result the way a shell does: a normal exit gives its status, and a death by
    // signal gives 128 plus the signal number. For example, SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls `done` every 5 ms. The condition is checked before the deadline, so it gets one last check
// after the time has run out. Returns false only on timeout.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits for `name` to leave the folder watched by `fd` (moved out or removed).
bool WaitGone(int fd, const std::string& name, int timeoutMs) {
    // Aligned so that events can be read in place. Each event takes sizeof(inotify_event) plus its
    // name length.
    alignas(inotify_event) char buffer[65536];
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so "nothing yet" shows up as -1. The loop then sleeps
        // 200 µs instead of spinning.
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        for (ssize_t off = 0; off < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buffer + off);
            // Events for other names are skipped, such as a late removal from an earlier round.
            if (e->len > 0 && name == e->name && (e->mask & (IN_DELETE | IN_MOVED_FROM))) {
                return true;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double median = 0, worst = 0;
};

// Takes the vector by value and sorts the copy. With an even count the median is the upper middle
// value: for 4 values it is the third smallest.
Stats Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Stats{v[v.size() / 2], v.back()};
}

// Sums the user and system clock ticks of the process. The result is -1 when the stat file cannot
// be read.
long CpuTicks(pid_t pid) {
    std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    // The command name in /proc stat may contain spaces or ')'. Searching from the end for ')'
    // finds the true end of that field.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skipping ") " makes the first token field 3 (the state). Fields 14 and 15 are utime and
    // stime.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) {
            utime = std::atol(field.c_str());
        } else if (i == 15) {
            stime = std::atol(field.c_str());
        }
    }
    return utime + stime;
}

// KyGuard's "files scanned:" counter, from the line SIGUSR1 has it write.
long long FilesScanned(pid_t pid, const std::string& log) {
    // Only text written after this point is searched, so an older counters line is never read
    // again.
    std::size_t before = ReadAll(log).size();
    kill(pid, SIGUSR1);
    long long value = -1;
    WaitFor(
        [&] {
            std::string text = ReadAll(log);
            std::size_t at = text.find("counters:", before);
            std::size_t f = at == std::string::npos ? at : text.find("files scanned:", at);
            if (f == std::string::npos) {
                return false;
            }
            // 14 is the length of "files scanned:", so the number right after it is parsed. The
            // function returns -1 if no such line appears within 5 s.
            value = std::atoll(text.c_str() + f + 14);
            return true;
        },
        5000);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument turns into 0 and fails the check below. Requiring at least 10 burst
    // files guarantees at least one threat (file 9).
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    const int burst = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 30;
    if (rounds < 1 || burst < 10 || idleSeconds < 1) {
        std::fprintf(stderr, "usage: guard_bench [rounds] [burst files >= 10] [idle seconds]\n");
        return 2;
    }
    const std::string build = KY_BUILD_DIR;
    const char* tmp = std::getenv("TMPDIR");
    std::string work = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/guard_bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why a writable buffer is passed.
    if (mkdtemp(&work[0]) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string app = work + "/app", data = work + "/data", home = work + "/home",
                      run = work + "/run", downloads = home + "/Downloads", ref = work + "/ref";
    for (const std::string& d :
         {app, app + "/log", data, home, run, downloads, ref, work + "/tmpw"}) {
        mkdir(d.c_str(), 0700);
    }
    // Links the built adapter into the program folder that KyGuard is given with --program-dir.
    symlink((build + "/bin/ScanDispatchAdapter.so").c_str(),
            (app + "/ScanDispatchAdapter.so").c_str());
    const std::string log = app + "/log/KyGuard.out";
    // Stops KyGuard (when a pid is given), then the engine named in its pid file, then removes the
    // whole work folder. Every exit after setup goes through here.
    auto cleanup = [&](pid_t guard) {
        if (guard > 0) {
            kill(guard, SIGTERM);
            Wait(guard);
        }
        std::string pid = ReadAll(data + "/engine/clamd.pid");
        if (std::atoi(pid.c_str()) > 0) {
            kill(std::atoi(pid.c_str()), SIGTERM);
        }
        pid_t rm = Spawn({"/bin/rm", "-rf", work}, {}, "/dev/null");
        Wait(rm);
    };
    {
        // The block ends the store's and the settings' lifetime before KyGuard is spawned. The
        // value 1 is the disposal rule that the comment below describes.
        auto store = kystore::Store::Open(data + "/product.db");
        kysettings::Settings settings(store);
        // Quarantine at once.
        if (settings.SetInt(KY_SETTING_MALWARE_DEAL_DEFEND_DISPOSE, 1) != kysettings::Status::Ok) {
            std::fprintf(stderr, "cannot set the disposal rule in %s\n", data.c_str());
            cleanup(0);
            return 1;
        }
    }
    // Points every folder the child uses into the work folder. KY_SYSLOG_SOCKET names a path that
    // nothing here creates.
    const std::vector<std::string> env = {"HOME=" + home,
                                          "XDG_RUNTIME_DIR=" + run,
                                          "KY_DATA_DIR=" + data,
                                          "KY_GUARD_TMP_DIRS=" + work + "/tmpw",
                                          "KY_SYSLOG_SOCKET=" + work + "/no-log",
                                          "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_STATE_HOME=" + home + "/.local/state"};
    // KyGuard's own log is app/log/KyGuard.out. Its stdout and stderr go to guard.out instead.
    pid_t guard = Spawn({build + "/bin/KyGuard", "--program-dir", app}, env, work + "/guard.out");
    if (guard < 0 ||
        !WaitFor([&] { return ReadAll(log).find("KyGuard running") != std::string::npos; },
                 30000)) {
        std::fprintf(stderr, "KyGuard did not start:\n%s\n", ReadAll(log).c_str());
        cleanup(guard);
        return 2;
    }
    const std::string eicar = kytest::EicarBytes();
    // The engine is up once a first scan has run: a clean file, then a threat, untimed.
    WriteClose(downloads + "/warm.txt", "warm");
    WriteClose(downloads + "/warm.com", eicar);
    // The wait is allowed up to 5 minutes, because it covers the engine coming up as well as the
    // first quarantine.
    if (!WaitFor([&] { return !Exists(downloads + "/warm.com"); }, 300000)) {
        std::fprintf(stderr, "KyGuard did not quarantine the first threat:\n%s\n",
                     ReadAll(log).c_str());
        cleanup(guard);
        return 2;
    }

    // 1. Latency, KyGuard against one clamdscan --fdpass of the same file.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Watches only removals and moves out of Downloads, which is how a quarantine shows up here.
    // The watch is added after the warm-up, so warm.com's event is never seen.
    inotify_add_watch(watch, downloads.c_str(), IN_DELETE | IN_MOVED_FROM);
    std::vector<double> guardMs, clamdscanMs;
    int missed = 0;
    for (int i = 0; i < rounds; ++i) {
        std::string name = "threat" + std::to_string(i) + ".com";
        // The clock starts before the write, so each sample includes writing and closing the file.
        // A round that times out after 10 s counts as missed and adds no sample.
        auto start = Clock::now();
        WriteClose(downloads + "/" + name, eicar);
        if (!WaitGone(watch, name, 10000)) {
            ++missed;
            continue;
        }
        guardMs.push_back(Ms(Clock::now() - start));
        // The 20 ms pause keeps one round's work from overlapping the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(watch);
    // The reference copy lies outside the watched folder, so KyGuard leaves it alone for
    // clamdscan.
    WriteClose(ref + "/threat.com", eicar);
    // The engine KyGuard started lives in the private folder of this data folder.
    std::string engineError;
    const std::string engineDir = kyscan::PrivateEngineDir(data, &engineError);
    if (engineDir.empty()) {
        std::fprintf(stderr, "no engine folder for %s: %s\n", data.c_str(), engineError.c_str());
        cleanup(guard);
        return 2;
    }
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        // Each sample includes starting the clamdscan process. That matches KyGuard's path, which
        // also starts from a file on disk.
        pid_t p = Spawn({"/usr/bin/clamdscan", "--config-file=" + engineDir + "/clamd.conf",
                         "--fdpass", "--no-summary", ref + "/threat.com"},
                        {}, work + "/clamdscan.out");
        int status = Wait(p);
        clamdscanMs.push_back(Ms(Clock::now() - start));
        // clamdscan exits with 1 when it finds a virus, so any other status means the comparison
        // is not valid.
        if (status != 1) {
            std::fprintf(stderr, "clamdscan did not find the threat (status %d):\n%s\n", status,
                         ReadAll(work + "/clamdscan.out").c_str());
            cleanup(guard);
            return 2;
        }
    }
    if (guardMs.empty()) {
        std::fprintf(stderr, "no threat was quarantined within 10 s\n");
        cleanup(guard);
        return 2;
    }
    Stats g = Of(guardMs), c = Of(clamdscanMs);
    std::printf("\nclose after write -> quarantined, %d rounds (%d missed within 10 s)\n", rounds,
                missed);
    std::printf("  %-34s median %8.2f ms   worst %8.2f ms\n", "KyGuard", g.median, g.worst);
    std::printf("  %-34s median %8.2f ms   worst %8.2f ms\n", "clamdscan --fdpass (one file)",
                c.median, c.worst);
    std::printf("  ratio (median): %.2fx  (target <= 2x)\n", g.median / c.median);
    std::fflush(stdout);

    // 2. A burst: every tenth file a threat.
    const std::string burstDir = downloads + "/burst";
    mkdir(burstDir.c_str(), 0755);
    // The 500 ms pause gives KyGuard time to start watching the new subfolder before files arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // watched by now
    long long scannedBefore = FilesScanned(guard, log);
    std::vector<std::string> threats, clean;
    auto start = Clock::now();
    for (int i = 0; i < burst; ++i) {
        std::string path = burstDir + "/f" + std::to_string(i);
        // For 10000 files this writes 1000 threats (f9.com, f19.com, …) and 9000 clean .txt files.
        if (i % 10 == 9) {
            threats.push_back(path + ".com");
            WriteClose(threats.back(), eicar);
        } else {
            clean.push_back(path + ".txt");
            WriteClose(clean.back(), "clean file " + std::to_string(i));
        }
    }
    double writtenMs = Ms(Clock::now() - start);
    auto left = [&] {
        return static_cast<std::size_t>(std::count_if(
            threats.begin(), threats.end(), [](const std::string& t) { return Exists(t); }));
    };
    // The wait's result is not needed, because `left()` is counted again right after.
    WaitFor([&] { return left() == 0; }, 600000);
    double doneMs = Ms(Clock::now() - start);
    std::size_t threatsLeft = left();
    std::size_t cleanLeft = static_cast<std::size_t>(
        std::count_if(clean.begin(), clean.end(), [](const std::string& p) { return Exists(p); }));
    // Everything waiting has been scanned once the counter stops moving.
    long long scannedAfter = FilesScanned(guard, log), previous = -1;
    // Reads the counter every 500 ms and stops once two reads in a row agree.
    while (scannedAfter != previous) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        previous = scannedAfter;
        scannedAfter = FilesScanned(guard, log);
    }
    std::string text = ReadAll(log);
    std::size_t overflows = 0;
    // Counts every overflow line in the whole log. `++at` moves past the start of each match.
    for (std::size_t at = 0; (at = text.find("inotify queue overflow", at)) != std::string::npos;
         ++at) {
        ++overflows;
    }
    std::printf("\nburst of %d files (%zu threats) written in %.0f ms\n", burst, threats.size(),
                writtenMs);
    std::printf("  threats quarantined: %zu of %zu, after %.0f ms\n", threats.size() - threatsLeft,
                threats.size(), doneMs);
    std::printf("  clean files left in place: %zu of %zu\n", cleanLeft, clean.size());
    std::printf("  files KyGuard handed to the engine: %lld (of %d written)\n",
                scannedAfter - scannedBefore, burst);
    std::printf("  inotify queue overflows (each followed by a rescan): %zu\n", overflows);
    std::fflush(stdout);

    // 3. Idle.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Sampled 2 s after the burst report. The idle window is exactly `idleSeconds` between the two
    // reads.
    long ticks0 = CpuTicks(guard);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    long ticks1 = CpuTicks(guard);
    // Worked example: 30 ticks at 100 ticks per second over 30 s gives 0.3 s of CPU, which is 1%.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("\nKyGuard idle for %d s: %.3f s of CPU (%.4f%%)\n", idleSeconds,
                (ticks1 - ticks0) / tick, 100.0 * (ticks1 - ticks0) / tick / idleSeconds);

    // Passes only when no round was missed, every threat is gone, every clean file stays, and at
    // least as many files were handed to the engine as were written. Rescans may push that count
    // above `burst`.
    bool ok = missed == 0 && threatsLeft == 0 && cleanLeft == clean.size() &&
              scannedAfter - scannedBefore >= burst;
    cleanup(guard);
    return ok ? 0 : 1;
}
