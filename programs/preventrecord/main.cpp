// KyPreventRecord: the threats the product handled without asking (the real-time
// monitor's and those of the management server's scans), read only.
#include <cstdio>

#include "base_ui/utils/singleapplication.h"
#include "product/store/store.h"
#include "programs/common/program_shell.h"
#include "programs/preventrecord/record_window.h"

namespace {

const char kUsage[] =
    "Usage: KyPreventRecord\n"
    "\n"
    "The threats the product handled without asking anyone: those the real-time\n"
    "protection met and those of scans the management server ran, with their time,\n"
    "file, threat and result. Filter by text, source and result; export as CSV. One\n"
    "window per session; a second start shows the first.\n"
    "\n"
    "  --help   show this text\n";

}  // namespace

int main(int argc, char** argv) {
    const int refused = CProgramShell::Check_No_Options("KyPreventRecord", kUsage, argc, argv);
    if (refused >= 0) {
        return refused;
    }
    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyPreventRecord", &code)) {
        return code;
    }
    std::string storePath;
    try {
        storePath = kystore::DefaultPath();
    } catch (const std::exception&) {
        // the window shows the records as unreadable
    }
    CPreventRecordWindow window(storePath);
    CProgramShell::Show(app, &window);
    return app.exec();
}
