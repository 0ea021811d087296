// The settings behind ZULSettingInterface.so and kytray-config: typed reads and
// writes by library number (sdk/settings_interface.h), the behaviour behind the
// special numbers, the administrator password and the public-cloud probe.
// Thread-safe; several processes may use the same store at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "product/store/store.h"

namespace kysettings {

enum class Status {
    Ok,
    Unknown,     // no such number
    WrongKind,   // e.g. a text written to an integer setting
    ReadOnly,    // computed by the library
    OutOfRange,  // integer outside the setting's range
    TooLong,     // text over 255 UTF-16 units
    BadValue,    // text the setting cannot take (malformed address, record, ...)
    NotFound,    // a keyed read found nothing
    Failed,      // the action failed (no connection, wrong password) or the store did
};
const char* Describe(Status status);

class Settings {
public:
    // Brings the settings tables of `store` up to date. Throws kystore::Error.
    explicit Settings(std::shared_ptr<kystore::Store> store);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    [[nodiscard]] Status GetInt(std::int32_t number, std::int32_t& value);
    // For keyed reads `value` holds the key on entry.
    [[nodiscard]] Status GetText(std::int32_t number, std::u16string& value);
    [[nodiscard]] Status SetInt(std::int32_t number, std::int32_t value);
    [[nodiscard]] Status SetText(std::int32_t number, const std::u16string& value);
    [[nodiscard]] Status SetIntText(std::int32_t number, std::int32_t value,
                                    const std::u16string& text);
    // Ok when the password is right; Failed when wrong or when none is set.
    Status Check(std::int32_t number, const std::u16string& password);

    Status SetPassword(const std::u16string& password);
    void ClearPassword();
    bool HasPassword();

    // The background probe of the public cloud behind ISCONNECTED_PUBLIC_CLOUD.
    void StartCloudProbe();
    void StopCloudProbe();
    // One probe now; returns the new state (1 reached, 2 not).
    int ProbeCloudOnce();

    kystore::Store& GetStore() { return *m_store; }

private:
    std::optional<kystore::Value> Stored(std::int32_t number);
    void Put(std::int32_t number, const kystore::Value& value);
    std::int32_t IntOrDefault(std::int32_t number);
    std::string TextOrDefault(std::int32_t number);
    std::string Uuid(bool renew);
    Status RecordDevice(const std::u16string& record);
    void ProbeLoop();
    void WakeProbe();

    std::shared_ptr<kystore::Store> m_store;
    std::atomic<int> m_cloudState{0};
    std::atomic<bool> m_probing{false};
    std::mutex m_probeMutex;
    std::condition_variable m_probeWake;
    std::atomic<bool> m_probeStop{false};
    bool m_probeAgain = false;
    std::thread m_probe;
};

}  // namespace kysettings
