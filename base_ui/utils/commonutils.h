// Utilities shared by the start-up code and the pages: the UI settings file, the
// log configuration, standard stream redirection, the session test and the pipe
// client used for command forwarding, the language folder of the UI files,
// starting the product's other programs, restart, and a few small helpers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "foundation/errors.h"

class QDomElement;
class QFontMetrics;
class QWidget;

namespace KY {
class GlobalMutex;
namespace LocalSocket {
class Client;
}
}  // namespace KY

namespace CommonUtils {

// ---- UI settings file ----

// "<program directory>/UiCommonSetting.ini"
QString GetUiSettingFile();

// False (output untouched) for an empty path; otherwise the value as text, empty
// when missing, and true. A file that cannot be read or parsed has no keys.
bool ReadIniString(const QString& file, const QString& group, const QString& key, QString& value);
// True and the value only when the key exists and holds a number.
bool ReadIniInt(const QString& file, const QString& group, const QString& key, int& value);
// A file that exists but cannot be parsed is left alone, so that nothing in it is
// lost: false then, and on a failed write.
[[nodiscard]] bool WriteIniInt(const QString& file, const QString& group, const QString& key,
                               int value);

// ---- Log and standard streams ----

// The log set-up at start-up: base path, two stage files, UTF-8, then Log/Level
// (5 written when missing) and Log/Size in megabytes (10 written when missing).
void InitLogConfig(const AString& logBasePath, const QString& settingsFile = GetUiSettingFile());
// Clamps to 0 (FATAL only) ... 5 (everything).
void Set_Log_Level(int level);
// Re-reads Log/Level (default 5, not written back).
void Update_Log_ini(const QString& settingsFile = GetUiSettingFile());

// Where a program's log and stream files go: "./Log/" for firewall_ui, else "./log/".
QString LogFolder(const QString& appName);
// Appends standard error and output to log/<name>.stderr and .stdout, unbuffered.
// A file that cannot be opened leaves its stream where it was.
void RedirectStdStreams(const QString& appName);
void CloseStdStreams();

// ---- Instances and forwarding ----

// Whether the instance that holds `mark` runs in our logon session as our user
// (so that a command can be forwarded to it). The holder is the one the lock
// names (KY::GlobalMutex::GetHolder); the session is /proc/<pid>/sessionid, or
// the user id where that is unset. False when nobody holds the mark or the holder
// cannot be told. procRoot: a process table laid out like /proc (tests).
bool SessionIdSame(const KY::GlobalMutex& mark, const QString& procRoot = QStringLiteral("/proc"));

// Connects to the server (5 s) and writes the message. 0, or -1 on a connect
// time-out or a failed write. Throws KY::SystemException when nothing serves the name.
[[nodiscard]] int sendMessage(const QString& message, const QString& serverName);
// Writes the message as UTF-16 in one write; up to 5 tries, 500 ms apart. 0 or -1.
int clientWriteToServer(KY::LocalSocket::Client& client, const AString& message);

// ---- UI files and text ----

// ":/src_personal/xmls/English/" when CommonSetting/Language is exactly "English",
// else ":/src_personal/xmls/Chinese/".
QString GetXmlPath(const QString& settingsFile = GetUiSettingFile());
// Qt 6 speaks UTF-8 for the locale, literals and translations and has no codec to
// set: true for UTF-8, false (logged) for any other name.
bool SetTextCodec(const QByteArray& name);

// ---- Programs and system ----

// Starts <program directory>/<name> detached; a trailing ".exe" is dropped and an
// empty argument means none. Names that would leave the directory are refused.
// The window and its pages go through SystemHooks::Start_Program instead.
[[nodiscard]] bool startProcess(const QString& name, const QString& argument);
[[nodiscard]] bool startProcess(const QString& dir, const QString& name, const QString& argument);

// Set when a disposal needs the machine restarted; start-up asks for the restart
// once the event loop has ended.
void SetRestartRequested(bool requested);
bool IsRestartRequested();

// Raised by the about box while it resets the client identity, read by the virus
// page before it starts a scan. Any thread.
void SetIdentityResetting(bool resetting);
bool IsIdentityResetting();

// From the environment (USERNAME, USER, ...); "unknown" when none is set.
QString GetCurrentUserName();
bool IsRootUser();

// ---- Values the main window and pages share ----

void SetProductName(const QString& name);
QString GetProductName();
void SetAppVersion(const QString& version);
QString GetAppVersion();
void SetVirusVersion(const QString& version);
QString GetVirusVersion();
// Seconds since 1970; 0 until read from the settings.
void SetInstallTime(qint64 seconds);
qint64 GetInstallTime();

// ---- Small helpers ----

void BringToFront(QWidget* window);
// The text, shortened with "..." at the end where it is wider than width pixels.
QString ElideText(const QString& text, const QFontMetrics& metrics, int width);
// The attribute as text; empty when absent.
QString GetXmlAttribute(const QDomElement& element, const QString& name);
AString ToAString(const QString& text);
QString FromAString(const AString& text);

}  // namespace CommonUtils
