#include "product/scan_adapter/fault.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace kyscan {

void FaultPoint(const char* name) {
    static const char* const wanted = std::getenv("KY_FAULT_POINT");
    if (wanted != nullptr && std::strcmp(wanted, name) == 0) {
        raise(SIGKILL);
    }
}

}  // namespace kyscan
