/*
 * Backs the CommonUtils helpers with process-wide state and thin wrappers over QSettings, POSIX
 * descriptors, the local socket client and QProcess. Every INI read or write builds a fresh
 * QSettings and passes it through OpenSettings. OpenSettings records each file Qt found malformed
 * by its path, size and modification time, so a later settings object over the same unchanged file
 * is refused too, although Qt reports the error only once. InitLogConfig reads Log/Level and
 * Log/Size through ReadIniInt and stores defaults through WriteIniInt. Stream redirection moves
 * descriptors under the existing stdout and stderr instead of reopening the FILE objects.
 */
#include "base_ui/utils/commonutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringConverter>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>

#include "base_ui/tools/uiresources.h"
#include "foundation/encoder.h"
#include "foundation/global_mutex.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/process_info.h"
#include "foundation/string_util.h"

namespace CommonUtils {

namespace {

// clientWriteToServer tries this many writes and sleeps kWriteRetryMs between them but not after
// the last, so a lasting failure returns -1 after about 4 × 500 ms = 2 s of waiting.
constexpr int kWriteTries = 5;
constexpr unsigned long kWriteRetryMs = 500;
constexpr unsigned int kConnectTimeoutMs = 5000;
// Server names are cut to this many AChar units before they reach the socket client.
constexpr std::size_t kNameBufferSize = 4096;

// Read and written without any synchronisation, unlike g_identityResetting below.
bool g_restartRequested = false;
// Process-wide: one identity per machine, reset from the about box's thread.
std::atomic<bool> g_identityResetting{false};
// Plain shared copies behind the Set/Get pairs near the end, with no lock.
QString g_productName;
QString g_appVersion;
QString g_virusVersion;
qint64 g_installTime = 0;

// Files found malformed, with the size and time they had then. Qt keeps a parsed
// file for later settings objects and reports its parse error only to the first
// one, so the verdict is kept here until the file changes.
std::mutex g_malformedLock;
// Keyed by absolute file path; the value is the (size, last modified) pair seen when the parse
// failed.
QHash<QString, QPair<qint64, QDateTime>> g_malformed;

// Whether the settings file was read without error.
bool OpenSettings(QSettings& settings) {
    settings.allKeys();  // reads the file now, so its status tells
    const QSettings::Status status = settings.status();
    const QFileInfo info(settings.fileName());
    const QString path = info.absoluteFilePath();
    // This pair is the file's identity for the cache: any change in size or modification time
    // makes the file count as new and be judged again.
    const QPair<qint64, QDateTime> stamp(info.size(), info.lastModified());
    std::lock_guard<std::mutex> lock(g_malformedLock);
    // A fresh format error records the stamp, replacing any earlier one kept for the same path.
    if (status == QSettings::FormatError) {
        g_malformed.insert(path, stamp);
        return false;
    }
    // A later settings object over the same file may report NoError, so a recorded stamp that
    // still matches keeps the verdict; a stale stamp is dropped and the current status decides.
    const auto known = g_malformed.constFind(path);
    if (known != g_malformed.cend()) {
        if (known.value() == stamp) {
            return false;
        }
        g_malformed.remove(path);
    }
    // Any other status, such as AccessError, also counts as unreadable.
    return status == QSettings::NoError;
}

// QSettings addresses a key inside an INI group as group/key: group Log and key Level give
// "Log/Level".
QString IniKey(const QString& group, const QString& key) {
    return group + QLatin1Char('/') + key;
}

// dup2 keeps the FILE object valid whatever happens; freopen would close the
// stream for good when the file cannot be opened.
bool RedirectFd(int fd, const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    // O_APPEND keeps the output of earlier runs. O_CLOEXEC keeps this temporary descriptor out of
    // started programs, while the copy dup2 makes has no close-on-exec flag, so child processes
    // still inherit the redirected stream.
    const int file = open(local.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) {
        return false;
    }
    const bool ok = dup2(file, fd) >= 0;
    // Closed whether or not dup2 worked; after a success fd alone refers to the file.
    close(file);
    return ok;
}

}  // namespace

// ---- UI settings file ----

QString GetUiSettingFile() {
    return CKyUiResources::Settings_File();
}

bool ReadIniString(const QString& file, const QString& group, const QString& key, QString& value) {
    if (file.isEmpty()) {
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    // An unreadable file gives an empty value but still returns true; only an empty path returns
    // false.
    value = OpenSettings(settings) ? settings.value(IniKey(group, key)).toString() : QString();
    return true;
}

bool ReadIniInt(const QString& file, const QString& group, const QString& key, int& value) {
    if (file.isEmpty()) {
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    if (!OpenSettings(settings)) {
        return false;
    }
    const QVariant stored = settings.value(IniKey(group, key));
    // isValid tells a missing key apart from one that is present but empty.
    if (!stored.isValid()) {
        return false;
    }
    bool ok = false;
    // Trimmed first, so " 7 " reads as 7; "7x" or an empty value fails and leaves value unchanged.
    const int number = stored.toString().trimmed().toInt(&ok);
    if (!ok) {
        return false;
    }
    value = number;
    return true;
}

bool WriteIniInt(const QString& file, const QString& group, const QString& key, int value) {
    if (file.isEmpty()) {
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    // A missing file is created by sync. An existing one that fails to parse is not touched, so
    // its content is not replaced by the keys this object holds.
    if (QFileInfo::exists(file) && !OpenSettings(settings)) {
        KYLOG_ERROR << "write ini failed, unreadable file: " << ToAString(file);
        return false;
    }
    settings.setValue(IniKey(group, key), value);
    // sync writes at once so that status reflects the write itself; otherwise the failure would
    // only surface when settings is destroyed.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        KYLOG_ERROR << "write ini failed: " << ToAString(file);
        return false;
    }
    return true;
}

// ---- Log and standard streams ----

void InitLogConfig(const AString& logBasePath, const QString& settingsFile) {
    KY::Log::SetLogPath(logBasePath);
    KY::Log::SetStageFiles(2);
    KY::Log::SetEncoding(KY::ENCODING_UTF8);

    const QString group = QStringLiteral("Log");
    int level = KY::LOG_LEVEL_INFO;
    // Any failure (missing key, no number, unreadable file) falls back to INFO and tries to store
    // it.
    if (!ReadIniInt(settingsFile, group, QStringLiteral("Level"), level)) {
        level = KY::LOG_LEVEL_INFO;
        // Written back so that it can be found and changed; a file that refuses it
        // (logged) still leaves the log at its default.
        (void)WriteIniInt(settingsFile, group, QStringLiteral("Level"), level);
    }
    // Set_Log_Level clamps, so a stored 9 acts as INFO and -3 as FATAL.
    Set_Log_Level(level);

    int sizeMb = 10;
    if (!ReadIniInt(settingsFile, group, QStringLiteral("Size"), sizeMb)) {
        sizeMb = 10;
        (void)WriteIniInt(settingsFile, group, QStringLiteral("Size"), sizeMb);
    }
    // Kept within what the log's 32-bit limit can hold.
    const long long bytes = std::clamp<long long>(static_cast<long long>(sizeMb) * 1000000LL, 0,
                                                  std::numeric_limits<std::uint32_t>::max());
    // Size is in decimal megabytes: 10 gives 10,000,000 bytes, a negative size gives 0, and 4295
    // or more is capped at 4,294,967,295.
    KY::Log::SetMaxSize(static_cast<std::uint32_t>(bytes));
}

void Set_Log_Level(int level) {
    // The trace shows the requested value before it is clamped.
    KYLOG_TRACE << "Set log level: " << level;
    KY::Log::SetLevel(std::clamp(level, static_cast<int>(KY::LOG_LEVEL_FATAL),
                                 static_cast<int>(KY::LOG_LEVEL_INFO)));
}

void Update_Log_ini(const QString& settingsFile) {
    int level = KY::LOG_LEVEL_INFO;
    if (!ReadIniInt(settingsFile, QStringLiteral("Log"), QStringLiteral("Level"), level)) {
        KYLOG_ERROR << "update log level failed !";
        level = KY::LOG_LEVEL_INFO;
    }
    Set_Log_Level(level);
}

QString LogFolder(const QString& appName) {
    // The comparison is exact and case-sensitive. The relative paths resolve against the current
    // directory, which StartDecision sets to the program directory.
    return appName == QLatin1String("firewall_ui") ? QStringLiteral("./Log/")
                                                   : QStringLiteral("./log/");
}

void RedirectStdStreams(const QString& appName) {
    if (appName.isEmpty()) {
        return;
    }
    const QString dir = LogFolder(appName);
    // Flushed before the descriptor changes so pending output lands in the old target, not in the
    // new file.
    std::fflush(stderr);
    if (RedirectFd(STDERR_FILENO, dir + appName + QStringLiteral(".stderr"))) {
        // Unbuffered so each write goes straight to the file, with nothing held back in the FILE
        // buffer when the process ends.
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        // The start marker is written only when the redirect succeeded.
        KY::WriteStdErr(KY::Log::LinePrefix() + u" stderr start\n");
    }
    std::fflush(stdout);
    if (RedirectFd(STDOUT_FILENO, dir + appName + QStringLiteral(".stdout"))) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        KY::WriteStdOut(KY::Log::LinePrefix() + u" stdout start.\n");
    }
}

void CloseStdStreams() {
    // The files are closed by pointing the descriptors at /dev/null: the FILE
    // objects stay valid for anything that still writes on the way out.
    std::fflush(stderr);
    std::fflush(stdout);
    // If /dev/null cannot be opened, both streams stay on their files.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    dup2(null, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
}

// ---- Instances and forwarding ----

bool SessionIdSame(const KY::GlobalMutex& mark, const QString& procRoot) {
    // procRoot is passed down so the process lookups read a /proc-like tree instead of the real
    // one.
    const std::string root = QFile::encodeName(procRoot).toStdString();
    const std::int64_t currentPid = static_cast<std::int64_t>(getpid());
    std::uint32_t currentSid = 0;
    std::uint32_t currentUid = static_cast<std::uint32_t>(getuid());
    KY::ProcessInfo::GetSessionId(currentPid, currentSid, root);
    KY::ProcessInfo::GetUserId(currentPid, currentUid, root);
    // The instance is whoever holds the mark, as the lock itself tells: no other
    // process, whatever its name or user, takes part in the answer.
    KY::LockHolder holder;
    const bool known = mark.GetHolder(holder, root);
    KYLOG_TRACE << "Current Pid: " << static_cast<long long>(currentPid)
                << "; Current session id: " << currentSid
                << "; old Pid: " << static_cast<long long>(known ? holder.pid : 0)
                << "; old session id: " << (known ? holder.session : 0u);
    if (!known) {
        KYLOG_TRACE << "The holder of " << mark.GetName() << " cannot be told.";
        return false;
    }
    if (holder.uid != currentUid) {
        // Another user's instance cannot be reached from here: its socket is
        // private to that user, even within one login session.
        KYLOG_TRACE << "Instance user: " << holder.uid << "; current user: " << currentUid;
        return false;
    }
    // True only for the same uid and the same session: a holder in session 3 is forwarded to from
    // session 3, but not from session 4.
    return holder.session == currentSid;
}

int sendMessage(const QString& message, const QString& serverName) {
    // Cut to kNameBufferSize units, the same limit the listening side applies to its name.
    const AString name = ToAString(serverName).substr(0, kNameBufferSize);
    KY::LocalSocket::Client client(name.c_str());
    // A time-out comes back as -1; an exception from Connect goes on to the caller.
    if (client.Connect(kConnectTimeoutMs) == -1) {
        KYLOG_ERROR << "Connect " << name << " timeout.";
        return -1;
    }
    return clientWriteToServer(client, ToAString(message));
}

int clientWriteToServer(KY::LocalSocket::Client& client, const AString& message) {
    KYLOG_TRACE << "[write_buffer]:" << message;
    // Only KY::SystemException is caught and retried; any other exception from Write leaves the
    // loop and the function.
    for (int attempt = 1; attempt <= kWriteTries; ++attempt) {
        try {
            // size() counts AChar units, so the byte count is units times sizeof(AChar). No
            // terminator is sent; the receiver ends the message at the end of the stream.
            client.Write(message.data(), message.size() * sizeof(AChar));
            KYLOG_TRACE << "Write buffer success.";
            return 0;
        } catch (const KY::SystemException& e) {
            KYLOG_EXCEPTION(e);
            KYLOG_ERROR << "Write buffer failed.";
        }
        // No wait after the last attempt, so -1 comes back without a trailing delay.
        if (attempt < kWriteTries) {
            QThread::msleep(kWriteRetryMs);
        }
    }
    return -1;
}

// ---- UI files and text ----

QString GetXmlPath(const QString& settingsFile) {
    return CKyUiResources::Xml_Language_Folder(settingsFile);
}

bool SetTextCodec(const QByteArray& name) {
    // encodingForName gives an empty optional for a name Qt does not know.
    const auto encoding = QStringConverter::encodingForName(name.constData());
    // Only a name Qt maps to UTF-8, such as "UTF-8", succeeds; a known name for any other encoding
    // is logged and refused.
    if (encoding && *encoding == QStringConverter::Utf8) {
        return true;
    }
    KYLOG_ERROR << "set text codec failed, not available: " << name.toStdString();
    return false;
}

// ---- Programs and system ----

bool startProcess(const QString& name, const QString& argument) {
    // The running executable's directory is the base.
    return startProcess(QCoreApplication::applicationDirPath(), name, argument);
}

bool startProcess(const QString& dir, const QString& name, const QString& argument) {
    QString program = name;
    // Case-insensitive, so "tool.EXE" becomes "tool".
    if (program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        program.chop(4);
    }
    // Only programs of our own directory are started.
    if (program.isEmpty() || program == QLatin1String(".") || program == QLatin1String("..") ||
        program.contains(QLatin1Char('/')) || program.contains(QChar(0))) {
        // Checked after the suffix is dropped: "..", "a/b" or "../x" never reach QProcess.
        KYLOG_ERROR << "start process refused, bad name: " << ToAString(name);
        return false;
    }
    // After the checks, the name is a single path component joined to dir.
    const QString path = dir + QLatin1Char('/') + program;
    // An empty argument means no argument at all rather than one empty string; a non-empty one is
    // passed as one argv entry without splitting.
    const QStringList arguments = argument.isEmpty() ? QStringList() : QStringList{argument};
    // startDetached does not wait for the program; false covers only a failure to start it.
    if (!QProcess::startDetached(path, arguments)) {
        KYLOG_ERROR << "start process failed: " << ToAString(path);
        return false;
    }
    KYLOG_TRACE << "start process: " << ToAString(path);
    return true;
}

void SetRestartRequested(bool requested) {
    g_restartRequested = requested;
}

bool IsRestartRequested() {
    return g_restartRequested;
}

void SetIdentityResetting(bool resetting) {
    // Atomic because the about box and the virus page may run on different threads.
    g_identityResetting.store(resetting);
}

bool IsIdentityResetting() {
    return g_identityResetting.load();
}

QString GetCurrentUserName() {
    // Patterns are tried in this order, each anchored to the whole entry, and the first match
    // wins. USER.* also matches USERNAME and USERDOMAIN entries.
    static const char* const patterns[] = {"USERNAME.*", "USER.*", "USERDOMAIN.*", "HOSTNAME.*",
                                           "DOMAINNAME.*"};
    const QStringList environment = QProcess::systemEnvironment();
    for (const char* pattern : patterns) {
        const QRegularExpression match(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
        for (const QString& entry : environment) {
            if (!match.match(entry).hasMatch()) {
                continue;
            }
            const QStringList parts = entry.split(QLatin1Char('='));
            // An entry whose value holds another '=' splits into more than two parts and is
            // skipped, e.g. "USER=a=b".
            if (parts.size() == 2) {
                return parts.at(1);
            }
        }
    }
    return QStringLiteral("unknown");
}

bool IsRootUser() {
    // Decided by the environment name alone, not by the process's uid.
    return GetCurrentUserName() == QLatin1String("root");
}

// ---- Values the main window and pages share ----

void SetProductName(const QString& name) {
    g_productName = name;
}
QString GetProductName() {
    return g_productName;
}
void SetAppVersion(const QString& version) {
    g_appVersion = version;
}
QString GetAppVersion() {
    return g_appVersion;
}
void SetVirusVersion(const QString& version) {
    g_virusVersion = version;
}
QString GetVirusVersion() {
    return g_virusVersion;
}
void SetInstallTime(qint64 seconds) {
    g_installTime = seconds;
}
qint64 GetInstallTime() {
    return g_installTime;
}

// ---- Small helpers ----

void BringToFront(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->raise();
    window->activateWindow();
    window->setFocus();
}

QString ElideText(const QString& text, const QFontMetrics& metrics, int width) {
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString GetXmlAttribute(const QDomElement& element, const QString& name) {
    return element.attribute(name);
}

AString ToAString(const QString& text) {
    // Qt strings are UTF-16, so the units are copied as they are, with no conversion.
    return AString(reinterpret_cast<const AChar*>(text.utf16()),
                   static_cast<std::size_t>(text.size()));
}

QString FromAString(const AString& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace CommonUtils
