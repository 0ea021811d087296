#include "foundation/runtime_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/log.h"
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

// A private folder of ours: a real directory (not a link), owned by us, 0700.
bool IsPrivateDir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// Replacements of a fallback folder that someone else took, by base path. Every
// process of the user must land on the same one, so it is found again by its
// name pattern rather than remembered anywhere.
std::mutex g_replacementLock;
std::map<std::string, std::string> g_replacements;

std::string FindReplacement(const std::string& base) {
    const std::size_t slash = base.rfind('/');
    const std::string parent = base.substr(0, slash);
    const std::string prefix = base.substr(slash + 1) + "-";
    std::vector<std::string> found;
    if (DIR* dir = opendir(parent.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                IsPrivateDir(parent + "/" + name)) {
                found.push_back(parent + "/" + name);
            }
        }
        closedir(dir);
    }
    if (found.empty()) {
        return std::string();
    }
    return *std::min_element(found.begin(), found.end());
}

// The private folder that stands in for `base`, made with mkdtemp when there is
// none yet. Two processes making one at the same moment both keep the first by
// name, and the other is removed.
std::string ReplacementDir(const char16_t* op, const std::string& base, const char16_t* why) {
    std::string chosen;
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(g_replacementLock);
        auto known = g_replacements.find(base);
        if (known != g_replacements.end() && IsPrivateDir(known->second)) {
            return known->second;
        }
        chosen = FindReplacement(base);
        if (chosen.empty()) {
            std::string pattern = base + "-XXXXXX";
            if (mkdtemp(&pattern[0]) == nullptr) {
                Refuse(op, base, u" is taken and no private replacement can be made.", errno);
            }
            chmod(pattern.c_str(), 0700);
            chosen = FindReplacement(base);
            if (chosen != pattern) {
                rmdir(pattern.c_str());
            }
            if (chosen.empty()) {
                Refuse(op, base, u" is taken and no private replacement can be made.", EPERM);
            }
            made = true;
        }
        g_replacements[base] = chosen;
    }
    KYLOG_WARN << op << u"#" << FromUtf8(base) << why << u" Using " << FromUtf8(chosen)
               << (made ? u" (new)." : u".");
    return chosen;
}

}  // namespace

std::string RuntimeDir::GetPath() {
    static const char16_t* const op = u"KY::RuntimeDir::GetPath()";
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg == nullptr || *xdg == '\0') {
        // The fallback lies in a folder every user can write to: one that someone
        // else made before us is not trusted, nor used to lock us out.
        const std::string path = TempBase() + "/kytray-" + std::to_string(geteuid());
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(op, path, u" cannot be created.", errno);
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            Refuse(op, path, u" cannot be examined.", errno);
        }
        if (S_ISLNK(st.st_mode)) {
            return ReplacementDir(op, path, u" is a symbolic link.");
        }
        if (!S_ISDIR(st.st_mode)) {
            return ReplacementDir(op, path, u" is not a directory.");
        }
        if (st.st_uid != geteuid()) {
            return ReplacementDir(op, path, u" is not owned by this user.");
        }
        return path;
    }
    std::string path = std::string(xdg) + "/kytray";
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
    // Its owner may remove and replace anyone's lock files unless the sticky bit
    // keeps each file to the user who made it.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid() && (st.st_mode & S_ISVTX) == 0) {
        Refuse(op, path, u" belongs to another user and has no sticky bit.", EPERM);
    }
    return path;
}

}  // namespace KY
