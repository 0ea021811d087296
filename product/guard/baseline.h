// The accepted state of the start-up entries and the preload list: what each looked
// like when the user last accepted it (or when KyGuard first saw it). A change is
// judged against it, "keep" moves it on, "remove" puts it back. It lives in the user's
// own state folder (0700): the copies are of the user's own files, so they stay
// behind the same rights as the files themselves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kyguard {

struct Snapshot {
    bool exists = false;
    bool symlink = false;
    std::string sha256;  // of the content, or of "link:" + target for a link
    uint64_t size = 0;
    mode_t mode = 0;
    std::string target;   // a link's target
    std::string content;  // up to Baseline::kCopyLimit bytes
    bool whole = false;   // content holds the whole file
};
// Reads the entry without following a link; a file that cannot be read gives
// exists with an empty hash.
Snapshot TakeSnapshot(const std::string& path);

class Baseline {
public:
    // Files larger than this are judged by their hash alone: "remove" cannot put an
    // earlier state of them back.
    static constexpr uint64_t kCopyLimit = 1u << 20;

    enum class Change { Same, Added, Modified };
    enum class Revert { Done, QuarantineIt, Failed };

    // `dir` is created 0700 when missing.
    explicit Baseline(std::string dir);

    // False when nothing was recorded yet: everything seen is then accepted silently.
    bool Load();
    bool Known() const { return m_known; }

    Change Compare(const std::string& path, const Snapshot& now) const;
    // Keeps `now` as the accepted state (a copy of small files) and saves the index.
    bool Accept(const std::string& path, const Snapshot& now);
    // The accepted state of `path` back in place: Done; QuarantineIt for an added file
    // (the caller hands it to the quarantine, where it can be restored); Failed with
    // `error` (errno) otherwise. A link added is removed here.
    Revert Undo(const std::string& path, int* error);
    // Drops entries below `roots` whose files no longer exist.
    void ForgetMissing(const std::vector<std::string>& roots);
    // Records an empty state when none is known yet (the first sweep is over).
    bool MarkKnown();

    const std::string& Dir() const { return m_dir; }

private:
    struct Entry {
        std::string sha256;
        uint64_t size = 0;
        mode_t mode = 0;
        bool symlink = false;
        std::string target;
        bool copy = false;  // objects/<sha256> holds the content
    };
    bool Save();
    std::string ObjectPath(const std::string& sha256) const;

    std::string m_dir;
    bool m_known = false;
    std::map<std::string, Entry> m_entries;
};

std::string Sha256Hex(const std::string& bytes);

}  // namespace kyguard
