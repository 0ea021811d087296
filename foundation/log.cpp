/*
 * Implements the process-wide log: a lazily created Log object appends one record per line to
 * <base>.out and rotates that file by size, and LogRecord builds one record from streamed values.
 * A record flows from a KYLOG_ macro into a LogRecord, whose destructor calls WriteOutLog, which
 * fetches the instance and calls Write under m_lock. Write checks the size on every twentieth
 * record, shifts the stage files under a flock on <base>.out.lock, and bumps a counter mapped from
 * that same file so other processes reopen too. The encoded bytes then go out through AppendFile.
 * EscapeLogText turns outside text into one printable line.
 */
#include "foundation/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "foundation/string_util.h"

namespace KY {

namespace {

// Published with a release store only after construction succeeds and read with an acquire load,
// so a reader that sees the pointer sees a finished Log. g_instanceLock serialises creation only.
std::atomic<Log*> g_instance{nullptr};
std::mutex g_instanceLock;

// A thread cancelled inside a write would unwind while holding the log lock and
// leave the log blocked for everyone; the write is short, so cancellation waits.
struct NoCancelScope {
    // The cancel state in force before the scope, put back by the destructor so nested scopes
    // restore correctly.
    int old = 0;
    NoCancelScope() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    ~NoCancelScope() { pthread_setcancelstate(old, nullptr); }
};

// Each byte becomes one AChar unchanged, which is right only for ASCII; here it only carries
// snprintf output of digits, punctuation and letters.
void Append(AString& out, const char* ascii) {
    while (*ascii != '\0') {
        out += static_cast<AChar>(*ascii++);
    }
}

// Process and thread ids, asked of the system once and forgotten in a forked child.
std::atomic<long> g_pid{0};
// 0 means this thread has not asked yet; gettid is called once per thread.
thread_local long t_tid = 0;

// Registered as the fork child handler, so the child asks getpid again rather than stamping its
// parent's id.
void ForgetIds() {
    g_pid.store(0);
    t_tid = 0;  // the child's only thread is the one that forked
}

long ProcessId() {
    // The function-local static registers the handler once, on the first call. A fork before that
    // needs nothing forgotten, since g_pid is still 0 then.
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetIds);
    (void)registered;
    // Relaxed order suffices: every thread that stores computes the same value.
    long pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<long>(getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

long ThreadId() {
    if (t_tid == 0) {
        t_tid = static_cast<long>(gettid());
    }
    return t_tid;
}

// E.g. operation u"X", message u"boom", errNum 5 gives "X fails. ErrMsg:boom. ErrNum:5\n"; a null
// message leaves ErrMsg empty.
AString FailureText(const AChar* operation, const AChar* message, std::uint32_t errNum) {
    return AString(operation) + u" fails. ErrMsg:" + (message != nullptr ? message : u"") +
           u". ErrNum:" + ToAString(errNum) + u"\n";
}

}  // namespace

// No field is zero-padded, and milliseconds are tv_nsec / 1000000, so 45 ms after the second
// prints ".45". snprintf truncates rather than overruns should the text pass 95 bytes.
AString Log::LinePrefix() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "[%d-%d-%d %d:%d:%d.%ld][%ld:%ld]", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_nsec / 1000000), ProcessId(), ThreadId());
    AString prefix;
    Append(prefix, buffer);
    return prefix;
}

// The relative defaults are resolved by FilePath against the program's directory, not the working
// directory. m_rotations stays null until the first Write. Any throw here reaches GetInstance's
// handlers.
Log::Log()
    : m_basePath(u"./Log"),
      m_outFile(std::make_unique<File>(FilePath(u"./Log.out"))),
      m_outWriter(std::make_unique<AppendFile>(FilePath(u"./Log.out"))),
      m_errFile(std::make_unique<File>(FilePath(u"./Log.err"))) {}

Log::~Log() = default;

// A failed construction leaves g_instance null, so each later call tries again and prints again.
Log* Log::GetInstance() {
    Log* log = g_instance.load(std::memory_order_acquire);
    if (log != nullptr) {
        return log;
    }
    std::lock_guard<std::mutex> guard(g_instanceLock);
    log = g_instance.load(std::memory_order_relaxed);
    if (log != nullptr) {
        return log;
    }
    try {
        log = new Log();
    } catch (const SystemException& e) {
        WriteStdOut(u"GetInstance() fails. ErrMsg:" + AString(e.GetMessage()) + u"ErrNum:" +
                    ToAString(e.GetErrNum()) + u"\n");
        return nullptr;
    } catch (const Error& e) {
        WriteStdOut(u"GetInstance() fails. ErrMsg:" +
                    AString(e.GetMessage() != nullptr ? e.GetMessage() : u"") + u"\n");
        return nullptr;
    } catch (const std::exception& e) {
        WriteStdOut(u"GetInstance() fails. ErrMsg:" + FromUtf8(e.what()) + u"\n");
        return nullptr;
    }
    // Pairs with the acquire load at the top of this function.
    g_instance.store(log, std::memory_order_release);
    return log;
}

