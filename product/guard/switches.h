// The real-time switches as the settings store holds them.
#pragma once

#include <string>

#include "product/guard/places.h"

namespace kysettings {
class Settings;
}

namespace kyguard {

struct Switches {
    bool realTime = true;  // ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT: every monitor at once
    bool downloads = true;
    bool newFiles = true;
    bool startUp = true;
    bool taskPlan = true;
    bool preload = true;
    bool devices = true;
    int disposeRule = 0;  // ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE

    bool On(Monitor monitor) const;
    bool AnyOn() const;
    bool operator==(const Switches& o) const;
    bool operator!=(const Switches& o) const { return !(*this == o); }
    // "downloads:1 new files:0 ... dispose:1", for the log.
    std::string Describe() const;
};

// Reads every switch; a read that fails keeps that switch's value in `out` and makes
// the result false.
bool ReadSwitches(kysettings::Settings& settings, Switches* out);

}  // namespace kyguard
