// The settings library's test double; see fake_settings.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/settings_interface.h"
#include "tests/fakes/settings/fake_settings.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One forced failure, matched by the call kind and setting number it targets.
struct Failure {
    int32_t call;
    // -1 matches every number.
    int32_t number;
    // A positive count makes that many matching calls fail and then removes the entry.
    int32_t count;  // -1: always
};

struct State {
    std::mutex lock;
    std::map<int32_t, int32_t> ints;
    std::map<int32_t, std::u16string> texts;
    // Texts for one number and key. GetStringValue checks these before the plain texts.
    std::map<std::pair<int32_t, std::u16string>, std::u16string> keyed;
    bool hasDefaultInt = false;
    int32_t defaultInt = 0;
    bool hasPassword = false;
    std::u16string password;
    std::vector<Failure> failures;
    int32_t classResult = 0;
    bool nullObject = false;
    // Indexed by the FAKE_CALL_ kinds. Every call is counted, failed ones included.
    int32_t calls[FAKE_CALL_COUNT] = {};
    int32_t lastNumber[FAKE_CALL_COUNT] = {};
    int32_t lastValue = 0;
    bool lastHasText = false;
    std::u16string lastText;
    // Interface objects handed out and not yet released. ReleaseObject frees only these.
    std::set<void*> objects;

    // Leaves `objects` alone, so objects handed out before a reset can still be released and
    // counted.
    void Clear() {
        ints.clear();
        texts.clear();
        keyed.clear();
        hasDefaultInt = false;
        defaultInt = 0;
        hasPassword = false;
        password.clear();
        failures.clear();
        classResult = 0;
        nullObject = false;
        for (int i = 0; i < FAKE_CALL_COUNT; ++i)
            calls[i] = lastNumber[i] = 0;
        lastValue = 0;
        lastHasText = false;
        lastText.clear();
    }

    // Counts the call and says whether it is to fail.
    bool Enter(int call, int32_t number) {
        // The count and the number are recorded before the failure check.
        ++calls[call];
        lastNumber[call] = number;
        // The first matching entry decides. For example, Fail(GET_INT, 5, 2) makes the next two
        // reads of number 5 fail and the third one succeed.
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it->call != call || (it->number != -1 && it->number != number))
                continue;
            // A negative count is never decremented, so the entry lasts. The erase is followed by
            // an immediate return, so the invalidated iterator is not used again.
            if (it->count > 0 && --it->count == 0)
                failures.erase(it);
            return true;
        }
        return false;
    }
};

// One state for the whole library, built on its first use by OnLoad.
State& S() {
    static State state;
    return state;
}

// Turns each byte into one UTF-16 unit.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // presets are ASCII
}

// Runs once at load, before any export is called, so it writes the state without taking the lock.
void ReadEnvironment() {
    State& s = S();
    if (const char* preset = std::getenv("KY_FAKE_SETTINGS_PRESET")) {
        std::stringstream in(preset);
        std::string item;
        while (std::getline(in, item, ';')) {
            auto eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            // For example, "2001=abc;7=3" stores the text "abc" for 2001 and the integer 3 for 7.
            // Items without '=' are skipped.
            int32_t number = std::atoi(item.substr(0, eq).c_str());
            std::string value = item.substr(eq + 1);
            // Numbers from 2000 to 2999 hold texts; every other number holds an integer.
            if (number >= 2000 && number < 3000)
                s.texts[number] = Widen(value);
            else
                s.ints[number] = std::atoi(value.c_str());
        }
    }
    if (const char* def = std::getenv("KY_FAKE_SETTINGS_DEFAULT_INT")) {
        s.hasDefaultInt = true;
        s.defaultInt = std::atoi(def);
    }
    // Each known name adds a failure that hits every call of that kind, whatever its number;
    // unknown names are ignored.
    if (const char* fail = std::getenv("KY_FAKE_SETTINGS_FAIL")) {
        const std::map<std::string, int> names = {{"get_class", FAKE_CALL_GET_CLASS},
                                                  {"get_int", FAKE_CALL_GET_INT},
                                                  {"get_string", FAKE_CALL_GET_STRING},
                                                  {"set_value", FAKE_CALL_SET_VALUE},
                                                  {"check", FAKE_CALL_CHECK}};
        std::stringstream in(fail);
        std::string item;
        while (std::getline(in, item, ',')) {
            auto it = names.find(item);
            if (it != names.end())
                s.failures.push_back({it->second, -1, -1});
        }
    }
    // "null" makes DllGetClassObject succeed with no object. A number is returned when it is
    // negative.
    if (const char* rc = std::getenv("KY_FAKE_SETTINGS_CLASS_RESULT")) {
        if (std::strcmp(rc, "null") == 0)
            s.nullObject = true;
        else
            s.classResult = std::atoi(rc);
    }
    // Without this variable every password check fails.
    if (const char* pw = std::getenv("KY_FAKE_SETTINGS_PASSWORD")) {
        s.hasPassword = true;
        s.password = Widen(pw);
    }
}

