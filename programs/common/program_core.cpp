/*
 * Shared helpers for the programs: the executable's directory, the effective user's name and home
 * from the password database, text conversion between UTF-8 and UTF-16, and starting child
 * processes. AdapterAccess loads the scan SDK when first needed and reaches the adapter through
 * its vtable; SettingsAccess opens the settings library with dlopen, gets its object from
 * DllGetClassObject and frees it with ReleaseObject. The getters and setters call Load themselves,
 * while Interface, Version and SignatureVersion report only an SDK that is already loaded.
 * RunProgram captures a child's standard output under a time and size limit, and StartDetached
 * starts a program that nobody waits for.
 */
#include "programs/common/program_core.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "client/scan_interface/scan_interface.h"
#include "foundation/log.h"
#include "foundation/string_util.h"

namespace kyprog {

std::string ProgramDir() {
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so exactly n bytes are taken; on failure "." is
    // returned.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

namespace {

// An error, a missing entry or an entry too large for the 4096-byte buffer all give false.
bool Passwd(std::string* name, std::string* home) {
    char buf[4096];
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) {
        return false;
    }
    *name = found->pw_name;
    *home = found->pw_dir;
    return true;
}

}  // namespace

std::string UserName() {
    std::string name, home;
    // Without an entry the numeric id is used instead, e.g. "1000".
    return Passwd(&name, &home) ? name : std::to_string(geteuid());
}

std::string HomeDir() {
    // The password database, not $HOME: the environment may say anything.
    std::string name, home;
    // Empty when the user has no entry.
    return Passwd(&name, &home) ? home : std::string();
}

std::u16string Wide(const std::string& text) {
    return KY::FromUtf8Escaped(text);
}

std::string Narrow(const char16_t* text) {
    // A null pointer gives an empty string.
    return text == nullptr ? std::string() : KY::ToUtf8Escaped(KY::FromWide(text));
}

AdapterAccess::AdapterAccess(std::string libraryPath) : m_path(std::move(libraryPath)) {}

AdapterAccess::~AdapterAccess() = default;

bool AdapterAccess::Load(std::string* error) {
    // Once m_sdk is set, later calls return true at once; a failure leaves it empty, so the next
    // call tries again. Only KY::SystemException and KY::Error are caught; anything else
    // propagates.
    if (m_sdk) {
        return true;
    }
    std::string why;
    try {
        m_sdk = std::make_unique<LoadScanSdk>(Wide(m_path).c_str());
        return true;
    } catch (const KY::SystemException& e) {
        why = KY::ToUtf8(KY::DescribeException(e));
    } catch (const KY::Error& e) {
        why = KY::ToUtf8(e.GetMessage());
    }
    // The person reads which file; the log keeps the loader's words.
    KYLOG_ERROR << "cannot load " << m_path.c_str() << ": " << why.c_str();
    if (error != nullptr) {
        *error = m_path + " cannot be loaded";
    }
    return false;
}

IAdapterInterface* AdapterAccess::Interface() const {
    // This does not load the SDK: it is null until Load has succeeded, so until then Version gives
    // 0 and SignatureVersion an empty string.
    return m_sdk ? m_sdk->GetAdapterInterface() : nullptr;
}

int32_t AdapterAccess::Version() const {
    IAdapterInterface* a = Interface();
    return a == nullptr ? 0 : a->vtbl->GetVersion(a);
}

bool AdapterAccess::WaitEngine(int timeoutMs) {
    if (!Load(nullptr)) {
        return false;
    }
    // The state is checked before the deadline, so a timeout of 0 still looks once; after that
    // GetIpcState is polled every 50 ms until it gives 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_sdk->GetIpcState() == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string AdapterAccess::SignatureVersion() {
    IAdapterInterface* a = Interface();
    char16_t buffer[256] = {};
    // Any nonzero result from the adapter counts as failure and gives an empty string.
    if (a == nullptr || a->vtbl->GetSignatureVersion(a, buffer, 256) != 0) {
        return {};
    }
    return Narrow(buffer);
}

SettingsAccess::SettingsAccess(std::string libraryPath) : m_path(std::move(libraryPath)) {}

SettingsAccess::~SettingsAccess() {
    // The object is released before dlclose because its code lives in the library being unloaded.
    if (m_object != nullptr && m_release != nullptr) {
        m_release(m_object);
    }
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

bool SettingsAccess::Load(std::string* error) {
    if (m_object != nullptr) {
        return true;
    }
    // RTLD_NOW resolves every symbol here, so a library with an unresolved dependency fails in
    // Load rather than at a later call.
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        if (error != nullptr) {
            *error = dlerror();
        }
        return false;
    }
    auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(m_handle, "DllGetClassObject"));
    m_release = reinterpret_cast<PFN_ReleaseObject>(dlsym(m_handle, "ReleaseObject"));
    void* object = nullptr;
    // Both exports must exist, and DllGetClassObject must return KY_SETTING_OK with a non-null
    // object; otherwise Load fails.
    if (get == nullptr || m_release == nullptr ||
        get(KY_SETTING_INTERFACE_NAME, &object) != KY_SETTING_OK || object == nullptr) {
        if (error != nullptr) {
            *error = "the settings library did not give its object";
        }
        return false;
    }
    m_object = static_cast<ISettingInterface*>(object);
    return true;
}

