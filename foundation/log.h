// The program's diagnostic log: one line per record, appended to
// <base>.out, rotated by size into <base>.out.1 ... <base>.out.N.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/file.h"
#include "foundation/mutex.h"

namespace KY {

// Not the usual order: TRACE sits below DEBUG and INFO. Stored settings mean these numbers.
enum LOG_LEVEL {
    LOG_LEVEL_FATAL = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARN = 2,
    LOG_LEVEL_TRACE = 3,
    LOG_LEVEL_DEBUG = 4,
    LOG_LEVEL_INFO = 5,
};

class Log : public Object {
public:
    // Created on first use, lives until the process ends. Null (and a line on the
    // standard output) when it cannot be created.
    static Log* GetInstance();

    static int GetLevel() { return s_level.load(std::memory_order_relaxed); }
    static void SetLevel(int level) { s_level.store(level, std::memory_order_relaxed); }

    // Base path without extension, e.g. "./log/KyTray": records go to base + ".out".
    static void SetLogPath(const AString& basePath);
    static void SetEncoding(int encoding) { s_encoding.store(encoding); }
    static int GetEncoding() { return s_encoding.load(); }
    static void SetBom(bool bom) { s_bom.store(bom); }
    static void SetTimeStamp(bool on) { s_timeStamp.store(on); }
    static void SetMaxSize(std::uint32_t bytes) { s_maxSize.store(bytes); }
    static std::uint32_t GetMaxSize() { return s_maxSize.load(); }
    static void SetStageFiles(unsigned count) { s_stageFiles.store(count); }
    static unsigned GetStageFiles() { return s_stageFiles.load(); }

    // "[2026-1-5 9:3:7.45][1234:1240]": local time, process and calling thread, as
    // each line of the log begins.
    static AString LinePrefix();

    // Writes one line: time-stamp prefix, text, CR LF. Never throws; failures go
    // to the standard error stream and give false.
    static bool WriteOutLog(const AChar* text) noexcept;

    // Shifts <P>.N-1 -> <P>.N ... <P> -> <P>.1, dropping the old <P>.N.
    void RenameStageFiles(const File* file);

    AString GetBasePath();
    AString GetOutputPath();
    AString GetErrorPath();

private:
    class RotationCount;

    Log();
    ~Log() override;
    bool Write(const AChar* text);

    static inline std::atomic<int> s_level{LOG_LEVEL_TRACE};
    static inline std::atomic<int> s_encoding{2};
    static inline std::atomic<bool> s_bom{true};
    static inline std::atomic<bool> s_timeStamp{true};
    static inline std::atomic<std::uint32_t> s_maxSize{10000000};
    static inline std::atomic<unsigned> s_stageFiles{0};

    // One lock over the size check, the rotation and the write: a rotation never
    // meets a write of another thread.
    Mutex m_lock;
    AString m_basePath;
    std::unique_ptr<File> m_outFile;
    // Writes <base>.out through a descriptor kept between records.
    std::unique_ptr<AppendFile> m_outWriter;
    // Rotations of <base>.out by any process, shared through <base>.out.lock.
    std::unique_ptr<RotationCount> m_rotations;
    std::unique_ptr<File> m_errFile;
    unsigned m_writeCount = 20;  // so the first write checks the size
};

// One record under construction; the destructor writes it.
class LogRecord {
public:
    // Nothing is built or written when file, function or level is null.
    LogRecord(const char* file, const char* function, int line, const AChar* level);
    ~LogRecord();
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    LogRecord& operator<<(const char* text);   // the locale's codeset; null adds nothing
    LogRecord& operator<<(const AChar* text);  // null adds nothing
    LogRecord& operator<<(const std::string& text);
    LogRecord& operator<<(const AString& text);
    LogRecord& operator<<(char c);
    LogRecord& operator<<(AChar c);
    LogRecord& operator<<(bool value);  // "1" or "0"
    LogRecord& operator<<(short value);
    LogRecord& operator<<(unsigned short value);
    LogRecord& operator<<(int value);
    LogRecord& operator<<(unsigned int value);
    LogRecord& operator<<(long value);
    LogRecord& operator<<(unsigned long value);
    LogRecord& operator<<(long long value);
    LogRecord& operator<<(unsigned long long value);
    LogRecord& operator<<(double value);
    LogRecord& operator<<(long double value);
    LogRecord& operator<<(const void* pointer);
    // "<message>, ErrNum:<number>" for a SystemException, the message otherwise.
    LogRecord& operator<<(const SystemException& e);
    LogRecord& operator<<(const Exception& e);
    LogRecord& operator<<(const Error& e);

    const AString& GetText() const { return m_text; }

private:
    AString m_text;
    bool m_valid;
};

// Outside text (notices, forwarded commands) made safe for one log line: CR, LF,
// tab and every other control character (and the Unicode line separators) become
// "\r", "\n", "\t" or "\xHH" / "\uHHHH", so nobody can write a line of their own.
// Everything else stays as it is.
AString EscapeLogText(const AString& text);

// Turns the record expression into void, so the macros are one expression.
struct LogVoidify {
    void operator&(const LogRecord&) {}
};

}  // namespace KY

// KYLOG_ERROR << "narrow" << u"wide" << 42; below the current level this costs one
// integer comparison and builds nothing. Safe inside an unbraced if/else.
#define KYLOG_AT_LEVEL_(number, name)  \
    (::KY::Log::GetLevel() < (number)) \
        ? static_cast<void>(0)         \
        : ::KY::LogVoidify() & ::KY::LogRecord(__FILE__, __FUNCTION__, __LINE__, name)

#define KYLOG_FATAL KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_FATAL, u"FATAL")
#define KYLOG_ERROR KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_ERROR, u"ERROR")
#define KYLOG_WARN KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_WARN, u"WARN")
#define KYLOG_TRACE KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_TRACE, u"TRACE")
#define KYLOG_DEBUG KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_DEBUG, u"DEBUG")
#define KYLOG_INFO KYLOG_AT_LEVEL_(::KY::LOG_LEVEL_INFO, u"INFO")

// A caught exception, reported the program's way: one ERROR record with the
// message (and ", ErrNum:" and the number for a SystemException).
#define KYLOG_EXCEPTION(e) KYLOG_ERROR << (e)
