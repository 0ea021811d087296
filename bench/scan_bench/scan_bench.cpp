// Scan throughput of kytray-scan (high mode) against the engine's own clients,
// clamdscan --multiscan --fdpass and clamscan, on one generated corpus (or a given
// tree) with the same signatures, measured side by side in one run.
//
// Run: build/bench/scan_bench/scan_bench [files] [megabytes] [rounds] [--tree DIR]
//   defaults: 3000 files, 300 MB, 3 rounds (the median round is reported)
//   --tree DIR  scans DIR instead of a generated corpus (files and megabytes unused)
// Env: KY_BENCH_DIR  where the corpus goes (default: a new folder in $TMPDIR or /tmp)
//
// First scan: kytray-scan (with --no-cache) and clamdscan talk to the same engine,
// started here with the product's settings and the engine's own clean-file cache
// off, so that neither profits from the other's run; clamscan loads the same
// signature folder itself.
// Repeated scan of the unchanged tree: kytray-scan with its rescan cache against
// clamdscan, both on a second engine with its own cache on (as the product runs it),
// each after one untimed pass that fills its cache.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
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

// The files reported with a threat ("path: name FOUND").
std::set<std::string> FoundPaths(const std::string& path) {
    std::ifstream in(path);
    std::set<std::string> found;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0) {
            std::size_t colon = line.rfind(": ", line.size() - 6);
            found.insert(line.substr(0, colon));
        }
    }
    return found;
}

Corpus g_tree;
int CountFile(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) {
        g_tree.files++;
        g_tree.bytes += static_cast<uint64_t>(st->st_size);
    }
    return 0;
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
    std::set<std::string> found;
    int status = 0;
    std::function<void()> before;  // untimed, before each run
};

// Runs each tool `rounds` times, side by side.
void Measure(std::vector<Tool>& tools, int rounds, const std::string& work) {
    for (int r = 0; r < rounds; ++r) {
        for (Tool& t : tools) {
            if (t.before) {
                t.before();
            }
            auto start = std::chrono::steady_clock::now();
            t.status = Run(t.argv, t.env, work + "/out.txt");
            t.seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            t.found = FoundPaths(work + "/out.txt");
        }
    }
}

