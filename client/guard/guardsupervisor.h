// Keeps the product's real-time monitor, KyGuard, running while it has something to
// watch: started when real-time protection is on, compatibility mode is off and at
// least one of its monitors is switched on; ended when none is. KyGuard is a child
// process of the client: when it crashes or fails to start it is started again after
// a pause that doubles with each quick failure (logged), and whatever happens to it
// never reaches the client. When it ends saying a restart would not help (ended on
// request, wrong command line, another KyGuard of this user runs) it is left alone
// until its switches are turned off and on again. It ends with the client (the kernel ends it
// should the client die), so no monitor is left without the client that answers its notices.
//
//   CGuardSupervisor::Options options;
//   options.program = QCoreApplication::applicationDirPath() + "/KyGuard";
//   auto* guard = new CGuardSupervisor(options, config, window);
//   guard->Start();        // reads the switches now and then every pollMs
//   ...                    // a page wrote a switch:
//   guard->Refresh();
//   guard->Stop();         // on the way out: ends KyGuard, waits a moment for it
//
// GUI thread (any thread with an event loop) only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class IConfigInterface;
class QTimer;

class CGuardSupervisor : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString program;  // the monitor's path; empty: nothing is ever started
        QStringList arguments;
        int firstBackoffMs = 1000;  // pause before the first restart
        int maxBackoffMs = 60000;   // the pause doubles up to this
        int stableMs = 30000;       // a run at least this long resets the pause
        int pollMs = 5000;          // the switches are read again this often
        int stopTimeoutMs = 3000;   // after SIGTERM, this long before SIGKILL
    };

    CGuardSupervisor(const Options& options, IConfigInterface* config, QObject* parent = nullptr);
    ~CGuardSupervisor() override;

    // Begins: the switches are read now and then every pollMs.
    void Start();
    // Ends the monitor and the watching; waits up to stopTimeoutMs (then kills).
    void Stop();

    // What the switches asked at the last reading.
    bool Is_Wanted() const { return m_wanted; }
    bool Is_Running() const;
    qint64 Pid() const;
    // Starts after the monitor ended by itself, and the pause before the next one.
    int Restarts() const { return m_restarts; }
    int Next_Backoff_Ms() const { return m_backoffMs; }
    bool Restart_Pending() const;

    // The rule alone: whether these switch values ask for the monitor.
    struct Switches {
        bool compatibility = false;
        bool realTime = true;
        bool anyMonitor = true;
    };
    static bool Wants_Monitor(const Switches& switches);

public slots:
    // Reads the switches now (a page just wrote one) and starts or stops the monitor.
    void Refresh();

signals:
    // The monitor started (with its pid) or ended.
    void sigStarted(qint64 pid);
    void sigEnded(int exitCode, bool crashed);

private slots:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onErrorOccurred(QProcess::ProcessError error);
    void onRestartTimer();

private:
    // False when a switch could not be read: the last decision stands.
    bool Read_Switches(Switches& switches);
    void Launch();
    void Terminate();
    void Schedule_Restart();

    Options m_options;
    IConfigInterface* m_config;
    QProcess* m_process = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_restartTimer = nullptr;
    QElapsedTimer m_runClock;
    bool m_active = false;
    bool m_wanted = false;
    bool m_stopping = false;  // the monitor is being ended on purpose
    // It ended in a way a restart would not mend (exit 0, 1 or 3): not started again
    // until its switches go off and on.
    bool m_givenUp = false;
    int m_backoffMs = 0;
    int m_restarts = 0;
};
