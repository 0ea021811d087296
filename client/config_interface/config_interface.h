// Typed access to the product's settings library, ZULSettingInterface.so.
#pragma once

#include "client/config_interface/config_define.h"
#include "foundation/errors.h"
#include "foundation/library.h"

struct ISettingInterface;

class IConfigInterface {
public:
    virtual ~IConfigInterface() {}
    // For keyed reads `value` holds the key (at most 255 characters) on entry.
    [[nodiscard]] virtual bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, AString& value) = 0;
    [[nodiscard]] virtual bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) = 0;
    [[nodiscard]] virtual bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__ id, int value,
                                             const AString& text) = 0;
    [[nodiscard]] virtual bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id,
                                             const AString& value) = 0;
    [[nodiscard]] virtual bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int value) = 0;
    // True when the password is right.
    [[nodiscard]] virtual bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__ kind,
                                           const AString& password) = 0;
    virtual bool Reserved() = 0;
};

// Every call may come from any thread: the object holds no state of its own
// after construction, and the library is thread-safe.
class ConfigInterface : public IConfigInterface {
public:
    // Loads the library and creates its settings object; throws
    // KY::SystemException when the library, an export or the object is missing.
    explicit ConfigInterface(const AChar* path = u"./ZULSettingInterface.so");
    ~ConfigInterface() override;
    ConfigInterface(const ConfigInterface&) = delete;
    ConfigInterface& operator=(const ConfigInterface&) = delete;

    [[nodiscard]] bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, AString& value) override;
    [[nodiscard]] bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) override;
    [[nodiscard]] bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__ id, int value,
                                     const AString& text) override;
    [[nodiscard]] bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, const AString& value) override;
    [[nodiscard]] bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int value) override;
    [[nodiscard]] bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__ kind,
                                   const AString& password) override;
    // No-op; false.
    bool Reserved() override;

    // The library's number of each identifier; 13 (which the library never
    // answers) for one it does not know.
    static int LibraryNumber(__ENUM_CONFIG_INFO_INT__ id);
    static int LibraryNumber(__ENUM_CONFIG_INFO_STRING__ id);
    static int LibraryNumber(__ENUM_CONFIG_INFO_INT_STRING__ id);
    static int LibraryNumber(__ENUM_CONFIG_PASSWD_TYPE__ kind);

private:
    KY::Library m_library;
    ISettingInterface* m_object = nullptr;
    void (*m_release)(void*) = nullptr;
};
