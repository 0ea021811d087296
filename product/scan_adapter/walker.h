// What each scan kind covers, and the walk that lists its files. The engine only
// judges files; the adapter decides which.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "product/scan_adapter/fsutil.h"

namespace kyscan {

struct ScanTarget {
    enum class Type {
        Tree,       // a file or a folder, walked below
        Processes,  // the executables of the running programs
    };
    Type type = Type::Tree;
    std::string path;
    int maxDepth = -1;           // folder levels below `path`; -1 no limit
    bool followTop = false;      // a symbolic link given as the target itself is followed
    bool oneFileSystem = false;  // do not cross into other mounts
    bool officeOnly = false;     // only office documents (macro scan)
    uint32_t module = 0;
    uint32_t subModule = 0;
};

// What a report says of a file.
struct FileReport {
    std::string path;  // as found, at any depth
    uint32_t module = 0;
    uint32_t subModule = 0;
    uint32_t kind = 0;  // KY_FILE_KIND_*
    uint64_t size = 0;
    uint32_t itemOrder = 0;  // position of its scan item among the scan's items
};

// One file the walk found. The walker opens it relative to its folder's descriptor
// (so that depth does not matter and the file is the one listed); the engine gets
// that descriptor.
struct FileTask {
    FileReport report;
    UniqueFd file;          // open for reading; invalid when the open failed
    int error = 0;          // errno of the failed open; ESTALE: moved away during the walk
    bool isFolder = false;  // a folder that could not be opened: its files are unknown
};

// Paths that no scan enters: trusted paths (files and folders) and the adapter's own
// folders (quarantine, engine database).
struct WalkFilter {
    std::unordered_set<std::string> trusted;
    std::vector<std::string> skipped;
    bool IsTrusted(const std::string& path) const;
    bool IsSkipped(const std::string& path) const;
};

// Walks the targets in order and hands each regular file to `sink`, and each folder
// it cannot open (as a task with isFolder); stops when `sink` returns false or
// `cancelled` true. Folders are opened relative to their parent's descriptor, so no
// path length limits the walk, and few descriptors stay open however deep it goes.
// Symbolic links inside folders are not followed; /proc, /sys and other pseudo file
// systems are never entered.
class Walker {
public:
    // `openFiles`: hand each file over opened; otherwise only listed (to count them).
    Walker(const std::vector<ScanTarget>& targets, const WalkFilter& filter,
           std::function<bool()> cancelled, bool openFiles = true);
    // `sink` returns false to stop the walk.
    void Run(const std::function<bool(FileTask&&)>& sink);

    // Folder descriptors kept open at most; a folder above them is opened again
    // from below ("..", checked to be the same folder) when the walk returns to it.
    static constexpr std::size_t kOpenFolders = 32;

private:
    using Sink = std::function<bool(FileTask&&)>;
    bool WalkTree(const ScanTarget& target, const Sink& sink);
    bool WalkProcesses(const ScanTarget& target, const Sink& sink);
    // Lists a folder: hands its files over and returns its subfolders to walk.
    bool ListFolder(const ScanTarget& target, int fd, const std::string& path, int depth,
                    const Sink& sink, std::vector<std::string>* subfolders);
    bool EmitUnreadable(const ScanTarget& target, const std::string& path, int error,
                        const Sink& sink);
    const std::vector<ScanTarget>& m_targets;
    std::vector<uint32_t> m_itemOrder;  // per target
    const WalkFilter& m_filter;
    std::function<bool()> m_cancelled;
    bool m_openFiles;
};

bool IsOfficeDocument(const std::string& path);

// The targets of each scan kind.
// Quick scan items (mask bits 0..5), see sdk/scan_dispatch_adapter.h.
std::vector<ScanTarget> QuickScanTargets(uint32_t classMask);
// Every local disk file system: no pseudo, network or removable file systems.
std::vector<ScanTarget> FullScanTargets(bool officeOnly);
// Mount points of the local disk file systems, in mount order.
std::vector<std::string> LocalDiskMounts();
// Devices whose files the rescan cache may remember (see scan_cache.h).
std::unordered_set<uint64_t> StableDevices();

}  // namespace kyscan
