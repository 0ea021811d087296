// KyTrustStores: the trust list (files and folders every scan skips).
#include <cstdio>

#include "base_ui/utils/singleapplication.h"
#include "product/store/store.h"
#include "programs/common/program_core.h"
#include "programs/common/program_shell.h"
#include "programs/truststores/trust_model.h"
#include "programs/truststores/trust_window.h"

namespace {

const char kUsage[] =
    "Usage: KyTrustStores\n"
    "\n"
    "The trust list of the product: the files and folders that every scan skips, with\n"
    "why each is there. Files and folders are added with a chooser; the whole home\n"
    "folder, system folders and the product's own folder are refused. One window per\n"
    "session; a second start shows the first.\n"
    "\n"
    "  --help   show this text\n";

}  // namespace

int main(int argc, char** argv) {
    // A result of 0 or more is the exit status to end with at once; a negative result means start
    // normally.
    const int refused = CProgramShell::Check_No_Options("KyTrustStores", kUsage, argc, argv);
    if (refused >= 0) {
        return refused;
    }
    SingleApplication app(argc, argv);
    int code = 0;
    // When Init declines to go on, code holds the status to exit with; the usage text says a
    // second start shows the first window.
    if (!CProgramShell::Init(app, u"KyTrustStores", &code)) {
        return code;
    }
    const std::string dir = kyprog::ProgramDir();
    kytrust::TrustContext context;
    context.home = kyprog::HomeDir();
    context.programDir = dir;
    std::string storePath;
    // If either call throws, dataDir and storePath stay empty: the model then checks without the
    // data folder and opens the store with an empty path.
    try {
        context.dataDir = kystore::DataDir();
        storePath = kystore::DefaultPath();
    } catch (const std::exception&) {
        // the window shows the trust list as unreadable
    }
    // The model keeps a reference to adapter, so adapter must live as long as model; here both
    // live until main returns.
    kyprog::AdapterAccess adapter(dir + "/ScanDispatchAdapter.so");
    kytrust::TrustModel model(adapter, storePath, context);
    CTrustWindow window(&model, kyprog::UserName());
    CProgramShell::Show(app, &window);
    return app.exec();
}