// Runs when the library is loaded.
__attribute__((constructor)) void OnLoad() {
    ReadEnvironment();
}

// The interface is reached only through the class object; the variant without it
// has no use for these.
#ifndef FAKE_WITHOUT_GET_CLASS
uint8_t GetIntValue(ISettingInterface*, int32_t number, int32_t* value) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // The call is counted, and a forced failure is consumed, even when the arguments are invalid.
    if (s.Enter(FAKE_CALL_GET_INT, number) || number == KY_SETTING_INVALID || !value)
        return 0;
    auto it = s.ints.find(number);
    if (it != s.ints.end()) {
        *value = it->second;
        return 1;
    }
    // A number with no stored value succeeds only when a default integer is enabled.
    if (!s.hasDefaultInt)
        return 0;
    *value = s.defaultInt;
    return 1;
}

// The buffer holds the zero-terminated key on entry and the value on success. `*length` must be
// exactly KY_SETTING_TEXT_BUFFER and becomes the value's length, without its terminator.
uint8_t GetStringValue(ISettingInterface*, int32_t number, char16_t* buffer, int32_t* length) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Any other buffer length fails, even one that is large enough.
    if (s.Enter(FAKE_CALL_GET_STRING, number) || number == KY_SETTING_INVALID || !buffer ||
        !length || *length != KY_SETTING_TEXT_BUFFER)
        return 0;
    std::u16string key(buffer);  // the real library reads keys the same way
    const std::u16string* found = nullptr;
    // A keyed text comes first, then the plain text for the number.
    auto k = s.keyed.find({number, key});
    if (k != s.keyed.end()) {
        found = &k->second;
    } else {
        auto t = s.texts.find(number);
        if (t != s.texts.end())
            found = &t->second;
    }
    // The value must be shorter than `*length` to leave room for the terminator.
    if (!found || found->size() >= static_cast<std::size_t>(*length))
        return 0;
    std::memcpy(buffer, found->data(), found->size() * sizeof(char16_t));
    buffer[found->size()] = 0;
    *length = static_cast<int32_t>(found->size());
    return 1;
}

// A write with text stores a text and one without stores an integer, in maps GetIntValue and
// GetStringValue read back.
uint8_t SetValue(ISettingInterface*, int32_t number, int32_t value, const char16_t* text,
                 int32_t length) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // The last write is recorded before the failure check, so FakeSettings_LastWrite also sees
    // writes that fail.
    s.lastValue = value;
    s.lastHasText = text != nullptr;
    s.lastText = text ? std::u16string(text, length > 0 ? length : 0) : std::u16string();
    // A failed write stores nothing.
    if (s.Enter(FAKE_CALL_SET_VALUE, number) || number == KY_SETTING_INVALID)
        return 0;
    // The text keeps `length` units, and a non-positive length gives an empty text.
    if (text)
        s.texts[number] = s.lastText;
    else
        s.ints[number] = value;
    return 1;
}

// The integer argument is ignored; only the text is compared with the password.
uint8_t CheckValue(ISettingInterface*, int32_t number, int32_t, const char16_t* text,
                   int32_t length) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.Enter(FAKE_CALL_CHECK, number) || number == KY_SETTING_INVALID || !text)
        return 0;
    // The comparison uses exactly `length` units, so a password with a trailing zero does not
    // match.
    return s.hasPassword && std::u16string(text, length) == s.password ? 1 : 0;
}

// Positional initialisation: the functions must be listed in ISettingInterfaceVtbl's field order.
const ISettingInterfaceVtbl kVtbl = {GetIntValue, GetStringValue, SetValue, CheckValue};
#endif

}  // namespace

#ifndef FAKE_WITHOUT_GET_CLASS
// Each success allocates a new object that ReleaseObject frees. The checks run in a fixed order:
// object pointer, forced failure, name, class result, null object.
FAKE_EXPORT int32_t DllGetClassObject(const char16_t* name, void** object) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // A null object pointer fails before the call is counted.
    if (!object)
        return KY_SETTING_E_ARGUMENT;
    *object = nullptr;
    // The number is always 0, so a failure meant for this call must be set with number 0 or -1.
    if (s.Enter(FAKE_CALL_GET_CLASS, 0))
        return KY_SETTING_E_STORE;
    if (!name || std::u16string(name) != KY_SETTING_INTERFACE_NAME)
        return KY_SETTING_E_INTERFACE;
    // Only a negative class result is returned; a positive one is ignored.
    if (s.classResult < 0)
        return s.classResult;
    // Success with `*object` left null.
    if (s.nullObject)
        return 0;
    auto* obj = new ISettingInterface{&kVtbl};
    s.objects.insert(obj);
    *object = obj;
    return 0;
}
#endif

#ifndef FAKE_WITHOUT_RELEASE
// Frees only objects this library handed out and still tracks; unknown and already-released
// pointers are ignored.
FAKE_EXPORT void ReleaseObject(void* object) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.objects.erase(object))
        delete static_cast<ISettingInterface*>(object);
}
#endif

