/*
 * Reads the quarantine through the scan adapter's function table and keeps it as a list of
 * narrow-string Items, which Find searches and which the restore, delete and trust calls use for
 * paths and threat names. Refresh loads the adapter, records the store's data version, then
 * replaces the list only when the read succeeds. Each restore or delete goes straight to the
 * adapter and comes back as an Outcome; Finish adds trust after a successful restore when asked.
 * The batch calls run one id after another and never stop at a failure. RunRestoreCommand uses the
 * same model for the script path.
 */
#include "programs/recycle/recycle_model.h"

#include <cstdio>

#include "product/store/store.h"

namespace kyrecycle {

namespace {

// The adapter calls ReadOneVirFile once per record; each is copied into an Item in the order
// delivered, and the call always returns 0.
struct Collector final : IReadOneVirFileCallBack {
    std::vector<Item> items;
    int32_t ReadOneVirFile(const QuarantineRecord* r) override {
        Item it;
        it.id = kyprog::Narrow(r->pItemId);
        it.path = kyprog::Narrow(r->pFilePath);
        it.threat = kyprog::Narrow(r->pVirusName);
        it.sha256 = kyprog::Narrow(r->pSha256);
        it.time = r->nTime;
        it.size = r->nSize;
        items.push_back(std::move(it));
        return 0;
    }
};

// The text after the last '/', or the whole string when there is none: "/home/u/x.bin" gives
// "x.bin".
std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

QuarantineModel::QuarantineModel(kyprog::AdapterAccess& adapter, std::string storePath)
    : m_adapter(adapter), m_storePath(std::move(storePath)) {}

QuarantineModel::~QuarantineModel() = default;

// On either failure m_items is left as it was, so the window still has the last list read.
bool QuarantineModel::Refresh(std::string* error) {
    if (!m_adapter.Load(error)) {
        return false;
    }
    IAdapterInterface* a = m_adapter.Interface();
    // Look at the version first: a change made while we read shows at the next look.
    StoreChanged();
    Collector c;
    if (a->vtbl->ReadQuarantine(a, &c) != 0) {
        if (error != nullptr) {
            *error = "the quarantine cannot be read (product store unavailable)";
        }
        return false;
    }
    m_items = std::move(c.items);
    return true;
}

const Item* QuarantineModel::Find(const std::string& id) const {
    for (const Item& it : m_items) {
        if (it.id == id) {
            return &it;
        }
    }
    return nullptr;
}

// The store is opened on first use. Any exception drops it, so the next call opens it again, and
// returns false. With no row the version is -1. The first successful look always reports a change,
// since m_dataVersion starts at -1.
bool QuarantineModel::StoreChanged() {
    try {
        if (!m_store) {
            m_store = kystore::Store::Open(m_storePath);
        }
        auto row = m_store->QueryRow("PRAGMA data_version");
        int64_t v = row ? row->Int(0) : -1;
        bool changed = v != m_dataVersion;
        m_dataVersion = v;
        return changed;
    } catch (const std::exception&) {
        m_store.reset();
        return false;
    }
}

// Trust is asked for only when the restore succeeded and the caller wanted it. The name is
// "quarantine:" plus the threat, or "quarantine:" alone when the id is not in the list. An already
// trusted path counts as trusted.
Outcome QuarantineModel::Finish(const std::string& id, int32_t code, const std::string& path,
                                bool trust) {
    Outcome out{id, path, code, false};
    if (code != 0 || !trust) {
        return out;
    }
    const Item* item = Find(id);
    IAdapterInterface* a = m_adapter.Interface();
    std::string name = "quarantine:" + (item != nullptr ? item->threat : std::string());
    int32_t rc = a->vtbl->AddTrust(a, kyprog::Wide(path).c_str(), 1, kyprog::Wide(name).c_str());
    out.trusted = rc == 0 || rc == KY_ERR_ALREADY_TRUSTED;
    return out;
}

Outcome QuarantineModel::Restore(const std::string& id, bool trust) {
    if (!m_adapter.Load(nullptr)) {
        return Outcome{id, {}, KY_ERR_FAILED, false};
    }
    IAdapterInterface* a = m_adapter.Interface();
    const Item* item = Find(id);
    // The path is taken from the list before the restore, since the Outcome reports where the file
    // went; an unknown id gives an empty path, but the adapter is still asked.
    std::string path = item != nullptr ? item->path : std::string();
    return Finish(id, a->vtbl->RestoreQuarantine(a, kyprog::Wide(id).c_str()), path, trust);
}

Outcome QuarantineModel::RestoreInto(const std::string& id, const std::string& folder, bool trust) {
    const Item* item = Find(id);
    // Find uses the list from the last Refresh. An id missing from it reports KY_ERR_NOT_FOUND,
    // whatever else failed; other failures report KY_ERR_FAILED.
    if (!m_adapter.Load(nullptr) || !m_adapter.HasSlots(2) || item == nullptr || folder.empty()) {
        return Outcome{id, {}, item == nullptr ? KY_ERR_NOT_FOUND : KY_ERR_FAILED, false};
    }
    // folder is not empty here, so back() is valid. "/tmp/out" and "/tmp/out/" both give
    // "/tmp/out/x.bin" for "/home/u/x.bin".
    std::string target = folder + (folder.back() == '/' ? "" : "/") + BaseName(item->path);
    IAdapterInterface* a = m_adapter.Interface();
    int32_t rc =
        a->vtbl->RestoreQuarantineTo(a, kyprog::Wide(id).c_str(), kyprog::Wide(target).c_str());
    return Finish(id, rc, target, trust);
}

Outcome QuarantineModel::Delete(const std::string& id) {
    if (!m_adapter.Load(nullptr)) {
        return Outcome{id, {}, KY_ERR_FAILED, false};
    }
    IAdapterInterface* a = m_adapter.Interface();
    const Item* item = Find(id);
    return Outcome{id, item != nullptr ? item->path : std::string(),
                   a->vtbl->DeleteQuarantine(a, kyprog::Wide(id).c_str()), false};
}

// Outcomes come back in the order of ids, one for each id, duplicates included.
std::vector<Outcome> QuarantineModel::RestoreMany(const std::vector<std::string>& ids, bool trust) {
    std::vector<Outcome> out;
    for (const std::string& id : ids) {
        out.push_back(Restore(id, trust));
    }
    return out;
}

std::vector<Outcome> QuarantineModel::RestoreManyInto(const std::vector<std::string>& ids,
                                                      const std::string& folder, bool trust) {
    std::vector<Outcome> out;
    for (const std::string& id : ids) {
        out.push_back(RestoreInto(id, folder, trust));
    }
    return out;
}

std::vector<Outcome> QuarantineModel::DeleteMany(const std::vector<std::string>& ids) {
    std::vector<Outcome> out;
    for (const std::string& id : ids) {
        out.push_back(Delete(id));
    }
    return out;
}

int RunRestoreCommand(kyprog::AdapterAccess& adapter, const std::string& id,
                      const std::string& folder) {
    std::string error;
    if (!adapter.Load(&error)) {
        std::fprintf(stderr, "KyRecycle: %s\n", error.c_str());
        return 2;
    }
    // An empty store path: the model serves one restore and is not watched.
    QuarantineModel model(adapter, std::string());
    if (!model.Refresh(&error)) {
        std::fprintf(stderr, "KyRecycle: %s\n", error.c_str());
        return 2;
    }
    // An id not in the list is refused before the adapter is asked to restore.
    if (model.Find(id) == nullptr) {
        std::fprintf(stderr, "KyRecycle: %s: %s\n", id.c_str(),
                     kyprog::AdapterResultText(KY_ERR_NOT_FOUND).c_str());
        return 2;
    }
    // Scripts never add trust.
    Outcome o = folder.empty() ? model.Restore(id, false) : model.RestoreInto(id, folder, false);
    if (o.code != 0) {
        std::fprintf(stderr, "KyRecycle: %s: not restored: %s\n", id.c_str(),
                     kyprog::AdapterResultText(o.code).c_str());
        return 2;
    }
    std::printf("%s: restored to %s\n", id.c_str(), o.path.c_str());
    return 0;
}

}  // namespace kyrecycle