bool SettingsAccess::GetInt(int32_t number, int32_t* value) {
    // The settings object reports success with 1; any other result, or a failed Load, gives false.
    return Load(nullptr) && m_object->vtbl->GetIntValue(m_object, number, value) == 1;
}

bool SettingsAccess::SetInt(int32_t number, int32_t value) {
    return Load(nullptr) && m_object->vtbl->SetValue(m_object, number, value, nullptr, 0) == 1;
}

bool SettingsAccess::GetText(int32_t number, std::string* value) {
    if (!Load(nullptr)) {
        return false;
    }
    char16_t buffer[KY_SETTING_TEXT_BUFFER] = {};
    // length goes in as the buffer's capacity in char16_t units and comes back as the number of
    // characters to convert.
    int32_t length = KY_SETTING_TEXT_BUFFER;
    if (m_object->vtbl->GetStringValue(m_object, number, buffer, &length) != 1) {
        return false;
    }
    *value = KY::ToUtf8(std::u16string(buffer, static_cast<std::size_t>(length)));
    return true;
}

bool SettingsAccess::SetText(int32_t number, const std::string& value) {
    AString text = KY::FromUtf8(value);
    return Load(nullptr) && m_object->vtbl->SetValue(m_object, number, 0, text.c_str(),
                                                     static_cast<int32_t>(text.size())) == 1;
}

// Returns the child's exit status, or -1 when the pipe or fork fails or the child did not exit
// normally, or -2 when it was killed for passing timeoutMs or maxOutput. A failed execve shows up
// as status 127. env replaces the whole environment, so an empty list gives the child none; output
// must not be null.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, int timeoutMs, std::string* output,
               std::size_t maxOutput) {
    // Everything the child needs is made before fork: after it, only exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC closes the original pipe ends at exec, in this child and in any other child
    // started meanwhile; dup2 onto descriptor 1 makes a copy without the flag, so the child's
    // stdout survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    // The child's stdin becomes /dev/null; if that cannot be opened, the child keeps this
    // process's stdin.
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        if (devNull >= 0) {
            close(devNull);
        }
        return -1;
    }
    if (pid == 0) {
        if (devNull >= 0) {
            dup2(devNull, 0);
        }
        dup2(fds[1], 1);
        // stderr is discarded, so only standard output is captured.
        int errFd = open("/dev/null", O_WRONLY);
        if (errFd >= 0) {
            dup2(errFd, 2);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent's write end must be closed, or read would never see end of file.
    close(fds[1]);
    if (devNull >= 0) {
        close(devNull);
    }
    output->clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool killed = false;
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // left is recomputed on each pass, so retries after EINTR or an empty poll never extend
        // the deadline.
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // A timed-out poll, or any other poll error, loops back to the deadline check.
        if (rc <= 0) {
            continue;
        }
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 is end of file: every write end is closed, normally because the child exited.
        if (n <= 0) {
            break;
        }
        // The chunk that would cross maxOutput is not kept: with maxOutput 1048576 and 1000000
        // bytes held, a 65536-byte read makes 1065536, so the child is killed and output stays at
        // 1000000 bytes.
        if (output->size() + static_cast<std::size_t>(n) > maxOutput) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        output->append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // The child is reaped in every case, after a kill too, so no zombie is left behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // Returns false when access finds program not executable, or when pipe or fork fails.
    if (access(program.c_str(), X_OK) != 0) {
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int fds[2];  // the grandchild reports a failed exec through it
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        // The middle child leaves at once: the program belongs to nobody waiting.
        if (fork() != 0) {
            _exit(0);
        }
        // setsid puts the grandchild in a new session with no controlling terminal, and its
        // standard streams go to /dev/null.
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the byte on the pipe tells the waiting parent.
        char failed = 1;
        ssize_t ignored = write(fds[1], &failed, 1);
        (void)ignored;
        _exit(127);
    }
    // After the parent's write end is closed, only the grandchild's remains, and O_CLOEXEC closes
    // it at a successful exec.
    close(fds[1]);
    int status = 0;
    // This reaps the middle child, which exits at once, so the parent does not wait for the
    // program itself.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t n;
    while ((n = read(fds[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    // read gives 0 once every write end is closed with nothing written; a failed execv writes one
    // byte first, so that case returns false.
    return n == 0;
}

std::string AdapterResultText(int32_t code) {
    // Turns an adapter result code into a sentence for the person; a code with no case of its own
    // gives its number, e.g. "the operation failed (-7)".
    switch (code) {
        case 0:
            return "done";
        case KY_ERR_TARGET_EXISTS:
            return "a file already stands at that path";
        case KY_ERR_HASH_CHANGED:
            return "the quarantined copy no longer matches its SHA-256";
        case KY_ERR_NOT_FOUND:
            return "no such item";
        case KY_ERR_TOO_LONG:
            return "the path is too long";
        case KY_ERR_ALREADY_TRUSTED:
            return "already trusted";
        case KY_ERR_NOT_TRUSTED:
            return "not trusted";
        case KY_ERR_NOT_OURS:
            return "the scan engine is configured elsewhere";
        case KY_ERR_REFUSED:
            return "that place is refused";
        default:
            return "the operation failed (" + std::to_string(code) + ")";
    }
}

}  // namespace kyprog
