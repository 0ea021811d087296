// Facts about this process.
#pragma once

#include <vector>

#include "foundation/errors.h"

namespace KY {

class ProcessInfo : public Object {
public:
    // Appends the process's arguments, element 0 being the program.
    static void GetCommandArgv(std::vector<AString>& argv);
};

}  // namespace KY
