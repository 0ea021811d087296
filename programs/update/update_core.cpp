/*
 * Downloads or reads a signature set and its detached signature, checks the signature with
 * libsodium before anything else, parses the set strictly, and installs it in a fresh random-named
 * directory under the data directory. A symlink is then switched to that directory with one
 * rename, and the engine is reloaded through the reload callback. If the reload fails, the former
 * link is restored and the engine reloaded again. Install runs under an exclusive non-blocking
 * flock on update.lock, so only one install at a time gets past that point. Progress, shared
 * across threads through atomics, carries the stage, the byte counts and the cancel request
 * between the worker and the caller.
 */
#include "programs/update/update_core.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "sdk/scan_dispatch_adapter.h"
#include "sdk/signature_set.h"

namespace kyupdate {

namespace {

// Only names ending in one of these extensions are accepted as set files; the part after the last
// dot must match exactly, so "main.ndb" passes and "main.NDB" or "main.txt" do not.
const std::set<std::string> kKinds = {".hdb",  ".hsb", ".ndb", ".ldb",  ".mdb", ".msb",
                                      ".cdb",  ".fp",  ".sfp", ".ign2", ".ftm", ".yar",
                                      ".yara", ".pdb", ".wdb", ".cvd",  ".cld", ".cud"};
// Caps the number of files in one set; ParseSet rejects the 257th.
constexpr std::size_t kMaxFiles = 256;

// A file name is written into the install directory as given, so it must stay one path component:
// 1 to 64 characters from [A-Za-z0-9._-], no leading dot (which rules out "." and ".."), and a
// known extension.
bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_')) {
            return false;
        }
    }
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && kKinds.count(name.substr(dot)) != 0;
}

// Returns "" when the version file is missing, empty or not a valid version, so callers treat all
// of these as no version.
std::string ReadVersion(const std::string& dir) {
    std::ifstream in(dir + "/" KY_SIGNATURE_VERSION_FILE);
    std::string v;
    std::getline(in, v);
    return IsVersion(v) ? v : std::string();
}

// Loops until every byte is written, since write may accept only part of the buffer; EINTR
// retries, and a zero return counts as failure so the loop cannot spin.
bool WriteAll(int fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// O_EXCL with O_NOFOLLOW refuses an existing file or link at the path, so the file is always new;
// fsync runs before close so the data is on disk before the link switch makes it live, and a
// failing close also fails the write.
bool WriteFileSynced(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, data) && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// fsync on the directory itself makes newly created or renamed entries in it durable.
bool SyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Unlinks each entry one level deep and then removes the directory; Install writes its set
// directories flat, which is what this emptying covers.
void RemoveTree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                unlink((dir + "/" + name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Twelve lowercase hex characters from six random bytes, used to keep directory and temporary link
// names apart when the same version is installed again.
std::string RandomTag() {
    unsigned char raw[6];
    randombytes_buf(raw, sizeof raw);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// Rejects anything that is not a regular file or whose size is over max before reading; the read
// loop checks the cap again in case the file grows while being read. Returns true only on a clean
// end of file.
bool ReadFileCapped(const std::string& path, std::size_t max, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > max) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        if (out->size() + static_cast<std::size_t>(n) > max) {
            close(fd);
            return false;
        }
        out->append(buf, static_cast<std::size_t>(n));
    }
}

// Passed to both libcurl callbacks as their user pointer; lives on Fetch's stack for the duration
// of curl_easy_perform.
struct FetchState {
    std::string* out;
    std::size_t max;
    Progress* progress;
};

// Returning fewer bytes than given makes libcurl end the transfer with a write error, which Fetch
// reports as -1.
size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<FetchState*>(user);
    size_t n = size * count;
    if (s->out->size() + n > s->max) {
        return 0;  // too large: ends the transfer as an error
    }
    s->out->append(data, n);
    // done counts bytes received so far; the window reads it from its own thread.
    s->progress->done = static_cast<int64_t>(s->out->size());
    return n;
}

// total stays -1 until the server announces a length. A nonzero return aborts the transfer as
// CURLE_ABORTED_BY_CALLBACK, which Fetch maps to -2.
int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<FetchState*>(user);
    if (total > 0) {
        s->progress->total = static_cast<int64_t>(total);
    }
    return s->progress->cancel.load() ? 1 : 0;
}

}  // namespace

