// dazovivov: the system's pending security updates (unfixed vulnerabilities).
//   dazovivov --count   lists them without a window and records their number
#include <cstdio>
#include <cstring>

#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/singleapplication.h"
#include "programs/common/program_core.h"
#include "programs/common/program_shell.h"
#include "programs/dazovivov/vul_model.h"
#include "programs/dazovivov/vul_window.h"
#include "sdk/settings_interface.h"

namespace {

// Printed for --help, and after the message for an unknown option.
const char kUsage[] =
    "Usage: dazovivov [--count]\n"
    "\n"
    "The system's pending security updates, as the package manager's own simulation\n"
    "of an upgrade lists them (nothing is changed), with package, versions and the\n"
    "security archive that carries each. Their number is recorded for the home page.\n"
    "Installing goes through the system's package service (PackageKit). Without\n"
    "options the window opens (one per session).\n"
    "\n"
    "  --count   list them without a window and record their number\n"
    "  --help    show this text\n"
    "\n"
    "Exit status of --count: 0 the list was read, 2 it could not be read.\n";

// The number for the home page: the setting, and the running client at once.
void Record(const std::string& programDir, int count) {
    // The settings library is loaded from the program's own directory.
    kyprog::SettingsAccess settings(programDir + "/ZULSettingInterface.so");
    // A failed write is only reported; the running client is still told the number.
    if (!settings.SetInt(KY_SETTING_BASIC_LEAK_COUNT, count)) {
        std::fprintf(stderr, "dazovivov: the number could not be recorded in the settings\n");
    }
    // The message is "-updateunfixvul", the separator and the number, sent to the client named
    // KyTray; both error kinds are swallowed so recording never fails the command.
    try {
        // The setting holds the number either way; a client that does not answer reads it.
        (void)CommonUtils::sendMessage(QStringLiteral("-updateunfixvul") +
                                           SingleApplication::CMD_SEPARATOR +
                                           QString::number(count),
                                       QStringLiteral("KyTray"));
    } catch (const KY::SystemException&) {
        // no client runs: the home page reads the setting when it starts
    } catch (const KY::Error&) {
    }
}

}  // namespace

// Help is handled before any option parsing; then either the console check or the window runs.
int main(int argc, char** argv) {
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool count = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = true;
        } else if (argv[i][0] != 0) {
            std::fprintf(stderr, "dazovivov: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    const std::string dir = kyprog::ProgramDir();
    if (count) {
        // In --count mode the check runs synchronously, with no application object.
        kyvul::Check c = kyvul::RunCheck();
        if (!c.ok) {
            std::fprintf(stderr, "dazovivov: %s\n", c.error.c_str());
            return 2;
        }
        // One line per update, e.g. "libfoo 1.0-1 -> 1.0-2 (origin)", with "-" as the installed
        // version of a package that is new.
        for (const kyvul::Update& u : c.updates) {
            std::printf("%s %s -> %s (%s)\n", u.package.c_str(),
                        u.installed.empty() ? "-" : u.installed.c_str(), u.available.c_str(),
                        u.advisory.c_str());
        }
        std::printf("%zu security updates pending\n", c.updates.size());
        // The number is recorded only after a successful read; a failed read exits with 2 and
        // leaves the setting unchanged.
        Record(dir, static_cast<int>(c.updates.size()));
        return 0;
    }
    SingleApplication app(argc, argv);
    int code = 0;
    // When Init declines to continue, main exits with the code it set.
    if (!CProgramShell::Init(app, u"dazovivov", &code)) {
        return code;
    }
    // The record callback captures the directory by value, so it stays valid for the window's
    // lifetime.
    CVulWindow window([] { return kyvul::RunCheck(); }, [dir](int n) { Record(dir, n); });
    CProgramShell::Show(app, &window);
    // The first check starts after the window is shown, so it opens on the checking page.
    window.Check_Again();
    return app.exec();
}
