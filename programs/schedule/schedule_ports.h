// The schedule's settings and the runner's bookkeeping where the product keeps them:
// the settings library and the product store (store_kv, owner "schedule").
#pragma once

#include <memory>
#include <string>

#include "product/schedule/schedule_model.h"
#include "programs/common/program_core.h"

namespace kystore {
class Store;
}

namespace kyschedule {

class LibrarySettings : public SettingsPort {
public:
    explicit LibrarySettings(const std::string& libraryPath) : m_access(libraryPath) {}
    bool GetInt(int32_t number, int32_t* value) override { return m_access.GetInt(number, value); }
    bool SetInt(int32_t number, int32_t value) override { return m_access.SetInt(number, value); }

private:
    kyprog::SettingsAccess m_access;
};

class StoreState : public StatePort {
public:
    explicit StoreState(std::string storePath);
    ~StoreState() override;
    bool Load(State* state) override;
    bool Save(const State& state) override;

private:
    bool Open();
    std::string m_path;
    std::shared_ptr<kystore::Store> m_store;
};

}  // namespace kyschedule