// Both FilePaths are built before the lock, so a bad path throws without touching the current
// settings. Everything after is changed under m_lock, so no Write sees the old .out with the new
// .err.
void Log::SetLogPath(const AString& basePath) {
    Log* log = GetInstance();
    if (log == nullptr) {
        WriteStdErr(u"GetInstance fails.\n");
        return;
    }
    try {
        FilePath out(basePath + u".out");
        FilePath err(basePath + u".err");
        MutexLocker lock(&log->m_lock);
        log->m_basePath = basePath;
        log->m_outFile->SetPath(out);
        log->m_outWriter->SetPath(out);
        // Write recreates the counter from the new path's lock file on its next call.
        log->m_rotations.reset();  // the count of the new path's lock file
        log->m_errFile->SetPath(err);
        log->m_writeCount = 20;  // look at the size of the new file on its first write
    } catch (const SystemException& e) {
        WriteStdErr(
            FailureText(u"Log::SetLogPath(const AString &)", e.GetMessage(), e.GetErrNum()));
    } catch (const Error& e) {
        WriteStdErr(FailureText(u"Log::SetLogPath(const AString &)", e.GetMessage(), 0));
    }
}

AString Log::GetBasePath() {
    MutexLocker lock(&m_lock);
    return m_basePath;
}

AString Log::GetOutputPath() {
    MutexLocker lock(&m_lock);
    return m_outFile->GetPath().GetFullPath();
}

AString Log::GetErrorPath() {
    MutexLocker lock(&m_lock);
    return m_errFile->GetPath().GetFullPath();
}

// The cancel guard comes first, so it covers the instance lookup as well as the write. Every
// exception is caught and reported, which keeps the noexcept promise and lets LogRecord's
// destructor call this.
bool Log::WriteOutLog(const AChar* text) noexcept {
    NoCancelScope noCancel;
    try {
        if (text == nullptr) {
            WriteStdErr(u"Invalid Parameters.\n");
            return false;
        }
        Log* log = GetInstance();
        if (log == nullptr) {
            WriteStdErr(u"GetInstance fails.\n");
            return false;
        }
        return log->Write(text);
    } catch (const SystemException& e) {
        WriteStdErr(
            FailureText(u"Log::WriteOutLog(const wchar_t*)", e.GetMessage(), e.GetErrNum()));
    } catch (const Exception& e) {
        WriteStdErr(FailureText(u"Log::WriteOutLog(const wchar_t*)", e.GetMessage(), 0));
    } catch (const Error& e) {
        WriteStdErr(FailureText(u"Log::WriteOutLog(const wchar_t*)", e.GetMessage(), 0));
    } catch (const std::exception& e) {
        WriteStdErr(
            FailureText(u"Log::WriteOutLog(const wchar_t*)", FromUtf8(e.what()).c_str(), 0));
    } catch (...) {
        WriteStdErr(u"Log::WriteOutLog(const wchar_t*) fails.\n");
    }
    return false;
}

namespace {

// An exclusive flock held for the duration of one rotation; without the lock
// file (no permission, read-only directory) rotation goes on unguarded.
class RotationLock {
public:
    // flock is retried only when a signal interrupts it. Any other failure leaves the object
    // holding no lock, and the rotation proceeds. Closing the descriptor in the destructor
    // releases the lock. O_NOFOLLOW refuses a symbolic link at the lock path.
    explicit RotationLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~RotationLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RotationLock(const RotationLock&) = delete;
    RotationLock& operator=(const RotationLock&) = delete;

private:
    int m_fd;
};

// E.g. "/opt/ky/Log.out" gives "/opt/ky/Log.out.lock". RotationLock and RotationCount both use
// this one file.
std::string LockPath(const File& out) {
    return ToUtf8(out.GetPath().GetFullPath()) + ".lock";
}

}  // namespace

