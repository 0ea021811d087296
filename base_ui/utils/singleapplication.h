// The application object. Before any window exists it prepares the process
// (working directory, log, command text, font) and decides whether this process
// is the instance: the first start on the machine serves a local socket named
// after the application; a later start in the same session forwards its command
// line there and ends; for a start in another session the caller shows the notice
// (getShowOpt() says OPT_OTHER_SESSION).
//
// The instance re-emits every forwarded command as sendIpcMessage(QString),
// queued to the GUI thread; the main window interprets it.
#pragma once

#include <QApplication>
#include <QString>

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

    // True when this process goes on to build the UI.
    [[nodiscard]] bool init(const AChar* appName);
    // What init decided (OPT_*); 0 when it failed before deciding.
    int getShowOpt() const { return m_showOpt; }
    void initLog(const AChar* appName);
    void initData(const AChar* appName);
    void loadFont();
    void checkShowInfo(ShowInfo& info);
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
    KY::GlobalMutex* m_globalMutex = nullptr;
    QString m_serverName;
    AString m_nameBuffer;  // the server name, at most 4096 characters
    QString m_cmdText;
    int m_showOpt = 0;
};
