// The places KyGuard watches, and which real-time switch each belongs to. Pure folder
// logic: it reads the user's folder settings but watches nothing itself.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kyguard {

// The real-time switches that name places (and the removable-media one, which names
// none: volumes are scanned as they are mounted).
enum class Monitor {
    Downloads,  // ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD
    NewFiles,   // ENUM_CONFIG_PROTECT_NEWFILEPROTECT
    StartUp,    // ENUM_CONFIG_LINUX_STARTINIT
    TaskPlan,   // ENUM_CONFIG_LINUX_TASKPLAN
    Preload,    // ENUM_CONFIG_LINUX_PRELOAD
    Devices,    // ENUM_CONFIG_PROTECT_SAVEDEVICE
};
const char* MonitorName(Monitor monitor);

// What a change in the place means.
enum class PlaceKind {
    Files,    // a new or changed file: scanned
    StartUp,  // an entry that runs at log-in: scanned, and a change is shown even when clean
    Preload,  // the loader's preload list: as StartUp, and the libraries it names are scanned
};

struct Root {
    Root() = default;
    explicit Root(std::string p, int depth = -1, std::vector<std::string> only = {},
                  bool own = false)
        : path(std::move(p)), maxDepth(depth), names(std::move(only)), ownFilesOnly(own) {}

    std::string path;
    int maxDepth = -1;               // folder levels watched below the root; -1: no limit
    std::vector<std::string> names;  // only these entries directly in the root; empty: all
    bool ownFilesOnly = false;       // other users' files and folders are passed over
};

struct Place {
    std::string name;  // for the log: "downloads", "tmp", "startup", ...
    Monitor monitor = Monitor::Downloads;
    PlaceKind kind = PlaceKind::Files;
    std::vector<Root> roots;
    std::vector<std::string> excluded;  // folders never entered
};

struct Environment {
    std::string home;
    std::string configHome;  // $XDG_CONFIG_HOME, else home/.config
    uid_t uid = 0;
    std::string programDir;
    std::string dataDir;
    std::vector<std::string> tmpDirs = {"/tmp", "/dev/shm"};
    std::string etcDir = "/etc";
    std::string cronSpoolDir = "/var/spool/cron/crontabs";

    // From the process: HOME (else the password database), XDG_CONFIG_HOME, the real
    // user id. KY_GUARD_TMP_DIRS (colon-separated) replaces /tmp and /dev/shm, so that
    // tests watch a folder of their own rather than the machine's shared ones.
    static Environment FromProcess(const std::string& programDir, const std::string& dataDir);
};

// XDG_<NAME>_DIR entries of user-dirs.dirs: "DOWNLOAD" -> absolute path. Values are
// "$HOME/..." or absolute; anything else is skipped. A value equal to the home folder
// itself means the folder is switched off, and is kept so (as the home folder).
std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home);

struct UserFolders {
    std::string downloads, desktop, documents;  // empty: none to watch
};
// user-dirs.dirs of the config folder, with ~/Downloads, ~/Desktop, ~/Documents where
// it names none. A folder set to the home folder itself is not watched.
UserFolders ResolveUserFolders(const Environment& env);

// The shell and session start files watched in the home folder.
const std::vector<std::string>& ShellStartFiles();

std::vector<Place> BuildPlaces(const Environment& env);

// "/a/b/../c//" -> "/a/c"; no file system access. Relative paths stay relative.
std::string NormalizePath(const std::string& path);
// `path` is `dir` or lies below it.
bool IsWithin(const std::string& path, const std::string& dir);
std::string ParentOf(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace kyguard