// A counter of rotations in the first 8 bytes of the rotation lock file, mapped
// shared by every process writing the log. The rotating process adds one under
// the lock; the others see it move before their next record and open the fresh
// file, so no record trails into a stage file and nobody has to look the path
// up for every record. Without the mapping (no permission) every write looks.
class Log::RotationCount {
public:
    // The descriptor is closed once mapped, because the mapping stays valid without it. m_seen
    // starts at the current count, so rotations made before this process looked are not reported
    // by Moved.
    explicit RotationCount(const std::string& lockPath) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            return;
        }
        struct stat st {};
        // Growing to 8 bytes keeps what another process already counted.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_size >= 8 || ftruncate(fd, 8) == 0)) {
            void* map = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                m_value = static_cast<std::uint64_t*>(map);
                m_seen = Load();
            }
        }
        ::close(fd);
    }
    ~RotationCount() {
        if (m_value != nullptr) {
            munmap(m_value, 8);
        }
    }
    RotationCount(const RotationCount&) = delete;
    RotationCount& operator=(const RotationCount&) = delete;

    bool IsShared() const { return m_value != nullptr; }
    // True once for each change since the last call.
    bool Moved() {
        if (m_value == nullptr) {
            return false;
        }
        const std::uint64_t now = Load();
        const bool moved = now != m_seen;
        m_seen = now;
        return moved;
    }
    // m_seen takes the new value, so this process's own Moved does not report its own rotation a
    // second time.
    void Add() {
        if (m_value != nullptr) {
            m_seen = __atomic_add_fetch(m_value, 1, __ATOMIC_ACQ_REL);
        }
    }

private:
    // Called only when m_value is mapped.
    std::uint64_t Load() const { return __atomic_load_n(m_value, __ATOMIC_ACQUIRE); }

    std::uint64_t* m_value = nullptr;
    std::uint64_t m_seen = 0;
};

// m_writeCount is tested before it is incremented. Starting at 20, the size is checked on records
// 1, 21, 41 and so on, so the file can pass s_maxSize by up to 19 records before it rotates.
bool Log::Write(const AChar* text) {
    MutexLocker lock(&m_lock);
    // Created lazily because SetLogPath resets it whenever the path changes.
    if (m_rotations == nullptr) {
        m_rotations = std::make_unique<RotationCount>(LockPath(*m_outFile));
    }
    // The path is looked up with each size check, so a rename or removal by
    // anything else is followed within 20 records; without the shared count,
    // on every record.
    bool lookUp = !m_rotations->IsShared();
    if (m_writeCount >= 20) {
        m_writeCount = 0;
        lookUp = true;
        // GetSize gives 0 when the file is missing, so a missing file never rotates.
        if (m_outFile->GetSize() > s_maxSize.load()) {
            // Another process writing the same log may be rotating too: take the
            // rotation lock and look again, so a file is never shifted twice.
            RotationLock rotating(LockPath(*m_outFile));
            // Another process may have rotated between the first check and taking the lock.
            // Checking again stops the fresh, small file from being shifted as well.
            if (m_outFile->GetSize() > s_maxSize.load()) {
                RenameStageFiles(m_outFile.get());
                m_rotations->Add();
                // The kept descriptor still points at the file now renamed to .1. Closing it makes
                // WriteLines open or create the path again.
                m_outWriter->Close();  // on to the fresh file
            }
        }
    }
    // Checked on every record; it costs one atomic load of the shared mapping.
    if (m_rotations->Moved()) {
        m_outWriter->Close();  // rotated by another process: on to the fresh file
    }
    ++m_writeCount;
    std::vector<AString> lines(1);
    if (s_timeStamp.load()) {
        lines[0] = LinePrefix();
    }
    lines[0] += text;
    // lookUp makes AppendFile stat the path and compare its device and inode with the open
    // descriptor.
    m_outWriter->WriteLines(lines, s_bom.load(), s_encoding.load(), lookUp);
    return true;
}

// With s_stageFiles 3: delete P.3, then P.2 to P.3, P.1 to P.2, and P to P.1. With 0, the loop
// body never runs and nothing is renamed. A failed step is reported, and the remaining steps still
// run.
void Log::RenameStageFiles(const File* file) {
    if (file == nullptr) {
        throw Error(u"Log::RenameStageFiles(const File *)#Invalid Parameters.");
    }
    const AString path = file->GetPath().GetFullPath();
    const AString name = file->GetPath().GetFileName();
    const unsigned count = s_stageFiles.load();
    for (unsigned i = count; i >= 1; --i) {
        try {
            if (i == count) {
                File last(FilePath(path + u"." + ToAString(i)));
                if (last.Exists()) {
                    last.Delete();
                }
            }
            // Rename takes a bare name and keeps the directory, so "Log.out" becomes "Log.out.1"
            // beside it. Renames never replace, so a P.N that could not be deleted makes the step
            // into it fail.
            File source(FilePath(i == 1 ? path : path + u"." + ToAString(i - 1)));
            if (source.Exists()) {
                source.Rename(name + u"." + ToAString(i));
            }
        } catch (const SystemException& e) {
            WriteStdErr(
                FailureText(u"Log::RenameStageFiles(const File *)", e.GetMessage(), e.GetErrNum()));
        }
    }
}

