// What each scan kind covers, and the walk that lists its files. The engine only
// judges files; the adapter decides which.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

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

struct FileTask {
    std::string path;      // as reported
    std::string openPath;  // what to open: the path, or /proc/<pid>/exe
    bool follow = false;
    uint32_t module = 0;
    uint32_t subModule = 0;
    uint32_t kind = 0;  // KY_FILE_KIND_*
    uint64_t size = 0;
    uint32_t itemOrder = 0;  // position of its scan item among the scan's items
};

// Paths that no scan enters: trusted paths (files and folders) and the adapter's own
// folders (quarantine, engine database).
struct WalkFilter {
    std::unordered_set<std::string> trusted;
    std::vector<std::string> skipped;
    bool IsTrusted(const std::string& path) const;
    bool IsSkipped(const std::string& path) const;
};

// Walks the targets in order and hands each regular file to `sink`; stops when
// `sink` or `cancelled` returns true/false as named. Symbolic links inside folders
// are not followed; /proc, /sys and other pseudo file systems are never entered.
class Walker {
public:
    Walker(const std::vector<ScanTarget>& targets, const WalkFilter& filter,
           std::function<bool()> cancelled);
    // `sink` returns false to stop the walk.
    void Run(const std::function<bool(FileTask&&)>& sink);

private:
    bool WalkTree(const ScanTarget& target, const std::function<bool(FileTask&&)>& sink);
    bool WalkProcesses(const ScanTarget& target, const std::function<bool(FileTask&&)>& sink);
    const std::vector<ScanTarget>& m_targets;
    std::vector<uint32_t> m_itemOrder;  // per target
    const WalkFilter& m_filter;
    std::function<bool()> m_cancelled;
};

bool IsOfficeDocument(const std::string& path);

// The targets of each scan kind.
// Quick scan items (mask bits 0..5), see sdk/scan_dispatch_adapter.h.
std::vector<ScanTarget> QuickScanTargets(uint32_t classMask);
// Every local disk file system: no pseudo, network or removable file systems.
std::vector<ScanTarget> FullScanTargets(bool officeOnly);
// Mount points of the local disk file systems, in mount order.
std::vector<std::string> LocalDiskMounts();

}  // namespace kyscan