// "1.2.3" and "10" pass; "", ".1", "1.", "1..2" and "1.a" fail, as does anything over 32
// characters.
bool IsVersion(const std::string& v) {
    return !v.empty() && v.size() <= 32 && v.front() != '.' && v.back() != '.' &&
           v.find("..") == std::string::npos &&
           v.find_first_not_of("0123456789.") == std::string::npos;
}

// Walks the bytes with pos as a cursor; each header line must end in '\n' and be at most 256
// characters. On any failure out is left untouched and error, when given, gets a short reason.
bool ParseSet(const std::string& bytes, SignatureSet* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    std::size_t pos = 0;
    auto line = [&](std::string* l) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos || end - pos > 256) {
            return false;
        }
        *l = bytes.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string l;
    if (!line(&l) || l != "KYSIGSET 1") {
        return fail("not a signature set");
    }
    SignatureSet set;
    // The line must start with "version " (8 characters) and the rest must pass IsVersion.
    if (!line(&l) || l.compare(0, 8, "version ") != 0 || !IsVersion(l.substr(8))) {
        return fail("no valid version");
    }
    set.version = l.substr(8);
    std::set<std::string> names;
    for (;;) {
        if (!line(&l)) {
            return fail("cut short");
        }
        if (l == "end") {
            break;
        }
        if (l.compare(0, 5, "file ") != 0) {
            return fail("unexpected line");
        }
        // The size is after the last space, so for "file a.ndb 5" space is 10, name is "a.ndb" and
        // size "5"; space <= 5 means no name between "file " and the size.
        std::size_t space = l.rfind(' ');
        std::string name = l.substr(5, space - 5);
        std::string size = l.substr(space + 1);
        // At most 10 digits keeps stoul from going past its range, and the remaining-bytes check
        // below catches any size too big for the data.
        if (space <= 5 || !PlainName(name) || size.empty() || size.size() > 10 ||
            size.find_first_not_of("0123456789") != std::string::npos) {
            return fail("bad file entry");
        }
        std::size_t n = std::stoul(size);
        // With pos at the start of the payload, the n bytes must exist and be followed by one
        // '\n'; for "hello\n" and n = 5, bytes[pos + 5] is that newline.
        if (n > bytes.size() - pos || bytes.size() - pos - n < 1 || bytes[pos + n] != '\n') {
            return fail("cut short");
        }
        // Duplicate names would write one file twice; names.size() tops out at kMaxFiles.
        if (!names.insert(name).second || names.size() > kMaxFiles) {
            return fail("repeated or too many files");
        }
        set.files.push_back(SetFile{name, bytes.substr(pos, n)});
        pos += n + 1;
    }
    // Nothing may follow "end\n", so a verified set has exactly one reading.
    if (pos != bytes.size()) {
        return fail("data after the end");
    }
    if (set.files.empty()) {
        return fail("no signature files");
    }
    *out = std::move(set);
    return true;
}

// Builds the exact byte layout that ParseSet reads back; it does not check names or version
// itself.
std::string PackSet(const SignatureSet& set) {
    std::string out = "KYSIGSET 1\nversion " + set.version + "\n";
    for (const SetFile& f : set.files) {
        out += "file " + f.name + " " + std::to_string(f.data.size()) + "\n" + f.data + "\n";
    }
    return out + "end\n";
}

// Requires a signature of exactly crypto_sign_BYTES (64) bytes; a failing sodium_init also fails
// verification.
bool VerifySet(const std::string& bytes, const std::string& signature, const PublicKey& key) {
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key.data()) == 0;
}

// Returns an empty string when libsodium cannot start or the key is not 64 bytes.
std::string SignSet(const std::string& bytes, const std::string& secretKey) {
    if (sodium_init() < 0 || secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        return {};
    }
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         reinterpret_cast<const unsigned char*>(secretKey.data()));
    return sig;
}

// Returns 0 on success, 404 when the server answers 404 or 410, -1 with error set on other
// failures, and -2 when cancelled. out is cleared first and holds whatever arrived.
int Fetch(const std::string& url, std::size_t maxBytes, Progress& progress, std::string* out,
          std::string* error) {
    // curl_global_init runs once, on the first call, through the function-local static; if it
    // failed, every later call fails too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = ready ? curl_easy_init() : nullptr;
    if (curl == nullptr) {
        *error = "the download library cannot start";
        return -1;
    }
    out->clear();
    FetchState state{out, maxBytes, &progress};
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Limits both the first request and any redirect to http and https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // A mirror that stalls for half a minute is given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // Lets libcurl refuse up front when the server announces a length over maxBytes; OnData
    // enforces the cap for responses without one.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    // No signals are used for timeouts, as the transfer runs on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "KyUpdate");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    CURLcode rc = curl_easy_perform(curl);
    long httpCode = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
    curl_easy_cleanup(curl);
    // Cancellation wins over any other outcome, even if the transfer had already finished.
    if (rc == CURLE_ABORTED_BY_CALLBACK || progress.cancel.load()) {
        return -2;
    }
    if (rc != CURLE_OK) {
        *error = message[0] != 0 ? message : curl_easy_strerror(rc);
        return -1;
    }
    // 410 is treated like 404, as nothing there.
    if (httpCode == 404 || httpCode == 410) {
        return 404;
    }
    if (httpCode >= 400) {
        *error = "the mirror answered HTTP " + std::to_string(httpCode);
        return -1;
    }
    return 0;
}

