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

// Finds the engine, starts and keeps a private one when none is configured, and
// watches it. Never blocks its callers: they read the state or wait for it.
class EngineService {
public:
    enum class State { Starting = 1, Ready = 0, Down = 2 };

    struct Config {
        std::string dataDir;           // data/ of the program's directory
        std::string signaturesDir;     // signatures/ beside the library
        std::string configuredSocket;  // empty: dataDir/clamd.sock with a private engine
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
    // Waits until the engine answers, up to timeoutMs, or until `cancelled` says so.
    bool WaitReady(int timeoutMs, const std::function<bool()>& cancelled);
    // A scan saw its connection fail: checks the engine now. True when it still
    // answers; otherwise marks it lost and has the watcher restart it.
    bool ConfirmAlive();
    // New limits: rewritten into the private engine's configuration, which restarts
    // it when `restartIfIdle` holds (a scan then waits until it answers again).
    void SetLimits(const EngineLimits& limits, bool restartIfIdle);
    EngineLimits Limits() const;
    void SetConfiguredSocket(const std::string& socket);

    // The engine's VERSION answer and our signature set's version, once known.
    std::string EngineVersion() const;
    std::string SignatureVersion() const;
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
    static std::string InstallSignatures(const std::string& signaturesDir,
                                         const std::string& dbDir);
    static std::string ConfigText(const Config& config, const std::string& socketPath);

private:
    void Run();
    bool Ping(int timeoutMs) const;
    bool StartPrivateEngine();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Config m_config;
    std::atomic<State> m_state{State::Starting};
    std::thread m_thread;
    bool m_stop = false;
    bool m_recheck = false;
    bool m_restartRequested = false;
    std::string m_engineVersion;
    std::string m_signatureVersion;
    std::function<void(const std::string&, const std::string&)> m_onReady;
};

// The clamd program: $KY_CLAMD when set, else the first of /usr/sbin/clamd,
// /usr/local/sbin/clamd, /usr/bin/clamd that exists.
std::string FindEngineProgram();

}  // namespace kyscan
