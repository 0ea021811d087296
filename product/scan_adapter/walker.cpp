/*
 * Turns scan targets into a stream of file tasks, and builds the target lists of the full and
 * quick scans. Walker numbers each distinct module/sub-module pair. Run then walks the targets in
 * order: either the executables of running processes, or a folder tree descended through directory
 * descriptors with openat. Each file, opened beforehand when asked, goes to a sink whose false
 * return stops the whole walk. Folders or entries that cannot be read are not dropped but sent as
 * tasks marked as folders that carry an errno. The mount table in /proc/self/mountinfo decides
 * which local disks a full scan covers and which devices count as stable.
 */
#include "product/scan_adapter/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "product/scan_adapter/fsutil.h"
#include "sdk/scan_dispatch_adapter.h"

namespace kyscan {

namespace {

// File systems that hold no files of their own (or are the kernel's views).
bool IsPseudoFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0xcafe4a11:  // bpf
        case 0x6165676c:  // pstore
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x958458f6:  // hugetlbfs
        case 0x42494e4d:  // binfmt_misc
        case 0x0187:      // autofs
        case 0xf97cff8c:  // selinuxfs
        case 0xde5e81e4:  // efivarfs
        case 0x6e736673:  // nsfs
            return true;
        default:
            return false;
    }
}

// An absolute HOME wins, then the password entry of the real user. An empty result makes
// QuickScanTargets leave out every target below the home folder.
std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        return home;
    }
    if (passwd* pw = getpwuid(getuid())) {
        return pw->pw_dir;
    }
    return {};
}

// XDG_DOWNLOAD_DIR of ~/.config/user-dirs.dirs, else ~/Downloads.
std::string DownloadDir(const std::string& home) {
    std::ifstream in(home + "/.config/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        // Only lines of the form XDG_DOWNLOAD_DIR="..." count, and the value is taken from after
        // the opening quote up to the last character. With home /home/u, "$HOME/Dl" gives
        // /home/u/Dl. An absent file, or a value that is not absolute, falls back to ~/Downloads.
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() + 1) {
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            if (value.compare(0, 5, "$HOME") == 0) {
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/') {
                return value;
            }
        }
    }
    return home + "/Downloads";
}

// Programs named by autostart entries and service units: "Exec=" and "ExecStart=".
void AddAutostartPrograms(const std::string& dir, std::set<std::string>* programs) {
    // A folder that cannot be opened adds nothing. The names are collected first, so the folder is
    // closed before any file is read.
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 8 && (name.rfind(".desktop") == name.size() - 8 ||
                                (name.size() > 8 && name.rfind(".service") == name.size() - 8))) {
            files.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    for (const std::string& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            for (const char* key : {"Exec=", "ExecStart="}) {
                std::string k = key;
                if (line.compare(0, k.size(), k) != 0) {
                    continue;
                }
                // For "ExecStart=-/usr/bin/foo --bar", the prefix is stripped and the text up to
                // the first blank gives /usr/bin/foo. A bare name such as "foo" is not added, as
                // only absolute paths can be walked.
                std::string cmd = line.substr(k.size());
                // Unit prefixes: "-", "@", "+", "!", ":"
                while (!cmd.empty() && std::string("-@+!:").find(cmd[0]) != std::string::npos) {
                    cmd.erase(0, 1);
                }
                std::string program = cmd.substr(0, cmd.find_first_of(" \t"));
                if (!program.empty() && program[0] == '/') {
                    programs->insert(NormalizePath(program));
                }
            }
        }
    }
}

std::string Unescape(const std::string& s) {
    // mountinfo writes space, tab, newline and backslash as \ooo
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // The three characters after the backslash are read as octal, so "\040" becomes a
            // space, and the index skips past them.
            out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool IsRemovableDevice(unsigned major, unsigned minor) {
    // The removable flag of a partition sits on its whole disk, hence the second path one level
    // up. The first value that can be read decides; with no readable flag the device is not
    // removable.
    std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    for (const std::string& p : {base + "/removable", base + "/../removable"}) {
        std::ifstream in(p);
        int value = 0;
        if (in >> value) {
            return value != 0;
        }
    }
    return false;
}

}  // namespace

