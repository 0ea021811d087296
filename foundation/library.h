// A shared library loaded at run time.
#pragma once

#include "foundation/errors.h"

namespace KY {

class Library {
public:
    // Throws Error on a null path.
    explicit Library(const AChar* path);
    virtual ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Frees a module already loaded, then loads the path. False on failure, with
    // GetErrorText() "KY::Library::Load#ErrNum:126".
    bool Load();
    // The exported symbol or null; a failure sets GetErrorText() to
    // "KY::Library::Resolve#ErrNum:127". Throws Error on a null name.
    void* Resolve(const char* name);
    void Unload() noexcept;
    bool IsLoaded() const { return m_module != nullptr; }

    const AChar* GetErrorText() const { return m_errorText.c_str(); }
    // What the loader said about the last failure (missing file, missing
    // dependency, bad format, undefined symbol): the ErrNum text alone hides it.
    const AChar* GetSystemErrorText() const { return m_systemErrorText.c_str(); }
    const AString& GetPath() const { return m_path; }

private:
    AString m_path;
    void* m_module = nullptr;
    AString m_errorText;
    AString m_systemErrorText;
};

}  // namespace KY
