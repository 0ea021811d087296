/*
 * Works out which folders to watch from the process environment and the user's folder settings,
 * without watching anything. FromProcess gathers the home, config, program, data and temporary
 * folders. ResolveUserFolders reads user-dirs.dirs through ParseUserDirs and falls back to default
 * names. BuildPlaces turns all of this into Place entries with roots and excluded folders. The
 * path helpers work only on strings, so their inputs are expected already normalized.
 */
#include "product/guard/places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kyguard {

namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// An unreadable file and one over 64 KiB both give empty text, which ParseUserDirs reads as no
// entries, so the default folder names apply.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string text;
    char buffer[4096];
    // user-dirs.dirs is a few hundred bytes; a huge file is not one.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > 65536) {
            return {};
        }
    }
    return text;
}

// \r is trimmed too, so lines of CRLF files parse like LF ones. A line of blanks only becomes
// empty.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return {};
    }
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

const char* MonitorName(Monitor monitor) {
    switch (monitor) {
        case Monitor::Downloads:
            return "downloads";
        case Monitor::NewFiles:
            return "new files";
        case Monitor::StartUp:
            return "start-up entries";
        case Monitor::TaskPlan:
            return "scheduled tasks";
        case Monitor::Preload:
            return "preload list";
        case Monitor::Devices:
            return "removable media";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// A ".." removes the part before it. At the root of an absolute path it is dropped; in a relative
// path with nothing left to remove it is kept. "/.." → "/", "a/.." → ".", "../x/../.." → "../..".
std::string NormalizePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : "/") + parts[i];
    }
    return out.empty() ? "." : out;
}

// Plain prefix test plus a boundary check: "/home/ab" is not within "/home/a" because the next
// character is 'b', not '/'. A dir with a trailing slash never matches a deeper path, hence
// normalized inputs. "/" holds every absolute path, and an empty dir holds nothing.
bool IsWithin(const std::string& path, const std::string& dir) {
    if (dir.empty()) {
        return false;
    }
    if (dir == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// "/a/b" → "/a", "/a" → "/", "a" → ".".
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A trailing slash gives an empty name: "/a/b/" → "".
std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// HOME is used only when absolute; otherwise the password entry of the real user id is tried. If
// that fails too, the HOME value is kept as it was.
Environment Environment::FromProcess(const std::string& programDir, const std::string& dataDir) {
    Environment env;
    env.uid = getuid();
    env.home = Env("HOME");
    if (env.home.empty() || env.home[0] != '/') {
        struct passwd pwd {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(env.uid, &pwd, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            env.home = found->pw_dir;
        }
    }
    env.home = env.home.empty() ? "" : NormalizePath(env.home);
    env.configHome = Env("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (env.configHome.empty() || env.configHome[0] != '/') {
        env.configHome = env.home.empty() ? "" : env.home + "/.config";
    }
    env.configHome = env.configHome.empty() ? "" : NormalizePath(env.configHome);
    env.programDir = NormalizePath(programDir);
    env.dataDir = NormalizePath(dataDir);
    // Replaces the defaults only when set and non-empty. Relative entries are skipped:
    // "/x:rel:/y/" → {"/x", "/y"}, and a value with no absolute entry leaves no temporary folders.
    std::string tmp = Env("KY_GUARD_TMP_DIRS");
    if (!tmp.empty()) {
        env.tmpDirs.clear();
        std::stringstream in(tmp);
        for (std::string dir; std::getline(in, dir, ':');) {
            if (!dir.empty() && dir[0] == '/') {
                env.tmpDirs.push_back(NormalizePath(dir));
            }
        }
    }
    return env;
}

// Each line must read KEY="value". A later line for the same name replaces an earlier one.
// Example: XDG_DOWNLOAD_DIR="$HOME/Down loads" with home /h → "DOWNLOAD" → "/h/Down loads".
std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home) {
    std::map<std::string, std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string raw = Trim(line.substr(eq + 1));
        const std::string prefix = "XDG_", suffix = "_DIR";
        // Requires at least one character between XDG_ and _DIR: "XDG__DIR" (8 characters) is
        // rejected, "XDG_A_DIR" gives "A".
        if (key.size() <= prefix.size() + suffix.size() || key.compare(0, 4, prefix) != 0 ||
            key.compare(key.size() - 4, 4, suffix) != 0) {
            continue;
        }
        if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
            continue;
        }
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            // A backslash takes the next character literally, unless that next character is the
            // closing quote; then the backslash itself is kept.
            if (raw[i] == '\\' && i + 2 < raw.size()) {
                ++i;
            }
            value += raw[i];
        }
        // Only "$HOME" alone or followed by '/' is expanded; "$HOMEX/a" is neither expanded nor
        // absolute, so it is skipped. With no home, "$HOME" entries are skipped.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) {
                continue;
            }
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        out[key.substr(prefix.size(), key.size() - prefix.size() - suffix.size())] =
            NormalizePath(value);
    }
    return out;
}

