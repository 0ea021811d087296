// The system's pending security updates, as the package manager's own simulation of
// an upgrade lists them (apt-get -s dist-upgrade, read only, run without a shell), and
// their number for the home page (ENUM_CONFIG_BASIC_LEAK_COUNT). No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyvul {

struct Update {
    std::string package;
    std::string installed;  // "" when the update brings the package in new
    std::string available;
    std::string arch;
    std::string advisory;  // the security archive that carries it ("Debian-Security:12/...")
};

// The "Inst" lines of a simulation; only updates from a security archive are kept.
std::vector<Update> ParseSimulation(const std::string& output);

struct Check {
    bool ok = false;
    std::string error;
    std::vector<Update> updates;
    int64_t listsTime = 0;  // when the package lists were last refreshed, 0 unknown
};

// Runs the simulation. `aptGet` is the package manager's program; `listsDir` where it
// keeps its package lists (their age is shown).
Check RunCheck(const std::string& aptGet = "/usr/bin/apt-get",
               const std::string& listsDir = "/var/lib/apt/lists", int timeoutMs = 180000);

}  // namespace kyvul
