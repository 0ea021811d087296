// A stand-in for KyGuard in the supervisor's tests. Each start and each orderly end
// is noted as a line in a file, then it does what the environment asks:
//   FAKE_GUARD_LOG        the file ("start <pid>", "term <pid>")
//   FAKE_GUARD_EXIT_MS    ends by itself after this many milliseconds,
//   FAKE_GUARD_EXIT_CODE  with this exit code (default 2)
//   FAKE_GUARD_CRASH      "1": aborts instead of ending
// Otherwise it runs until SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

volatile sig_atomic_t g_term = 0;

void OnTerm(int) {
    g_term = 1;
}

void Note(const char* what) {
    const char* path = std::getenv("FAKE_GUARD_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %d\n", what, static_cast<int>(getpid()));
        std::fclose(file);
    }
}

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

}  // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigaction(SIGTERM, &action, nullptr);
    Note("start");
    const int exitMs = EnvInt("FAKE_GUARD_EXIT_MS", -1);
    const auto start = std::chrono::steady_clock::now();
    while (g_term == 0) {
        if (exitMs >= 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(exitMs)) {
            if (EnvInt("FAKE_GUARD_CRASH", 0) == 1) {
                std::abort();
            }
            return EnvInt("FAKE_GUARD_EXIT_CODE", 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Note("term");
    return 0;
}
