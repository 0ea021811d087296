// The quarantine: each item a file named by a random id in a private folder, moved
// so that no crash loses it: copy (O_NOFOLLOW, O_EXCL), flush, record the row, then
// remove the original. Restore refuses when the item's hash changed or a file
// already stands at the original path.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "product/scan_adapter/records.h"

namespace kyscan {

class Quarantine {
public:
    Quarantine(AdapterRecords& records, std::string dir);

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
    // Finishes what a crash interrupted; run when the adapter starts.
    void Recover();

private:
    AdapterRecords& m_records;
    mutable std::mutex m_mutex;
    std::string m_dir;
};

// Hex SHA-256 of a file's contents; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path, bool follow);
// The same of an open file, read from its start.
std::string Sha256OfFd(int fd);

}  // namespace kyscan