// An exact match of the path only. Walks that want a trusted folder to cover what lies beneath it
// check each parent folder themselves.
bool WalkFilter::IsTrusted(const std::string& path) const {
    return !trusted.empty() && trusted.count(path) != 0;
}

// Only exact matches count. A skipped folder is caught when the walk reaches it as a target root
// or as a subfolder, and that also cuts off everything below it.
bool WalkFilter::IsSkipped(const std::string& path) const {
    for (const std::string& dir : skipped) {
        if (path == dir) {
            return true;
        }
    }
    return false;
}

bool IsOfficeDocument(const std::string& path) {
    static const std::set<std::string> extensions = {
        "doc",  "dot",  "docx", "docm",  "dotx", "dotm", "xls", "xlt", "xla",  "xlsx",
        "xlsm", "xltx", "xltm", "xlsb",  "xlam", "ppt",  "pot", "pps", "pptx", "pptm",
        "potx", "potm", "ppsx", "ppsm",  "ppam", "rtf",  "odt", "ott", "ods",  "ots",
        "odp",  "otp",  "mht",  "mhtml", "wps",  "et",   "dps"};
    // The extension after the last dot is compared without regard to case. "Report.DOCX" matches,
    // while "Makefile" or "name." do not.
    std::string name = BaseName(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) {
        return false;
    }
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extensions.count(ext) != 0;
}

Walker::Walker(const std::vector<ScanTarget>& targets, const WalkFilter& filter,
               std::function<bool()> cancelled, bool openFiles)
    : m_targets(targets),
      m_filter(filter),
      m_cancelled(std::move(cancelled)),
      m_openFiles(openFiles) {
    // Items are numbered in the order they first appear among the targets.
    std::vector<std::pair<uint32_t, uint32_t>> items;
    // The index found, or appended, becomes the order. For example, targets keyed (1,1), (1,2),
    // (1,2), (2,1) get orders 0, 1, 1, 2.
    for (const ScanTarget& t : m_targets) {
        auto key = std::make_pair(t.module, t.subModule);
        auto it = std::find(items.begin(), items.end(), key);
        m_itemOrder.push_back(static_cast<uint32_t>(it - items.begin()));
        if (it == items.end()) {
            items.push_back(key);
        }
    }
}

void Walker::Run(const Sink& sink) {
    // Targets are walked in the given order, and cancellation is checked before each one. A false
    // from either walk means the sink or the cancel asked to stop, so the remaining targets are
    // dropped.
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        const ScanTarget& target = m_targets[i];
        if (m_cancelled && m_cancelled()) {
            return;
        }
        const uint32_t order = m_itemOrder[i];
        // Every task passing through gets the item order of its target before it reaches the
        // caller's sink.
        auto ordered = [&](FileTask&& task) {
            task.report.itemOrder = order;
            return sink(std::move(task));
        };
        bool go = target.type == ScanTarget::Type::Processes ? WalkProcesses(target, ordered)
                                                             : WalkTree(target, ordered);
        if (!go) {
            return;
        }
    }
}

