/*
 * Keeps the KyGuard monitor process running exactly while the settings want it. Start reads the
 * switches at once and then on a poll timer. Refresh launches the process when compatibility mode
 * is off, real-time protection is on and at least one monitor switch is on, and terminates it
 * otherwise. When the process ends by itself, onFinished restarts it through a single-shot timer
 * whose delay doubles up to a maximum and falls back after a stable run. It stops restarting after
 * exit codes 0, 1 and 3 until the switches turn off. The slots share m_process, m_stopping,
 * m_wanted, m_givenUp and m_backoffMs. Stop is the blocking teardown the destructor uses.
 */
#include "client/guard/guardsupervisor.h"

#include <sys/prctl.h>

#include <QPointer>
#include <QTimer>

#include <csignal>

#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "foundation/log.h"

namespace {

// The switches of the monitors KyGuard runs.
constexpr __ENUM_CONFIG_INFO_INT__ kMonitors[] = {
    ENUM_CONFIG_PROTECT_NEWFILEPROTECT, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
    ENUM_CONFIG_LINUX_STARTINIT,        ENUM_CONFIG_LINUX_TASKPLAN,
    ENUM_CONFIG_LINUX_PRELOAD,          ENUM_CONFIG_PROTECT_SAVEDEVICE,
};

// KyGuard's exit codes that a restart would not mend: it ended on request, its
// command line is wrong, or another KyGuard of this user already runs.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitRunning = 3;

}  // namespace

// Both timers are children of the supervisor. The restart timer is single-shot, so each scheduled
// restart fires once. Nothing runs until Start.
CGuardSupervisor::CGuardSupervisor(const Options& options, IConfigInterface* config,
                                   QObject* parent)
    : QObject(parent), m_options(options), m_config(config) {
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &CGuardSupervisor::Refresh);
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &CGuardSupervisor::onRestartTimer);
}

CGuardSupervisor::~CGuardSupervisor() {
    Stop();
}

// All three must hold. Compatibility off, real-time on and one monitor on gives true. Turning any
// one of them the other way gives false.
bool CGuardSupervisor::Wants_Monitor(const Switches& switches) {
    return !switches.compatibility && switches.realTime && switches.anyMonitor;
}

bool CGuardSupervisor::Is_Running() const {
    return m_process != nullptr && m_process->state() != QProcess::NotRunning;
}

qint64 CGuardSupervisor::Pid() const {
    return m_process != nullptr ? m_process->processId() : 0;
}

bool CGuardSupervisor::Restart_Pending() const {
    return m_restartTimer->isActive();
}

// Without a program, m_active stays as it was and no timer starts. Refresh runs at once instead of
// waiting a full poll interval.
void CGuardSupervisor::Start() {
    if (m_options.program.isEmpty()) {
        KYLOG_ERROR << "no real-time monitor program to supervise.";
        return;
    }
    m_active = true;
    m_backoffMs = m_options.firstBackoffMs;
    Refresh();
    m_pollTimer->start(m_options.pollMs);
}

// Blocking. m_process is cleared and its signals disconnected first, so onFinished and
// onErrorOccurred ignore it. It then waits up to stopTimeoutMs, kills the process and waits one
// more second before deleting it. m_givenUp is left unchanged.
void CGuardSupervisor::Stop() {
    m_active = false;
    m_pollTimer->stop();
    m_restartTimer->stop();
    if (m_process == nullptr) {
        return;
    }
    QProcess* process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        KYLOG_TRACE << "stop KyGuard, pid:" << process->processId();
        process->terminate();
        if (!process->waitForFinished(m_options.stopTimeoutMs)) {
            KYLOG_WARN << "KyGuard did not end in time; killed.";
            process->kill();
            process->waitForFinished(1000);
        }
    }
    delete process;
}

// Any failed read fails the whole call, leaving switches partly filled. anyMonitor is the OR of
// the six monitor switches.
bool CGuardSupervisor::Read_Switches(Switches& switches) {
    if (m_config == nullptr) {
        return false;
    }
    int value = 0;
    if (!m_config->GetConfigInfo(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE, value)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE fails.";
        return false;
    }
    switches.compatibility = value != 0;
    if (!m_config->GetConfigInfo(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, value)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT fails.";
        return false;
    }
    switches.realTime = value != 0;
    switches.anyMonitor = false;
    for (__ENUM_CONFIG_INFO_INT__ id : kMonitors) {
        if (!m_config->GetConfigInfo(id, value)) {
            KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(id) << " fails.";
            return false;
        }
        switches.anyMonitor = switches.anyMonitor || value != 0;
    }
    return true;
}

void CGuardSupervisor::Refresh() {
    if (!m_active) {
        return;
    }
    Switches switches;
    // Keeps m_wanted and any running process as they were until a read succeeds.
    if (!Read_Switches(switches)) {
        // A store that cannot be read now starts or stops nothing.
        return;
    }
    const bool wanted = Wants_Monitor(switches);
    if (wanted != m_wanted) {
        KYLOG_TRACE << "real-time monitor wanted:" << int(wanted);
    }
    m_wanted = wanted;
    if (m_wanted) {
        // A running or ending process, a pending restart or a given-up state all prevent a launch.
        // onFinished relaunches a process that was ending.
        if (m_process == nullptr && !m_restartTimer->isActive() && !m_givenUp) {
            Launch();
        }
        return;
    }
    // Switched off: the next time it is wanted it is started afresh.
    m_givenUp = false;
    m_restartTimer->stop();
    m_backoffMs = m_options.firstBackoffMs;
    Terminate();
}

