// Facts about this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace KY {

class ProcessInfo : public Object {
public:
    // Appends the process's arguments, element 0 being the program.
    static void GetCommandArgv(std::vector<AString>& argv);

    // Facts about any process, read from a table laid out like /proc (tests pass
    // their own). The logon session is <pid>/sessionid, or the real user id where
    // that is unset (containers, services); false when neither can be read.
    static bool GetSessionId(std::int64_t pid, std::uint32_t& session,
                             const std::string& procRoot = "/proc");
    // The real user id from <pid>/status; false when it cannot be read.
    static bool GetUserId(std::int64_t pid, std::uint32_t& uid,
                          const std::string& procRoot = "/proc");
};

}  // namespace KY
