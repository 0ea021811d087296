// KyGuard: the product's real-time monitor, one per user. See README.md beside this
// file for the command line and what it watches.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/encoder.h"
#include "foundation/errnums.h"
#include "foundation/global_mutex.h"
#include "foundation/log.h"
#include "foundation/string_util.h"
#include "product/guard/guard.h"
#include "product/guard/notice.h"
#include "product/guard/places.h"

namespace {

// --status reuses kExitDone when an instance runs and answers kExitNotRunning when none does. A
// lock error other than "already exists" gives kExitFailed, even for --status.
enum ExitCode {
    kExitDone = 0,       // ended on request; --status: running
    kExitUsage = 1,      // wrong command line
    kExitFailed = 2,     // could not start (store, adapter, loop)
    kExitRunning = 3,    // another KyGuard of this user runs: nothing done
    kExitNotRunning = 4  // --status: none runs
};

// Printed to stdout for -h and --help, and to stderr after an argument error.
const char kUsage[] =
    "Usage: KyGuard [--program-dir DIR] [--endpoint NAME]\n"
    "       KyGuard --status [--program-dir DIR]\n"
    "\n"
    "The product's real-time monitor: watches the places the real-time switches name\n"
    "and scans what is written there. One runs per user.\n"
    "\n"
    "  --program-dir DIR  the program's directory (default: where KyGuard lies): the\n"
    "                     scan adapter, data/ (settings store), log/KyGuard.out\n"
    "  --endpoint NAME    the client's notice endpoint (default: KyTrayPop)\n"
    "  --status           exit status 0 when KyGuard runs for this user, 4 when not\n"
    "  -h, --help         show this text\n"
    "\n"
    "Ends cleanly on SIGTERM or SIGINT; SIGHUP reads the user's folders again.\n"
    "Exit status: 0 ended on request, 1 wrong usage, 2 could not start,\n"
    "3 already running for this user.\n";

// The lock that makes KyGuard one per user: $XDG_RUNTIME_DIR/kytray/KyGuard.lock.
const char16_t kLockName[] = u"KyGuard";

// readlink does not NUL-terminate, so the string is built from the returned length n. On failure
// "." is used, which Absolute then resolves to the working directory.
std::string ExeDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    return kyguard::ParentOf(std::string(buf, static_cast<std::size_t>(n)));
}

// realpath resolves relative parts and symbolic links. When it fails, for example on a path that
// does not exist, the path is returned as given, so the stat in main reports it.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

