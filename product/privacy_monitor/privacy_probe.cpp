/*
 * Finds which processes hold a camera or a capture sound device open by walking procRoot. For each
 * numeric entry it reads the owner from status, lists the fd directory, and classifies each
 * descriptor's target: by device number through sysRoot, or by its /dev path when the node cannot
 * be stat'ed. Processes with a device also get program name, executable, user and any sound
 * server, and the whole list is sorted. Processes that may not be read are counted in notExamined,
 * and hidepid on the proc mount is reported too, so callers can tell an empty list from a partial
 * one. FormatRow turns one use into a tab-separated line.
 */
#include "product/privacy_monitor/privacy_probe.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace kyprivacy {

namespace {

// Character device majors: video4linux and ALSA.
constexpr unsigned kMajorVideo = 81;
constexpr unsigned kMajorSound = 116;

// Lets unique_ptr close each opened directory on every early continue and return in Probe.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Only non-empty runs of ASCII digits pass, so entries such as "self" or "." in proc and fd are
// skipped.
bool IsNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// Returns the text after the last slash. A path with no slash comes back whole, and one ending in
// a slash gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of a small file, without its line break; false when unreadable.
bool ReadLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::getline(in, line);
    // After a successful open, only a hard stream error fails. An empty file gives true with an
    // empty line, because getline clears the string first.
    return !in.bad();
}

// A file whose whole text matters (comm may hold any byte but NUL); the one line
// break the kernel adds is dropped.
bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    // Only one trailing newline is dropped: "bash\n" becomes "bash".
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return true;
}

// The value of "key=value" lines (sysfs uevent) or "key: value" lines (asound info).
std::string FindKey(const std::string& path, const std::string& key, char separator) {
    // The first matching line wins. The separator must follow the key at once, so "name" does not
    // match "names:". Spaces after the separator are skipped: "name: Analog" gives "Analog". An
    // unreadable file or no match gives an empty string.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == separator) {
            size_t start = key.size() + 1;
            while (start < line.size() && line[start] == ' ') {
                ++start;
            }
            return line.substr(start);
        }
    }
    return std::string();
}

bool ReadLink(const std::string& path, std::string& target) {
    char buffer[4096];
    // readlink writes no terminator, so the returned length alone bounds the copy.
    const ssize_t length = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    if (length < 0) {
        return false;
    }
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

// "pcmC<card>D<device>c": a capture PCM device; card and device numbers out.
bool IsCapturePcm(const std::string& name, int& card, int& device) {
    char direction = 0;
    int used = 0;
    // %n is not counted in sscanf's result, so 3 means card, device and direction were all read.
    // The used == size check rejects trailing text. "pcmC0D0c" gives card 0, device 0; "pcmC0D0p"
    // fails on its direction.
    if (std::sscanf(name.c_str(), "pcmC%dD%d%c%n", &card, &device, &direction, &used) != 3) {
        return false;
    }
    return direction == 'c' && card >= 0 && device >= 0 && static_cast<size_t>(used) == name.size();
}

bool IsVideoNode(const std::string& name) {
    // Used only when the node cannot be stat'ed: "video0" passes, while "video" and "videoX" fail.
    return name.size() > 5 && name.compare(0, 5, "video") == 0 && IsNumber(name.c_str() + 5);
}

// Nodes of the video4linux major that capture nothing from a camera.
bool IsOtherVideoNode(const std::string& name) {
    // A prefix match, so any number after these names is rejected too, e.g. "radio0" or
    // "v4l-subdev3".
    for (const char* prefix : {"vbi", "radio", "swradio", "v4l-subdev", "v4l-touch"}) {
        if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
            return true;
        }
    }
    return false;
}

