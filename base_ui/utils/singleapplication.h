// The application object and the start's decision. A start decides whether it is
// the instance before any application object exists (StartDecision): the first
// start on the machine serves a local socket named after the application; a later
// start in the same session forwards its command line there and ends, having paid
// for no display, resource or font; for a start in another session the caller
// shows the notice (getShowOpt() says OPT_OTHER_SESSION). Which case holds is
// decided by the holder of the machine-wide mark alone.
//
// The instance re-emits every forwarded command as sendIpcMessage(QString),
// queued to the GUI thread; the main window interprets it.
#pragma once

#include <QApplication>
#include <QString>

#include <memory>

#include "foundation/errors.h"

namespace KY {
class GlobalMutex;
namespace LocalSocket {
class Server;
}
namespace LOCALSOCKET {
class NamedPipe;
}
}  // namespace KY

struct ShowInfo {
    QString programName;
    QString userName;
    // 4: this process is the instance; 1: an instance runs in our session;
    // 3: an instance runs in another session.
    int opt = 0;
};

// Taken in the constructor, before any application object: the working directory
// moves to the program's folder (/proc/self/exe), the log starts, the command line
// is read, and under the start-up guard the machine-wide mark decides. A start
// that forwards has sent its command (or logged why not) when the constructor
// returns. The instance keeps the guard until SingleApplication::init(*this) has
// its local server listening, so a start meanwhile is turned away, not lost in a
// socket that does not exist yet.
class StartDecision {
public:
    explicit StartDecision(const AChar* appName);
    ~StartDecision();
    StartDecision(const StartDecision&) = delete;
    StartDecision& operator=(const StartDecision&) = delete;

    // SingleApplication::OPT_*; 0 when it failed before deciding (logged).
    int getShowOpt() const { return m_showOpt; }
    QString getCommandText() const { return m_cmdText; }

    // The program's folder, without an application object.
    static QString Program_Dir();
    // Redirects the standard streams and configures the log from settingsFile.
    static void Init_Log(const QString& name, const QString& settingsFile);
    // The command line's non-empty arguments, joined with CMD_SEPARATOR.
    static QString Read_Command_Text();

private:
    friend class SingleApplication;

    void checkShowInfo(ShowInfo& info);
    // Takes the current mark; false when someone holds it (or it fails, logged).
    bool LockMark();

    std::unique_ptr<KY::GlobalMutex> m_initGuard;
    std::unique_ptr<KY::GlobalMutex> m_globalMutex;
    QString m_serverName;
    AString m_nameBuffer;  // the server name, at most 4096 characters
    QString m_cmdText;
    int m_showOpt = 0;
};

class SingleApplication : public QApplication {
    Q_OBJECT

public:
    static constexpr int OPT_FORWARD = 1;
    static constexpr int OPT_OTHER_SESSION = 3;
    static constexpr int OPT_INSTANCE = 4;
    // Forwarded commands are joined with this.
    static const QString CMD_SEPARATOR;

    SingleApplication(int& argc, char** argv);
    ~SingleApplication() override;

    // True when this process goes on to build the UI. Decides as StartDecision does,
    // after the application object exists.
    [[nodiscard]] bool init(const AChar* appName);
    // Takes over a decision: the instance loads its font, starts its local server
    // and lets the start-up guard go. False for any other start.
    [[nodiscard]] bool init(StartDecision& decision);
    // What init decided (OPT_*); 0 when it failed before deciding.
    int getShowOpt() const { return m_showOpt; }
    void initData(const AChar* appName);
    void loadFont();
    bool newLocalServer();

    // The local server's handler: one connection carries one command.
    static bool Client_Handle(KY::LOCALSOCKET::NamedPipe* client);

    // Registers nothing: the base resource files must be registered. 0 or -1.
    int loadBaseUIXml(QString& css);

    QString getCommandText() const { return m_cmdText; }
    QString getServerName() const { return m_serverName; }
    // Hands this process's own command text to the receivers, as a forwarded one.
    void emitCommandText();

signals:
    void sendIpcMessage(QString message);

private:
    KY::LocalSocket::Server* m_localServer = nullptr;
    std::unique_ptr<KY::GlobalMutex> m_globalMutex;
    QString m_serverName;
    AString m_nameBuffer;  // the server name, at most 4096 characters
    QString m_cmdText;
    int m_showOpt = 0;
};
