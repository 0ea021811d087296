/*
 * Reads facts about a process from a tree laid out like /proc: the real user id from <pid>/status,
 * a login session from <pid>/sessionid (falling back to that user id), and this process's own
 * arguments from /proc/self/cmdline. The per-process files go through Procfs::ReadText under a
 * caller-given root. The command line is read directly, and failures there throw SystemException
 * carrying errno.
 */
#include "foundation/process_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "foundation/posix/procfs.h"
#include "foundation/string_util.h"

namespace KY {

namespace {

// The kernel's "no login session" value.
constexpr unsigned long long kSessionUnset = 4294967295ull;

// A decimal number alone on its line (surrounding blanks allowed).
bool ParseNumber(const std::string& text, unsigned long long& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') {
        ++begin;
    }
    // Requiring a digit first refuses empty text and signs, which strtoull would otherwise accept
    // ("-1" would wrap to a huge value).
    if (*begin < '0' || *begin > '9') {
        return false;
    }
    char* end = nullptr;
    // strtoull sets errno only on failure, such as ERANGE on overflow, so it is cleared first.
    errno = 0;
    value = std::strtoull(begin, &end, 10);
    if (errno != 0) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n') {
        ++end;
    }
    // Anything other than trailing blanks fails, so "12x" is refused while "12\n" gives 12.
    return *end == '\0';
}

std::string ProcDir(std::int64_t pid, const std::string& procRoot) {
    return procRoot + "/" + std::to_string(pid) + "/";
}

}  // namespace

bool ProcessInfo::GetUserId(std::int64_t pid, std::uint32_t& uid, const std::string& procRoot) {
    std::string status;
    // A pid of zero or below never builds a path such as "/proc/0/".
    if (pid <= 0 || !Procfs::ReadText(ProcDir(pid, procRoot) + "status", status)) {
        return false;
    }
    std::size_t at = status.rfind("\nUid:");
    // Takes the last line starting with "Uid:", or offset 0 when the file itself begins with it;
    // the +1 steps past the newline.
    at = status.compare(0, 4, "Uid:") == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    if (at == std::string::npos) {
        return false;
    }
    // "Uid:\treal\teffective\tsaved\tfs": the real one is the owner.
    const char* p = status.c_str() + at + 4;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(p, &end, 10);
    // The value must fit 32 bits and be followed by a separator: "1000\t1000" gives 1000, while
    // "1000x" is refused.
    if (errno != 0 || value > 0xFFFFFFFFull || (*end != '\t' && *end != ' ' && *end != '\n')) {
        return false;
    }
    uid = static_cast<std::uint32_t>(value);
    return true;
}

bool ProcessInfo::GetSessionId(std::int64_t pid, std::uint32_t& session,
                               const std::string& procRoot) {
    std::string text;
    unsigned long long value = 0;
    if (pid > 0 && Procfs::ReadText(ProcDir(pid, procRoot) + "sessionid", text) &&
        ParseNumber(text, value) && value < kSessionUnset) {
        session = static_cast<std::uint32_t>(value);
        return true;
    }
    // Containers and services have no login session: the user stands for it.
    return GetUserId(pid, session, procRoot);
}

void ProcessInfo::GetCommandArgv(std::vector<AString>& argv) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw SystemException(u"KY::ProcessInfo::GetCommandArgv#CommandLineToArgvW(...) fails.",
                              static_cast<std::uint32_t>(errno));
    }
    std::string raw;
    char buffer[4096];
    for (;;) {
        // A read interrupted by a signal (EINTR) just loops again.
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
    // "ls\0-l\0" gives "ls" and "-l". The final NUL adds no empty element, and a last argument
    // without a NUL runs to the end.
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