std::string CameraName(const ProbeOptions& options, const std::string& sysNode,
                       const std::string& nodeName) {
    std::string name;
    // First the node's own sysfs name, reached through its major:minor, then the video4linux class
    // entry by node name. If neither can be read the result is empty, and Show_Report then shows
    // the device path.
    if (!sysNode.empty() && ReadLine(sysNode + "/name", name) && !name.empty()) {
        return name;
    }
    if (!nodeName.empty() &&
        ReadLine(options.sysRoot + "/class/video4linux/" + nodeName + "/name", name)) {
        return name;
    }
    return std::string();
}

std::string MicrophoneName(const ProbeOptions& options, int card, int device) {
    // Joins the card id and the capture PCM's name: id "Card0" with name "Analog" gives "Card0:
    // Analog". If one is missing the other stands alone, and if both are missing the result is
    // empty.
    const std::string cardDir = options.procRoot + "/asound/card" + std::to_string(card);
    std::string cardId;
    ReadLine(cardDir + "/id", cardId);
    const std::string pcmName =
        FindKey(cardDir + "/pcm" + std::to_string(device) + "c/info", "name", ':');
    if (!cardId.empty() && !pcmName.empty()) {
        return cardId + ": " + pcmName;
    }
    return !pcmName.empty() ? pcmName : cardId;
}

// Is the descriptor's node a camera or a capture PCM device? By its device number
// when the node can be reached (sysfs then names it), else by the name it was opened
// under.
bool Classify(const ProbeOptions& options, const std::string& fdPath, const std::string& target,
              DeviceKind& kind, std::string& deviceName) {
    std::string nodeName = BaseName(target);
    struct stat st {};
    // stat follows the fd link to the open node itself. It fails when the process or descriptor is
    // gone or the link cannot be followed, and the path fallback below is used instead.
    if (stat(fdPath.c_str(), &st) == 0) {
        // Only character devices count; a regular file named like a device stops here.
        if (!S_ISCHR(st.st_mode)) {
            return false;
        }
        const unsigned majorNumber = major(st.st_rdev);
        const unsigned minorNumber = minor(st.st_rdev);
        if (majorNumber != kMajorVideo && majorNumber != kMajorSound) {
            return false;
        }
        // For example, major 81 minor 0 gives sysRoot + "/dev/char/81:0".
        const std::string sysNode = options.sysRoot + "/dev/char/" + std::to_string(majorNumber) +
                                    ":" + std::to_string(minorNumber);
        // The kernel's own name of the node beats the name of the path it was opened by.
        const std::string devName = FindKey(sysNode + "/uevent", "DEVNAME", '=');
        if (!devName.empty()) {
            nodeName = BaseName(devName);
        }
        if (majorNumber == kMajorVideo) {
            if (IsOtherVideoNode(nodeName)) {
                return false;
            }
            kind = DeviceKind::Camera;
            deviceName = CameraName(options, sysNode, nodeName);
            return true;
        }
        // The sound major also covers playback and control nodes; only capture PCM names pass
        // IsCapturePcm.
        int card = 0;
        int device = 0;
        if (!IsCapturePcm(nodeName, card, device)) {
            return false;
        }
        kind = DeviceKind::Microphone;
        deviceName = MicrophoneName(options, card, device);
        return true;
    }
    // The node is gone or out of reach: the path it was opened under still tells.
    int card = 0;
    int device = 0;
    // A target shorter than the prefix compares unequal, so descriptor targets such as
    // "pipe:[123]" never match.
    if (target.compare(0, 5, "/dev/") == 0 && IsVideoNode(nodeName)) {
        kind = DeviceKind::Camera;
        deviceName = CameraName(options, std::string(), nodeName);
        return true;
    }
    if (target.compare(0, 9, "/dev/snd/") == 0 && IsCapturePcm(nodeName, card, device)) {
        kind = DeviceKind::Microphone;
        deviceName = MicrophoneName(options, card, device);
        return true;
    }
    return false;
}

