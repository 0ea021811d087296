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
        if (send(g_logFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
            return;
        }
        if (errno == EAGAIN) {
            // A log daemon that does not keep up never holds a scan: a moment's wait
            // for room, then the line is dropped.
            pollfd p{g_logFd, POLLOUT, 0};
            if (poll(&p, 1, 100) == 1) {
                send(g_logFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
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
