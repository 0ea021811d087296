// The quarantine as KyRecycle shows it, over the scan adapter's exports: the items,
// restore (to the original place, or into a chosen folder when a file stands there
// now), restore and trust, delete for good; several at once. It notices when another
// process changed the quarantine (the product store's data version), so the list
// never shows an item that is gone. No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "programs/common/program_core.h"

namespace kystore {
class Store;
}

namespace kyrecycle {

struct Item {
    std::string id;
    std::string path;  // the original path
    std::string threat;
    std::string sha256;
    int64_t time = 0;  // quarantined at
    int64_t size = 0;
};

struct Outcome {
    std::string id;
    std::string path;  // where the file is now (restore), or was (delete)
    int32_t code = 0;  // 0, or an adapter result (KY_ERR_*)
    bool trusted = false;
};

class QuarantineModel {
public:
    // `storePath`: the product store (data/product.db), watched for changes.
    QuarantineModel(kyprog::AdapterAccess& adapter, std::string storePath);
    ~QuarantineModel();

    // Reads the list again. False, with `error`, when the adapter cannot be used.
    bool Refresh(std::string* error);
    const std::vector<Item>& Items() const { return m_items; }
    const Item* Find(const std::string& id) const;

    // True when another connection changed the store since the last look (cheap: one
    // pragma); the caller then refreshes.
    bool StoreChanged();

    // To the original place. KY_ERR_TARGET_EXISTS when a file stands there now.
    Outcome Restore(const std::string& id, bool trust);
    // Into `folder`, under the original file name.
    Outcome RestoreInto(const std::string& id, const std::string& folder, bool trust);
    Outcome Delete(const std::string& id);

    std::vector<Outcome> RestoreMany(const std::vector<std::string>& ids, bool trust);
    std::vector<Outcome> RestoreManyInto(const std::vector<std::string>& ids,
                                         const std::string& folder, bool trust);
    std::vector<Outcome> DeleteMany(const std::vector<std::string>& ids);

private:
    Outcome Finish(const std::string& id, int32_t code, const std::string& path, bool trust);

    kyprog::AdapterAccess& m_adapter;
    std::string m_storePath;
    std::shared_ptr<kystore::Store> m_store;
    int64_t m_dataVersion = -1;
    std::vector<Item> m_items;
};

// "restore ID [--to FOLDER]" for scripts: prints what happened; exit status 0 restored,
// 2 refused or failed.
int RunRestoreCommand(kyprog::AdapterAccess& adapter, const std::string& id,
                      const std::string& folder);

}  // namespace kyrecycle