// Does the proc mount hide other users' processes from `euid`?
bool HidesOthers(const ProbeOptions& options) {
    // Root sees every process, so the mount options are not read for euid 0.
    if (options.euid == 0) {
        return false;
    }
    std::ifstream in(options.procRoot + "/mounts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source;
        std::string mountPoint;
        std::string type;
        std::string mountOptions;
        // Only proc mounts at /proc or at procRoot count, and the first such line decides the
        // result.
        if (!(fields >> source >> mountPoint >> type >> mountOptions) || type != "proc" ||
            (mountPoint != "/proc" && mountPoint != options.procRoot)) {
            continue;
        }
        bool hidden = false;
        bool inGroup = false;
        std::istringstream list(mountOptions);
        std::string option;
        while (std::getline(list, option, ',')) {
            if (option.compare(0, 8, "hidepid=") == 0) {
                const std::string value = option.substr(8);
                // "0" and "off" show every process; any other value counts as hiding.
                hidden = value != "0" && value != "off";
            } else if (option.compare(0, 4, "gid=") == 0) {
                // Members of the mount's group see everything.
                const gid_t gid = static_cast<gid_t>(std::strtoul(option.c_str() + 4, nullptr, 10));
                inGroup = getegid() == gid;
                // With more than 256 supplementary groups, getgroups returns -1 and only the
                // effective gid is compared.
                gid_t groups[256];
                const int count = getgroups(256, groups);
                for (int i = 0; i < count && !inGroup; ++i) {
                    inGroup = groups[i] == gid;
                }
            }
        }
        // hidepid= and gid= may come in either order, because both flags are gathered over the
        // whole option list first.
        return hidden && !inGroup;
    }
    return false;
}

// The cache lives for one Probe call. An unknown uid or a failed lookup gives the number as text
// (1001 gives "1001"), and that text is cached as well.
std::string UserName(uid_t uid, std::map<uid_t, std::string>& cache) {
    const auto found = cache.find(uid);
    if (found != cache.end()) {
        return found->second;
    }
    std::string name = std::to_string(uid);
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr && result->pw_name[0] != '\0') {
        name = result->pw_name;
    }
    cache.emplace(uid, name);
    return name;
}

