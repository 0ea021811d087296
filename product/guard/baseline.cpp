/*
 * Records chosen files as they are at one moment and can put them back later. The record lives in
 * a directory holding an "index" text file and an "objects" folder of content copies named by
 * their SHA-256. TakeSnapshot reads a path without following a final symlink: its hash, permission
 * bits, size and, up to kCopyLimit, its bytes. Compare checks a snapshot against the recorded
 * entry, and Accept records one and stores its copy. Undo puts back the recorded content or link,
 * or answers QuarantineIt for a file that was never recorded. Load fills the entries from the
 * index, and Save rewrites the index atomically and then deletes copies no entry uses.
 */
#include "product/guard/baseline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/log.h"
#include "product/guard/places.h"

namespace kyguard {

namespace {

// First line of the index; Load rejects an index with any other first line.
const char kHeader[] = "kyguard-baseline 1";

// Lowercase, two digits per byte: {0xAB, 0x01} gives "ab01".
std::string Hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Paths and link targets are stored in hex so that a tab or newline in them cannot split an index
// line.
std::string HexOf(const std::string& s) {
    return Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Accepts only lowercase digits; an odd length or any other character fails, and "" decodes to "".
bool FromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto nibble = [](char c) -> int {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        *out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Makes `dir` and the folders above it, each 0700 when made here.
void MakeDirs(const std::string& dir) {
    // mkdir errors, an existing folder included, are ignored. Each prefix starts with '/', so
    // "a/b" makes "/a" and then "/a/b".
    std::string partial;
    std::stringstream parts(dir);
    for (std::string part; std::getline(parts, part, '/');) {
        if (!part.empty()) {
            partial += "/" + part;
            mkdir(partial.c_str(), 0700);
        }
    }
}

bool EnsureSodium() {
    // sodium_init runs once, on the first call; the static's initialization is thread-safe.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Writes `data` to `path` through a new file beside it, so that a crash leaves either
// the old or the new content.
bool WriteAtomic(const std::string& path, const std::string& data, mode_t mode, int* error) {
    // With O_EXCL the open fails on a leftover temp of the same name, and that errno is returned.
    std::string temp = path + ".kyguard-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    // open's mode is reduced by the umask, so fchmod sets the exact bits asked for.
    bool ok = fchmod(fd, mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure and ends the loop.
        ok = n > 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // fsync before rename, so the content is on disk before it takes the path's name.
    ok = ok && fsync(fd) == 0;
    *error = ok ? 0 : errno;
    close(fd);
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        *error = errno;
        ok = false;
    }
    // On any failure the temp file is removed and the old content stays in place.
    if (!ok) {
        unlink(temp.c_str());
    }
    return ok;
}

}  // namespace

// Always 64 lowercase hex characters.
std::string Sha256Hex(const std::string& bytes) {
    EnsureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return Hex(digest, sizeof digest);
}

// A missing path leaves exists false. A directory, device or other non-regular, non-link path, or
// a file that fails to open, is marked existing but keeps an empty sha256, which Accept refuses.
Snapshot TakeSnapshot(const std::string& path) {
    Snapshot s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return s;
    }
    s.exists = true;
    s.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // A failed readlink leaves symlink false and sha256 empty.
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n >= 0) {
            s.symlink = true;
            s.target.assign(target, static_cast<std::size_t>(n));
            // The "link:" prefix makes a link differ in hash from a regular file holding the
            // target's bytes.
            s.sha256 = Sha256Hex("link:" + s.target);
        }
        return s;
    }
    if (!S_ISREG(st.st_mode)) {
        return s;
    }
    // O_NONBLOCK keeps a FIFO swapped in after the lstat from blocking the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return s;
    }
    EnsureSodium();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char buffer[65536];
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(buffer),
                                  static_cast<unsigned long long>(n));
        // The whole file is hashed, but bytes are kept only while the total stays within
        // kCopyLimit.
        if (total + static_cast<uint64_t>(n) <= Baseline::kCopyLimit) {
            s.content.append(buffer, static_cast<std::size_t>(n));
        }
        total += static_cast<uint64_t>(n);
    }
    close(fd);
    // A read error leaves sha256 empty, so Accept refuses this snapshot.
    if (!ok) {
        s.content.clear();
        return s;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    s.sha256 = Hex(digest, sizeof digest);
    s.size = total;
    // A file of exactly kCopyLimit bytes still counts as whole.
    s.whole = total <= Baseline::kCopyLimit;
    if (!s.whole) {
        s.content.clear();
    }
    return s;
}

Baseline::Baseline(std::string dir) : m_dir(NormalizePath(dir)) {}

std::string Baseline::ObjectPath(const std::string& sha256) const {
    return m_dir + "/objects/" + sha256;
}

// A missing or unreadable index, or a wrong header, leaves no entries and m_known false. Lines
// without seven fields or with bad hex are skipped; a path listed twice keeps its last line.
bool Baseline::Load() {
    m_entries.clear();
    std::ifstream in(m_dir + "/index");
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) {
        m_known = false;
        return false;
    }
    while (std::getline(in, line)) {
        // Split by hand: the last field (a link's target) is empty for a file.
        std::vector<std::string> f(1);
        for (char c : line) {
            if (c == '\t') {
                f.emplace_back();
            } else {
                f.back() += c;
            }
        }
        std::string path, target;
        if (f.size() != 7 || !FromHex(f[0], &path) || !FromHex(f[6], &target)) {
            continue;
        }
        Entry e;
        e.sha256 = f[1];
        // A malformed number parses as 0.
        e.size = std::strtoull(f[2].c_str(), nullptr, 10);
        e.mode = static_cast<mode_t>(std::strtoul(f[3].c_str(), nullptr, 8)) & 07777;
        e.symlink = f[4] == "1";
        e.copy = f[5] == "1";
        e.target = target;
        m_entries[path] = e;
    }
    m_known = true;
    return true;
}