UserFolders ResolveUserFolders(const Environment& env) {
    UserFolders folders;
    // With no home, or home "/", no user folder is watched.
    if (env.home.empty() || env.home == "/") {
        return folders;
    }
    std::map<std::string, std::string> dirs;
    if (!env.configHome.empty()) {
        dirs = ParseUserDirs(ReadSmallFile(env.configHome + "/user-dirs.dirs"), env.home);
    }
    // Folders named in user-dirs.dirs win; otherwise home/<fallback> is used, whether or not it
    // exists.
    auto pick = [&](const char* key, const char* fallback) -> std::string {
        auto it = dirs.find(key);
        std::string dir = it != dirs.end() ? it->second : env.home + "/" + fallback;
        // Set to the home folder: switched off. Watching all of home is not what it asks.
        return dir == env.home || dir == "/" ? std::string() : dir;
    };
    folders.downloads = pick("DOWNLOAD", "Downloads");
    folders.desktop = pick("DESKTOP", "Desktop");
    folders.documents = pick("DOCUMENTS", "Documents");
    return folders;
}

const std::vector<std::string>& ShellStartFiles() {
    static const std::vector<std::string> names = {
        ".profile",  ".bashrc",  ".bash_profile", ".bash_login", ".bash_logout",
        ".zshrc",    ".zshenv",  ".zprofile",     ".zlogin",     ".zlogout",
        ".xprofile", ".xinitrc", ".xsession",     ".xsessionrc", ".pam_environment",
        ".cshrc",    ".tcshrc",  ".login",        ".kshrc",      ".mkshrc"};
    return names;
}

// Places come in a fixed order: downloads, desktop, documents, each temporary folder, startup,
// tasks, preload. The program and data folders are copied into every place's exclusions.
std::vector<Place> BuildPlaces(const Environment& env) {
    std::vector<Place> places;
    std::vector<std::string> own;  // the product's own folders: never watched
    for (const std::string& dir : {env.programDir, env.dataDir}) {
        if (!dir.empty() && dir != "/") {
            own.push_back(dir);
        }
    }
    auto add = [&](const std::string& name, Monitor monitor, PlaceKind kind,
                   std::vector<Root> roots) {
        Place p;
        p.name = name;
        p.monitor = monitor;
        p.kind = kind;
        p.roots = std::move(roots);
        p.excluded = own;
        places.push_back(std::move(p));
        // The pointer is valid only until the next add, since push_back may move the elements; the
        // temporary-folder loop uses it before that.
        return &places.back();
    };

    UserFolders folders = ResolveUserFolders(env);
    if (!folders.downloads.empty()) {
        add("downloads", Monitor::Downloads, PlaceKind::Files, {Root{folders.downloads}});
    }
    if (!folders.desktop.empty()) {
        add("desktop", Monitor::NewFiles, PlaceKind::Files, {Root{folders.desktop}});
    }
    // A documents folder equal to the desktop one would be watched twice, so it is left out.
    if (!folders.documents.empty() && folders.documents != folders.desktop) {
        add("documents", Monitor::NewFiles, PlaceKind::Files, {Root{folders.documents}});
    }
    for (const std::string& dir : env.tmpDirs) {
        // The user's own files, a few levels down; the home folder and the product's
        // folders may lie below a temporary folder, and are someone else's business.
        Root root{dir, 3, {}, true};
        // "/tmp" is named "tmp"; "/" has an empty base name and keeps "/" as its name.
        Place* p = add(BaseName(dir).empty() ? dir : BaseName(dir), Monitor::NewFiles,
                       PlaceKind::Files, {root});
        if (!env.home.empty() && env.home != "/") {
            p->excluded.push_back(env.home);
        }
    }

    // Needs both the home and the config folder: the roots are the autostart and systemd user
    // folders, only the shell start files directly in home, and fish's config.fish and conf.d one
    // level deep.
    if (!env.home.empty() && env.home != "/" && !env.configHome.empty()) {
        add("startup", Monitor::StartUp, PlaceKind::StartUp,
            {Root{env.configHome + "/autostart"}, Root{env.configHome + "/systemd/user"},
             Root{env.home, 0, ShellStartFiles()},
             Root{env.configHome + "/fish", 1, {"config.fish", "conf.d"}}});
    }

    // Tasks and preload depend only on etcDir and the spool folder, so they are added even without
    // a home.
    const std::string etc = env.etcDir;
    std::vector<Root> cron = {Root{etc, 0, {"crontab", "anacrontab"}}};
    for (const char* dir : {"cron.d", "cron.hourly", "cron.daily", "cron.weekly", "cron.monthly"}) {
        cron.push_back(Root{etc + "/" + dir, 0});
    }
    // Readable only with the rights of its group on most systems: watched when it can be.
    cron.push_back(Root{env.cronSpoolDir, 0});
    add("tasks", Monitor::TaskPlan, PlaceKind::Files, cron);

    add("preload", Monitor::Preload, PlaceKind::Preload, {Root{etc, 0, {"ld.so.preload"}}});
    return places;
}

}  // namespace kyguard
