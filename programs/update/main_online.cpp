// KyUpdate: signature update from the update mirror. With a window, or for scripts
// and the scheduler: KyUpdate --update
#include <cstdio>
#include <cstring>

#include "base_ui/utils/singleapplication.h"
#include "programs/common/program_shell.h"
#include "programs/update/update_setup.h"
#include "programs/update/update_window.h"

namespace {

const char kUsage[] =
    "Usage: KyUpdate [--update]\n"
    "\n"
    "Updates the product's signatures from the update mirror set in the settings\n"
    "(ENUM_CONFIG_BASIC_UPDATE_MIRROR, an http:// or https:// address). A set is\n"
    "installed only when its signature verifies against the product's key and it is\n"
    "newer than the set in force; the scan engine then reloads it while running scans\n"
    "finish undisturbed. A failed, cut short or unverified download changes nothing.\n"
    "Without options the window opens (one per session).\n"
    "\n"
    "  --update   update without a window and print the versions\n"
    "  --help     show this text\n"
    "\n"
    "Exit status of --update: 0 updated or up to date, 1 no mirror configured,\n"
    "2 not updated (the reason is printed).\n";

}  // namespace

int main(int argc, char** argv) {
    // Help is checked first, so any mix of options that includes it prints the text and exits 0.
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        // --update may appear more than once and means the same.
        if (std::strcmp(argv[i], "--update") == 0) {
            headless = true;
        } else if (argv[i][0] != 0) {  // the client starts it with one empty argument
            std::fprintf(stderr, "KyUpdate: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // This path creates no SingleApplication, so it runs even while a window is open.
    if (headless) {
        std::unique_ptr<kyupdate::Setup> setup = kyupdate::MakeSetup();
        kyupdate::Progress progress;
        // The mirror comes from the settings through Setup; the result, including the case with no
        // mirror, goes to PrintResult.
        kyupdate::Result r = setup->updater->UpdateFromMirror(setup->Mirror(), progress);
        if (r.status == kyupdate::Status::Updated) {
            // The client is told only about a real update, not about "up to date" or a failure.
            kyupdate::TellClient();
        }
        // The exit status is the one PrintResult returns, as listed in the usage text.
        return kyupdate::PrintResult(r);
    }
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyUpdate", &code)) {
        return code;
    }
    std::unique_ptr<kyupdate::Setup> setup = kyupdate::MakeSetup();
    // The mirror and the version in force are passed to the window as text for it to show and use.
    CUpdateWindow window(CUpdateWindow::MODE_MIRROR, setup->updater.get(),
                         QString::fromStdString(setup->Mirror()),
                         QString::fromStdString(setup->VersionInForce()));
    // The window reports updates the same way the --update path does.
    QObject::connect(&window, &CUpdateWindow::sigUpdated, [] { kyupdate::TellClient(); });
    CProgramShell::Show(app, &window);
    return app.exec();
}