// Prints the medians; returns them.
std::vector<double> Print(std::vector<Tool>& tools, const Corpus& corpus) {
    const double mb = static_cast<double>(corpus.bytes) / (1 << 20);
    std::printf("%-44s %9s %10s %9s %8s %6s\n", "scanner", "seconds", "files/s", "MB/s", "threats",
                "exit");
    std::vector<double> median;
    for (Tool& t : tools) {
        std::sort(t.seconds.begin(), t.seconds.end());
        double s = t.seconds[t.seconds.size() / 2];
        median.push_back(s);
        std::printf("%-44s %9.3f %10.0f %9.1f %8zu %6d\n", t.name.c_str(), s, corpus.files / s,
                    mb / s, t.found.size(), t.status);
    }
    return median;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string tree;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--tree" && i + 1 < argc) {
            tree = argv[++i];
        } else {
            positional.push_back(a);
        }
    }
    auto arg = [&](std::size_t i, const char* fallback) {
        return i < positional.size() ? positional[i] : std::string(fallback);
    };
    std::size_t files = std::strtoul(arg(0, "3000").c_str(), nullptr, 10);
    uint64_t megabytes = std::strtoull(arg(1, "300").c_str(), nullptr, 10);
    int rounds = std::atoi(arg(2, "3").c_str());
    struct stat treeStat {};
    if (files < 100 || megabytes < 1 || rounds < 1 ||
        (!tree.empty() && (stat(tree.c_str(), &treeStat) != 0 || !S_ISDIR(treeStat.st_mode)))) {
        std::fprintf(stderr,
                     "usage: scan_bench [files >= 100] [megabytes] [rounds] [--tree DIR]\n");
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
    const std::string data = work + "/data", db = data + "/db";
    mkdir(data.c_str(), 0700);
    mkdir(db.c_str(), 0700);
    std::string corpusDir = work + "/corpus";
    Corpus corpus;
    if (tree.empty()) {
        mkdir(corpusDir.c_str(), 0755);
        std::printf("generating %zu files, %llu MB in %s\n", files,
                    static_cast<unsigned long long>(megabytes), corpusDir.c_str());
        std::fflush(stdout);
        corpus = MakeCorpus(corpusDir, files, megabytes);
    } else {
        char real[PATH_MAX];
        corpusDir = tree = realpath(tree.c_str(), real) != nullptr ? real : tree;
        nftw(tree.c_str(), CountFile, 64, FTW_PHYS | FTW_MOUNT);
        corpus = g_tree;
        std::printf("tree %s: %zu files, %.1f MB\n", tree.c_str(), corpus.files,
                    static_cast<double>(corpus.bytes) / (1 << 20));
        std::fflush(stdout);
    }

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
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<pid_t> engines;
    auto stopEngines = [&engines] {
        for (pid_t pid : engines) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        engines.clear();
    };
    // Starts an engine in data/<name>; returns its configuration file, empty on failure.
    auto startEngine = [&](const std::string& name, bool engineCache) -> std::string {
        const std::string dir = data + "/" + name;
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/tmp").c_str(), 0700);
        const std::string conf = dir + "/clamd.conf";
        {
            std::ofstream c(conf);
            c << "Foreground yes\nLocalSocket " << dir
              << "/clamd.sock\nLocalSocketMode 600\nFixStaleSocket yes\n"
              << "DatabaseDirectory " << db << "\nTemporaryDirectory " << dir << "/tmp\n"
              << "PidFile " << dir << "/clamd.pid\nLogFile " << dir << "/clamd.log\n"
              << "MaxThreads " << std::max(2u, cores * 2) << "\nMaxQueue "
              << std::max(2u, cores * 2) * 8 << "\n"
              << "IdleTimeout 60\nSelfCheck 0\nExtendedDetectionInfo yes\n"
              << "DisableCache " << (engineCache ? "no" : "yes") << "\n"
              << "MaxFileSize 100M\nMaxScanSize 400M\nMaxRecursion 17\nMaxFiles 10000\n";
        }
        pid_t engine = 0;
        std::vector<char*> args = {const_cast<char*>("/usr/sbin/clamd"), const_cast<char*>("-c"),
                                   const_cast<char*>(conf.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir + "/clamd.out").c_str(),
                                         O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawn(&engine, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            std::fprintf(stderr, "cannot start clamd\n");
            return {};
        }
        engines.push_back(engine);
        for (int i = 0; i < 600; ++i) {
            if (Ping(conf)) {
                return conf;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Its output and log go with the work folder: show them first.
        std::fprintf(stderr, "the engine did not start:\n");
        for (const char* log : {"/clamd.out", "/clamd.log"}) {
            std::ifstream in(dir + log);
            for (std::string line; std::getline(in, line);) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
        }
        return {};
    };
    const std::string conf = startEngine("first", false);
    const std::string cachedConf = conf.empty() ? conf : startEngine("repeat", true);
    if (conf.empty() || cachedConf.empty()) {
        stopEngines();
        removeWork();
        return 2;
    }
    auto socketOf = [](const std::string& c) {
        return c.substr(0, c.size() - std::strlen("clamd.conf")) + "clamd.sock";
    };
    const std::vector<std::string> ourEnv = {"KY_DATA_DIR=" + data + "/product",
                                             "KY_SYSLOG_SOCKET=" + data + "/none"};
    auto withSocket = [&](const std::string& c) {
        std::vector<std::string> env = ourEnv;
        env.push_back("KY_CLAMD_SOCKET=" + socketOf(c));
        return env;
    };
    const std::string kytrayScan = build + "/bin/kytray-scan";
    std::vector<Tool> first = {
        {"kytray-scan --no-cache", {kytrayScan, "--no-cache", corpusDir}, withSocket(conf)},
        {"clamdscan --multiscan --fdpass",
         {"/usr/bin/clamdscan", "--config-file=" + conf, "--multiscan", "--fdpass", "--no-summary",
          corpusDir},
         {}},
        {"clamscan", {"/usr/bin/clamscan", "-r", "--no-summary", "-d", db, corpusDir}, {}},
        // The price of remembering: the same first scan, writing an empty cache full.
        {"kytray-scan (filling an empty cache)", {kytrayScan, corpusDir}, withSocket(conf)},
    };
    first.back().before = [&data] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            unlink((data + "/product/scan_cache.db" + suffix).c_str());
        }
    };
    std::vector<Tool> repeat = {
        {"kytray-scan (rescan cache)", {kytrayScan, corpusDir}, withSocket(cachedConf)},
        {"clamdscan --multiscan --fdpass (engine cache)",
         {"/usr/bin/clamdscan", "--config-file=" + cachedConf, "--multiscan", "--fdpass",
          "--no-summary", corpusDir},
         {}},
    };
    // One untimed pass warms the page cache and the engine for everyone alike.
    Run(first[0].argv, first[0].env, work + "/warm.out");
    Measure(first, rounds, work);
    // The repeat: each fills its own cache once, untimed.
    for (const Tool& t : repeat) {
        Run(t.argv, t.env, work + "/warm.out");
    }
    Measure(repeat, rounds, work);
    stopEngines();

    const double mb = static_cast<double>(corpus.bytes) / (1 << 20);
    std::printf(
        "\n%s: %zu files, %.1f MB%s; %u cores; median of %d rounds\n",
        tree.empty() ? "corpus" : tree.c_str(), corpus.files, mb,
        tree.empty() ? (", " + std::to_string(corpus.threats) + " test threats").c_str() : "",
        cores, rounds);
    std::printf("\nfirst scan\n");
    std::vector<double> m1 = Print(first, corpus);
    std::printf("\nrepeated scan of the unchanged %s\n", tree.empty() ? "corpus" : "tree");
    std::vector<double> m2 = Print(repeat, corpus);
    std::printf(
        "\nfirst scan, ratio kytray-scan / clamdscan --multiscan --fdpass: %.2f  (target >= "
        "1.00)\n",
        m1[1] / m1[0]);
    std::printf(
        "first scan, ratio kytray-scan / clamscan:                       %.2f  (target >= "
        "1.70)\n",
        m1[2] / m1[0]);
    std::printf(
        "repeat,     ratio kytray-scan / clamdscan --multiscan --fdpass: %.2f  (target >= "
        "5.00)\n",
        m2[1] / m2[0]);
    // Every scanner, first and repeated, reports the same files.
    bool agree = true;
    const std::set<std::string>& reference = first[0].found;
    for (const std::vector<Tool>* set : {&first, &repeat}) {
        for (const Tool& t : *set) {
            agree = agree && t.found == reference;
        }
    }
    if (tree.empty()) {
        agree = agree && reference.size() == corpus.threats;
    }
    if (!agree) {
        std::printf("\nWARNING: the scanners did not all report the same %zu files\n",
                    tree.empty() ? corpus.threats : reference.size());
    }
    removeWork();
    return agree ? 0 : 1;
}
