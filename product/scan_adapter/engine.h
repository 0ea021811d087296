// The scan engine service: a clamd reached over its Unix socket. Nothing here links
// the engine; files reach it as descriptors (FILDES), so it reads only what the
// caller can open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kyscan {

// One engine reply of a session.
struct EngineReply {
    enum class Status { Clean, Found, Error, SessionError };
    uint32_t id = 0;  // the request's number in its session, 0 when it names none
    Status status = Status::Error;
    std::string text;  // the signature name for Found, the message otherwise
};

// Parses "N: fd[X]: Name FOUND", "N: fd[X]: OK", "N: ... ERROR", and the answers
// without a number; strips the ".UNOFFICIAL" mark the engine adds to our own
// signatures.
EngineReply ParseEngineReply(const std::string& line);

// One connection to the engine.
class EngineConnection {
public:
    EngineConnection() = default;
    ~EngineConnection();
    EngineConnection(const EngineConnection&) = delete;
    EngineConnection& operator=(const EngineConnection&) = delete;

    // False with errno set when nothing answers at `socketPath`.
    [[nodiscard]] bool Connect(const std::string& socketPath, int timeoutMs);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // One command on a fresh connection ("PING", "VERSION", "RELOAD", "SHUTDOWN");
    // the answer, or false.
    static bool Command(const std::string& socketPath, const std::string& command,
                        std::string* answer, int timeoutMs);

    // A session: many requests, numbered from 1, answered in any order.
    bool BeginSession();
    // Sends one descriptor to be scanned; false when the connection failed.
    bool SendFile(int fileFd);
    // Sends the first `limit` bytes of the file as a stream to be scanned; a failed
    // read ends the stream early and leaves its errno in `readError`. False when the
    // connection failed.
    bool SendStream(int fileFd, uint64_t limit, int* readError);
    // Waits up to timeoutMs for one reply line. Returns 1 with a line, 0 on time-out,
    // -1 when the connection failed or the engine closed it.
    [[nodiscard]] int ReadLine(std::string* line, int timeoutMs);
    // Ends the session politely (the engine then closes the connection).
    void EndSession();

private:
    bool SendAll(const char* data, std::size_t size);
    int m_fd = -1;
    std::string m_buffer;
};

// The most of one file the engine can judge (it cannot read past 2 GiB).
constexpr uint64_t kEngineMaxFileSizeMb = 2047;

// The engine's settings as the private engine's configuration file receives them.
struct EngineLimits {
    bool scanArchives = true;
    uint64_t maxFileSizeMb = 100;
    uint64_t maxScanSizeMb = 400;
    uint32_t maxRecursion = 17;
    uint32_t maxFiles = 10000;
    bool operator==(const EngineLimits& o) const {
        return scanArchives == o.scanArchives && maxFileSizeMb == o.maxFileSizeMb &&
               maxScanSizeMb == o.maxScanSizeMb && maxRecursion == o.maxRecursion &&
               maxFiles == o.maxFiles;
    }
    bool operator!=(const EngineLimits& o) const { return !(*this == o); }
};

// Where a private engine keeps what it opens, writes or binds. Desktop systems confine
// the engine program (an AppArmor profile in enforce mode) so that it may read the
// home folder but create files and sockets only under /tmp and its own system
// folders: all of this lies in a private 0700 folder under /tmp named after the
// program's data/ folder, recreated when missing. The store and quarantine stay in
// data/, which holds a link "engine" to the folder for whoever looks for the log.
struct PrivateEngineLayout {
    std::string dir;     // the private folder
    std::string socket;  // LocalSocket
    std::string config;  // the configuration file the engine is started with
    std::string db;      // DatabaseDirectory: the signature copy, links to the system's
    std::string tmp;     // TemporaryDirectory
    std::string pid;     // PidFile
    std::string log;     // LogFile
    std::string out;     // the engine's standard output and error
};
PrivateEngineLayout EngineLayoutIn(const std::string& dir);

// The private folder for the program data folder `dataDir` of this user:
// /tmp/kytray-engine-<uid>-<hash of the data folder>, created 0700 when missing. A
// name held by another user or not a plain folder is passed over for the next of a
// few. Empty with `error` set when none can be used.
std::string PrivateEngineDir(const std::string& dataDir, std::string* error);

// Finds the engine, starts and keeps a private one when none is configured, and
// watches it. Never blocks its callers: they read the state or wait for it.
class EngineService {
public:
    enum class State { Starting = 1, Ready = 0, Down = 2 };

    struct Config {
        std::string dataDir;           // data/ of the program's directory
        std::string signaturesDir;     // signatures/ beside the library
        std::string configuredSocket;  // empty: a private engine (PrivateEngineLayout)
        EngineLimits limits;
        bool disableCache = false;  // engine's clean-file cache (benchmarks turn it off)
    };