// The real uid from "Uid:" of the status file. -1: the process went away (skip it);
// -2: we may not read it (not examined).
int ReadUid(const std::string& pidDir, uid_t& uid) {
    // "e" opens the file close-on-exec. A missing file means the process ended (-1); denied access
    // gives -2. A file with no Uid: line also gives -1.
    FILE* file = std::fopen((pidDir + "/status").c_str(), "re");
    if (file == nullptr) {
        return errno == EACCES || errno == EPERM ? -2 : -1;
    }
    int result = -1;
    char line[256];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        if (std::strncmp(line, "Uid:", 4) == 0) {
            // strtoul skips the tab and reads the first of the line's uid fields, the real uid.
            uid = static_cast<uid_t>(std::strtoul(line + 4, nullptr, 10));
            result = 0;
            break;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace

// euid defaults to that of the calling process, and HidesOthers compares it against root.
ProbeOptions::ProbeOptions() : euid(geteuid()) {}

ProbeReport Probe(const ProbeOptions& options) {
    ProbeReport report;
    // hidePid is set before the open, so it is filled in even when proc cannot be read.
    report.hidePid = HidesOthers(options);
    DirHandle proc(opendir(options.procRoot.c_str()));
    if (!proc) {
        report.readable = false;
        return report;
    }
    std::map<uid_t, std::string> users;
    // Keyed by (pid, target): two descriptors of one process on the same node give one row, while
    // the same node in two processes gives two.
    std::set<std::pair<int, std::string>> seen;
    while (const dirent* entry = readdir(proc.get())) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        const int pid = std::atoi(entry->d_name);
        const std::string pidDir = options.procRoot + "/" + entry->d_name;
        uid_t uid = 0;
        const int uidRead = ReadUid(pidDir, uid);
        if (uidRead == -2) {
            ++report.notExamined;
            continue;
        }
        if (uidRead < 0) {
            continue;  // gone while we looked
        }
        DirHandle fds(opendir((pidDir + "/fd").c_str()));
        if (!fds) {
            // Only a permission failure counts as not examined; a process that vanished is skipped
            // without being counted.
            if (errno == EACCES || errno == EPERM) {
                ++report.notExamined;
            }
            continue;
        }
        ++report.examined;
        std::vector<DeviceUse> found;
        while (const dirent* fd = readdir(fds.get())) {
            if (!IsNumber(fd->d_name)) {
                continue;
            }
            const std::string fdPath = pidDir + "/fd/" + fd->d_name;
            std::string target;
            if (!ReadLink(fdPath, target)) {
                continue;  // closed while we looked
            }
            DeviceUse use;
            if (!Classify(options, fdPath, target, use.kind, use.deviceName)) {
                continue;
            }
            use.device = target;
            if (!seen.emplace(pid, target).second) {
                continue;
            }
            found.push_back(std::move(use));
        }
        // Program, exe and user are read only for processes that hold a device; the rest cost one
        // status read and one fd listing.
        if (found.empty()) {
            continue;
        }
        std::string program;
        // A failed read leaves program or exe empty, and FormatRow writes such a field as "-".
        ReadWhole(pidDir + "/comm", program);
        std::string exe;
        ReadLink(pidDir + "/exe", exe);
        // comm can differ from the binary's name, so the exe's base name is tried when comm
        // matches no server.
        SoundServer server = ServerOfProgram(program);
        if (server == SoundServer::None && !exe.empty()) {
            server = ServerOfProgram(BaseName(exe));
        }
        const std::string user = UserName(uid, users);
        for (DeviceUse& use : found) {
            use.pid = pid;
            use.uid = uid;
            use.user = user;
            use.program = program;
            use.exe = exe;
            use.server = server;
            report.uses.push_back(std::move(use));
        }
    }
    // Sorting by kind, then device path, then pid makes the order independent of readdir order.
    std::sort(report.uses.begin(), report.uses.end(), [](const DeviceUse& a, const DeviceUse& b) {
        return std::tie(a.kind, a.device, a.pid) < std::tie(b.kind, b.device, b.pid);
    });
    return report;
}

// Any kind other than Camera is named microphone.
const char* KindName(DeviceKind kind) {
    return kind == DeviceKind::Camera ? "camera" : "microphone";
}

// None gives an empty string, which EscapeField writes as "-".
const char* ServerName(SoundServer server) {
    switch (server) {
        case SoundServer::PipeWire:
            return "PipeWire";
        case SoundServer::PulseAudio:
            return "PulseAudio";
        case SoundServer::Jack:
            return "JACK";
        case SoundServer::None:
            break;
    }
    return "";
}

// Exact, case-sensitive match on the whole name.
SoundServer ServerOfProgram(const std::string& program) {
    if (program == "pipewire" || program == "pipewire-pulse" || program == "wireplumber") {
        return SoundServer::PipeWire;
    }
    if (program == "pulseaudio") {
        return SoundServer::PulseAudio;
    }
    if (program == "jackd" || program == "jackdbus") {
        return SoundServer::Jack;
    }
    return SoundServer::None;
}

// An empty field becomes "-", so every field of a row is non-empty. A backslash is doubled; tab
// and newline become a backslash plus t or n; other control bytes become backslash-x plus two hex
// digits. No field can split a row, and bytes from 0x80 up pass unchanged, which keeps UTF-8
// intact.
std::string EscapeField(const std::string& text) {
    if (text.empty()) {
        return "-";
    }
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Five bytes hold the backslash, the x, two hex digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Eight fields in fixed order: kind, device path, device name, pid, user, program, exe and sound
// server.
std::string FormatRow(const DeviceUse& use) {
    std::string row;
    for (const std::string& field :
         {std::string(KindName(use.kind)), use.device, use.deviceName, std::to_string(use.pid),
          use.user, use.program, use.exe, std::string(ServerName(use.server))}) {
        if (!row.empty()) {
            row += '\t';
        }
        row += EscapeField(field);
    }
    return row;
}

}  // namespace kyprivacy