// Rewrites the whole index in path order: hex path, hash, size, octal mode, link flag, copy flag
// and hex target, separated by tabs.
bool Baseline::Save() {
    // A fresh home has no ~/.local/state yet.
    MakeDirs(m_dir);
    std::ostringstream out;
    out << kHeader << "\n";
    std::set<std::string> used;
    for (const auto& [path, e] : m_entries) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(e.mode));
        out << HexOf(path) << '\t' << e.sha256 << '\t' << e.size << '\t' << mode << '\t'
            << (e.symlink ? "1" : "0") << '\t' << (e.copy ? "1" : "0") << '\t' << HexOf(e.target)
            << "\n";
        if (e.copy) {
            used.insert(e.sha256);
        }
    }
    int error = 0;
    if (!WriteAtomic(m_dir + "/index", out.str(), 0600, &error)) {
        KYLOG_ERROR << "start-up baseline not saved in " << m_dir << ", ErrNum:" << error;
        return false;
    }
    // m_known is set only after the index is written.
    m_known = true;
    // Copies no entry uses any more.
    if (DIR* d = opendir((m_dir + "/objects").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Only names of exactly 64 characters are considered, so "." and ".." and
            // WriteAtomic's longer temp names stay; a failed unlink is ignored.
            if (name.size() == 64 && used.count(name) == 0) {
                unlinkat(dirfd(d), name.c_str(), 0);
            }
        }
        closedir(d);
    }
    return true;
}

bool Baseline::MarkKnown() {
    // Saves only when no index has been loaded or saved yet.
    return m_known || Save();
}

// Only the hash and the link flag are compared, so a change of mode alone counts as Same.
Baseline::Change Baseline::Compare(const std::string& path, const Snapshot& now) const {
    auto it = m_entries.find(path);
    if (it == m_entries.end()) {
        return Change::Added;
    }
    return it->second.sha256 == now.sha256 && it->second.symlink == now.symlink ? Change::Same
                                                                                : Change::Modified;
}

// Each call rewrites the index through Save. A copy is stored only for a whole regular file; an
// object already present under the same hash is reused, and a failed copy write leaves copy false.
bool Baseline::Accept(const std::string& path, const Snapshot& now) {
    if (!now.exists || now.sha256.empty()) {
        return false;
    }
    Entry e;
    e.sha256 = now.sha256;
    e.size = now.size;
    e.mode = now.mode;
    e.symlink = now.symlink;
    e.target = now.target;
    if (!now.symlink && now.whole) {
        MakeDirs(m_dir + "/objects");
        struct stat st {};
        int error = 0;
        e.copy = lstat(ObjectPath(now.sha256).c_str(), &st) == 0 ||
                 WriteAtomic(ObjectPath(now.sha256), now.content, 0600, &error);
    }
    m_entries[path] = e;
    return Save();
}

Baseline::Revert Baseline::Undo(const std::string& path, int* error) {
    *error = 0;
    auto it = m_entries.find(path);
    Snapshot now = TakeSnapshot(path);
    // For a path never recorded: nothing there is Done, a symlink is removed, and anything else is
    // left for quarantine.
    if (it == m_entries.end()) {
        if (!now.exists) {
            return Revert::Done;
        }
        if (now.symlink) {
            if (unlink(path.c_str()) != 0) {
                *error = errno;
                return Revert::Failed;
            }
            return Revert::Done;
        }
        return Revert::QuarantineIt;
    }
    const Entry& e = it->second;
    if (e.symlink) {
        std::string temp = path + ".kyguard-" + std::to_string(getpid());
        // Clears a leftover temp, since symlink fails on an existing name.
        unlink(temp.c_str());
        // rename replaces whatever is at the path in one step.
        if (symlink(e.target.c_str(), temp.c_str()) != 0 ||
            rename(temp.c_str(), path.c_str()) != 0) {
            *error = errno;
            unlink(temp.c_str());
            return Revert::Failed;
        }
        return Revert::Done;
    }
    if (!e.copy) {
        *error = EFBIG;  // judged by its hash alone: nothing to put back
        return Revert::Failed;
    }
    std::ifstream in(ObjectPath(e.sha256), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy that could not be opened leaves failbit without eofbit, so it ends here with EIO.
    if (!in.good() && !in.eof()) {
        *error = EIO;
        return Revert::Failed;
    }
    if (Sha256Hex(content) != e.sha256) {
        *error = EIO;  // the copy was damaged: better nothing than something else
        return Revert::Failed;
    }
    // The file is written back with its recorded permission bits.
    return WriteAtomic(path, content, e.mode, error) ? Revert::Done : Revert::Failed;
}

// Drops entries inside the given roots only when lstat reports ENOENT; other errors, such as no
// permission, keep the entry. The index is saved once if anything was dropped.
void Baseline::ForgetMissing(const std::vector<std::string>& roots) {
    bool changed = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        bool below = std::any_of(roots.begin(), roots.end(),
                                 [&](const std::string& r) { return IsWithin(it->first, r); });
        struct stat st {};
        if (below && lstat(it->first.c_str(), &st) != 0 && errno == ENOENT) {
            it = m_entries.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        Save();
    }
}

}  // namespace kyguard
