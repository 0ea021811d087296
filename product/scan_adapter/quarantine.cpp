/*
 * Moves flagged files into a private folder and back without letting a crash lose them, with one
 * row per item in AdapterRecords. Add hashes the original while copying it, flushes the copy,
 * records a Pending row, unlinks the original only if its name still names the copied inode, then
 * marks the row Stored. Restore marks the row Restoring, writes a verified copy under a temporary
 * name beside the target and links it into place before dropping row and item. Each moving step
 * holds the exclusive file lock from LockExclusive, and RecoverLocked settles rows a crash left
 * unfinished.
 */
#include "product/scan_adapter/quarantine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/fault.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/text.h"

namespace kyscan {

namespace {

// The hex SHA-256 of what `in` holds from its start, copied to `out` on the way
// unless `out` is negative; "" when a read or a write fails.
std::string CopyAndHash(int in, int out) {
    // The digest covers every byte read, even when nothing is copied; an empty input stops at the
    // first read and still yields the digest of no data, not the empty string.
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    unsigned char buf[65536];
    off_t offset = 0;
    for (;;) {
        // pread at an explicit offset reads from the start whatever the descriptor's position, so
        // Restore can hash the item and then read it again for the copy through the same
        // descriptor.
        ssize_t n = pread(in, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        // A short write is continued from where it stopped; a zero or failed write, other than an
        // interrupted one, abandons the whole hash.
        for (ssize_t done = 0; out >= 0 && done < n;) {
            ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return {};
            }
            done += w;
        }
        crypto_hash_sha256_update(&st, buf, static_cast<unsigned long long>(n));
        offset += n;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    return ToHex(digest, sizeof digest);
}

// 16 random bytes from libsodium, in hex; the result names both the row and the copy's file.
std::string RandomId() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    return ToHex(raw, sizeof raw);
}

}  // namespace

std::string Sha256OfFd(int fd) {
    return CopyAndHash(fd, -1);
}

std::string Sha256OfFile(const std::string& path) {
    std::string leaf;
    UniqueFd dir(OpenParentDir(path, &leaf));
    if (!dir.IsValid()) {
        return {};
    }
    // O_NOFOLLOW refuses a final symbolic link and O_NONBLOCK keeps the open from waiting on a
    // FIFO; any failure gives the empty string, which never equals a hash Add recorded.
    UniqueFd fd(openat(dir.Get(), leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.IsValid()) {
        return {};
    }
    return Sha256OfFd(fd.Get());
}

std::string Quarantine::RestoreTempName(const std::string& id) {
    // The fixed prefix plus the id ties each temporary file to one item, so recovery can find and
    // remove it by id alone.
    return ".kyrestore-" + id;
}

Quarantine::Quarantine(AdapterRecords& records, std::string dir, std::string lockPath)
    : m_records(records), m_dir(std::move(dir)), m_lockPath(std::move(lockPath)) {}

bool Quarantine::SetDir(const std::string& dir) {
    // The folder is checked and prepared before the mutex is taken; only the assignment is
    // guarded, and an empty or relative path is refused with nothing changed.
    if (dir.empty() || dir[0] != '/' || !EnsurePrivateDir(dir)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dir = NormalizePath(dir);
    return true;
}

std::string Quarantine::Dir() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dir;
}

int Quarantine::LockExclusive() {
    // Asked for with LOCK_EX and without LOCK_NB, so this waits, unlike Recover.
    int fd = LockFile(m_lockPath, LOCK_EX);
    if (fd < 0) {
        Diag(Severity::Error, "quarantine lock " + m_lockPath + ": " + std::strerror(errno));
        return -1;
    }
    // exchange clears the flag as it reads it, so a recovery owed by a busy Recover runs once, in
    // the first step that gets the lock.
    if (m_recoveryOwed.exchange(false)) {
        RecoverLocked();
    }
    return fd;
}

int32_t Quarantine::Add(const std::string& path, const std::string& threatName, int32_t disposeType,
                        std::string* idOut) {
    UniqueFd lock(LockExclusive());
    if (!lock.IsValid()) {
        return KY_ERR_DISPOSE_FAILED;
    }
    // One copy of the folder is used throughout, so a SetDir from another thread cannot split an
    // item between two folders.
    std::string dir = Dir();
    if (!EnsurePrivateDir(dir)) {
        Diag(Severity::Error, "quarantine folder unusable: " + dir);
        return KY_ERR_DISPOSE_FAILED;
    }
    // The original is reached through its folder, so that every step acts on the
    // same folder (and paths of any depth work).
    std::string leaf;
    UniqueFd parent(OpenParentDir(path, &leaf));
    UniqueFd src(parent.IsValid() ? openat(parent.Get(), leaf.c_str(),
                                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                                  : -1);
    struct stat st {};
    // Only a regular file is taken; fstat on the open descriptor describes exactly the file that
    // will be copied.
    if (!src.IsValid() || fstat(src.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Diag(Severity::Error, "quarantine: cannot open " + path + ": " + std::strerror(errno));
        return KY_ERR_DISPOSE_FAILED;
    }
    QuarantineItem q;
    q.id = RandomId();
    q.itemPath = dir + "/" + q.id;
    q.originalPath = path;
    q.uid = st.st_uid;
    q.gid = st.st_gid;
    // Only the permission, set-ID and sticky bits are kept, for Restore's fchmod.
    q.mode = st.st_mode & 07777;
    q.mtime = st.st_mtime;
    q.threatName = threatName;
    q.disposeType = disposeType;
    q.time = NowSeconds();
    // Pending until the original is unlinked; Restore refuses Pending rows and recovery decides
    // their outcome.
    q.state = QuarantineItem::Pending;
    UniqueFd dst(
        open(q.itemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400));
    if (!dst.IsValid()) {
        Diag(Severity::Error,
             "quarantine: cannot create " + q.itemPath + ": " + std::strerror(errno));
        return KY_ERR_DISPOSE_FAILED;
    }
    // Every caller of this removes the partial copy while the original is still in place.
    auto fail = [&](const std::string& why) {
        unlink(q.itemPath.c_str());
        Diag(Severity::Error, "quarantine of " + path + " failed: " + why);
        return KY_ERR_DISPOSE_FAILED;
    };
    FaultPoint("quarantine:created");
    q.sha256 = CopyAndHash(src.Get(), dst.Get());
    struct stat after {};
    if (q.sha256.empty() || fstat(src.Get(), &after) != 0) {
        return fail("copy failed");
    }
    // Equal size and nanosecond mtime before and after the copy are taken to mean the bytes did
    // not change midway; otherwise the copy is dropped.
    if (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        return fail("the file changed while it was copied");
    }
    q.size = after.st_size;
    FaultPoint("quarantine:copied");
    // The copy's data and its directory entry are both flushed before the row exists, so a
    // recorded item survives a crash.
    if (fsync(dst.Get()) != 0 || !SyncDir(dir)) {
        return fail("flush failed");
    }
    FaultPoint("quarantine:flushed");
    try {
        // The row goes in as Pending; from here a crash leaves recovery to compare the original's
        // hash with the row.
        m_records.InsertQuarantine(q);
    } catch (const std::exception& e) {
        return fail(std::string("record failed: ") + e.what());
    }
    FaultPoint("quarantine:recorded");
    // The name must still stand for the file we copied, not one put there since.
    struct stat now {};
    // Same device and inode means the name still names the file copied; a file swapped in since is
    // left alone and the quarantine fails.
    if (fstatat(parent.Get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        unlinkat(parent.Get(), leaf.c_str(), 0) != 0) {
        int err = errno;
        try {
            // Without this, fail() below would leave a Pending row whose copy it has just removed.
            m_records.DeleteQuarantine(q.id);
        } catch (const std::exception&) {
            // Recover() finds the row; the original is still in place
        }
        return fail(std::string("cannot remove the original: ") + std::strerror(err));
    }
    // Flushes the removal; the result is not checked.
    fsync(parent.Get());
    FaultPoint("quarantine:removed");
    try {
        m_records.SetQuarantineState(q.id, QuarantineItem::Stored);
    } catch (const std::exception&) {
        // Recover() completes the state: the original is gone, the copy recorded
    }
    if (idOut != nullptr) {
        *idOut = q.id;
    }
    return 0;
}

int32_t Quarantine::RemoveFile(const std::string& path) {
    std::string leaf;
    UniqueFd parent(OpenParentDir(path, &leaf));
    struct stat st {};
    if (!parent.IsValid() || fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || unlinkat(parent.Get(), leaf.c_str(), 0) != 0) {
        Diag(Severity::Error, "cannot remove " + path + ": " + std::strerror(errno));
        return KY_ERR_DISPOSE_FAILED;
    }
    fsync(parent.Get());
    return 0;
}

int32_t Quarantine::Restore(const std::string& id, const std::string& target) {
    UniqueFd lock(LockExclusive());
    if (!lock.IsValid()) {
        return KY_ERR_FAILED;
    }
    std::optional<QuarantineItem> found;
    try {
        found = m_records.GetQuarantine(id);
    } catch (const std::exception&) {
        return KY_ERR_FAILED;
    }
    // A Pending row is an unfinished Add, so it is reported as not found.
    if (!found || found->state == QuarantineItem::Pending) {
        return KY_ERR_NOT_FOUND;
    }
    QuarantineItem q = *found;
    if (!target.empty()) {
        // Elsewhere, when the original place is taken. A crash midway leaves the item
        // stored (Recover() looks at the original path), so nothing is lost.
        q.originalPath = NormalizePath(target);
    }
    UniqueFd item(open(q.itemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!item.IsValid()) {
        return KY_ERR_HASH_CHANGED;  // the copy is gone: nothing matches the record
    }
    // The whole item is hashed first, so a changed copy is refused before anything is written
    // beside the target.
    if (Sha256OfFd(item.Get()) != q.sha256) {
        Diag(Severity::Warning, "restore refused, the item changed: " + q.itemPath);
        return KY_ERR_HASH_CHANGED;
    }
    std::string leaf;
    UniqueFd parent(OpenParentDir(q.originalPath, &leaf));
    if (!parent.IsValid()) {
        Diag(Severity::Error, "restore: the folder is gone: " + ParentDir(q.originalPath));
        return KY_ERR_FAILED;
    }
    struct stat st {};
    // Any entry at the name, even a dangling symbolic link, counts as taken.
    if (fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return KY_ERR_TARGET_EXISTS;
    }
    try {
        // Marked before any file appears beside the target, so a crash from here on is settled by
        // recovery.
        m_records.SetQuarantineState(q.id, QuarantineItem::Restoring);
    } catch (const std::exception&) {
        return KY_ERR_FAILED;
    }
    FaultPoint("restore:marked");
    // Every failure after the mark puts the row back to Stored; an error in doing so is ignored.
    auto back = [&](int32_t result) {
        try {
            m_records.SetQuarantineState(q.id, QuarantineItem::Stored);
        } catch (const std::exception&) {
        }
        return result;
    };
    // Written under a temporary name and linked into place, which never replaces a
    // file that appeared meanwhile.
    const std::string temp = RestoreTempName(q.id);
    // Clears a temporary file a crashed restore may have left, since the open below uses O_EXCL.
    unlinkat(parent.Get(), temp.c_str(), 0);
    {
        UniqueFd out(openat(parent.Get(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.IsValid()) {
            Diag(Severity::Error,
                 "restore: cannot write beside " + q.originalPath + ": " + std::strerror(errno));
            return back(KY_ERR_FAILED);
        }
        // Hashing again while copying catches an item that changed after the check above.
        std::string hash = CopyAndHash(item.Get(), out.Get());
        if (hash != q.sha256) {
            unlinkat(parent.Get(), temp.c_str(), 0);
            return back(KY_ERR_HASH_CHANGED);
        }
        // Only root can give the file its recorded owner; for any other user the file keeps its
        // creator as owner, with no warning.
        if (geteuid() == 0) {
            if (fchown(out.Get(), q.uid, q.gid) != 0) {
                Diag(Severity::Warning, "restore: cannot give " + q.originalPath + " its owner");
            }
        }
        // Access and modification times both become the recorded mtime with zero nanoseconds;
        // fchmod follows fchown because a change of owner can clear set-ID bits.
        timespec times[2] = {{q.mtime, 0}, {q.mtime, 0}};
        if (fchmod(out.Get(), q.mode) != 0 || futimens(out.Get(), times) != 0 ||
            fsync(out.Get()) != 0) {
            unlinkat(parent.Get(), temp.c_str(), 0);
            return back(KY_ERR_FAILED);
        }
    }
    FaultPoint("restore:written");
    // linkat never replaces an existing name: a file that appeared since the check fails with
    // EEXIST and is reported as KY_ERR_TARGET_EXISTS.
    if (linkat(parent.Get(), temp.c_str(), parent.Get(), leaf.c_str(), 0) != 0) {
        int err = errno;
        unlinkat(parent.Get(), temp.c_str(), 0);
        return back(err == EEXIST ? KY_ERR_TARGET_EXISTS : KY_ERR_FAILED);
    }
    // The temporary name goes once the real one exists, leaving the file a single link.
    unlinkat(parent.Get(), temp.c_str(), 0);
    fsync(parent.Get());
    FaultPoint("restore:linked");
    try {
        // The row goes before the item, so a crash between them leaves only an unrecorded copy,
        // which the sweep in RecoverLocked removes once it is old.
        m_records.DeleteQuarantine(q.id);
    } catch (const std::exception&) {
        // Recover() sees the file back in place and finishes
        return 0;
    }
    FaultPoint("restore:unrecorded");
    unlink(q.itemPath.c_str());
    SyncDir(ParentDir(q.itemPath));
    return 0;
}

int32_t Quarantine::Delete(const std::string& id) {
    UniqueFd lock(LockExclusive());
    if (!lock.IsValid()) {
        return KY_ERR_FAILED;
    }
    std::optional<QuarantineItem> q;
    try {
        q = m_records.GetQuarantine(id);
        if (!q) {
            return KY_ERR_NOT_FOUND;
        }
        // The row goes first; if the unlink below fails, 0 is still returned and the file becomes
        // an unrecorded copy for the later sweep.
        m_records.DeleteQuarantine(id);
    } catch (const std::exception&) {
        return KY_ERR_FAILED;
    }
    unlink(q->itemPath.c_str());
    return 0;
}

std::vector<QuarantineItem> Quarantine::List() {
    try {
        // A store failure gives an empty list, which RecoverLocked also relies on, so it then
        // settles no rows.
        return m_records.ListQuarantine();
    } catch (const std::exception&) {
        return {};
    }
}

void Quarantine::Recover() {
    // A process in the middle of a step holds the lock; what a crashed one left is
    // done the next time this process takes it.
    UniqueFd lock(LockFile(m_lockPath, LOCK_EX | LOCK_NB));
    if (!lock.IsValid()) {
        m_recoveryOwed = true;
        return;
    }
    RecoverLocked();
}

void Quarantine::RecoverLocked() {
    // With the lock held, every row still pending or restoring was left by a crash.
    for (const QuarantineItem& q : List()) {
        try {
            if (q.state == QuarantineItem::Pending) {
                // Copied, flushed and recorded; the original may still be in place.
                bool itemWhole = Sha256OfFile(q.itemPath) == q.sha256;
                // A whole original means the crash came before its removal; one that no longer
                // matches is gone or changed, and the copy simply becomes the stored item.
                if (Sha256OfFile(q.originalPath) == q.sha256) {
                    if (!itemWhole) {
                        // A copy that is not whole (a disk that lied about the flush):
                        // the original is untouched and stays.
                        m_records.DeleteQuarantine(q.id);
                        unlink(q.itemPath.c_str());
                        continue;
                    }
                    std::string leaf;
                    UniqueFd parent(OpenParentDir(q.originalPath, &leaf));
                    // A failed unlink is ignored, and the row still becomes Stored.
                    if (parent.IsValid() && unlinkat(parent.Get(), leaf.c_str(), 0) == 0) {
                        fsync(parent.Get());
                    }
                }
                m_records.SetQuarantineState(q.id, QuarantineItem::Stored);
            } else if (q.state == QuarantineItem::Restoring) {
                std::string leaf;
                UniqueFd parent(OpenParentDir(q.originalPath, &leaf));
                if (parent.IsValid()) {
                    // Removes a temporary file a crashed restore left beside the original path.
                    unlinkat(parent.Get(), RestoreTempName(q.id).c_str(), 0);
                }
                // A matching file at the original path means the link was made before the crash.
                if (Sha256OfFile(q.originalPath) == q.sha256) {
                    m_records.DeleteQuarantine(q.id);  // the restore got the file back
                    unlink(q.itemPath.c_str());
                } else {
                    m_records.SetQuarantineState(q.id, QuarantineItem::Stored);
                }
            }
        } catch (const std::exception& e) {
            Diag(Severity::Error, std::string("quarantine recovery: ") + e.what());
        }
    }
    // Copies whose row was never written: the original is still in place. Only old
    // ones: a folder of someone else's choosing may hold files named like ours.
    std::string dir = Dir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // Only names of exactly 32 characters are candidates; other entries are never touched.
        if (std::strlen(e->d_name) == 32) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    for (const std::string& name : names) {
        try {
            if (m_records.GetQuarantine(name)) {
                continue;
            }
        } catch (const std::exception&) {
            // When a row cannot be looked up, the sweep stops instead of deleting a copy that may
            // be recorded.
            return;
        }
        struct stat st {};
        std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            NowSeconds() - st.st_mtime > 600) {
            unlink(path.c_str());
        }
    }
}

}  // namespace kyscan
