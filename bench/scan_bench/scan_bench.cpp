// Scan throughput of kytray-scan (high mode) against the engine's own clients,
// clamdscan --multiscan --fdpass and clamscan, on one generated corpus with the same
// signatures, measured side by side in one run.
//
// Run: build/bench/scan_bench/scan_bench [files] [megabytes] [rounds]
//   defaults: 3000 files, 300 MB, 3 rounds (the median round is reported)
// Env: KY_BENCH_DIR  where the corpus goes (default: a new folder in $TMPDIR or /tmp)
//
// kytray-scan and clamdscan talk to the same private engine, started here with the
// product's settings and its clean-file cache off, so that neither profits from the
// other's run; clamscan loads the same signature folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/corpus.h"

extern char** environ;

namespace {

using kybench::Corpus;
using kybench::MakeCorpus;

// Runs a program; its standard output goes to `out`. Returns the exit status, -1
// when it could not start.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (std::string& e : envStore) {
        env.push_back(&e[0]);
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t CountFound(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0;
    }
    return n;
}

bool Ping(const std::string& conf) {
    return Run({"/usr/bin/clamdscan", "--config-file=" + conf, "--ping", "1"}, {}, "/dev/null") ==
           0;
}

struct Tool {
    Tool(std::string n, std::vector<std::string> a, std::vector<std::string> e)
        : name(std::move(n)), argv(std::move(a)), env(std::move(e)) {}
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<double> seconds;
    std::size_t found = 0;
    int status = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (files < 100 || megabytes < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: scan_bench [files >= 100] [megabytes] [rounds]\n");
        return 2;
    }
    const std::string build = KY_BUILD_DIR;
    const char* tmp = std::getenv("TMPDIR");
    std::string work;
    if (const char* dir = std::getenv("KY_BENCH_DIR")) {
        work = dir;
        mkdir(work.c_str(), 0700);
    } else {
        std::string templ =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/scan_bench-XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        work = templ;
    }
    // A generated corpus is hundreds of megabytes: it goes whatever the outcome.
    auto removeWork = [&work] {
        if (std::getenv("KY_BENCH_DIR") == nullptr) {
            Run({"/bin/rm", "-rf", work}, {}, "/dev/null");
        }
    };
    const std::string corpusDir = work + "/corpus", data = work + "/data", db = data + "/db";
    mkdir(corpusDir.c_str(), 0755);
    mkdir(data.c_str(), 0700);
    mkdir(db.c_str(), 0700);
    mkdir((data + "/tmp").c_str(), 0700);

    std::printf("generating %zu files, %llu MB in %s\n", files,
                static_cast<unsigned long long>(megabytes), corpusDir.c_str());
    std::fflush(stdout);
    Corpus corpus = MakeCorpus(corpusDir, files, megabytes);

    // The signatures, as the adapter installs them for its engine.
    if (DIR* d = opendir((build + "/bin/signatures").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".hdb" ||
                                    name.substr(name.size() - 4) == ".ndb")) {
                std::ifstream in(build + "/bin/signatures/" + name, std::ios::binary);
                std::ofstream out(db + "/" + name, std::ios::binary);
                out << in.rdbuf();
            }
        }
        closedir(d);
    }
    const std::string conf = data + "/clamd.conf", sock = data + "/clamd.sock";
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    {
        std::ofstream c(conf);
        c << "Foreground yes\nLocalSocket " << sock << "\nLocalSocketMode 600\nFixStaleSocket yes\n"
          << "DatabaseDirectory " << db << "\nTemporaryDirectory " << data << "/tmp\n"
          << "PidFile " << data << "/clamd.pid\nLogFile " << data << "/clamd.log\n"
          << "MaxThreads " << std::max(2u, cores * 2) << "\nMaxQueue "
          << std::max(2u, cores * 2) * 8 << "\n"
          << "IdleTimeout 60\nSelfCheck 0\nExtendedDetectionInfo yes\nDisableCache yes\n"
          << "MaxFileSize 100M\nMaxScanSize 400M\nMaxRecursion 17\nMaxFiles 10000\n";
    }
    pid_t engine = 0;
    {
        std::vector<char*> args = {const_cast<char*>("/usr/sbin/clamd"), const_cast<char*>("-c"),
                                   const_cast<char*>(conf.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (data + "/clamd.out").c_str(),
                                         O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&engine, args[0], &actions, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start clamd\n");
            removeWork();
            return 2;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    bool up = false;
    for (int i = 0; i < 600 && !up; ++i) {
        up = Ping(conf);
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!up) {
        kill(engine, SIGTERM);
        waitpid(engine, nullptr, 0);
        // Its output and log go with the work folder: show them first.
        std::fprintf(stderr, "the engine did not start:\n");
        for (const char* name : {"/clamd.out", "/clamd.log"}) {
            std::ifstream in(data + name);
            for (std::string line; std::getline(in, line);) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
        }
        removeWork();
        return 2;
    }

    std::vector<Tool> tools = {
        {"kytray-scan",
         {build + "/bin/kytray-scan", corpusDir},
         {"KY_CLAMD_SOCKET=" + sock, "KY_DATA_DIR=" + data + "/product",
          "KY_SYSLOG_SOCKET=" + data + "/none"}},
        {"clamdscan --multiscan --fdpass",
         {"/usr/bin/clamdscan", "--config-file=" + conf, "--multiscan", "--fdpass", "--no-summary",
          corpusDir},
         {}},
        {"clamscan", {"/usr/bin/clamscan", "-r", "--no-summary", "-d", db, corpusDir}, {}},
    };
    // One untimed pass warms the page cache and the engine for everyone alike.
    Run(tools[0].argv, tools[0].env, work + "/warm.out");
    for (int r = 0; r < rounds; ++r) {
        for (Tool& t : tools) {
            auto start = std::chrono::steady_clock::now();
            t.status = Run(t.argv, t.env, work + "/out.txt");
            t.seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            t.found = CountFound(work + "/out.txt");
        }
    }
    kill(engine, SIGTERM);
    waitpid(engine, nullptr, 0);

    const double mb = static_cast<double>(corpus.bytes) / (1 << 20);
    std::printf("\ncorpus: %zu files, %.1f MB, %zu test threats; %u cores; median of %d rounds\n\n",
                corpus.files, mb, corpus.threats, cores, rounds);
    std::printf("%-32s %9s %10s %9s %8s %6s\n", "scanner", "seconds", "files/s", "MB/s", "threats",
                "exit");
    std::vector<double> median;
    bool agree = true;
    for (Tool& t : tools) {
        std::sort(t.seconds.begin(), t.seconds.end());
        double s = t.seconds[t.seconds.size() / 2];
        median.push_back(s);
        std::printf("%-32s %9.3f %10.0f %9.1f %8zu %6d\n", t.name.c_str(), s, corpus.files / s,
                    mb / s, t.found, t.status);
        agree = agree && t.found == corpus.threats && t.status == 1;
    }
    double vsClamdscan = median[1] / median[0], vsClamscan = median[2] / median[0];
    std::printf("\nratio kytray-scan / clamdscan --multiscan --fdpass: %.2f  (target >= 1.00)\n",
                vsClamdscan);
    std::printf("ratio kytray-scan / clamscan:                       %.2f  (target >= 1.70)\n",
                vsClamscan);
    if (!agree) {
        std::printf("\nWARNING: the scanners did not all report the %zu test threats\n",
                    corpus.threats);
    }
    removeWork();
    return agree ? 0 : 1;
}
