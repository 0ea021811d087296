// Test harness of the real ScanDispatchAdapter.so: loads it, records what its
// callback thread reports, and makes sure the private engine it starts is stopped,
// even when the test process dies.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/string_util.h"
#include "sdk/scan_dispatch_adapter.h"

namespace kytest {

inline std::string BuildDir() {
    const char* b = std::getenv("KY_BUILD_DIR");
    return b != nullptr ? b : ".";
}

// The adapter's own conversions: undecodable bytes of a path survive as lone surrogates.
inline std::string ToBytes(const char16_t* s) {
    return KY::ToUtf8Escaped(KY::FromWide(s));
}

inline std::u16string ToWide(const std::string& s) {
    return KY::FromUtf8Escaped(s);
}

inline void CopyPath(char16_t* field, std::size_t count, const std::string& text) {
    KY::CopyToField(field, count, ToWide(text));
}

inline bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    return out.good() && chmod(path.c_str(), mode) == 0;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A folder chain below `base` whose path is at least `length` bytes long (deeper than
// PATH_MAX when asked), made a folder at a time. Returns the deepest folder's path.
inline std::string MakeDeepDir(const std::string& base, std::size_t length) {
    std::string path = base;
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string step(200, 'd');
    while (fd >= 0 && path.size() < length) {
        if (mkdirat(fd, step.c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return {};
        }
        int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        path += "/" + step;
    }
    if (fd < 0) {
        return {};
    }
    close(fd);
    return path;
}

// Opens the folder holding `path` (of any depth) a part at a time.
inline int OpenDeepParent(const std::string& path, std::string* leaf) {
    std::size_t slash = path.rfind('/');
    *leaf = path.substr(slash + 1);
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t i = 1;
    while (fd >= 0 && i < slash) {
        std::size_t j = path.find('/', i);
        int next = openat(fd, path.substr(i, j - i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        i = j + 1;
    }
    return fd;
}

// Removes the tree at `dirFd`/`name`, whatever its depth (QTemporaryDir cannot).
inline void RemoveTreeAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* d = fdopendir(fd);
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        for (const std::string& n : names) {
            if (unlinkat(dirfd(d), n.c_str(), 0) != 0) {
                RemoveTreeAt(dirfd(d), n.c_str());
            }
        }
        closedir(d);
    }
    unlinkat(dirFd, name, AT_REMOVEDIR);
}

inline bool WriteDeepFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
    std::string leaf;
    int dir = OpenDeepParent(path, &leaf);
    int fd =
        dir < 0 ? -1 : openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
              fchmod(fd, mode) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (dir >= 0) {
        close(dir);
    }
    return ok;
}

inline std::string ReadDeepFile(const std::string& path) {
    std::string leaf, out;
    int dir = OpenDeepParent(path, &leaf);
    int fd = dir < 0 ? -1 : openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    if (dir >= 0) {
        close(dir);
    }
    return out;
}

inline bool DeepExists(const std::string& path) {
    std::string leaf;
    int dir = OpenDeepParent(path, &leaf);
    struct stat st {};
    bool found = dir >= 0 && fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (dir >= 0) {
        close(dir);
    }
    return found;
}

// The private engine's folder of a data folder, through the link the adapter keeps.
inline std::string EngineDir(const std::string& dataDir) {
    return dataDir + "/engine";
}

// The engine started for a data folder: its pid from the pid file it writes.
inline pid_t EnginePid(const std::string& dataDir) {
    std::ifstream in(EngineDir(dataDir) + "/clamd.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

inline bool ProcessAlive(pid_t pid) {
    return pid > 0 && kill(pid, 0) == 0;
}

// Stops the engine of `dataDir`: SIGTERM, then SIGKILL after 5 s.
inline void StopEngine(const std::string& dataDir) {
    pid_t pid = EnginePid(dataDir);
    if (!ProcessAlive(pid)) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && ProcessAlive(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ProcessAlive(pid)) {
        kill(pid, SIGKILL);
    }
}

// A child that outlives nothing: when the test process ends in any way (a crash
// included), it stops the engine of `dataDir`. Start it before any thread exists.
class EngineReaper {
public:
    explicit EngineReaper(const std::string& dataDir) : dataDir_(dataDir) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Only its own end of the pipe: an end of another reaper's pipe held
            // here would keep that one waiting for good.
            for (int fd = 3; fd < 4096; ++fd) {
                if (fd != fds[0]) {
                    close(fd);
                }
            }
            char c;
            while (read(fds[0], &c, 1) > 0) {
            }
            // The parent is gone: one last look at the pid file.
            for (int round = 0; round < 2; ++round) {
                StopEngine(dataDir_);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            _exit(0);
        }
        close(fds[0]);
        writeEnd_ = fds[1];
        fcntl(writeEnd_, F_SETFD, FD_CLOEXEC);
    }
    ~EngineReaper() {
        StopEngine(dataDir_);
        // The engine's folder under /tmp goes with it.
        char dir[PATH_MAX];
        if (realpath(EngineDir(dataDir_).c_str(), dir) != nullptr &&
            std::string(dir).rfind("/tmp/kytray-engine-", 0) == 0) {
            RemoveTreeAt(AT_FDCWD, dir);
        }
        if (writeEnd_ >= 0) {
            close(writeEnd_);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    EngineReaper(const EngineReaper&) = delete;
    EngineReaper& operator=(const EngineReaper&) = delete;

private:
    std::string dataDir_;
    pid_t pid_ = -1;
    int writeEnd_ = -1;
};

// The 22 exports and the interface object of a loaded adapter.
struct AdapterLib {
    void* handle = nullptr;
#define KY_TEST_ENTRY(name, result, params) PFN_SCAN_##name name = nullptr;
    KY_SCAN_ADAPTER_EXPORTS(KY_TEST_ENTRY)
#undef KY_TEST_ENTRY
    IAdapterInterface* iface = nullptr;
    std::string error;

    bool Load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            error = dlerror();
            return false;
        }
#define KY_TEST_RESOLVE(name, result, params)                       \
    name = reinterpret_cast<PFN_SCAN_##name>(dlsym(handle, #name)); \
    if (name == nullptr) {                                          \
        error = std::string("missing ") + #name;                    \
        return false;                                               \
    }
        KY_SCAN_ADAPTER_EXPORTS(KY_TEST_RESOLVE)
#undef KY_TEST_RESOLVE
        void* object = nullptr;
        if (DllGetClassObjectFun(KY_ADAPTER_INTERFACE_NAME, &object) != 0 || object == nullptr) {
            error = "no interface object";
            return false;
        }
        iface = static_cast<IAdapterInterface*>(object);
        return true;
    }
    void Unload() {
        if (handle != nullptr) {
            dlclose(handle);
            handle = nullptr;
        }
    }
    bool WaitReady(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (GetIpcState() == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// One callback report, copied.
struct Report {
    uint32_t msgType = 0, progress = 0, module = 0, subModule = 0, files = 0, threats = 0;
    uint32_t fileState = 0, fileKind = 0, reason = 0, notScanned = 0;
    std::string reasonText;
    int32_t handleType = 0;
    std::string path, virus, virusType, threatId, size;
    int64_t startTime = 0;
    std::thread::id thread;
};

class ScanRecorder {
public:
    SCAN_CALLBACK_STRUCT callback{&ScanRecorder::OnReport, this};

    static void OnReport(ScanReport* r) {
        auto* self = static_cast<ScanRecorder*>(r->pContext);
        Report rep;
        rep.msgType = r->pState->nMsgType;
        rep.progress = r->pState->nScanProgress;
        rep.module = r->pState->nModule;
        rep.subModule = r->pState->nSubModule;
        rep.files = r->pState->nScanFileCnt;
        rep.threats = r->pState->nThreatCnt;
        rep.startTime = r->pState->nScanStartTime;
        rep.fileState = r->pFile->nFileState;
        rep.fileKind = r->pFile->nFileKind;
        rep.reason = r->pFile->nReason;
        rep.reasonText = ToBytes(r->pFile->pReasonText);
        rep.notScanned = r->pState->nNotScannedCnt;
        rep.path = ToBytes(r->pFile->pFilePath);
        rep.size = ToBytes(r->pFile->pFileSize);
        rep.virus = ToBytes(r->pVirus->pVirusName);
        rep.virusType = ToBytes(r->pVirus->pVirusType);
        rep.threatId = ToBytes(r->pVirus->pThreatId);
        rep.handleType = r->pVirus->iHandleType;
        rep.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reports_.push_back(rep);
        self->cv_.notify_all();
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.clear();
    }
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // Waits for the end report (999 or 9999).
    bool WaitEnd(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Report& r : reports_) {
                if (r.msgType == KY_SCAN_MSG_END) {
                    return true;
                }
            }
            return false;
        });
    }
    // Waits until the file count reported reaches `files`.
    bool WaitFiles(uint32_t files, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !reports_.empty() && reports_.back().files >= files; });
    }
    uint32_t LastFiles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_.empty() ? 0 : reports_.back().files;
    }
    std::vector<Report> NotScanned() {
        std::vector<Report> out;
        for (const Report& r : Reports()) {
            if (r.msgType == KY_SCAN_MSG_FILE && r.fileState == KY_FILE_NOT_SCANNED) {
                out.push_back(r);
            }
        }
        return out;
    }
    std::vector<Report> Threats() {
        std::vector<Report> out;
        for (const Report& r : Reports()) {
            if (r.msgType == KY_SCAN_MSG_FILE && r.fileState == KY_FILE_THREAT) {
                out.push_back(r);
            }
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Report> reports_;
};

// The path block FileScan takes.
inline std::vector<char16_t> PathBlock(const std::vector<std::string>& paths) {
    std::vector<char16_t> block(paths.size() * KY_SCAN_PATH_SLOT + 1, 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::u16string w = ToWide(paths[i]);
        std::copy(w.begin(), w.end(),
                  block.begin() + static_cast<std::ptrdiff_t>(i * KY_SCAN_PATH_SLOT));
    }
    return block;
}

}  // namespace kytest
