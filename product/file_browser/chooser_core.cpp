/*
 * Implements the chooser's path logic on POSIX calls and plain strings. Paths are normalised as
 * text before use, so listing, the Selection and the helpers all compare the same spelling. A
 * listing reads the folder through one descriptor, stats each entry relative to it and then sorts.
 * Selection keeps out nesting by checking Covered before an add and dropping whatever a newly
 * added folder holds.
 */
#include "product/file_browser/chooser_core.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/string_util.h"

namespace kyfb {

std::string To_Bytes(const std::u16string& path) {
    return KY::ToUtf8Escaped(path);
}

std::u16string From_Bytes(const std::string& bytes) {
    return KY::FromUtf8Escaped(bytes);
}

namespace {

// Only ASCII letters are folded; every other character compares by code unit.
char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Folders sort before files. Names compare case-folded, a prefix before any longer name, and then
// exactly, so "a" < "B" < "b" < "ab" and names differing only in case still get a fixed order.
bool Name_Less(const Entry& a, const Entry& b) {
    if (a.folder != b.folder) {
        return a.folder;
    }
    const std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = Fold(a.name[i]);
        const char16_t y = Fold(b.name[i]);
        if (x != y) {
            return x < y;
        }
    }
    if (a.name.size() != b.name.size()) {
        return a.name.size() < b.name.size();
    }
    return a.name < b.name;
}

}  // namespace

int List_Folder(const std::u16string& folder, bool showHidden, std::vector<Entry>& out) {
    out.clear();
    const std::u16string normal = Normalize(folder);
    if (normal.empty()) {
        return EINVAL;
    }
    const std::string bytes = To_Bytes(normal);
    // With O_DIRECTORY, a path that names a file fails with ENOTDIR.
    const int fd = open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Once fdopendir succeeds the DIR owns fd, so closedir closes it; fstatat goes on using fd
    // while the DIR is open.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // errno tells the end from a failure only when it was clear before the call.
        errno = 0;
        dirent* d = readdir(dir);
        if (d == nullptr) {
            // A read failure stops the listing; what was read so far is still sorted and returned
            // along with the errno.
            error = errno;
            break;
        }
        const std::string name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (!showHidden && name[0] == '.') {
            continue;
        }
        Entry entry;
        entry.name = From_Bytes(name);
        entry.hidden = name[0] == '.';
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats the link itself so it can be flagged. If even that stat fails,
        // the entry is kept as a file with size and time 0.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.link = S_ISLNK(st.st_mode);
            if (entry.link) {
                // A link to a folder is opened as a folder; a dangling one is a file.
                struct stat target {};
                if (fstatat(fd, d->d_name, &target, 0) == 0) {
                    st = target;
                }
            }
            entry.folder = S_ISDIR(st.st_mode);
            entry.size = entry.folder ? 0 : static_cast<uint64_t>(st.st_size);
            entry.mtime = st.st_mtime;
        }
        out.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), Name_Less);
    return error;
}

std::u16string Normalize(const std::u16string& path) {
    // Relative paths are refused, and so is a NUL, which would cut the path short once it is
    // turned into bytes for the system calls.
    if (path.empty() || path[0] != u'/' || path.find(u'\0') != std::u16string::npos) {
        return std::u16string();
    }
    std::vector<std::u16string> parts;
    std::size_t i = 0;
    // Each piece between slashes is taken in turn, and ".." above the root is dropped. E.g.
    // "/a//b/./../c/" keeps a, b, drops b at "..", keeps c, and gives "/a/c".
    while (i <= path.size()) {
        const std::size_t slash = path.find(u'/', i);
        const std::size_t end = slash == std::u16string::npos ? path.size() : slash;
        const std::u16string part = path.substr(i, end - i);
        if (part == u"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        if (slash == std::u16string::npos) {
            break;
        }
        i = slash + 1;
    }
    std::u16string out;
    for (const std::u16string& part : parts) {
        out += u'/';
        out += part;
    }
    // Nothing left, as for "/" or "/..", means the root.
    return out.empty() ? std::u16string(u"/") : out;
}

std::u16string Resolve_Typed(const std::u16string& typed, const std::u16string& current,
                             const std::u16string& home) {
    std::u16string text = typed;
    // What was pasted may carry spaces or a line break around it.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\n' || text.back() == u'\r' ||
                             text.back() == u'\t')) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    text = text.substr(start);
    if (text.empty()) {
        return std::u16string();
    }
    if (text == u"~") {
        return Normalize(home);
    }
    // "~/x" keeps its slash, so home "/home/u" gives "/home/u/x". A "~user" form is not expanded;
    // it goes on as a name relative to the current folder.
    if (text.compare(0, 2, u"~/") == 0) {
        return Normalize(home + text.substr(1));
    }
    if (text[0] == u'/') {
        return Normalize(text);
    }
    return Normalize(Join(current, text));
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'/') {
        return folder + name;
    }
    return folder + u'/' + name;
}

std::u16string Parent(const std::u16string& path) {
    const std::u16string normal = Normalize(path);
    const std::size_t slash = normal.rfind(u'/');
    // The root, an unusable path and a top-level folder such as "/a" all give "/".
    if (normal.empty() || slash == 0 || slash == std::u16string::npos) {
        return u"/";
    }
    return normal.substr(0, slash);
}

bool Is_Within(const std::u16string& path, const std::u16string& ancestor) {
    // The root is handled apart because its slash is not followed by another; every absolute path
    // lies within it.
    if (ancestor == u"/") {
        return !path.empty() && path[0] == u'/';
    }
    // The check on the next character keeps "/ab" from counting as inside "/a".
    return path == ancestor ||
           (path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
            path[ancestor.size()] == u'/');
}

bool Selection::Add(const std::u16string& raw) {
    const std::u16string path = Normalize(raw);
    // A path that is already chosen is refused as well, since it covers itself.
    if (path.empty() || Covered(path)) {
        return false;
    }
    // What the new folder holds is chosen with it.
    m_paths.erase(std::remove_if(m_paths.begin(), m_paths.end(),
                                 [&](const std::u16string& p) { return Is_Within(p, path); }),
                  m_paths.end());
    m_paths.push_back(path);
    return true;
}

// Only an exactly chosen path is removed; a path inside a chosen folder stays covered.
bool Selection::Remove(const std::u16string& raw) {
    const std::u16string path = Normalize(raw);
    const auto it = std::find(m_paths.begin(), m_paths.end(), path);
    if (it == m_paths.end()) {
        return false;
    }
    m_paths.erase(it);
    return true;
}

bool Selection::Contains(const std::u16string& raw) const {
    return std::find(m_paths.begin(), m_paths.end(), Normalize(raw)) != m_paths.end();
}

bool Selection::Covered(const std::u16string& raw) const {
    const std::u16string path = Normalize(raw);
    return std::any_of(m_paths.begin(), m_paths.end(),
                       [&](const std::u16string& p) { return Is_Within(path, p); });
}

bool Selection::Has_Inside(const std::u16string& raw) const {
    const std::u16string folder = Normalize(raw);
    return std::any_of(m_paths.begin(), m_paths.end(), [&](const std::u16string& p) {
        return p != folder && Is_Within(p, folder);
    });
}

// E.g. {"/a", "/b"} gives "/a\0/b\0", and an empty list gives an empty string.
std::u16string Pack(const std::vector<std::u16string>& paths) {
    std::u16string out;
    for (const std::u16string& path : paths) {
        out += path;
        out += u'\0';
    }
    return out;
}

}  // namespace kyfb
