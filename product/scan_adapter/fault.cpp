/*
 * Test hooks driven by environment variables: a point named exactly as KY_FAULT_POINT kills the
 * process at once, and a point named as the text before the last colon of KY_PAUSE_POINT sleeps
 * that many milliseconds.
 */
#include "product/scan_adapter/fault.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kyscan {

void FaultPoint(const char* name) {
    // Both variables are read once, on the first call, and kept in statics, so changing the
    // environment later has no effect.
    static const char* const kill = std::getenv("KY_FAULT_POINT");
    if (kill != nullptr && std::strcmp(kill, name) == 0) {
        raise(SIGKILL);
    }
    static const char* const pause = std::getenv("KY_PAUSE_POINT");
    if (pause != nullptr) {
        std::string point = pause;
        std::size_t colon = point.rfind(':');
        if (colon != std::string::npos && point.compare(0, colon, name) == 0) {
            usleep(static_cast<useconds_t>(std::atoi(point.c_str() + colon + 1)) * 1000u);
        }
    }
}

}  // namespace kyscan
