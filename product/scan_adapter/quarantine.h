// The quarantine: each item a file named by a random id in a private folder, moved
// so that no crash loses it: copy (O_NOFOLLOW, O_EXCL), flush, record the row, then
// remove the original. Restore refuses when the item's hash changed or a file
// already stands at the original path. Every step that moves a file holds the
// quarantine's lock, shared by all processes of the program directory, so that one
// process never finishes or undoes what another is in the middle of.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "product/scan_adapter/records.h"

namespace kyscan {

class Quarantine {
public:
    // `lockPath`: the lock file of the quarantine (beside the store).
    Quarantine(AdapterRecords& records, std::string dir, std::string lockPath);

    // The folder for new items; created 0700. False when it cannot be ours.
    bool SetDir(const std::string& dir);
    std::string Dir() const;

    // 0, or KY_ERR_DISPOSE_FAILED. `id` receives the new item's id.
    int32_t Add(const std::string& path, const std::string& threatName, int32_t disposeType,
                std::string* id = nullptr);
    // Removal without quarantine: 0, or KY_ERR_DISPOSE_FAILED.
    static int32_t RemoveFile(const std::string& path);
    // 0, KY_ERR_NOT_FOUND, KY_ERR_HASH_CHANGED, KY_ERR_TARGET_EXISTS or KY_ERR_FAILED.
    // A non-empty `target` (a full path) is restored to instead of the original path.
    int32_t Restore(const std::string& id, const std::string& target = std::string());
    // Deletes the item for good: 0 or KY_ERR_NOT_FOUND.
    int32_t Delete(const std::string& id);
    std::vector<QuarantineItem> List();
    // Finishes what a crash interrupted; run when the adapter starts. While another
    // process holds the lock the work waits for this process's next quarantine step.
    void Recover();

    // The temporary name a restore writes under, beside the original: short, so that
    // it fits whatever the original's name is.
    static std::string RestoreTempName(const std::string& id);

private:
    int LockExclusive();
    void RecoverLocked();

    AdapterRecords& m_records;
    mutable std::mutex m_mutex;
    std::string m_dir;
    const std::string m_lockPath;
    std::atomic<bool> m_recoveryOwed{false};
};

// Hex SHA-256 of a file's contents; empty when it cannot be read. The file is named
// at any depth and never through a final symbolic link.
std::string Sha256OfFile(const std::string& path);
// The same of an open file, read from its start.
std::string Sha256OfFd(int fd);

}  // namespace kyscan