void CGuardSupervisor::Launch() {
    m_process = new QProcess(this);
    m_process->setProgram(m_options.program);
    m_process->setArguments(m_options.arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // Its complaints join the client's own standard error (the log folder).
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with the client, however the client ends.
    m_process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_process, &QProcess::finished, this, &CGuardSupervisor::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &CGuardSupervisor::onErrorOccurred);
    QProcess* process = m_process;
    // Captures this process, not m_process, so the pid reported belongs to the process that
    // started.
    connect(m_process, &QProcess::started, this, [this, process]() {
        KYLOG_TRACE << "KyGuard started, pid:" << process->processId();
        emit sigStarted(process->processId());
    });
    m_stopping = false;
    // The run length measured from here decides in onFinished whether the backoff resets.
    m_runClock.start();
    KYLOG_TRACE << "start KyGuard: " << CommonUtils::ToAString(m_options.program);
    m_process->start();
}

// Asynchronous. SIGTERM is sent once, because m_stopping blocks repeats. m_process stays set until
// onFinished. The QPointer makes the delayed kill a no-op if the process was already deleted.
void CGuardSupervisor::Terminate() {
    if (m_process == nullptr || m_stopping) {
        return;
    }
    m_stopping = true;
    KYLOG_TRACE << "stop KyGuard, pid:" << m_process->processId();
    m_process->terminate();
    QPointer<QProcess> process = m_process;
    QTimer::singleShot(m_options.stopTimeoutMs, this, [process]() {
        if (!process.isNull() && process->state() != QProcess::NotRunning) {
            KYLOG_WARN << "KyGuard did not end in time; killed.";
            process->kill();
        }
    });
}

// Example with firstBackoffMs 1000 and maxBackoffMs 8000: successive restarts wait 1000, 2000,
// 4000, 8000, 8000 ms. The doubled value is stored for the next call.
void CGuardSupervisor::Schedule_Restart() {
    if (m_backoffMs <= 0) {
        m_backoffMs = m_options.firstBackoffMs;
    }
    KYLOG_WARN << "KyGuard will be started again in " << m_backoffMs << " ms.";
    m_restartTimer->start(m_backoffMs);
    m_backoffMs = qMin(m_backoffMs * 2, m_options.maxBackoffMs);
}

void CGuardSupervisor::onFinished(int exitCode, QProcess::ExitStatus status) {
    auto* process = qobject_cast<QProcess*>(sender());
    // A finish from a process that is no longer current is ignored.
    if (process == nullptr || process != m_process) {
        return;
    }
    const bool crashed = status == QProcess::CrashExit;
    const qint64 ran = m_runClock.elapsed();
    m_process = nullptr;
    process->deleteLater();
    // m_stopping is set only by Terminate, so an end that Terminate requested is logged and never
    // counted as a failure.
    const bool onPurpose = m_stopping;
    m_stopping = false;
    emit sigEnded(exitCode, crashed);
    if (onPurpose) {
        KYLOG_TRACE << "KyGuard ended, exit code:" << exitCode;
        // Switched on again while it was ending.
        if (m_active && m_wanted) {
            Launch();
        }
        return;
    }
    if (crashed) {
        KYLOG_WARN << "KyGuard crashed after " << ran << " ms.";
    } else {
        KYLOG_WARN << "KyGuard ended by itself after " << ran << " ms, exit code:" << exitCode;
        if (exitCode == kExitDone || exitCode == kExitUsage || exitCode == kExitRunning) {
            // Starting it again would end the same way.
            KYLOG_WARN << "KyGuard is not started again until its switches change.";
            m_givenUp = true;
            return;
        }
    }
    // A run of at least stableMs counts as healthy, so the next restart waits only firstBackoffMs
    // again.
    if (ran >= m_options.stableMs) {
        m_backoffMs = m_options.firstBackoffMs;
    }
    if (m_active && m_wanted) {
        Schedule_Restart();
    }
}

void CGuardSupervisor::onErrorOccurred(QProcess::ProcessError error) {
    auto* process = qobject_cast<QProcess*>(sender());
    // Only a failed start of the current process is handled here, because Qt emits no finished
    // signal for one.
    if (error != QProcess::FailedToStart || process == nullptr || process != m_process) {
        // A crash also ends in onFinished.
        return;
    }
    KYLOG_ERROR << "KyGuard could not be started: "
                << CommonUtils::ToAString(process->errorString());
    m_process = nullptr;
    m_stopping = false;
    process->deleteLater();
    if (m_active && m_wanted) {
        Schedule_Restart();
    }
}

void CGuardSupervisor::onRestartTimer() {
    // Skips when supervision stopped, the monitor is no longer wanted, or a process already
    // exists. The counter rises only for real relaunches.
    if (!m_active || !m_wanted || m_process != nullptr) {
        return;
    }
    ++m_restarts;
    Launch();
}
