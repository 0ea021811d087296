/*
 * Evaluates, compares and loads the real-time protection switches. On puts every per-monitor flag
 * behind realTime, and AnyOn and Describe ask On about each monitor in turn. ReadSwitches fills a
 * Switches field by field from the settings store.
 */
#include "product/guard/switches.h"

#include "product/settings/settings.h"
#include "sdk/settings_interface.h"

namespace kyguard {

bool Switches::On(Monitor monitor) const {
    // realTime overrides the rest: with it off, every monitor reads as off whatever its own flag
    // holds.
    if (!realTime) {
        return false;
    }
    switch (monitor) {
        case Monitor::Downloads:
            return downloads;
        case Monitor::NewFiles:
            return newFiles;
        case Monitor::StartUp:
            return startUp;
        case Monitor::TaskPlan:
            return taskPlan;
        case Monitor::Preload:
            return preload;
        case Monitor::Devices:
            return devices;
    }
    // Reached only for a Monitor value outside the listed cases, such as one cast from an int.
    return false;
}

bool Switches::AnyOn() const {
    for (Monitor m : {Monitor::Downloads, Monitor::NewFiles, Monitor::StartUp, Monitor::TaskPlan,
                      Monitor::Preload, Monitor::Devices}) {
        if (On(m)) {
            return true;
        }
    }
    return false;
}

bool Switches::operator==(const Switches& o) const {
    return realTime == o.realTime && downloads == o.downloads && newFiles == o.newFiles &&
           startUp == o.startUp && taskPlan == o.taskPlan && preload == o.preload &&
           devices == o.devices && disposeRule == o.disposeRule;
}

std::string Switches::Describe() const {
    std::string out = std::string("real-time:") + (realTime ? "1" : "0");
    for (Monitor m : {Monitor::Downloads, Monitor::NewFiles, Monitor::StartUp, Monitor::TaskPlan,
                      Monitor::Preload, Monitor::Devices}) {
        // A copy with realTime forced on makes On return each monitor's own flag, so the log shows
        // the stored per-monitor values even while real-time protection is off.
        Switches all = *this;
        all.realTime = true;
        out += std::string(" ") + MonitorName(m) + ":" + (all.On(m) ? "1" : "0");
    }
    return out + " dispose:" + std::to_string(disposeRule);
}

bool ReadSwitches(kysettings::Settings& settings, Switches* out) {
    bool ok = true;
    // A failed read leaves its flag untouched and clears ok, and the reads after it still run, so
    // one missing setting does not keep the others from loading.
    auto read = [&](int32_t number, bool* flag) {
        int32_t value = 0;
        if (settings.GetInt(number, value) == kysettings::Status::Ok) {
            *flag = value != 0;
        } else {
            ok = false;
        }
    };
    read(KY_SETTING_DEFEND_REAL_TIME_PROTECT, &out->realTime);
    read(KY_SETTING_PROTECT_LINUX_DOWNLOAD, &out->downloads);
    read(KY_SETTING_PROTECT_NEWFILEPROTECT, &out->newFiles);
    read(KY_SETTING_LINUX_STARTINIT, &out->startUp);
    read(KY_SETTING_LINUX_TASKPLAN, &out->taskPlan);
    read(KY_SETTING_LINUX_PRELOAD, &out->preload);
    read(KY_SETTING_PROTECT_SAVEDEVICE, &out->devices);
    int32_t rule = 0;
    // The dispose rule is copied with no range check; on failure it keeps its previous value, as
    // the flags do.
    if (settings.GetInt(KY_SETTING_MALWARE_DEAL_DEFEND_DISPOSE, rule) == kysettings::Status::Ok) {
        out->disposeRule = rule;
    } else {
        ok = false;
    }
    return ok;
}

}  // namespace kyguard
