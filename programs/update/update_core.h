// Signature updates: a signature set is downloaded from the update mirror (or read from
// a file the user chose), verified against the product's Ed25519 public key, and only
// then installed beside the set in force and switched to in one step; the engine then
// reloads it. A download that fails, is cut short or does not verify changes nothing.
// No Qt.
//
// The set is one file, "<name>.kysig":
//   KYSIGSET 1\n
//   version <version>\n                      digits and dots, newer than the one in force
//   file <name> <size>\n<size bytes>\n       one per signature file (engine formats)
//   end\n
// and its signature "<name>.kysig.sig": the 64-byte Ed25519 detached signature of the
// whole set file (libsodium crypto_sign_detached). A mirror serves both under its base
// address: <mirror>/kytray-signatures.kysig and <mirror>/kytray-signatures.kysig.sig.
#pragma once

#include <sodium.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kyupdate {

using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

constexpr const char* kSetFileName = "kytray-signatures.kysig";
constexpr const char* kSignatureSuffix = ".sig";
constexpr std::size_t kMaxSetBytes = 256u << 20;

struct SetFile {
    std::string name;
    std::string data;
};

struct SignatureSet {
    std::string version;
    std::vector<SetFile> files;
};

// Strict: known engine file kinds only, plain names, no duplicates, sizes that add up.
bool ParseSet(const std::string& bytes, SignatureSet* out, std::string* error);
std::string PackSet(const SignatureSet& set);
bool VerifySet(const std::string& bytes, const std::string& signature, const PublicKey& key);
// A signature for a set (publishing and tests); `secretKey` is libsodium's 64-byte key.
std::string SignSet(const std::string& bytes, const std::string& secretKey);
// "1.2.3": digits and dots, 1 to 32 characters.
bool IsVersion(const std::string& version);

enum class Status {
    Updated,         // installed and reloaded
    UpToDate,        // the mirror's set is not newer
    NotNewer,        // a chosen set is not newer than the one in force
    NoMirror,        // no mirror set
    BadMirror,       // not an http:// or https:// address
    DownloadFailed,  // nothing, an error, or a set cut short came back
    Cancelled,
    NotVerified,    // the signature did not check
    BadSet,         // verified, but not a set this program can install
    InstallFailed,  // could not be written or the engine refused it (the old set stays)
    EngineNotOurs,  // installed; the engine in use keeps its own databases
    Busy,           // another update is running
    Unreadable,     // a chosen file cannot be read
    NoSignature,    // a chosen set has no signature file beside it
};

struct Result {
    Status status = Status::InstallFailed;
    std::string before;  // version in force before
    std::string after;   // version in force after
    std::string detail;  // why, for the log and the message
};

enum class Stage { Idle = 0, Downloading = 1, Verifying = 2, Installing = 3 };

// Shared with the window while an update runs on another thread.
struct Progress {
    std::atomic<int> stage{0};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{-1};  // -1 while unknown
    std::atomic<bool> cancel{false};
};

struct Paths {
    std::string dataDir;        // data/ of the program's directory
    std::string signaturesDir;  // the program's own set (signatures/)
};

// Installs the set in force into the engine and returns its version (the adapter's
// ReloadSignatures): 0, KY_ERR_NOT_OURS, or another KY_ERR_*.
using ReloadCall = std::function<int32_t(std::string* version)>;

class Updater {
public:
    Updater(Paths paths, const PublicKey& key, ReloadCall reload);

    // The version of the set in force: the newer of the program's and the installed update.
    std::string CurrentVersion() const;

    Result UpdateFromMirror(const std::string& mirror, Progress& progress);
    Result UpdateFromFile(const std::string& setPath, Progress& progress);

    // Verifies and installs a set already in memory.
    Result Install(const std::string& bytes, const std::string& signature, Progress& progress);

private:
    Paths m_paths;
    PublicKey m_key;
    ReloadCall m_reload;
};

// Downloads `url` (http or https only, redirects among those) into `out`, at most
// maxBytes. 0 done, 404 nothing there, -1 failed (`error`), -2 cancelled.
int Fetch(const std::string& url, std::size_t maxBytes, Progress& progress, std::string* out,
          std::string* error);

// The product's public key (compiled in), the one every set must verify against.
const PublicKey& ProductKey();

}  // namespace kyupdate
