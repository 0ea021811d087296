#include "foundation/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/string_util.h"

namespace KY {

namespace {

std::string TempBase() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? std::string(tmp) : std::string("/tmp");
}

[[noreturn]] void Refuse(const char16_t* op, const std::string& path, const char16_t* why,
                         int err) {
    throw SystemException(AString(op) + u"#" + FromUtf8(path) + why,
                          static_cast<std::uint32_t>(err));
}

// owner: the user who must own the directory, or -1 for anyone.
void CheckDir(const char16_t* op, const std::string& path, long owner) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        Refuse(op, path, u" cannot be examined.", errno);
    }
    if (S_ISLNK(st.st_mode)) {
        Refuse(op, path, u" is a symbolic link.", ELOOP);
    }
    if (!S_ISDIR(st.st_mode)) {
        Refuse(op, path, u" is not a directory.", ENOTDIR);
    }
    if (owner >= 0 && st.st_uid != static_cast<uid_t>(owner)) {
        Refuse(op, path, u" is not owned by this user.", EPERM);
    }
}

}  // namespace

std::string RuntimeDir::GetPath() {
    static const char16_t* const op = u"KY::RuntimeDir::GetPath()";
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (xdg != nullptr && *xdg != '\0')
                           ? std::string(xdg) + "/kytray"
                           : TempBase() + "/kytray-" + std::to_string(geteuid());
    // A product service running as root reaches a user's client through that
    // user's runtime directory: there the directory must be the session owner's,
    // and root never creates it (a root-owned one would lock the client out).
    long owner = static_cast<long>(geteuid());
    struct stat base {};
    if (owner == 0 && xdg != nullptr && *xdg != '\0' && stat(xdg, &base) == 0 && base.st_uid != 0) {
        owner = static_cast<long>(base.st_uid);
    }
    if (owner == static_cast<long>(geteuid())) {
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(op, path, u" cannot be created.", errno);
        }
    }
    CheckDir(op, path, owner);
    return path;
}

std::string RuntimeDir::GetGlobalPath() {
    static const char16_t* const op = u"KY::RuntimeDir::GetGlobalPath()";
    std::string path = TempBase() + "/kytray-global";
    if (mkdir(path.c_str(), 01777) == 0) {
        // mkdir applies the umask; every user must be able to add lock files here.
        chmod(path.c_str(), 01777);
    } else if (errno != EEXIST) {
        Refuse(op, path, u" cannot be created.", errno);
    }
    CheckDir(op, path, -1);
    return path;
}

}  // namespace KY
