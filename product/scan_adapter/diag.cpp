#include "product/scan_adapter/diag.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "product/fleet_log/fleet_log.h"

namespace kyscan {

namespace {

std::mutex g_logMutex;
int g_logFd = -1;

const char* LogSocketPath() {
    const char* p = std::getenv("KY_SYSLOG_SOCKET");
    return (p != nullptr && *p != 0) ? p : "/dev/log";
}

bool OpenLog() {
    if (g_logFd >= 0) {
        return true;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, LogSocketPath(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    g_logFd = fd;
    return true;
}

}  // namespace

void SystemLog(Severity severity, const std::string& message) {
    // Structured records go to the journal with named fields (syslog key=value without one).
    if (kyfleet::WriteIfRecord(static_cast<int>(severity), "ScanDispatchAdapter", message)) {
        return;
    }
    // RFC 3164 as the C library writes it: facility user (1).
    char head[96];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
    std::snprintf(head, sizeof head,
                  "<%d>%s ScanDispatchAdapter[%d]: ", 8 + static_cast<int>(severity), stamp,
                  static_cast<int>(getpid()));
    std::string line = head + message;
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!OpenLog()) {
            return;
        }
        // Never waits: a log daemon that does not read must not stall a scan or the
        // engine's watcher; the line is lost instead.
        if (send(g_logFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
            errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        // The daemon may have restarted: reconnect once.
        close(g_logFd);
        g_logFd = -1;
    }
}

void Diag(Severity severity, const std::string& message) {
    static const bool toStderr = std::getenv("KY_SCAN_ADAPTER_DEBUG") != nullptr;
    if (toStderr) {
        std::fprintf(stderr, "ScanDispatchAdapter: %s\n", message.c_str());
    }
    if (severity <= Severity::Notice) {
        SystemLog(severity, message);
    }
}

}  // namespace kyscan