// The log folder is created with mode 0700, and a failure such as "already exists" is ignored. The
// level is taken only when it is one or two digits, and it is capped at KY::LOG_LEVEL_INFO's
// value. The size is taken only when it is up to four digits and counts units of 1,000,000 bytes,
// so "50" gives 50,000,000.
void OpenLog(const std::string& programDir) {
    const std::string dir = programDir + "/log";
    mkdir(dir.c_str(), 0700);
    KY::Log::SetLogPath(KY::FromUtf8(dir + "/KyGuard"));
    KY::Log::SetStageFiles(2);
    KY::Log::SetEncoding(KY::ENCODING_UTF8);
    // The client's log settings hold for the product's programs too.
    const std::string ini = programDir + "/UiCommonSetting.ini";
    std::string level = kyguard::ReadIniValue(ini, "Log", "Level");
    std::string size = kyguard::ReadIniValue(ini, "Log", "Size");
    if (!level.empty() && level.find_first_not_of("0123456789") == std::string::npos &&
        level.size() < 3) {
        KY::Log::SetLevel(std::min(std::atoi(level.c_str()), static_cast<int>(KY::LOG_LEVEL_INFO)));
    } else {
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
    }
    if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos &&
        size.size() < 5) {
        KY::Log::SetMaxSize(static_cast<std::uint32_t>(std::atoi(size.c_str())) * 1000000u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string programDir, endpoint = "KyTrayPop";
    bool status = false;
    // -h returns at once wherever it appears. When an option is repeated, the last value wins.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        if (a == "--status") {
            status = true;
        } else if ((a == "--program-dir" || a == "--endpoint") && i + 1 < argc) {
            (a == "--program-dir" ? programDir : endpoint) = argv[++i];
        } else {
            // --program-dir or --endpoint as the last argument reaches here and is reported as
            // needing a value.
            std::fprintf(
                stderr, "KyGuard: %s %s\n%s", a.c_str(),
                a == "--program-dir" || a == "--endpoint" ? "needs a value" : "is not an option",
                kUsage);
            return kExitUsage;
        }
    }
    // An endpoint that is empty or holds a '/' is refused before anything else starts.
    if (endpoint.empty() || endpoint.find('/') != std::string::npos) {
        std::fprintf(stderr, "KyGuard: \"%s\" cannot name an endpoint\n", endpoint.c_str());
        return kExitUsage;
    }
    programDir = Absolute(programDir.empty() ? ExeDir() : programDir);
    struct stat st {};
    if (stat(programDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "KyGuard: %s is not a folder\n", programDir.c_str());
        return kExitUsage;
    }

    // Before any thread: the loop takes these signals from its signal descriptor.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        sigaddset(&signals, s);
    }
    // The mask is set before the lock and Guard create any thread, so every thread inherits it and
    // the four signals are left for the loop's signal descriptor. With SIGPIPE ignored, a write to
    // a closed peer fails with EPIPE instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // lock lives until main returns, so it stays in scope for the whole of guard.Run(). Lock
    // throws KY::SystemException; AlreadyExists means another instance of this user holds the
    // lock.
    KY::GlobalMutex lock(kLockName);
    bool held = false;
    try {
        lock.Lock();
    } catch (const KY::SystemException& e) {
        if (e.GetErrNum() != KY::ErrNum::AlreadyExists) {
            std::fprintf(stderr, "KyGuard: the instance lock cannot be had: %s\n",
                         KY::ToUtf8(e.GetMessage()).c_str());
            return kExitFailed;
        }
        held = true;
    }
    // --status also tries the lock: when no instance runs, this process takes it and exits with
    // kExitNotRunning.
    if (status) {
        std::puts(held ? "KyGuard runs" : "KyGuard does not run");
        return held ? kExitDone : kExitNotRunning;
    }
    // The log is opened only to record the refused start, then the process exits with
    // kExitRunning.
    if (held) {
        OpenLog(programDir);
        KYLOG_TRACE << "KyGuard already runs for this user; this start ends";
        std::fputs("KyGuard: already running for this user\n", stderr);
        return kExitRunning;
    }
    OpenLog(programDir);

    kyguard::GuardOptions options;
    options.programDir = programDir;
    // A non-empty KY_DATA_DIR replaces programDir/data. The mkdir result is ignored, since the
    // folder may already exist.
    const char* dataEnv = std::getenv("KY_DATA_DIR");
    options.dataDir =
        dataEnv != nullptr && *dataEnv != 0 ? std::string(dataEnv) : programDir + "/data";
    mkdir(options.dataDir.c_str(), 0700);
    options.adapterPath = programDir + "/ScanDispatchAdapter.so";
    options.endpoint = endpoint;
    options.languageFile = programDir + "/UiCommonSetting.ini";
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // XDG_STATE_HOME is used only when absolute, then HOME/.local/state, and last programDir/data.
    // For example, HOME=/home/u with no XDG_STATE_HOME gives /home/u/.local/state/kytray/KyGuard.
    std::string stateHome = state != nullptr && state[0] == '/' ? state
                            : home != nullptr && home[0] == '/'
                                ? std::string(home) + "/.local/state"
                                : programDir + "/data";
    options.baselineDir = stateHome + "/kytray/KyGuard";

    KYLOG_TRACE << "KyGuard starts, program directory " << programDir;
    // Run's return value becomes the process's exit status.
    kyguard::Guard guard(options);
    return guard.Run();
}
