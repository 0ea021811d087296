// The one export of antivirusMonitor.so.
#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>

#include <mutex>
#include <string>

#include "foundation/log.h"
#include "foundation/string_util.h"
#include "product/privacy_monitor/monitorwidget.h"
#include "sdk/antivirus_monitor.h"

namespace {

// The library's log goes beside the client's, in the log folder of the directory
// it was loaded from.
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
    KY::Log::SetLogPath(KY::FromUtf8(logDir + "/antivirusMonitor"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IAntivirusMonitorWidget* getInterface() {
    // A widget needs the host's application object.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    static std::once_flag logOpened;
    std::call_once(logOpened, OpenLog);
    try {
        return new CPrivacyMonitorWidget();
    } catch (const std::exception& e) {
        KYLOG_ERROR << "create monitor widget failed: " << e.what();
        return nullptr;
    }
}
