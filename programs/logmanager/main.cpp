// KyLogManager: the scan log (scan history and detections of the product store).
#include <cstdio>

#include "base_ui/utils/singleapplication.h"
#include "product/store/store.h"
#include "programs/common/program_shell.h"
#include "programs/logmanager/log_model.h"
#include "programs/logmanager/log_window.h"

namespace {

// The help text handed to Check_No_Options, which accepts no other options.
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
    const int refused = CProgramShell::Check_No_Options("KyLogManager", kUsage, argc, argv);
    // A non-negative result is the exit code to return without starting the GUI. A negative result
    // means start it.
    if (refused >= 0) {
        return refused;
    }
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyLogManager", &code)) {
        return code;
    }
    std::string storePath;
    // If DefaultPath throws, storePath stays empty, and the model is still built with that empty
    // path.
    try {
        storePath = kystore::DefaultPath();
    } catch (const std::exception&) {
        // the window shows the log as unreadable
    }
    // The model is declared before the window, so it is destroyed after it. The window keeps only
    // a raw pointer to the model.
    kylog::LogModel model(storePath);
    CLogWindow window(&model);
    CProgramShell::Show(app, &window);
    return app.exec();
}