namespace {

// Only the report's identity fields are set here; the caller fills in the size, the file
// descriptor and the error.
FileTask TaskFor(const ScanTarget& target, const std::string& path, uint32_t kind) {
    FileTask task;
    task.report.path = path;
    task.report.module = target.module;
    task.report.subModule = target.subModule;
    task.report.kind = kind;
    return task;
}

// Opens a file for scanning relative to its folder, without following a final link
// (unless asked), without updating its access time where we may.
int OpenFileAt(int dirFd, const char* name, bool follow) {
    // O_NONBLOCK keeps the open from waiting when a name has turned into a FIFO or a device since
    // it was checked.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    int fd = openat(dirFd, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
        fd = openat(dirFd, name, flags);  // O_NOATIME only for files we own
    }
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool Walker::WalkProcesses(const ScanTarget& target, const Sink& sink) {
    DIR* d = opendir("/proc");
    if (d == nullptr) {
        // Without /proc there is nothing to list, and the walk goes on with the next target
        // instead of stopping.
        return true;
    }
    std::vector<std::string> pids;
    while (dirent* e = readdir(d)) {
        if (std::isdigit(static_cast<unsigned char>(e->d_name[0]))) {
            pids.push_back(e->d_name);
        }
    }
    closedir(d);
    // stat follows the exe link, and executables are keyed by its device and inode, so a program
    // run by many processes is sent once.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& pid : pids) {
        if (m_cancelled && m_cancelled()) {
            return false;
        }
        std::string exe = "/proc/" + pid + "/exe";
        struct stat st {};
        if (stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !seen.insert({st.st_dev, st.st_ino}).second) {
            continue;  // kernel threads, others' programs we may not read, duplicates
        }
        char buf[4096];
        // The link text gives the reported path. The kernel appends " (deleted)" when the file was
        // removed or replaced, and that suffix is cut off so the trust checks see the plain path.
        ssize_t n = readlink(exe.c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            continue;
        }
        std::string path(buf, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        if (m_filter.IsTrusted(path)) {
            continue;
        }
        bool trustedDir = false;
        // Every parent up to, but not including, "/" is checked, so a trusted folder covers the
        // programs beneath it.
        for (std::string dir = ParentDir(path); dir != "/" && !trustedDir; dir = ParentDir(dir)) {
            trustedDir = m_filter.IsTrusted(dir);
        }
        if (trustedDir) {
            continue;
        }
        FileTask task = TaskFor(target, path, KY_FILE_KIND_PROGRAM);
        task.report.size = static_cast<uint64_t>(st.st_size);
        if (m_openFiles) {
            // The running image, even when its file was replaced since.
            task.file.Reset(OpenFileAt(AT_FDCWD, exe.c_str(), true));
            task.error = task.file.IsValid() ? 0 : errno;
        }
        if (!sink(std::move(task))) {
            return false;
        }
    }
    return true;
}

bool Walker::EmitUnreadable(const ScanTarget& target, const std::string& path, int error,
                            const Sink& sink) {
    // The task names the folder or target that could not be read, is marked as a folder and
    // carries the errno. Its return passes on whether the sink wants to go on.
    FileTask task = TaskFor(target, path, KY_FILE_KIND_FILE);
    task.isFolder = true;
    task.error = error;
    return sink(std::move(task));
}

bool Walker::ListFolder(const ScanTarget& target, int fd, const std::string& path, int depth,
                        const Sink& sink, std::vector<std::string>* subfolders) {
    // fdopendir takes over the descriptor it is given, and closedir closes it. A duplicate is
    // therefore listed, while fd stays open for the fstatat and openat calls below.
    int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listFd < 0 ? nullptr : fdopendir(listFd);
    if (d == nullptr) {
        int err = errno;
        if (listFd >= 0) {
            close(listFd);
        }
        return EmitUnreadable(target, path, err, sink);
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    // errno is cleared so that, once readdir returns null, a nonzero value means a read error
    // rather than the end of the folder.
    errno = 0;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        entries.emplace_back(n, e->d_type);
    }
    int readError = errno;
    closedir(d);
    // Entries read before the error are still walked, after the folder has been reported as partly
    // unreadable.
    if (readError != 0) {
        // Part of the folder stays unknown.
        if (!EmitUnreadable(target, path, readError, sink)) {
            return false;
        }
    }
    // Sorting by name makes files and subfolders come out in the same order on every run.
    std::sort(entries.begin(), entries.end());
    for (auto& [name, type] : entries) {
        // Entries the listing already marks as links or special files are dropped without a stat.
        // DT_UNKNOWN entries fall through to fstatat, which does not follow links, and anything
        // there that is neither regular nor a folder is dropped.
        if (type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR ||
            type == DT_BLK) {
            continue;
        }
        std::string child = path == "/" ? "/" + name : path + "/" + name;
        struct stat est {};
        if (fstatat(fd, name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone since it was listed
        }
        if (S_ISDIR(est.st_mode)) {
            // depth is 0 at the target, so maxDepth 0 lists only the target folder's own files,
            // and maxDepth 2 also lists folders one and two levels down. A negative maxDepth sets
            // no limit. Trusted and skipped folders are never queued.
            if ((target.maxDepth < 0 || depth < target.maxDepth) && !m_filter.IsTrusted(child) &&
                !m_filter.IsSkipped(child)) {
                subfolders->push_back(name);
            }
            continue;
        }
        // A file must be regular and untrusted, and for office-only targets it must also have an
        // office extension.
        if (!S_ISREG(est.st_mode) || m_filter.IsTrusted(child) ||
            (target.officeOnly && !IsOfficeDocument(child))) {
            continue;
        }
        FileTask task = TaskFor(target, child, KY_FILE_KIND_FILE);
        task.report.size = static_cast<uint64_t>(est.st_size);
        if (m_openFiles) {
            // The file is opened relative to the folder descriptor without following a final link,
            // so a name swapped for a link after the fstatat fails instead of being opened through
            // it.
            task.file.Reset(OpenFileAt(fd, name.c_str(), false));
            task.error = task.file.IsValid() ? 0 : errno;
        }
        if (!sink(std::move(task))) {
            return false;
        }
    }
    return true;
}

bool Walker::WalkTree(const ScanTarget& target, const Sink& sink) {
    std::string root = NormalizePath(target.path);
    if (m_filter.IsSkipped(root)) {
        return true;
    }
    // A trusted folder above the target covers it too.
    for (std::string dir = root; !dir.empty(); dir = ParentDir(dir)) {
        if (m_filter.IsTrusted(dir)) {
            return true;
        }
        // The climb stops once "/" itself has been checked.
        if (dir == "/") {
            break;
        }
    }
    struct stat st {};
    // followTop decides how a target that is itself a link is treated. With it the link is walked
    // as what it points to; without it lstat sees a link, which falls out below as neither file
    // nor folder.
    int rc = target.followTop ? stat(root.c_str(), &st) : lstat(root.c_str(), &st);
    if (rc != 0) {
        // Nothing there is nothing to scan; something we may not look at is unknown.
        return errno == ENOENT || errno == ENOTDIR ? true
                                                   : EmitUnreadable(target, root, errno, sink);
    }
    // A single-file target is sent as one task, opened by its path under the same link rule as the
    // stat above.
    if (S_ISREG(st.st_mode)) {
        if (target.officeOnly && !IsOfficeDocument(root)) {
            return true;
        }
        FileTask task = TaskFor(target, root, KY_FILE_KIND_FILE);
        task.report.size = static_cast<uint64_t>(st.st_size);
        if (m_openFiles) {
            task.file.Reset(OpenFileAt(AT_FDCWD, root.c_str(), target.followTop));
            task.error = task.file.IsValid() ? 0 : errno;
        }
        return sink(std::move(task));
    }
    if (!S_ISDIR(st.st_mode)) {
        return true;
    }
    const int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    // O_NOFOLLOW is removed only when followTop is set, which matches the stat above. O_DIRECTORY
    // makes the open fail if the path is no longer a folder.
    UniqueFd rootFd(open(root.c_str(), dirFlags & ~(target.followTop ? O_NOFOLLOW : 0)));
    struct statfs sfs {};
    if (!rootFd.IsValid()) {
        return EmitUnreadable(target, root, errno, sink);
    }
    // The root is checked again through its descriptor, so the identity kept is that of what was
    // opened. A root on a pseudo file system skips the whole target.
    if (fstat(rootFd.Get(), &st) != 0 ||
        (fstatfs(rootFd.Get(), &sfs) == 0 && IsPseudoFileSystem(sfs.f_type))) {
        return true;
    }
    // Kept to tell when a subfolder lies on another mount.
    const dev_t rootDev = st.st_dev;

    // Depth first. Each level keeps the folder's identity and the subfolders still to
    // visit; only the deepest kOpenFolders levels keep their descriptor.
    struct Level {
        UniqueFd fd;
        struct stat st {};
        std::string path;
        int depth = 0;
        std::vector<std::string> subfolders;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    // The root is listed before the loop: its files go to the sink at once, while its subfolders
    // wait on its level.
    stack.push_back(Level{std::move(rootFd), st, root, 0, {}, 0});
    if (!ListFolder(target, stack.back().fd.Get(), root, 0, sink, &stack.back().subfolders)) {
        return false;
    }
    while (!stack.empty()) {
        if (m_cancelled && m_cancelled()) {
            return false;
        }
        Level& top = stack.back();
        // A level with no subfolders left is popped. done keeps its descriptor alive until the
        // parent has been reopened through it.
        if (top.next >= top.subfolders.size()) {
            Level done = std::move(stack.back());
            stack.pop_back();
            // Reopening is needed only for a parent whose descriptor was closed to stay within
            // kOpenFolders.
            if (stack.empty() || stack.back().fd.IsValid()) {
                continue;
            }
            // Back to a folder whose descriptor was let go: open it again from below,
            // else by its path, and only when it is still the folder we left.
            Level& parent = stack.back();
            // A reopened descriptor is kept only if its device and inode still equal those
            // recorded when the parent was first entered. Otherwise it is closed and -1 is
            // returned.
            auto same = [&](int fd) {
                struct stat now {};
                if (fd >= 0 && (fstat(fd, &now) != 0 || !SameFile(now, parent.st))) {
                    close(fd);
                    return -1;
                }
                return fd;
            };
            // Opening ".." from the child comes first, since it reaches the parent even when
            // folders above it were renamed. Opening by the stored path is the fallback.
            int fd = same(done.fd.IsValid() ? openat(done.fd.Get(), "..", dirFlags) : -1);
            if (fd < 0) {
                fd = same(OpenDirPath(parent.path));
            }
            parent.fd.Reset(fd);
            if (fd < 0) {
                parent.next = parent.subfolders.size();  // moved away meanwhile
                // The parent's unvisited subfolders are dropped, and the parent is reported with
                // ESTALE.
                if (!EmitUnreadable(target, parent.path, ESTALE, sink)) {
                    return false;
                }
            }
            continue;
        }
        // The name is copied because the push_back below can move the vector's storage and leave
        // top dangling.
        const std::string name = top.subfolders[top.next++];
        std::string path = top.path == "/" ? "/" + name : top.path + "/" + name;
        // The folder is opened relative to the parent's descriptor with O_NOFOLLOW. A folder
        // replaced by a link since the listing therefore fails with ELOOP and is skipped.
        UniqueFd fd(openat(top.fd.Get(), name.c_str(), dirFlags));
        if (!fd.IsValid()) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
                continue;  // gone, or no longer a folder
            }
            if (!EmitUnreadable(target, path, errno, sink)) {
                return false;
            }
            continue;
        }
        struct stat dst {};
        // A folder on another device is skipped when the target stays on one file system. It is
        // also skipped whenever it is a pseudo file system, such as a mount of proc.
        if (fstat(fd.Get(), &dst) != 0 || (target.oneFileSystem && dst.st_dev != rootDev) ||
            (dst.st_dev != rootDev && fstatfs(fd.Get(), &sfs) == 0 &&
             IsPseudoFileSystem(sfs.f_type))) {
            continue;
        }
        int depth = top.depth + 1;
        stack.push_back(Level{std::move(fd), dst, path, depth, {}, 0});
        // Only the deepest kOpenFolders levels keep a descriptor. Pushing one level more closes
        // the descriptor kOpenFolders places below the top, so the number of open folders stays
        // bounded however deep the tree goes.
        if (stack.size() > kOpenFolders) {
            stack[stack.size() - 1 - kOpenFolders].fd.Reset();
        }
        Level& child = stack.back();
        // A false from listing means the sink asked to stop.
        if (!ListFolder(target, child.fd.Get(), child.path, depth, sink, &child.subfolders)) {
            return false;
        }
    }
    return true;
}

namespace {

// devno is the "major:minor" text of mountinfo, root is the part of the file system that is
// mounted, and major and minor are the parsed numbers.
struct MountEntry {
    std::string devno, root, mountPoint, fsType;
    unsigned major = 0, minor = 0;
};

std::vector<MountEntry> ReadMounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<MountEntry> mounts;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent;
        MountEntry m;
        // The first five fields are read in order. Optional fields follow until a lone "-", and
        // the file system type comes after it.
        fields >> id >> parent >> m.devno >> m.root >> m.mountPoint;
        std::string token;
        while (fields >> token && token != "-") {
        }
        fields >> m.fsType;
        m.mountPoint = Unescape(m.mountPoint);
        // Lines whose device field is not two numbers are dropped.
        if (std::sscanf(m.devno.c_str(), "%u:%u", &m.major, &m.minor) != 2) {
            continue;
        }
        mounts.push_back(std::move(m));
    }
    return mounts;
}

