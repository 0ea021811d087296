/*
 * Keeps the schedule runner's State in the product store under owner "schedule". Load reads the
 * three counters and the key, and Save writes all four inside one transaction. Both first call
 * Open, which opens the store only once and keeps the handle. Any exception from the store becomes
 * a false result instead of escaping.
 */
#include "programs/schedule/schedule_ports.h"

#include "product/store/store.h"

namespace kyschedule {

namespace {
constexpr const char* kOwner = "schedule";
}

StoreState::StoreState(std::string storePath) : m_path(std::move(storePath)) {}

StoreState::~StoreState() = default;

// A failed open leaves m_store empty, so the next Load or Save tries again.
bool StoreState::Open() {
    try {
        if (!m_store) {
            m_store = kystore::Store::Open(m_path);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool StoreState::Load(State* state) {
    if (!Open()) {
        return false;
    }
    try {
        auto get = [&](const char* key) {
            auto v = m_store->GetValue(kOwner, key);
            // A value that was never stored reads as 0, so a fresh store gives a zeroed State.
            return v ? v->AsInt() : 0;
        };
        state->lastScan = get("last_scan");
        state->lastUpdate = get("last_update");
        state->since = get("since");
        auto key = m_store->GetValue(kOwner, "key");
        state->key = key ? key->AsText() : std::string();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool StoreState::Save(const State& state) {
    if (!Open()) {
        return false;
    }
    try {
        // The four writes take effect together at Commit; an exception before Commit skips it and
        // returns false.
        kystore::Transaction tx(*m_store);
        m_store->PutValue(kOwner, "last_scan", static_cast<long long>(state.lastScan));
        m_store->PutValue(kOwner, "last_update", static_cast<long long>(state.lastUpdate));
        m_store->PutValue(kOwner, "since", static_cast<long long>(state.since));
        m_store->PutValue(kOwner, "key", state.key);
        tx.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kyschedule
