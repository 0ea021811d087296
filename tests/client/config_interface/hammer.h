// The work of one concurrency-test worker (a thread or a process).
#pragma once

#include <string>

#include "client/config_interface/config_interface.h"

// Each worker owns one text setting; all share one integer.
inline __ENUM_CONFIG_INFO_STRING__ HammerText(int worker) {
    // The six entries give six distinct text settings, one each for workers 0 to 5; `worker % 6`
    // sends worker 6 back onto worker 0's setting.
    const __ENUM_CONFIG_INFO_STRING__ owned[] = {
        ENUM_CONFIG_BASIC_PRODUCT_NAME,    ENUM_CONFIG_BASIC_LOGO_PATH,
        ENUM_CONFIG_BASIC_ADMININFO_PHONE, ENUM_CONFIG_BASIC_ADMININFO_EMAIL,
        ENUM_CONFIG_ABOUT_SERVERPHONE,     ENUM_CONFIG_BASE_HOMEPAGE_USERANDURL,
    };
    return owned[worker % 6];
}

inline AString HammerValue(int worker, int round) {
    // Every character of "worker N round M" is ASCII, so widening each `char` to `char16_t` keeps
    // the text intact.
    std::u16string s = u"worker ";
    for (char c : std::to_string(worker) + " round " + std::to_string(round))
        s += char16_t(c);
    return s;
}

// Returns false at the first failure. The text read-back must equal exactly what this worker
// wrote, because no other worker writes that setting. The shared integer is only range-checked (1
// to 500), because other workers may overwrite it between the set and the get. For example, worker
// 4 with 60 rounds writes 1 + (240 + 10) % 500 = 251 in round 10.
inline bool HammerSettings(IConfigInterface& config, int worker, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        const AString mine = HammerValue(worker, i);
        if (!config.SetConfigInfo(HammerText(worker), mine))
            return false;
        AString back;
        if (!config.GetConfigInfo(HammerText(worker), back) || back != mine)
            return false;
        if (!config.SetConfigInfo(ENUM_CONFIG_SCAN_PACKAGE_SIZE, 1 + (worker * rounds + i) % 500))
            return false;
        int size = 0;
        if (!config.GetConfigInfo(ENUM_CONFIG_SCAN_PACKAGE_SIZE, size) || size < 1 || size > 500)
            return false;
    }
    return true;
}