bool OnRemovableDevice(const MountEntry& m) {
    // A major number of 0 is never looked up in sysfs and counts as not removable.
    return m.major != 0 && IsRemovableDevice(m.major, m.minor);
}

}  // namespace

std::vector<std::string> LocalDiskMounts() {
    static const std::set<std::string> diskTypes = {
        "ext2",    "ext3", "ext4",  "xfs",  "btrfs", "f2fs",    "jfs",    "reiserfs", "zfs",
        "overlay", "vfat", "exfat", "ntfs", "ntfs3", "hfsplus", "nilfs2", "bcachefs", "fuseblk"};
    std::vector<std::string> mounts;
    std::set<std::pair<std::string, std::string>> seenDevices;  // (device, root)
    for (const MountEntry& m : ReadMounts()) {
        // tmpfs counts as a disk only when it is mounted at /tmp or /var/tmp.
        bool tmp = m.fsType == "tmpfs" && (m.mountPoint == "/tmp" || m.mountPoint == "/var/tmp");
        if (diskTypes.count(m.fsType) == 0 && !tmp) {
            continue;
        }
        if (IsWithin(m.mountPoint, "/proc") || IsWithin(m.mountPoint, "/sys") ||
            IsWithin(m.mountPoint, "/dev") || IsWithin(m.mountPoint, "/run")) {
            continue;
        }
        if (OnRemovableDevice(m)) {
            continue;
        }
        // A bind mount shows the same files again.
        if (!seenDevices.insert({m.devno, m.root}).second) {
            continue;
        }
        mounts.push_back(m.mountPoint);
    }
    return mounts;
}

