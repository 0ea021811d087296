// Test double of ZULSettingInterface.so: the same two exports and object over an
// in-memory map, plus a control API to preset values and inject failures.
//
// Control from a test: FakeSettingsControl ctl; ctl.SetInt(KY_SETTING_SCAN_UPLOAD, 1);
// ctl.Fail(FAKE_CALL_SET_VALUE, KY_SETTING_SCAN_UPLOAD, 1);  // the next such write fails
// The control opens the same library file as the code under test, so both see
// one state. KY_FAKE_SETTINGS_PATH names the file (set by the CMake target
// ky_fake_settings_control).
//
// Control by environment, read when the library loads (for tests that start a
// whole program):
//   KY_FAKE_SETTINGS_PRESET="1403=0;2000=Product name"  integers and texts by number
//   KY_FAKE_SETTINGS_DEFAULT_INT=1     absent integers read as this instead of failing
//   KY_FAKE_SETTINGS_FAIL="get_int,set_value"  these calls always fail
//   KY_FAKE_SETTINGS_CLASS_RESULT=-5   DllGetClassObject returns it ("null": 0 and no object)
//   KY_FAKE_SETTINGS_PASSWORD=secret   the administrator password
//
// Behaviour: reads of numbers never set fail (unless a default integer is set);
// number 13 always fails; writes store what they are given; CheckValue compares
// with the password (no password: always false); keyed reads answer what
// SetKeyed preset for that key.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

enum FakeSettingsCall : int {
    FAKE_CALL_GET_CLASS = 0,
    FAKE_CALL_GET_INT = 1,
    FAKE_CALL_GET_STRING = 2,
    FAKE_CALL_SET_VALUE = 3,
    FAKE_CALL_CHECK = 4,
    FAKE_CALL_COUNT = 5,
};

extern "C" {
typedef void (*PFN_FakeSettings_Reset)();
typedef void (*PFN_FakeSettings_SetInt)(int32_t number, int32_t value);
typedef void (*PFN_FakeSettings_SetText)(int32_t number, const char16_t* text);
typedef void (*PFN_FakeSettings_SetKeyed)(int32_t number, const char16_t* key,
                                          const char16_t* value);
typedef void (*PFN_FakeSettings_SetDefaultInt)(int32_t enabled, int32_t value);
typedef int32_t (*PFN_FakeSettings_GetInt)(int32_t number, int32_t* value);
typedef int32_t (*PFN_FakeSettings_GetText)(int32_t number, char16_t* buffer, int32_t capacity);
typedef void (*PFN_FakeSettings_SetPassword)(const char16_t* password);  // null: none
// The next `count` calls of `call` for `number` (-1: any) fail; count -1: all of them.
typedef void (*PFN_FakeSettings_Fail)(int32_t call, int32_t number, int32_t count);
typedef void (*PFN_FakeSettings_SetClassResult)(int32_t result, int32_t nullObject);
typedef int32_t (*PFN_FakeSettings_Calls)(int32_t call);
typedef int32_t (*PFN_FakeSettings_LastNumber)(int32_t call);
typedef int32_t (*PFN_FakeSettings_LastWrite)(int32_t* value, char16_t* text, int32_t capacity,
                                              int32_t* length);  // returns -1 if no text
typedef int32_t (*PFN_FakeSettings_Objects)();
}

class FakeSettingsControl {
public:
    explicit FakeSettingsControl(const char* path = KY_FAKE_SETTINGS_PATH) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(std::string("fake settings: ") + dlerror());
        Reset = Get<PFN_FakeSettings_Reset>("FakeSettings_Reset");
        SetInt = Get<PFN_FakeSettings_SetInt>("FakeSettings_SetInt");
        SetText = Get<PFN_FakeSettings_SetText>("FakeSettings_SetText");
        SetKeyed = Get<PFN_FakeSettings_SetKeyed>("FakeSettings_SetKeyed");
        SetDefaultInt = Get<PFN_FakeSettings_SetDefaultInt>("FakeSettings_SetDefaultInt");
        GetInt = Get<PFN_FakeSettings_GetInt>("FakeSettings_GetInt");
        GetText = Get<PFN_FakeSettings_GetText>("FakeSettings_GetText");
        SetPassword = Get<PFN_FakeSettings_SetPassword>("FakeSettings_SetPassword");
        Fail = Get<PFN_FakeSettings_Fail>("FakeSettings_Fail");
        SetClassResult = Get<PFN_FakeSettings_SetClassResult>("FakeSettings_SetClassResult");
        Calls = Get<PFN_FakeSettings_Calls>("FakeSettings_Calls");
        LastNumber = Get<PFN_FakeSettings_LastNumber>("FakeSettings_LastNumber");
        LastWrite = Get<PFN_FakeSettings_LastWrite>("FakeSettings_LastWrite");
        Objects = Get<PFN_FakeSettings_Objects>("FakeSettings_Objects");
    }
    ~FakeSettingsControl() { dlclose(handle_); }
    FakeSettingsControl(const FakeSettingsControl&) = delete;
    FakeSettingsControl& operator=(const FakeSettingsControl&) = delete;

    std::u16string Text(int32_t number) {
        char16_t buffer[1024] = {};
        int32_t n = GetText(number, buffer, 1024);
        return n < 0 ? std::u16string() : std::u16string(buffer, n);
    }

    PFN_FakeSettings_Reset Reset;
    PFN_FakeSettings_SetInt SetInt;
    PFN_FakeSettings_SetText SetText;
    PFN_FakeSettings_SetKeyed SetKeyed;
    PFN_FakeSettings_SetDefaultInt SetDefaultInt;
    PFN_FakeSettings_GetInt GetInt;
    PFN_FakeSettings_GetText GetText;  // length, or -1 when unset
    PFN_FakeSettings_SetPassword SetPassword;
    PFN_FakeSettings_Fail Fail;
    PFN_FakeSettings_SetClassResult SetClassResult;
    PFN_FakeSettings_Calls Calls;
    PFN_FakeSettings_LastNumber LastNumber;
    PFN_FakeSettings_LastWrite LastWrite;
    PFN_FakeSettings_Objects Objects;

private:
    template <class F>
    F Get(const char* name) {
        void* f = dlsym(handle_, name);
        if (!f)
            throw std::runtime_error(std::string("fake settings lacks ") + name);
        return reinterpret_cast<F>(f);
    }
    void* handle_;
};
