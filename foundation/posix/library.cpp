/*
 * Wraps a shared library loaded with dlopen. The constructor stores the path, Load opens the
 * library, Resolve looks up symbols, and Unload or the destructor closes it. Failures in Load and
 * Resolve are not thrown. They are recorded as a system message from dlerror plus an error text
 * carrying an ErrNum code.
 */
#include "foundation/library.h"

#include <dlfcn.h>

#include "foundation/errnums.h"
#include "foundation/string_util.h"

namespace KY {

Library::Library(const AChar* path) {
    if (path == nullptr) {
        throw Error(u"Library::LoadLibrary(const wchar_t*)#Invalid Parameters.");
    }
    m_path = path;
}

Library::~Library() {
    Unload();
}

void Library::Unload() noexcept {
    if (m_module != nullptr) {
        dlclose(m_module);
        m_module = nullptr;
    }
}

bool Library::Load() {
    Unload();
    // Unload runs first so a reload releases the earlier handle. The dlerror() call clears any old
    // message, so the message read below belongs to this dlopen. RTLD_NOW makes the load fail at
    // once if any symbol cannot be bound.
    dlerror();
    // dlopen("") would hand back the program itself instead of failing.
    if (!m_path.empty()) {
        m_module = dlopen(ToUtf8(m_path).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (m_module == nullptr) {
        const char* why = dlerror();
        m_systemErrorText = why != nullptr ? FromUtf8(why) : AString(u"empty library path");
        m_errorText =
            AString(u"KY::Library::Load") + u"#ErrNum:" + ToAString(ErrNum::ModuleNotFound);
        return false;
    }
    return true;
}

void* Library::Resolve(const char* name) {
    if (name == nullptr) {
        throw Error(u"Library::Resolve(const wchar_t*)#Invalid parameters.");
    }
    void* address = nullptr;
    const char* why = "library not loaded";
    if (m_module != nullptr) {
        // dlerror is cleared before dlsym and read after it, so the message describes this lookup.
        // A null address with no message gets its own text naming the symbol.
        dlerror();
        address = dlsym(m_module, name);
        why = dlerror();
    }
    if (address == nullptr) {
        m_systemErrorText =
            why != nullptr ? FromUtf8(why) : FromUtf8(std::string(name) + ": null symbol");
        m_errorText =
            AString(u"KY::Library::Resolve") + u"#ErrNum:" + ToAString(ErrNum::ProcNotFound);
    }
    return address;
}

}  // namespace KY
