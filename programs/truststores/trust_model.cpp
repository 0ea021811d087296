/*
 * Decides which paths may join the scan trust list and keeps the list as the window reads it.
 * NormalPath cleans a path by text alone, and CheckTrustPath builds on it: the path must exist,
 * stay short enough and pass Check, both as written and where its links lead. TrustModel reads
 * entries through the adapter's EnumTrust and adds each entry's time from the store table
 * scan_adapter_trust. Add and Remove go through the adapter as well. StoreChanged compares the
 * store's data_version with the last one seen, so a caller can poll it for outside changes.
 */
#include "programs/truststores/trust_model.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "product/store/store.h"

namespace kytrust {

namespace {

// Everything in these is the system's: no folder in them may be trusted.
const char* const kSystemTrees[] = {"/bin",   "/boot",   "/dev",  "/etc",  "/lib", "/lib32",
                                    "/lib64", "/libx32", "/proc", "/root", "/run", "/sbin",
                                    "/snap",  "/sys",    "/usr",  "/var"};
// These hold what everyone drops, programs or media of their own: the folder itself
// may not be trusted, a folder in it may.
const char* const kSystemFolders[] = {"/tmp", "/opt", "/srv", "/media", "/mnt", "/home"};

// The compare looks for folder plus "/", so "/homework" is not inside "/home" while "/home/ann"
// is. An empty folder matches nothing, and "/" holds every path.
bool IsSameOrInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    if (folder == "/") {
        return true;
    }
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Returns an empty string whenever realpath fails, for example for a dangling link.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches only the folders themselves; paths inside kSystemTrees are caught by the last loop in
// Check.
bool IsSystemFolder(const std::string& path) {
    for (const char* tree : kSystemTrees) {
        if (path == tree) {
            return true;
        }
    }
    for (const char* f : kSystemFolders) {
        if (path == f) {
            return true;
        }
    }
    return false;
}

// The order of the checks decides the answer. With home "/home/ann", the folder "/home" holds home
// and gives WholeHome before it is tested as a system folder. A file such as "/etc/hosts" skips
// the system tests and is allowed unless it lies in the product's folders. The folder "/root/proj"
// with home "/root" returns None before the tree loop could refuse it.
Refusal Check(const std::string& path, bool folder, const TrustContext& c) {
    if (path == "/") {
        return Refusal::SystemFolder;
    }
    // IsSameOrInside(home, path) asks whether home lies in path, so any folder that contains home
    // is refused as well as home itself.
    if (!c.home.empty() && c.home != "/" && IsSameOrInside(c.home, path)) {
        return Refusal::WholeHome;
    }
    if (folder && IsSystemFolder(path)) {
        return Refusal::SystemFolder;
    }
    for (const std::string& own : {c.programDir, c.dataDir}) {
        // Inside it, or above it (which would cover it too).
        if (!own.empty() && (IsSameOrInside(path, own) || IsSameOrInside(own, path))) {
            return Refusal::ProgramFolder;
        }
    }
    if (!folder) {
        return Refusal::None;  // one file, even a system one, is the user's call
    }
    if (!c.home.empty() && IsSameOrInside(path, c.home)) {
        return Refusal::None;  // a folder of one's own, wherever home lies (/root)
    }
    for (const char* tree : kSystemTrees) {
        if (IsSameOrInside(path, tree)) {
            return Refusal::SystemFolder;
        }
    }
    return Refusal::None;
}

}  // namespace

// The path is cleaned by text alone, and ".." at the root is dropped. For example, "/../a" gives
// "/a", "/a/.." gives "/", and "/a/" gives "/a".
std::string NormalPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return {};
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        j = j == std::string::npos ? path.size() : j;
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) {
        out += "/" + p;
    }
    return out.empty() ? "/" : out;
}

Refusal CheckTrustPath(const std::string& path, const TrustContext& context) {
    const std::string norm = NormalPath(path);
    if (norm.empty()) {
        return Refusal::NotAbsolute;
    }
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as present here.
    if (lstat(norm.c_str(), &st) != 0) {
        return Refusal::Missing;
    }
    // The length is counted in wide characters, and 260 or more is refused.
    if (kyprog::Wide(norm).size() >= 260) {
        return Refusal::TooLong;
    }
    // The context folders are resolved on a copy, so they compare like for like with realpath
    // results. A folder that cannot be resolved falls back to its cleaned text.
    TrustContext c = context;
    for (std::string* p : {&c.home, &c.programDir, &c.dataDir}) {
        std::string real = RealPath(*p);
        *p = real.empty() ? NormalPath(*p) : real;
    }
    // Folder or file is decided once, through links, and the same answer is used for both the
    // written path and its target.
    const bool folder = IsFolder(norm);
    Refusal r = Check(norm, folder, c);
    if (r != Refusal::None) {
        return r;
    }
    // A link may lead where the path itself does not.
    const std::string real = RealPath(norm);
    // norm has no "." or ".." left, so real differs from it only through links. The target must
    // pass Check too, and its length is tested only when Check allows it.
    if (!real.empty() && real != norm) {
        r = Check(real, folder, c);
        if (r == Refusal::None && kyprog::Wide(real).size() >= 260) {
            r = Refusal::TooLong;
        }
    }
    return r;
}

