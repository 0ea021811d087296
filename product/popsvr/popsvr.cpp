// KyPopSvr.so: the pop-up server library. The notices themselves reach the
// client on its own endpoint; this library records that the service is up.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "foundation/log.h"
#include "foundation/string_util.h"
#include "sdk/pop_server.h"

#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
int g_users = 0;

// This library keeps its own log, in the log directory beside it (the
// program's directory), so it needs nothing from its host.
void OpenLog() {
    std::string dir = ".";
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenLog), &info) != 0 && info.dli_fname != nullptr) {
        const std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            dir = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    const std::string logDir = dir + "/log";
    mkdir(logDir.c_str(), 0700);
    KY::Log::SetLogPath(KY::FromUtf8(logDir + "/KyPopSvr"));
}

}  // namespace

KY_EXPORT int InitPopServer(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_users++ == 0) {
        OpenLog();
        KYLOG_TRACE << u"InitPopServer: pop-up service up, pid:" << static_cast<long>(getpid());
    }
    return 1;
}

KY_EXPORT int UninitPopServer(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_users == 0) {
        return 0;
    }
    if (--g_users == 0) {
        KYLOG_TRACE << u"UninitPopServer: pop-up service down";
    }
    return 1;
}