Updater::Updater(Paths paths, const PublicKey& key, ReloadCall reload)
    : m_paths(std::move(paths)), m_key(key), m_reload(std::move(reload)) {}

// When the installed update is empty, or not newer than the program's own set, the program's own
// version is returned.
std::string Updater::CurrentVersion() const {
    std::string own = ReadVersion(m_paths.signaturesDir);
    std::string update = ReadVersion(m_paths.dataDir + "/" KY_SIGNATURE_UPDATE_DIR);
    return !update.empty() && KyCompareSignatureVersions(update, own) > 0 ? update : own;
}

Result Updater::UpdateFromMirror(const std::string& mirror, Progress& progress) {
    Result r;
    r.before = CurrentVersion();
    if (mirror.empty()) {
        r.status = Status::NoMirror;
        return r;
    }
    if (mirror.compare(0, 7, "http://") != 0 && mirror.compare(0, 8, "https://") != 0) {
        r.status = Status::BadMirror;
        r.detail = "only http:// and https:// mirrors are used";
        return r;
    }
    // Ensures exactly one '/' between the base address and the file name.
    const std::string base = mirror.back() == '/' ? mirror : mirror + "/";
    progress.stage = static_cast<int>(Stage::Downloading);
    std::string set, signature, error;
    // The set is fetched first, up to kMaxSetBytes; the signature is fetched only if that
    // succeeded, capped at 1024 bytes, with the byte counters reset so the window shows the second
    // download on its own.
    int rc = Fetch(base + kSetFileName, kMaxSetBytes, progress, &set, &error);
    if (rc == 0) {
        progress.done = 0;
        progress.total = -1;
        rc = Fetch(base + kSetFileName + kSignatureSuffix, 1024, progress, &signature, &error);
    }
    if (rc != 0) {
        // A 404 from either download becomes DownloadFailed with a fixed detail.
        r.status = rc == -2 ? Status::Cancelled : Status::DownloadFailed;
        r.detail = rc == 404 ? "the mirror has no signature set" : error;
        return r;
    }
    return Install(set, signature, progress);
}

// The signature is looked for beside the chosen file, as its path plus ".sig".
Result Updater::UpdateFromFile(const std::string& setPath, Progress& progress) {
    Result r;
    r.before = CurrentVersion();
    std::string set, signature;
    if (!ReadFileCapped(setPath, kMaxSetBytes, &set)) {
        r.status = Status::Unreadable;
        r.detail = setPath;
        return r;
    }
    if (!ReadFileCapped(setPath + kSignatureSuffix, 1024, &signature)) {
        r.status = Status::NoSignature;
        r.detail = setPath + kSignatureSuffix;
        return r;
    }
    return Install(set, signature, progress);
}

