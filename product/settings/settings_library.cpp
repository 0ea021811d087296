// ZULSettingInterface.so: the two exports and the settings object over the
// process-wide settings engine.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "product/settings/settings.h"
#include "sdk/settings_interface.h"

namespace {

// base must stay the first member, because From casts the ISettingInterface* handed to callers
// back to the whole object.
struct SettingObject {
    ISettingInterface base;
    std::shared_ptr<kysettings::Settings> settings;
};

// One engine (store connection and cloud probe) serves every object of the
// process; it ends with the last object, before the library can be unloaded.
std::mutex g_lock;
std::shared_ptr<kysettings::Settings> g_settings;
// Every object handed out and not yet released. ReleaseObject uses it to reject unknown or
// repeated pointers and to tell when the last one goes.
std::set<SettingObject*> g_objects;

kysettings::Settings* From(ISettingInterface* self) {
    return self ? reinterpret_cast<SettingObject*>(self)->settings.get() : nullptr;
}

bool Ok(kysettings::Status s) {
    return s == kysettings::Status::Ok;
}

uint8_t GetIntValue(ISettingInterface* self, int32_t number, int32_t* value) {
    kysettings::Settings* s = From(self);
    if (!s || !value) {
        return 0;
    }
    try {
        int32_t v = 0;
        // *value is written only on success, so a failed read leaves the caller's variable as it
        // was.
        if (!Ok(s->GetInt(number, v))) {
            return 0;
        }
        *value = v;
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t GetStringValue(ISettingInterface* self, int32_t number, char16_t* buffer, int32_t* length) {
    kysettings::Settings* s = From(self);
    // On entry, *length is the buffer's capacity in UTF-16 units including the terminator; on
    // success it is the length of the text.
    if (!s || !buffer || !length || *length < 1) {
        return 0;
    }
    try {
        const std::size_t capacity = static_cast<std::size_t>(*length);
        // Keyed reads take their key from the buffer; it must be terminated inside it.
        std::size_t keyLength = 0;
        while (keyLength < capacity && buffer[keyLength] != 0) {
            ++keyLength;
        }
        std::u16string value;
        // A buffer with no terminator within its capacity is read as an empty key.
        if (keyLength < capacity) {
            value.assign(buffer, keyLength);
        }
        if (!Ok(s->GetText(number, value))) {
            return 0;
        }
        // The answer must fit with its terminator. With capacity 5, sdb1 fits and *length becomes
        // 4, while a five-unit answer fails and leaves the buffer untouched.
        if (value.size() + 1 > capacity) {
            return 0;
        }
        std::memcpy(buffer, value.data(), value.size() * sizeof(char16_t));
        buffer[value.size()] = 0;
        *length = static_cast<int32_t>(value.size());
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t SetValue(ISettingInterface* self, int32_t number, int32_t value, const char16_t* text,
                 int32_t length) {
    kysettings::Settings* s = From(self);
    if (!s || length < 0 || (length > 0 && !text)) {
        return 0;
    }
    try {
        // The authorization number takes both value and text. Any non-null text means a text
        // write, even when length is 0; otherwise value is written as an integer.
        if (number == KY_SETTING_MEDIUM_AUTHORIZATION) {
            return Ok(s->SetIntText(number, value, std::u16string(text, length)));
        }
        if (text) {
            return Ok(s->SetText(number, std::u16string(text, length)));
        }
        return Ok(s->SetInt(number, value));
    } catch (...) {
        return 0;
    }
}

// value is ignored; only the text reaches Check.
uint8_t CheckValue(ISettingInterface* self, int32_t number, int32_t /*value*/, const char16_t* text,
                   int32_t length) {
    kysettings::Settings* s = From(self);
    if (!s || !text || length < 0) {
        return 0;
    }
    try {
        return Ok(s->Check(number, std::u16string(text, length)));
    } catch (...) {
        return 0;
    }
}

const ISettingInterfaceVtbl kVtbl = {GetIntValue, GetStringValue, SetValue, CheckValue};

bool SameName(const char16_t* a, const char16_t* b) {
    // Advances while both match and a has not ended; the names are equal only when both end
    // together.
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(const char16_t* name,
                                                                            void** object) {
    if (!name || !object) {
        return KY_SETTING_E_ARGUMENT;
    }
    *object = nullptr;
    if (!SameName(name, KY_SETTING_INTERFACE_NAME)) {
        return KY_SETTING_E_INTERFACE;
    }
    try {
        std::lock_guard<std::mutex> lock(g_lock);
        // The engine is assigned only after it is built and its probe started, so a failure leaves
        // g_settings empty and a later call tries again.
        if (!g_settings) {
            auto settings = std::make_shared<kysettings::Settings>(kystore::Store::Open(
                kystore::DefaultPath(reinterpret_cast<const void*>(&DllGetClassObject))));
            settings->StartCloudProbe();
            g_settings = settings;
        }
        auto* obj = new SettingObject{{&kVtbl}, g_settings};
        g_objects.insert(obj);
        *object = obj;
        return KY_SETTING_OK;
    } catch (...) {
        // Any failure opening the store or building the engine is reported as a store error.
        return KY_SETTING_E_STORE;
    }
}

extern "C" __attribute__((visibility("default"))) void ReleaseObject(void* object) {
    std::shared_ptr<kysettings::Settings> last;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto* obj = static_cast<SettingObject*>(object);
        // Unknown pointers (a second release included) are ignored.
        if (!g_objects.erase(obj)) {
            return;
        }
        delete obj;
        // Only the last release takes the engine out of g_settings.
        if (g_objects.empty()) {
            last = std::move(g_settings);
        }
    }
    // The probe thread is joined here, outside the lock.
    last.reset();
}