std::unordered_set<uint64_t> StableDevices() {
    // Kept change times, inodes that stay with their file, and no outsider who writes
    // the file system's own records: no FAT-like, network or user (FUSE) file systems,
    // nothing removable, no loop device (an image file a user may have made).
    static const std::set<std::string> stableTypes = {
        "ext2",     "ext3", "ext4",    "xfs",    "btrfs",    "f2fs", "jfs",
        "reiserfs", "zfs",  "overlay", "nilfs2", "bcachefs", "tmpfs"};
    constexpr unsigned kLoopMajor = 7;
    std::unordered_set<uint64_t> devices;
    for (const MountEntry& m : ReadMounts()) {
        if (stableTypes.count(m.fsType) != 0 && m.major != kLoopMajor && !OnRemovableDevice(m)) {
            // The keys are built with makedev from mountinfo's numbers, so they compare directly
            // with a file's st_dev.
            devices.insert(static_cast<uint64_t>(makedev(m.major, m.minor)));
        }
    }
    return devices;
}

std::vector<ScanTarget> FullScanTargets(bool officeOnly) {
    std::vector<ScanTarget> targets;
    uint32_t n = 0;
    for (const std::string& mount : LocalDiskMounts()) {
        ScanTarget t;
        t.path = mount;
        // Each mount is a target of its own, so staying on one file system keeps the mounts below
        // it from being walked twice.
        t.oneFileSystem = true;
        t.officeOnly = officeOnly;
        // Office-only targets all share module 99 and sub-module 0. Otherwise each mount gets
        // module 100 and sub-modules 1, 2 and so on in mount order, so the walker gives each mount
        // its own item order.
        t.module = officeOnly ? 99 : 100;
        t.subModule = officeOnly ? 0 : ++n;
        targets.push_back(t);
    }
    return targets;
}