// ---- control ----

FAKE_EXPORT void FakeSettings_Reset() {
    // The lock is held around Clear because the state is shared with every interface call.
    std::lock_guard<std::mutex> g(S().lock);
    S().Clear();
}

// Sets the value directly, without counting a call or checking failures.
FAKE_EXPORT void FakeSettings_SetInt(int32_t number, int32_t value) {
    std::lock_guard<std::mutex> g(S().lock);
    S().ints[number] = value;
}

// Null removes the text for the number.
FAKE_EXPORT void FakeSettings_SetText(int32_t number, const char16_t* text) {
    std::lock_guard<std::mutex> g(S().lock);
    if (text)
        S().texts[number] = text;
    else
        S().texts.erase(number);
}

// Keyed texts are found by GetStringValue for this number when the key is in its buffer.
FAKE_EXPORT void FakeSettings_SetKeyed(int32_t number, const char16_t* key, const char16_t* value) {
    std::lock_guard<std::mutex> g(S().lock);
    S().keyed[{number, key}] = value;
}

// `value` is stored even when the default is disabled.
FAKE_EXPORT void FakeSettings_SetDefaultInt(int32_t enabled, int32_t value) {
    std::lock_guard<std::mutex> g(S().lock);
    S().hasDefaultInt = enabled != 0;
    S().defaultInt = value;
}

// Reads the store directly, so the call is not counted and no forced failure applies.
FAKE_EXPORT int32_t FakeSettings_GetInt(int32_t number, int32_t* value) {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().ints.find(number);
    if (it == S().ints.end())
        return 0;
    *value = it->second;
    return 1;
}

// Returns the text's length, or -1 when there is no text or `capacity` leaves no room for its
// terminator.
FAKE_EXPORT int32_t FakeSettings_GetText(int32_t number, char16_t* buffer, int32_t capacity) {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().texts.find(number);
    if (it == S().texts.end() || static_cast<int32_t>(it->second.size()) >= capacity)
        return -1;
    std::memcpy(buffer, it->second.data(), it->second.size() * sizeof(char16_t));
    buffer[it->second.size()] = 0;
    return static_cast<int32_t>(it->second.size());
}

// Null removes the password, so every check fails.
FAKE_EXPORT void FakeSettings_SetPassword(const char16_t* password) {
    std::lock_guard<std::mutex> g(S().lock);
    S().hasPassword = password != nullptr;
    S().password = password ? password : u"";
}

// A count of 0 adds nothing.
FAKE_EXPORT void FakeSettings_Fail(int32_t call, int32_t number, int32_t count) {
    std::lock_guard<std::mutex> g(S().lock);
    if (count != 0)
        S().failures.push_back({call, number, count});
}

// A negative result makes DllGetClassObject return it; a nonzero nullObject makes it succeed with
// no object.
FAKE_EXPORT void FakeSettings_SetClassResult(int32_t result, int32_t nullObject) {
    std::lock_guard<std::mutex> g(S().lock);
    S().classResult = result;
    S().nullObject = nullObject != 0;
}

// Out-of-range call kinds answer 0.
FAKE_EXPORT int32_t FakeSettings_Calls(int32_t call) {
    std::lock_guard<std::mutex> g(S().lock);
    return call >= 0 && call < FAKE_CALL_COUNT ? S().calls[call] : 0;
}

// The number passed to the most recent call of that kind, or 0 when there was none.
FAKE_EXPORT int32_t FakeSettings_LastNumber(int32_t call) {
    std::lock_guard<std::mutex> g(S().lock);
    return call >= 0 && call < FAKE_CALL_COUNT ? S().lastNumber[call] : 0;
}

// Reports the last SetValue, failed or not. `*value` is always written; the text part returns -1
// when that write had no text.
FAKE_EXPORT int32_t FakeSettings_LastWrite(int32_t* value, char16_t* text, int32_t capacity,
                                           int32_t* length) {
    std::lock_guard<std::mutex> g(S().lock);
    State& s = S();
    if (value)
        *value = s.lastValue;
    // Neither `*length` nor the text buffer is touched in this case.
    if (!s.lastHasText)
        return -1;
    if (length)
        *length = static_cast<int32_t>(s.lastText.size());
    if (text && capacity > 0) {
        // The text is cut to capacity - 1 units plus a terminator while `*length` gets the full
        // length; for "hello" with capacity 3, the buffer gets "he" and `*length` 5.
        std::size_t n = std::min<std::size_t>(s.lastText.size(), capacity - 1);
        std::memcpy(text, s.lastText.data(), n * sizeof(char16_t));
        text[n] = 0;
    }
    return 0;
}

// The number of objects handed out and not yet released.
FAKE_EXPORT int32_t FakeSettings_Objects() {
    std::lock_guard<std::mutex> g(S().lock);
    return static_cast<int32_t>(S().objects.size());
}