    explicit EngineService(Config config);
    ~EngineService();
    EngineService(const EngineService&) = delete;
    EngineService& operator=(const EngineService&) = delete;

    void Start();  // starts the watcher thread
    void Stop();   // stops the watcher; a private engine keeps running for later clients

    State GetState() const { return m_state.load(); }
    // No engine socket configured: ours, started and kept by the adapter.
    bool IsPrivate() const;
    std::string SocketPath() const;
    // Waits until the engine answers, up to timeoutMs, or until `cancelled` says so, or
    // until a start of the private engine failed.
    bool WaitReady(int timeoutMs, const std::function<bool()>& cancelled);
    // A scan saw its connection fail: checks the engine now. True when it still
    // answers; otherwise marks it lost and has the watcher restart it.
    bool ConfirmAlive();
    // New limits for the private engine. They reach its configuration when it starts
    // again: at once when no process of this program directory scans (a scan then
    // waits until it answers again), else as soon as none does.
    void SetLimits(const EngineLimits& limits);
    // Before a scan: waits until the engine answers (as WaitReady) and returns in
    // `lease` what the scan holds for its whole run, in every process of the program
    // directory, so that the engine is never restarted under it (-1 when none). A
    // private engine started with other limits than this process's is started again
    // with them first, when no other process scans; else this scan runs on it as it is.
    bool PrepareScan(int timeoutMs, const std::function<bool()>& cancelled, int* lease);
    EngineLimits Limits() const;
    void SetConfiguredSocket(const std::string& socket);

    // The engine's VERSION answer and our signature set's version, once known.
    std::string EngineVersion() const;
    std::string SignatureVersion() const;
    // Why the engine does not answer, in words (from the engine's own error output
    // where it wrote one); empty while it answers.
    std::string LastError() const;
    // When this process last had the engine load another set (seconds since 1970; 0
    // never): the engine goes on judging with the former set while it loads.
    int64_t ReloadedAt() const { return m_reloadedAt.load(); }
    // Called (on the watcher thread) each time the engine comes up.
    void SetOnReady(std::function<void(const std::string& engine, const std::string& sigs)> f);

    // Puts the set in force into the private engine's database and has the engine
    // reload it: 0 (the version in `version`), KY_ERR_NOT_OURS for a configured
    // engine, KY_ERR_FAILED when a running engine refused the reload.
    int32_t ReloadSignatures(std::string* version);
    // The folder of the set in force: the newer of the program's own set and a
    // verified update in dataDir/signatures (sdk/signature_set.h).
    static std::string ChooseSignatureDir(const std::string& signaturesDir,
                                          const std::string& dataDir);

    // Copies the product's signatures into dataDir/db (and links the system's
    // databases when there are any); returns the signature set's version.
    // `changed`: set when the folder's set differs from what it held.
    static std::string InstallSignatures(const std::string& signaturesDir, const std::string& dbDir,
                                         bool* changed = nullptr);
    static std::string ConfigText(const Config& config, const PrivateEngineLayout& layout);

private:
    void Run();
    bool Ping(int timeoutMs) const;
    bool StartPrivateEngine();
    // The private engine's folder, picked (and created) on first use.
    PrivateEngineLayout Layout();
    int TakeScanLease() const;
    // On the watcher thread: a restart asked for is done when no process scans.
    // True when the engine runs (or will start) with the configuration as it stands.
    bool RestartPendingNow();
    // Stops the private engine so that it starts again with the configuration as it
    // stands now; false (nothing done) while a process scans.
    bool RestartWhenIdle();
    // Whether the running private engine was started with another configuration.
    bool ConfigurationChanged();
    void SetLastError(const std::string& error);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Config m_config;
    std::atomic<State> m_state{State::Starting};
    std::atomic<int64_t> m_reloadedAt{0};
    std::thread m_thread;
    bool m_stop = false;
    bool m_recheck = false;
    bool m_restartRequested = false;  // wakes the watcher
    bool m_restartPending = false;    // a restart waits until no process scans
    uint64_t m_restartRounds = 0;     // restart attempts of the watcher
    std::string m_dir;                // the private engine's folder, once picked
    std::string m_lastError;
    uint64_t m_failedStarts = 0;
    std::string m_engineVersion;
    std::string m_signatureVersion;
    std::function<void(const std::string&, const std::string&)> m_onReady;
};

// The clamd program: $KY_CLAMD when set, else the first of /usr/sbin/clamd,
// /usr/local/sbin/clamd, /usr/bin/clamd that exists.
std::string FindEngineProgram();

}  // namespace kyscan
