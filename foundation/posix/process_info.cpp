#include "foundation/process_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/string_util.h"

namespace KY {

void ProcessInfo::GetCommandArgv(std::vector<AString>& argv) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw SystemException(u"KY::ProcessInfo::GetCommandArgv#CommandLineToArgvW(...) fails.",
                              static_cast<std::uint32_t>(errno));
    }
    std::string raw;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            raw.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int err = errno;
            close(fd);
            throw SystemException(u"KY::ProcessInfo::GetCommandArgv#CommandLineToArgvW(...) fails.",
                                  static_cast<std::uint32_t>(err));
        }
    }
    close(fd);
    // Each argument ends with a NUL; an empty argument is just its NUL.
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        argv.push_back(FromUtf8(raw.data() + start, end - start));
        start = end + 1;
    }
}

}  // namespace KY
