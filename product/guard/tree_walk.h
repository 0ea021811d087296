// A walk of one folder tree that yields one entry at a time, so that a huge tree is
// listed while other work goes on. Each folder is opened relative to its parent;
// symbolic links below the start are never followed.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kyguard {

struct WalkOptions {
    int maxDepth = -1;                  // folder levels below the start; -1: up to kDeepest
    int startDepth = 0;                 // the start's own depth (its root is 0)
    std::vector<std::string> names;     // only these entries directly in a depth-0 folder
    bool ownFilesOnly = false;          // entries of other users are passed over
    uid_t uid = 0;                      // the user for ownFilesOnly
    std::vector<std::string> excluded;  // folders never entered
    bool oneFileSystem = false;         // do not cross into other mounts
    bool wantSymlinks = false;          // yield symbolic links (never followed)
};

struct WalkEntry {
    enum class Type { File, Folder, Symlink };
    std::string path;
    Type type = Type::File;
    int depth = 0;  // the folder's own depth for folders; the holding folder's for others
};

class TreeWalk {
public:
    // Folders deeper than this are not entered when no limit is given; one warning
    // names the first.
    static constexpr int kDeepest = 128;

    // The start itself is yielded first when it is a folder (a file start is yielded
    // as a file).
    TreeWalk(std::string start, WalkOptions options);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // The next entry, or false when the walk is over.
    bool Next(WalkEntry* entry);
    // Folders left out for their depth (kDeepest reached).
    std::size_t TooDeep() const { return m_tooDeep; }
    const std::string& Start() const { return m_start; }

private:
    struct Level {
        DIR* dir;
        std::string path;
        int depth;
        dev_t dev;
    };
    bool Enter(int parentFd, const std::string& name, const std::string& path, int depth);
    bool Allowed(const std::string& path) const;

    std::string m_start;
    WalkOptions m_options;
    std::vector<Level> m_stack;
    bool m_started = false;
    std::size_t m_tooDeep = 0;
};

}  // namespace kyguard
