// What every product program shares below its window: where the program lives, the
// scan adapter and the settings library it loads from there, and the text forms the
// adapter speaks. No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/scan_dispatch_adapter.h"
#include "sdk/settings_interface.h"

class LoadScanSdk;

namespace kyprog {

// The folder of the running program (/proc/self/exe).
std::string ProgramDir();
// The name of the user this process runs as, and that user's home folder.
std::string UserName();
std::string HomeDir();

// UTF-8 and the adapter's UTF-16, keeping bytes that are not UTF-8 (lone surrogates).
std::u16string Wide(const std::string& text);
std::string Narrow(const char16_t* text);

// The scan adapter library of a program directory, loaded once.
class AdapterAccess {
public:
    explicit AdapterAccess(std::string libraryPath);
    ~AdapterAccess();
    AdapterAccess(const AdapterAccess&) = delete;
    AdapterAccess& operator=(const AdapterAccess&) = delete;

    // True once loaded; `error` says why not.
    bool Load(std::string* error);
    // Null until loaded.
    IAdapterInterface* Interface() const;
    // The interface's version; slots newer than it must not be called.
    int32_t Version() const;
    bool HasSlots(int32_t version) const { return Version() >= version; }
    // Waits until the engine answers, at most timeoutMs. Loads first.
    bool WaitEngine(int timeoutMs);
    // The signature version in force, "" when unknown.
    std::string SignatureVersion();

private:
    std::string m_path;
    std::unique_ptr<LoadScanSdk> m_sdk;
};

// The settings library of a program directory (sdk/settings_interface.h).
class SettingsAccess {
public:
    explicit SettingsAccess(std::string libraryPath);
    ~SettingsAccess();
    SettingsAccess(const SettingsAccess&) = delete;
    SettingsAccess& operator=(const SettingsAccess&) = delete;

    bool Load(std::string* error);
    bool GetInt(int32_t number, int32_t* value);
    bool SetInt(int32_t number, int32_t value);
    bool GetText(int32_t number, std::string* value);
    bool SetText(int32_t number, const std::string& value);

private:
    std::string m_path;
    void* m_handle = nullptr;
    ISettingInterface* m_object = nullptr;
    PFN_ReleaseObject m_release = nullptr;
};

// Runs `program` (a full path) with `args`, no shell, the environment reduced to
// `env`, standard input from /dev/null; collects its standard output (at most
// maxOutput bytes). Returns its exit status, -1 when it could not run, -2 when it was
// killed after timeoutMs.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, int timeoutMs, std::string* output,
               std::size_t maxOutput = 16u << 20);

// Starts `program` (a full path) with `args`, detached: no shell, its own session,
// standard streams on /dev/null, never waited for. False when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

// Describes an adapter result for a person: "a file already stands at the original path".
std::string AdapterResultText(int32_t code);

}  // namespace kyprog
