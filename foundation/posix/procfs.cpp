/*
 * Reads a small kernel text file whole into a string, capped at a byte limit, retrying reads cut
 * short by signals.
 */
#include "foundation/posix/procfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace KY {
namespace Procfs {

bool ReadText(const std::string& path, std::string& text, std::size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    text.clear();
    char buffer[4096];
    // The last read may pass the limit by up to one buffer; it is trimmed below.
    while (text.size() < limit) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    if (text.size() > limit) {
        text.resize(limit);
    }
    close(fd);
    return true;
}

}  // namespace Procfs
}  // namespace KY
