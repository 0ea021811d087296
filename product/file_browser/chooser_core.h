// The file chooser's path logic, without widgets: listing a folder as it is on disk,
// normalising what the user types, and the set of chosen paths.
//
// Paths are UTF-16. A file name that is not UTF-8 on disk carries each undecodable
// byte as the lone surrogate U+DC80 + byte (as the scan adapter takes paths), so
// every listed entry can be named back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyfb {

struct Entry {
    std::u16string name;
    bool folder = false;  // a folder, or a link to one
    bool link = false;
    bool hidden = false;  // the name starts with "."
    uint64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
};

// Folders first, then files, each by name (case folded for ASCII). 0, or the errno of
// the failure; "." and ".." are left out, hidden entries unless asked for.
int List_Folder(const std::u16string& folder, bool showHidden, std::vector<Entry>& out);

// An absolute path with "//", "/./" and "/.." resolved as text and no trailing "/";
// empty for a relative or empty path, or one holding a NUL.
std::u16string Normalize(const std::u16string& path);
// What a user typed in the location field: "~" and "~/..." from the home folder,
// a relative path from the folder shown. Normalised; empty when nothing usable.
std::u16string Resolve_Typed(const std::u16string& typed, const std::u16string& current,
                             const std::u16string& home);
std::u16string Join(const std::u16string& folder, const std::u16string& name);
// "/" for "/" itself.
std::u16string Parent(const std::u16string& path);
// True when `path` is `ancestor` or lies inside it.
bool Is_Within(const std::u16string& path, const std::u16string& ancestor);

// The chosen files and folders: absolute, none inside another, in the order chosen.
class Selection {
public:
    // False (nothing changed) for a path that is not absolute or already covered by
    // a chosen folder; a chosen folder takes the place of what it holds.
    bool Add(const std::u16string& path);
    bool Remove(const std::u16string& path);
    bool Contains(const std::u16string& path) const;
    // Chosen itself, or inside a chosen folder.
    bool Covered(const std::u16string& path) const;
    // A chosen path lies inside this folder (the folder shows a partial mark).
    bool Has_Inside(const std::u16string& folder) const;
    const std::vector<std::u16string>& Paths() const { return m_paths; }
    bool Empty() const { return m_paths.empty(); }
    void Clear() { m_paths.clear(); }

private:
    std::vector<std::u16string> m_paths;
};

// The paths one after the other, each ending with a zero.
std::u16string Pack(const std::vector<std::u16string>& paths);

// The path's bytes on disk (lone surrogates back to their bytes), and the other way.
std::string To_Bytes(const std::u16string& path);
std::u16string From_Bytes(const std::string& bytes);

}  // namespace kyfb