// ---- LogRecord ----

AString EscapeLogText(const AString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    AString out;
    out.reserve(text.size());
    for (const AChar c : text) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
        if (!control) {
            out += c;
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c <= 0xFF) {
            out += u"\\x";
            out += static_cast<AChar>(kHex[(c >> 4) & 0xF]);
            out += static_cast<AChar>(kHex[c & 0xF]);
        } else {
            out += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += static_cast<AChar>(kHex[(c >> shift) & 0xF]);
            }
        }
    }
    return out;
}

LogRecord::LogRecord(const char* file, const char* function, int line, const AChar* level)
    : m_valid(file != nullptr && function != nullptr && level != nullptr) {
    if (!m_valid) {
        return;
    }
    const char* slash = std::strrchr(file, '/');
    const char* name = slash != nullptr ? slash + 1 : file;
    m_text.reserve(128);
    m_text += u'[';
    m_text += level;
    m_text += u"] <";
    m_text += FromLocal(name, std::strlen(name));
    m_text += u"> <";
    m_text += FromLocal(function, std::strlen(function));
    m_text += u"> <line:";
    m_text += ToAString(line);
    m_text += u"> ";
}

// Only a valid record is written. WriteOutLog cannot throw, so neither can this destructor.
LogRecord::~LogRecord() {
    if (m_valid) {
        Log::WriteOutLog(m_text.c_str());
    }
}

// Narrow text is taken as the locale's codeset through FromLocal, as are the std::string and char
// overloads.
LogRecord& LogRecord::operator<<(const char* text) {
    if (m_valid && text != nullptr) {
        m_text += FromLocal(text, std::strlen(text));
    }
    return *this;
}

LogRecord& LogRecord::operator<<(const AChar* text) {
    if (m_valid && text != nullptr) {
        m_text += text;
    }
    return *this;
}

LogRecord& LogRecord::operator<<(const std::string& text) {
    if (m_valid) {
        m_text += FromLocal(text);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(const AString& text) {
    if (m_valid) {
        m_text += text;
    }
    return *this;
}

LogRecord& LogRecord::operator<<(char c) {
    if (m_valid) {
        m_text += FromLocal(&c, 1);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(AChar c) {
    if (m_valid) {
        m_text += c;
    }
    return *this;
}

LogRecord& LogRecord::operator<<(bool value) {
    if (m_valid) {
        m_text += value ? u'1' : u'0';
    }
    return *this;
}

// Each narrower integer is widened to the long long or unsigned long long overload, keeping its
// sign and value.
LogRecord& LogRecord::operator<<(short value) {
    return *this << static_cast<long long>(value);
}
LogRecord& LogRecord::operator<<(unsigned short value) {
    return *this << static_cast<unsigned long long>(value);
}
LogRecord& LogRecord::operator<<(int value) {
    return *this << static_cast<long long>(value);
}
LogRecord& LogRecord::operator<<(unsigned int value) {
    return *this << static_cast<unsigned long long>(value);
}
LogRecord& LogRecord::operator<<(long value) {
    return *this << static_cast<long long>(value);
}
LogRecord& LogRecord::operator<<(unsigned long value) {
    return *this << static_cast<unsigned long long>(value);
}

LogRecord& LogRecord::operator<<(long long value) {
    if (m_valid) {
        m_text += ToAString(value);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(unsigned long long value) {
    if (m_valid) {
        m_text += ToAString(value);
    }
    return *this;
}

// %g keeps six significant digits, e.g. 3.14159265 gives "3.14159" and 1e20 gives "1e+20".
LogRecord& LogRecord::operator<<(double value) {
    if (m_valid) {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%g", value);
        Append(m_text, buffer);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(long double value) {
    if (m_valid) {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%Lg", value);
        Append(m_text, buffer);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(const void* pointer) {
    if (m_valid) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%p", pointer);
        Append(m_text, buffer);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(const SystemException& e) {
    if (m_valid) {
        m_text += DescribeException(e);
    }
    return *this;
}

// Both forward the message to the AChar pointer overload, so a null message adds nothing.
LogRecord& LogRecord::operator<<(const Exception& e) {
    return *this << e.GetMessage();
}

LogRecord& LogRecord::operator<<(const Error& e) {
    return *this << e.GetMessage();
}

}  // namespace KY
