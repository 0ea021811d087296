// Child process of the interface tests: one worker of the concurrency test.
//   config_hammer LIBRARY WORKER ROUNDS
// Writes its own text setting and a shared integer ROUNDS times through
// ConfigInterface, reading each back; exit status 0 when every call succeeded
// and every read gave what this worker wrote.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/config_interface/config_interface.h"
#include "foundation/string_util.h"
#include "tests/client/config_interface/hammer.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    try {
        ConfigInterface config(KY::FromUtf8(argv[1]).c_str());
        return HammerSettings(config, std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 1;
    } catch (const KY::SystemException& e) {
        std::fprintf(stderr, "%s\n", KY::ToUtf8(KY::DescribeException(e)).c_str());
        return 3;
    }
}
