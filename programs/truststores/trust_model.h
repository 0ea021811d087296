// The trust list as KyTrustStores shows it, over the scan adapter's exports: each
// entry with why it is there; adding files and folders with the refusals that keep
// scans meaningful; removing. No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "programs/common/program_core.h"

namespace kystore {
class Store;
}

namespace kytrust {

// What an entry may not cover.
struct TrustContext {
    std::string home;        // the user's home folder
    std::string programDir;  // the product's own folder
    std::string dataDir;     // the product's data folder (inside programDir unless moved)
};

enum class Refusal {
    None,
    NotAbsolute,
    Missing,
    TooLong,
    WholeHome,      // the home folder itself, or a folder above it
    SystemFolder,   // "/", the system's folders, and folders inside them
    ProgramFolder,  // the product's folder: itself, anything in it, a folder above it
};

// Why `path` may not be trusted; Refusal::None when it may. Looks at the path as
// written and at where its links lead.
Refusal CheckTrustPath(const std::string& path, const TrustContext& context);
// "/a/./b//c/../d" -> "/a/b/d" (no links followed); "" for a relative path.
std::string NormalPath(const std::string& path);

// Why an entry is there, from the name it was added with.
enum class Why { User, Scan, Quarantine, Other };
Why WhyOf(const std::string& name, std::string* detail);

struct Entry {
    std::string path;
    std::string name;   // as added: "user:<name>", a file fingerprint, "quarantine:<threat>"
    uint32_t type = 0;  // KY_TRUST_FILE, KY_TRUST_FOLDER, KY_TRUST_MISSING
    int64_t added = 0;  // seconds since 1970, 0 when unknown
};

struct AddResult {
    std::string path;  // as stored (links resolved)
    Refusal refusal = Refusal::None;
    int32_t code = 0;  // adapter result when not refused: 0, KY_ERR_ALREADY_TRUSTED, ...
};

class TrustModel {
public:
    TrustModel(kyprog::AdapterAccess& adapter, std::string storePath, TrustContext context);
    ~TrustModel();

    bool Refresh(std::string* error);
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool StoreChanged();

    // Checks, then adds as trusted by `user`.
    AddResult Add(const std::string& path, const std::string& user);
    int32_t Remove(const std::string& path);

private:
    kyprog::AdapterAccess& m_adapter;
    std::string m_storePath;
    TrustContext m_context;
    std::shared_ptr<kystore::Store> m_store;
    int64_t m_dataVersion = -1;
    std::vector<Entry> m_entries;
};

}  // namespace kytrust
