// KyRecycle: the quarantine. With a window, or for scripts:
//   KyRecycle --restore ID [--to FOLDER]
#include <cstdio>
#include <cstring>
#include <string>

#include "base_ui/utils/singleapplication.h"
#include "product/store/store.h"
#include "programs/common/program_core.h"
#include "programs/common/program_shell.h"
#include "programs/recycle/recycle_model.h"
#include "programs/recycle/recycle_window.h"

namespace {

const char kUsage[] =
    "Usage: KyRecycle [--restore ID [--to FOLDER]]\n"
    "\n"
    "The quarantine of the product: the files moved there with their threat, date,\n"
    "size and SHA-256. Restore puts a file back where it was (or into FOLDER when a\n"
    "file stands at that place now); a copy whose SHA-256 no longer matches is never\n"
    "restored. Without options the window opens (one per session; a second start\n"
    "shows the first).\n"
    "\n"
    "  --restore ID   restore the quarantined file ID (see kytray-scan --list-quarantine)\n"
    "  --to FOLDER    restore into FOLDER instead of the original place\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 restored, 2 not restored (the reason is printed).\n";

}  // namespace

int main(int argc, char** argv) {
    if (CProgramShell::Is_Help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string restoreId, folder;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == 0) {
            continue;  // the client starts its programs with one empty argument
        }
        if (std::strcmp(argv[i], "--restore") == 0 && i + 1 < argc) {
            restoreId = argv[++i];
        } else if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else {
            std::fprintf(stderr, "KyRecycle: unknown or incomplete option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (!folder.empty() && restoreId.empty()) {
        std::fprintf(stderr, "KyRecycle: --to needs --restore ID\n");
        return 2;
    }
    const std::string dir = kyprog::ProgramDir();
    kyprog::AdapterAccess adapter(dir + "/ScanDispatchAdapter.so");
    if (!restoreId.empty()) {
        return kyrecycle::RunRestoreCommand(adapter, restoreId, folder);
    }

    SingleApplication app(argc, argv);
    int code = 0;
    if (!CProgramShell::Init(app, u"KyRecycle", &code)) {
        return code;
    }
    std::string storePath;
    try {
        storePath = kystore::DefaultPath();
    } catch (const std::exception&) {
        // the window shows the quarantine as unreadable
    }
    kyrecycle::QuarantineModel model(adapter, storePath);
    CRecycleWindow window(&model);
    CProgramShell::Show(app, &window);
    return app.exec();
}
