// What KyUpdate and offline_upgrade_ui set up alike: the updater over the program's
// directory with the product's key, the engine reload through the scan adapter, the
// mirror from the settings, and telling the running client of a new version.
#pragma once

#include <memory>
#include <string>

#include "programs/common/program_core.h"
#include "programs/update/update_core.h"

namespace kyupdate {

struct Setup {
    std::string programDir;
    std::unique_ptr<kyprog::AdapterAccess> adapter;
    std::unique_ptr<Updater> updater;

    // The version in force as the engine reports it, else the set's own.
    std::string VersionInForce();
    // ENUM_CONFIG_BASIC_UPDATE_MIRROR; "" when none is set or the settings cannot be read.
    std::string Mirror();
};

// Everything beside the running program, with the product's own key.
std::unique_ptr<Setup> MakeSetup();

// A result as one line for a terminal, and its exit status: 0 updated or up to date,
// 1 no mirror configured, 2 anything else (the set in force stays).
int PrintResult(const Result& result);

// Asks the running client to read the signature version again (-UpdateRIX); nothing
// happens when no client runs.
void TellClient();

}  // namespace kyupdate