// "user:ann" gives User with detail "ann", and "quarantine:X" gives Quarantine with detail "X".
// Exactly 64 lowercase hex characters give Scan, with the first 12 as detail; uppercase hex falls
// to Other, whose detail is the whole name.
Why WhyOf(const std::string& name, std::string* detail) {
    auto after = [&](const char* prefix) {
        std::size_t n = std::char_traits<char>::length(prefix);
        if (name.compare(0, n, prefix) == 0) {
            *detail = name.substr(n);
            return true;
        }
        return false;
    };
    if (after("user:")) {
        return Why::User;
    }
    if (after("quarantine:")) {
        return Why::Quarantine;
    }
    if (name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
        *detail = name.substr(0, 12);
        return Why::Scan;
    }
    *detail = name;
    return Why::Other;
}

TrustModel::TrustModel(kyprog::AdapterAccess& adapter, std::string storePath, TrustContext context)
    : m_adapter(adapter), m_storePath(std::move(storePath)), m_context(std::move(context)) {}

TrustModel::~TrustModel() = default;

// StoreChanged runs here so that the store is open and the version of the data about to be read is
// recorded. Without it, the next poll would report that same data as a change. m_entries is
// replaced only on success, so a failure keeps the old list.
bool TrustModel::Refresh(std::string* error) {
    if (!m_adapter.Load(error)) {
        return false;
    }
    StoreChanged();
    std::vector<Entry> entries;
    // The lambda captures nothing, so it converts to the plain function pointer EnumTrust takes;
    // the vector travels through the context pointer.
    auto handler = [](const TrustRecord* r, void* context) -> int32_t {
        Entry e;
        e.path = kyprog::Narrow(r->szPath);
        e.name = kyprog::Narrow(r->szName);
        e.type = r->nType;
        static_cast<std::vector<Entry>*>(context)->push_back(std::move(e));
        return 0;
    };
    IAdapterInterface* a = m_adapter.Interface();
    if (a->vtbl->EnumTrust(a, handler, &entries) != 0) {
        if (error != nullptr) {
            *error = "the trust list cannot be read (product store unavailable)";
        }
        return false;
    }
    // When each entry was added: the adapter keeps it in the store, the record does not carry it.
    std::map<std::string, int64_t> added;
    // Times are best effort: a closed store, a query failure or a missing row leaves added at 0.
    try {
        if (m_store) {
            for (const kystore::Row& row :
                 m_store->Query("SELECT path, added FROM scan_adapter_trust")) {
                added[row.Text(0)] = row.Int(1);
            }
        }
    } catch (const std::exception&) {
    }
    for (Entry& e : entries) {
        auto it = added.find(e.path);
        e.added = it == added.end() ? 0 : it->second;
    }
    m_entries = std::move(entries);
    return true;
}

// The first successful call returns true, because m_dataVersion starts at -1. A store error resets
// the handle, so the next call opens the store again, and returns false.
bool TrustModel::StoreChanged() {
    try {
        if (!m_store) {
            m_store = kystore::Store::Open(m_storePath);
        }
        auto row = m_store->QueryRow("PRAGMA data_version");
        int64_t v = row ? row->Int(0) : -1;
        bool changed = v != m_dataVersion;
        m_dataVersion = v;
        return changed;
    } catch (const std::exception&) {
        m_store.reset();
        return false;
    }
}

// The refusal is decided on the path exactly as given, while out.path holds its cleaned form for
// messages. On refusal, code stays 0 and the adapter is not called.
AddResult TrustModel::Add(const std::string& path, const std::string& user) {
    AddResult out;
    out.path = NormalPath(path);
    out.refusal = CheckTrustPath(path, m_context);
    if (out.refusal != Refusal::None) {
        return out;
    }
    // Scans see files where they really are.
    std::string real = RealPath(out.path);
    out.path = real.empty() ? out.path : real;
    if (!m_adapter.Load(nullptr)) {
        out.code = KY_ERR_FAILED;
        return out;
    }
    IAdapterInterface* a = m_adapter.Interface();
    out.code = a->vtbl->AddTrust(a, kyprog::Wide(out.path).c_str(), 1,
                                 kyprog::Wide("user:" + user).c_str());
    return out;
}

// The path is passed unchanged; the window passes the stored path it kept in kPathRole.
int32_t TrustModel::Remove(const std::string& path) {
    if (!m_adapter.Load(nullptr)) {
        return KY_ERR_FAILED;
    }
    IAdapterInterface* a = m_adapter.Interface();
    return a->vtbl->RemoveTrust(a, kyprog::Wide(path).c_str());
}

}  // namespace kytrust
