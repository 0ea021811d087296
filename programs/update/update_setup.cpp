/*
 * Wires an Updater to the running program: the program directory, the scan adapter library, the
 * signature and data directories, the product key, and a reload callback that goes through the
 * adapter's ReloadSignatures. It also reads the mirror setting, turns a Result into a terminal
 * line and an exit status, and messages a running tray client. The Setup owns the adapter and the
 * updater; the updater's callback keeps a raw pointer to the adapter.
 */
#include "programs/update/update_setup.h"

#include <cstdio>
#include <cstdlib>

#include "base_ui/utils/commonutils.h"
#include "product/store/store.h"
#include "sdk/settings_interface.h"

namespace kyupdate {

// An empty engine report falls back to the version computed from the directories.
std::string Setup::VersionInForce() {
    std::string v = adapter->SignatureVersion();
    return v.empty() ? updater->CurrentVersion() : v;
}

std::string Setup::Mirror() {
    kyprog::SettingsAccess settings(programDir + "/ZULSettingInterface.so");
    std::string mirror;
    // A failed read and an unset mirror both give "".
    return settings.GetText(KY_SETTING_BASIC_UPDATE_MIRROR, &mirror) ? mirror : std::string();
}

std::unique_ptr<Setup> MakeSetup() {
    auto s = std::make_unique<Setup>();
    s->programDir = kyprog::ProgramDir();
    s->adapter = std::make_unique<kyprog::AdapterAccess>(s->programDir + "/ScanDispatchAdapter.so");
    Paths paths;
    // The same places the scan adapter uses.
    const char* sigs = std::getenv("KY_SIGNATURES_DIR");
    paths.signaturesDir = sigs != nullptr && *sigs != 0 ? sigs : s->programDir + "/signatures";
    try {
        // If the store cannot give its data directory, data/ under the program directory is used
        // instead.
        paths.dataDir = kystore::DataDir();
    } catch (const std::exception&) {
        paths.dataDir = s->programDir + "/data";
    }
    // The lambda captures this raw pointer; adapter is declared before updater in Setup, so the
    // updater is destroyed first and the pointer stays valid for its whole life.
    kyprog::AdapterAccess* adapter = s->adapter.get();
    s->updater = std::make_unique<Updater>(paths, ProductKey(), [adapter](std::string* version) {
        // Loads the adapter library on demand; if that fails or the slot check fails,
        // KY_ERR_FAILED is returned, which Install treats as a refused reload.
        if (!adapter->Load(nullptr) || !adapter->HasSlots(2)) {
            return static_cast<int32_t>(KY_ERR_FAILED);
        }
        IAdapterInterface* a = adapter->Interface();
        char16_t buffer[256] = {};
        // The engine writes its version into the 256-character buffer, which is zero-filled so the
        // narrowed string ends properly.
        int32_t rc = a->vtbl->ReloadSignatures(a, buffer, 256);
        *version = kyprog::Narrow(buffer);
        return rc;
    });
    return s;
}

// Exit status 0 covers Updated, EngineNotOurs, UpToDate and NotNewer, 1 only NoMirror, and 2 every
// other status, which goes to stderr with the version still in force.
int PrintResult(const Result& r) {
    switch (r.status) {
        case Status::Updated:
            std::printf("Updated the signatures from %s to %s.\n", r.before.c_str(),
                        r.after.c_str());
            return 0;
        case Status::EngineNotOurs:
            std::printf("Installed %s; the scan engine in use keeps its own databases.\n",
                        r.after.c_str());
            return 0;
        case Status::UpToDate:
            std::printf("The signatures are up to date (%s).\n", r.before.c_str());
            return 0;
        case Status::NotNewer:
            std::printf(
                "The set (%s) is not newer than the signatures in force (%s); nothing changed.\n",
                r.after.c_str(), r.before.c_str());
            return 0;
        case Status::NoMirror:
            std::fprintf(stderr,
                         "No update mirror is configured (ENUM_CONFIG_BASIC_UPDATE_MIRROR); "
                         "nothing was downloaded.\n");
            return 1;
        default:
            break;
    }
    const char* what = r.status == Status::NotVerified      ? "the set did not verify"
                       : r.status == Status::Cancelled      ? "cancelled"
                       : r.status == Status::Busy           ? "another update is running"
                       : r.status == Status::NoSignature    ? "its signature file is missing"
                       : r.status == Status::Unreadable     ? "cannot read the set"
                       : r.status == Status::BadSet         ? "not a signature set"
                       : r.status == Status::BadMirror      ? "the mirror address is not usable"
                       : r.status == Status::DownloadFailed ? "the download failed"
                                                            : "the install failed";
    // detail is appended after ": " only when it is not empty.
    std::fprintf(stderr, "Not updated: %s%s%s. The signatures in force (%s) stay.\n", what,
                 r.detail.empty() ? "" : ": ", r.detail.c_str(), r.before.c_str());
    return 2;
}

// Errors from sending are swallowed, since the update has already been installed either way.
void TellClient() {
    try {
        // A client that does not answer reads the version when its home page shows.
        (void)CommonUtils::sendMessage(QStringLiteral("-UpdateRIX"), QStringLiteral("KyTray"));
    } catch (const KY::SystemException&) {
        // no client runs: it reads the version when it starts
    } catch (const KY::Error&) {
    }
}

}  // namespace kyupdate