Result Updater::Install(const std::string& bytes, const std::string& signature,
                        Progress& progress) {
    Result r;
    r.before = CurrentVersion();
    r.after = r.before;
    if (progress.cancel.load()) {
        r.status = Status::Cancelled;
        return r;
    }
    progress.stage = static_cast<int>(Stage::Verifying);
    // Nothing of the set is looked at, let alone written, before it verifies.
    if (!VerifySet(bytes, signature, m_key)) {
        r.status = Status::NotVerified;
        r.detail = "the signature does not match the product's key";
        return r;
    }
    SignatureSet set;
    if (!ParseSet(bytes, &set, &r.detail)) {
        r.status = Status::BadSet;
        return r;
    }
    // With no version in force, any valid set is accepted; otherwise the set must be strictly
    // newer, so an equal version is also NotNewer.
    if (!r.before.empty() && KyCompareSignatureVersions(set.version, r.before) <= 0) {
        // An older set, even a well-signed one, would take back newer signatures.
        r.status = Status::NotNewer;
        r.after = set.version;
        return r;
    }
    progress.stage = static_cast<int>(Stage::Installing);
    const std::string data = m_paths.dataDir;
    // An existing data directory is fine; any other mkdir error stops the install.
    if (mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) {
        r.status = Status::InstallFailed;
        r.detail = "cannot create " + data;
        return r;
    }
    int lock =
        open((data + "/update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a second concurrent install return Busy at once instead of waiting.
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0) {
            close(lock);
        }
        r.status = Status::Busy;
        return r;
    }
    // Closing the descriptor on every return path also releases the flock.
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};

    // The random tag keeps a retry of the same version from colliding with a leftover directory.
    const std::string dirName = "sigset-" + set.version + "-" + RandomTag();
    const std::string dir = data + "/" + dirName;
    // Every failure after this point removes the new directory, so only the set already in force
    // stays on disk.
    auto fail = [&](const std::string& why) {
        RemoveTree(dir);
        r.status = Status::InstallFailed;
        r.detail = why;
        return r;
    };
    if (mkdir(dir.c_str(), 0700) != 0) {
        return fail("cannot create " + dir + ": " + std::strerror(errno));
    }
    for (const SetFile& f : set.files) {
        if (!WriteFileSynced(dir + "/" + f.name, f.data)) {
            return fail("cannot write " + f.name + ": " + std::strerror(errno));
        }
    }
    // The version file is written after all set files, then the directory is synced so all entries
    // are durable before the switch.
    if (!WriteFileSynced(dir + "/" KY_SIGNATURE_VERSION_FILE, set.version + "\n") ||
        !SyncDir(dir)) {
        return fail("cannot write the version");
    }
    // One rename switches the link: a crash leaves the old set or the new one in force.
    const std::string link = data + "/" KY_SIGNATURE_UPDATE_DIR;
    char previous[4096] = {};
    // A length of 0 or an error leaves before empty, meaning there is no former link to restore.
    ssize_t n = readlink(link.c_str(), previous, sizeof previous - 1);
    const std::string before = n > 0 ? std::string(previous, static_cast<std::size_t>(n)) : "";
    struct stat st {};
    // readlink failing while lstat succeeds means something other than a symlink sits at the link
    // path.
    if (n < 0 && lstat(link.c_str(), &st) == 0) {
        // Not a link of ours: moved aside, never written into.
        rename(link.c_str(), (data + "/sigset-moved-" + RandomTag()).c_str());
    }
    // The new link is made under a temporary name, then rename replaces the old link at once. The
    // target is the bare directory name, so the link is relative to the data directory.
    const std::string temp = link + ".new-" + RandomTag();
    if (symlink(dirName.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        unlink(temp.c_str());
        return fail(std::string("cannot switch to the new set: ") + std::strerror(errno));
    }
    SyncDir(data);

    std::string loaded;
    // With no reload callback, the install counts as loaded with rc 0.
    int32_t rc = m_reload ? m_reload(&loaded) : 0;
    if (rc != 0 && rc != KY_ERR_NOT_OURS) {
        // The engine would not take it: the former set goes back in force.
        const std::string back = link + ".back-" + RandomTag();
        // With no former link, removing the new one falls back to the program's own set; otherwise
        // the former target is put back with the same symlink-and-rename step.
        if (before.empty()) {
            unlink(link.c_str());
        } else if (symlink(before.c_str(), back.c_str()) == 0) {
            rename(back.c_str(), link.c_str());
        }
        SyncDir(data);
        std::string ignored;
        // Reloads again so the engine returns to the restored set; its result is not checked.
        if (m_reload) {
            m_reload(&ignored);
        }
        return fail("the scan engine did not load it (" + std::to_string(rc) + ")");
    }
    // Former update sets are no longer needed.
    if (DIR* d = opendir(data.c_str())) {
        std::vector<std::string> old;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Every other entry whose name starts with "sigset-" goes, which includes earlier set
            // directories and entries moved aside above.
            if (name.compare(0, 7, "sigset-") == 0 && name != dirName) {
                old.push_back(name);
            }
        }
        closedir(d);
        for (const std::string& name : old) {
            RemoveTree(data + "/" + name);
        }
    }
    r.status = rc == KY_ERR_NOT_OURS ? Status::EngineNotOurs : Status::Updated;
    // The engine's reported version is preferred; the set's own version is used when the engine
    // reports none.
    r.after = loaded.empty() ? set.version : loaded;
    return r;
}

}  // namespace kyupdate
