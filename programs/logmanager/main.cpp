// KyLogManager: the scan log (scan history and detections of the product store).
#include <cstdio>

#include "base_ui/utils/singleapplication.h"
#include "product/store/store.h"
#include "programs/common/program_shell.h"
#include "programs/logmanager/log_model.h"
#include "programs/logmanager/log_window.h"

namespace {

const char kUsage[] =
    "Usage: KyLogManager\n"
    "\n"
    "The scan log of the product: every scan (kind, start, duration, files, threats,\n"
    "how they were dealt with, whether a user or the management server started it)\n"
    "and every detection, filtered by date and kind, exported as CSV. One window per\n"
    "session; a second start shows the first.\n"
    "\n"
    "  --help   show this text\n";

}  // namespace

int main(int argc, char** argv) {
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The client starts its programs with one empty argument.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != 0) {
            std::fprintf(stderr, "KyLogManager: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyLogManager", &code)) {
        return code;
    }
    std::string storePath;
    try {
        storePath = kystore::DefaultPath();
    } catch (const std::exception&) {
        // the window shows the log as unreadable
    }
    kylog::LogModel model(storePath);
    CLogWindow window(&model);
    CProgramShell::Show(app, &window);
    return app.exec();
}
