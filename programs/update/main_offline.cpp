// offline_upgrade_ui: signature update from a set file the user chooses. With a
// window, or for scripts: offline_upgrade_ui --file SET.kysig
#include <cstdio>
#include <cstring>
#include <string>

#include "base_ui/utils/singleapplication.h"
#include "programs/common/program_shell.h"
#include "programs/update/update_setup.h"
#include "programs/update/update_window.h"

namespace {

const char kUsage[] =
    "Usage: offline_upgrade_ui [--file SET.kysig]\n"
    "\n"
    "Installs a signature set from a file (for machines without a way to the update\n"
    "mirror). The set's signature file, SET.kysig.sig, must lie beside it; the set is\n"
    "installed only when it verifies against the product's key and is newer than the\n"
    "set in force. Without options the window opens (one per session).\n"
    "\n"
    "  --file SET   install SET without a window and print the versions\n"
    "  --help       show this text\n"
    "\n"
    "Exit status of --file: 0 updated or not newer, 2 not updated (the reason is printed).\n";

}  // namespace

int main(int argc, char** argv) {
    // Help is checked before the options are parsed, so any mix of options that includes help
    // prints the text and exits 0.
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string file;
    for (int i = 1; i < argc; ++i) {
        // A "--file" with no value after it falls to the next branch and is reported; a later
        // --file replaces an earlier one.
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            file = argv[++i];
        } else if (argv[i][0] != 0) {
            std::fprintf(stderr, "offline_upgrade_ui: unknown or incomplete option %s\n%s", argv[i],
                         kUsage);
            return 2;
        }
    }
    // This path creates no SingleApplication, so it runs even while a window is open.
    if (!file.empty()) {
        std::unique_ptr<kyupdate::Setup> setup = kyupdate::MakeSetup();
        kyupdate::Progress progress;
        kyupdate::Result r = setup->updater->UpdateFromFile(file, progress);
        if (r.status == kyupdate::Status::Updated) {
            // The client is told only about a real update, not about "not newer" or a failure.
            kyupdate::TellClient();
        }
        // PrintResult prints the versions or the reason and returns the exit status the usage text
        // lists.
        return kyupdate::PrintResult(r);
    }
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"offline_upgrade_ui", &code)) {
        return code;
    }
    std::unique_ptr<kyupdate::Setup> setup = kyupdate::MakeSetup();
    // File mode is given no mirror, only the version in force to show.
    CUpdateWindow window(CUpdateWindow::MODE_FILE, setup->updater.get(), QString(),
                         QString::fromStdString(setup->VersionInForce()));
    // The window reports updates the same way the --file path does.
    QObject::connect(&window, &CUpdateWindow::sigUpdated, [] { kyupdate::TellClient(); });
    CProgramShell::Show(app, &window);
    return app.exec();
}