std::vector<ScanTarget> QuickScanTargets(uint32_t mask) {
    std::vector<ScanTarget> targets;
    const std::string home = HomeDir();
    // add drops empty and relative paths. A path that does not exist costs nothing, since WalkTree
    // returns quietly on ENOENT.
    auto add = [&](uint32_t module, uint32_t sub, const std::string& path, int depth) {
        if (path.empty() || (path[0] != '/')) {
            return;
        }
        ScanTarget t;
        t.path = path;
        t.maxDepth = depth;
        t.module = module;
        t.subModule = sub;
        targets.push_back(t);
    };
    if (mask & 1u) {  // running programs
        ScanTarget t;
        t.type = ScanTarget::Type::Processes;
        t.module = 1;
        t.subModule = 1;
        targets.push_back(t);
    }
    if (mask & 2u) {  // autostart entries and the programs they start
        std::vector<std::string> dirs = {"/etc/xdg/autostart", "/etc/systemd/system",
                                         "/etc/init.d"};
        if (!home.empty()) {
            dirs.push_back(home + "/.config/autostart");
            dirs.push_back(home + "/.config/systemd/user");
        }
        std::set<std::string> programs;
        for (const std::string& dir : dirs) {
            // Each autostart folder is walked two levels deep, and every absolute program named by
            // its entries is added as a target of its own with depth 0.
            add(1, 2, dir, 2);
            AddAutostartPrograms(dir, &programs);
        }
        add(1, 2, "/etc/rc.local", 0);
        for (const std::string& program : programs) {
            add(1, 2, program, 0);
        }
    }
    if (mask & 4u) {  // scheduled tasks
        for (const char* p : {"/etc/crontab", "/etc/anacrontab", "/etc/cron.d", "/etc/cron.hourly",
                              "/etc/cron.daily", "/etc/cron.weekly", "/etc/cron.monthly",
                              "/var/spool/cron", "/etc/systemd/system/timers.target.wants"}) {
            add(1, 3, p, 3);
        }
    }
    if (mask & 8u) {  // shell profiles and loader settings
        for (const char* p : {"/etc/profile", "/etc/profile.d", "/etc/bash.bashrc",
                              "/etc/environment", "/etc/ld.so.preload", "/etc/zsh"}) {
            add(2, 1, p, 1);
        }
        if (!home.empty()) {
            for (const char* p : {"/.bashrc", "/.profile", "/.bash_profile", "/.bash_login",
                                  "/.bash_logout", "/.zshrc", "/.zprofile", "/.zshenv",
                                  "/.config/fish/config.fish", "/.xprofile", "/.xinitrc"}) {
                add(2, 1, home + p, 0);
            }
        }
    }
    if (mask & 16u) {  // temporary folders
        std::set<std::string> temps = {"/tmp", "/var/tmp", "/dev/shm"};
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir != nullptr && *tmpdir == '/') {
            // TMPDIR is added only when it lies outside the three folders already listed, so the
            // same files are not walked twice.
            std::string t = NormalizePath(tmpdir);
            if (!IsWithin(t, "/tmp") && !IsWithin(t, "/var/tmp") && !IsWithin(t, "/dev/shm")) {
                temps.insert(t);
            }
        }
        for (const std::string& t : temps) {
            // /dev/shm is a tmpfs below /dev: walked as a target of its own
            add(2, 2, t, 8);
        }
    }
    if (mask & 32u) {  // downloads and the desktop
        if (!home.empty()) {
            add(2, 3, DownloadDir(home), 4);
            add(2, 3, home + "/Desktop", 2);
        }
    }
    return targets;
}

}  // namespace kyscan
