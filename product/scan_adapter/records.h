// What the adapter keeps in the product store: its settings, the trust list, the
// quarantine rows, the scan history and the facts other libraries read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sdk/scan_dispatch_adapter.h"

namespace kystore {
class Store;
}

namespace kyscan {

struct TrustEntry {
    std::string path;
    std::string name;
    int32_t value = 0;
    int64_t added = 0;
};

struct QuarantineItem {
    enum State { Pending = 0, Stored = 1, Restoring = 2 };
    std::string id;
    std::string itemPath;  // the copy in the quarantine folder
    std::string originalPath;
    uint32_t uid = 0, gid = 0, mode = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string sha256;
    std::string threatName;
    int32_t disposeType = 0;
    int64_t time = 0;
    int state = Pending;
};

class AdapterRecords {
public:
    // Opens the schema of the owner "scan_adapter" (migrating it). Throws kystore::Error.
    explicit AdapterRecords(std::shared_ptr<kystore::Store> store);

    std::optional<std::string> GetSetting(uint32_t id);
    // An empty value removes the setting (back to its default).
    void SetSetting(uint32_t id, const std::string& value);

    // 0, or KY_ERR_ALREADY_TRUSTED.
    int32_t AddTrust(const std::string& path, const std::string& name, int32_t value);
    // 0, or KY_ERR_NOT_TRUSTED.
    int32_t RemoveTrust(const std::string& path);
    // The path, or a folder above it, is trusted.
    bool IsTrusted(const std::string& path);
    std::vector<TrustEntry> ListTrust();
    std::unordered_set<std::string> TrustSet();

    void InsertQuarantine(const QuarantineItem& item);
    void SetQuarantineState(const std::string& id, int state);
    void DeleteQuarantine(const std::string& id);
    std::optional<QuarantineItem> GetQuarantine(const std::string& id);
    std::vector<QuarantineItem> ListQuarantine();

    void AddThreatRecord(const ScanLogDetail& detail);
    void AddScanRecord(bool finished, const ScanFinishedInfo& summary);
    // Undealt threats of the history whose files still exist: (row id, path).
    std::vector<std::pair<int64_t, std::string>> UndealtThreats();
    // A left-over scan looked at these again: they leave the undealt list (a threat
    // still there comes back as a new record).
    void SupersedeThreats(const std::vector<int64_t>& rowIds);
    // Refreshes "threats_undealt" and "threats_dealt" in store_kv.
    void RefreshThreatCounts();

    // A value the settings library stored (settings_value, by the numbers of
    // sdk/settings_interface.h); none when it was never set or the library never ran.
    std::optional<int64_t> ProductSetting(int32_t number);

    // store_kv under the owner "scan_adapter".
    void PutInfo(const std::string& key, const std::string& value);
    std::optional<std::string> GetInfo(const std::string& key);

private:
    std::shared_ptr<kystore::Store> m_store;
};

}  // namespace kyscan
