// The real-time monitor's supervisor over the settings double, with a stand-in
// program for KyGuard: started while a monitor is on, ended when none is, restarted
// with a growing pause when it ends by itself, never left behind by the client.
#include <signal.h>
#include <sys/types.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "client/config_interface/config_interface.h"
#include "client/guard/guardsupervisor.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/fakes/settings/fake_settings.h"

namespace {

constexpr __ENUM_CONFIG_INFO_INT__ kMonitors[] = {
    ENUM_CONFIG_PROTECT_NEWFILEPROTECT, ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
    ENUM_CONFIG_LINUX_STARTINIT,        ENUM_CONFIG_LINUX_TASKPLAN,
    ENUM_CONFIG_LINUX_PRELOAD,          ENUM_CONFIG_PROTECT_SAVEDEVICE,
};

}  // namespace

class TestGuardSupervisor : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeSettingsControl> m_fake;
    // One log file for the whole run: records after a test go somewhere that exists.
    std::unique_ptr<LogCapture> m_capture;
    std::unique_ptr<ConfigInterface> m_config;
    QString m_log;  // the stand-in's own notes

    void Set(__ENUM_CONFIG_INFO_INT__ id, int value) {
        m_fake->SetInt(ConfigInterface::LibraryNumber(id), value);
    }
    void All_Monitors(int value) {
        for (auto id : kMonitors) {
            Set(id, value);
        }
    }
    QStringList Log() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int Count(const QString& word) const { return Log().filter(word + QLatin1Char(' ')).size(); }
    CGuardSupervisor::Options Quick() const {
        CGuardSupervisor::Options options;
        options.program = QStringLiteral(KY_FAKE_GUARD);
        options.firstBackoffMs = 100;
        options.maxBackoffMs = 400;
        options.stableMs = 60000;
        options.pollMs = 60000;
        options.stopTimeoutMs = 2000;
        return options;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("guard.log"));
        qputenv("FAKE_GUARD_LOG", m_log.toUtf8());
        m_capture = std::make_unique<LogCapture>();
        m_fake = std::make_unique<FakeSettingsControl>();
        m_config = std::make_unique<ConfigInterface>(u"" KY_FAKE_SETTINGS_PATH);
    }
    void init() {
        m_fake->Reset();
        m_fake->SetDefaultInt(1, 1);
        Set(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE, 0);
        QFile::remove(m_log);
        qunsetenv("FAKE_GUARD_EXIT_MS");
        qunsetenv("FAKE_GUARD_EXIT_CODE");
        qunsetenv("FAKE_GUARD_CRASH");
    }

    // The rule: compatibility mode off, real-time protection on, a monitor on.
    void rule_data() {
        QTest::addColumn<bool>("compatibility");
        QTest::addColumn<bool>("realTime");
        QTest::addColumn<bool>("anyMonitor");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("a monitor on") << false << true << true << true;
        QTest::newRow("all monitors off") << false << true << false << false;
        QTest::newRow("real-time off") << false << false << true << false;
        QTest::newRow("compatibility mode") << true << true << true << false;
    }
    void rule() {
        QFETCH(bool, compatibility);
        QFETCH(bool, realTime);
        QFETCH(bool, anyMonitor);
        QFETCH(bool, wanted);
        QCOMPARE(CGuardSupervisor::Wants_Monitor({compatibility, realTime, anyMonitor}), wanted);
    }

    // On while a monitor is on, off when all are, on again with one.
    void followsTheSwitches() {
        All_Monitors(0);
        Set(ENUM_CONFIG_LINUX_PRELOAD, 1);
        CGuardSupervisor supervisor(Quick(), m_config.get());
        QSignalSpy started(&supervisor, &CGuardSupervisor::sigStarted);
        QSignalSpy ended(&supervisor, &CGuardSupervisor::sigEnded);
        supervisor.Start();
        QTRY_COMPARE(started.count(), 1);
        QTRY_COMPARE(Count(QStringLiteral("start")), 1);
        QVERIFY(supervisor.Is_Running());

        Set(ENUM_CONFIG_LINUX_PRELOAD, 0);
        supervisor.Refresh();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(Count(QStringLiteral("term")), 1);
        QVERIFY(!supervisor.Is_Running());
        QTest::qWait(300);
        QCOMPARE(started.count(), 1);
        QVERIFY(!supervisor.Restart_Pending());

        Set(ENUM_CONFIG_PROTECT_SAVEDEVICE, 1);
        supervisor.Refresh();
        QTRY_COMPARE(started.count(), 2);
        // Compatibility mode steps it aside.
        Set(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE, 1);
        supervisor.Refresh();
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(supervisor.Restarts(), 0);
    }

    // The switches read again on the poll: a change made elsewhere is followed.
    void pollFollowsChangesMadeElsewhere() {
        All_Monitors(0);
        CGuardSupervisor::Options options = Quick();
        options.pollMs = 50;
        CGuardSupervisor supervisor(options, m_config.get());
        QSignalSpy started(&supervisor, &CGuardSupervisor::sigStarted);
        supervisor.Start();
        QTest::qWait(150);
        QCOMPARE(started.count(), 0);
        Set(ENUM_CONFIG_LINUX_STARTINIT, 1);
        QTRY_COMPARE(started.count(), 1);
    }

    // A store that cannot be read starts and stops nothing.
    void unreadableSwitchesChangeNothing() {
        CGuardSupervisor supervisor(Quick(), m_config.get());
        QSignalSpy started(&supervisor, &CGuardSupervisor::sigStarted);
        supervisor.Start();
        QTRY_COMPARE(started.count(), 1);
        All_Monitors(0);
        m_fake->Fail(FAKE_CALL_GET_INT, -1, -1);
        supervisor.Refresh();
        QTest::qWait(200);
        QVERIFY(supervisor.Is_Running());
        QCOMPARE(Count(QStringLiteral("term")), 0);
    }

    // Ending by itself, crashing or being killed: started again after a pause that
    // doubles up to its limit, each time logged.
    void restartsWithBackoff_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("exits") << QStringLiteral("exit");
        QTest::newRow("crashes") << QStringLiteral("crash");
        QTest::newRow("killed") << QStringLiteral("kill");
    }
    void restartsWithBackoff() {
        QFETCH(QString, how);
        if (how != QLatin1String("kill")) {
            qputenv("FAKE_GUARD_EXIT_MS", "30");
        }
        if (how == QLatin1String("crash")) {
            qputenv("FAKE_GUARD_CRASH", "1");
        }
        LogCapture& log = *m_capture;
        log.Mark();
        CGuardSupervisor supervisor(Quick(), m_config.get());
        QSignalSpy started(&supervisor, &CGuardSupervisor::sigStarted);
        QList<int> pauses;
        QList<bool> crashes;
        connect(&supervisor, &CGuardSupervisor::sigEnded, this,
                [&](int, bool crashed) { crashes << crashed; });
        connect(&supervisor, &CGuardSupervisor::sigStarted, this, [&](qint64 pid) {
            pauses << supervisor.Next_Backoff_Ms();
            if (how == QLatin1String("kill")) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        });
        supervisor.Start();
        QTRY_VERIFY_WITH_TIMEOUT(pauses.size() >= 5, 15000);
        supervisor.Stop();
        // The pause before each start: 100, 200, 400, then no longer.
        QCOMPARE(pauses.mid(1, 4), (QList<int>{200, 400, 400, 400}));
        QCOMPARE(crashes.first(), how != QLatin1String("exit"));
        const QString text = log.Since();
        for (int ms : {100, 200, 400}) {
            QVERIFY2(
                text.contains(QStringLiteral("KyGuard will be started again in %1 ms.").arg(ms)),
                qPrintable(text));
        }
        QVERIFY(text.contains(how == QLatin1String("exit") ? QStringLiteral("ended by itself")
                                                           : QStringLiteral("crashed")));
    }

    // KyGuard says another start would end the same way (ended on request, wrong
    // command line, another one of this user runs): left alone until its switches go
    // off and on again.
    void leftAloneWhenARestartWouldNotHelp_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("ended on request") << 0;
        QTest::newRow("wrong command line") << 1;
        QTest::newRow("another one runs") << 3;
    }
    void leftAloneWhenARestartWouldNotHelp() {
        QFETCH(int, code);
        qputenv("FAKE_GUARD_EXIT_MS", "20");
        qputenv("FAKE_GUARD_EXIT_CODE", QByteArray::number(code));
        CGuardSupervisor supervisor(Quick(), m_config.get());
        QSignalSpy started(&supervisor, &CGuardSupervisor::sigStarted);
        QSignalSpy ended(&supervisor, &CGuardSupervisor::sigEnded);
        supervisor.Start();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), code);
        supervisor.Refresh();
        QTest::qWait(400);
        QCOMPARE(started.count(), 1);
        QVERIFY(!supervisor.Restart_Pending());
        qunsetenv("FAKE_GUARD_EXIT_CODE");
        All_Monitors(0);
        supervisor.Refresh();
        All_Monitors(1);
        supervisor.Refresh();
        QTRY_COMPARE(started.count(), 2);
    }

    // A run that lasted brings the pause back to the first.
    void aStableRunResetsThePause() {
        qputenv("FAKE_GUARD_EXIT_MS", "150");
        CGuardSupervisor::Options options = Quick();
        options.stableMs = 100;
        CGuardSupervisor supervisor(options, m_config.get());
        QList<int> pauses;
        connect(&supervisor, &CGuardSupervisor::sigStarted, this,
                [&](qint64) { pauses << supervisor.Next_Backoff_Ms(); });
        supervisor.Start();
        QTRY_VERIFY_WITH_TIMEOUT(pauses.size() >= 4, 10000);
        supervisor.Stop();
        // Each restart waited the first pause, so the next is always the second.
        QCOMPARE(pauses.mid(1, 3), (QList<int>{200, 200, 200}));
    }

    // A program that is not there: logged, tried again later, nothing else happens.
    void missingProgram() {
        LogCapture& log = *m_capture;
        log.Mark();
        CGuardSupervisor::Options options = Quick();
        options.program = m_dir.filePath(QStringLiteral("no-such-KyGuard"));
        CGuardSupervisor supervisor(options, m_config.get());
        supervisor.Start();
        QTRY_VERIFY(supervisor.Restarts() >= 2);
        QVERIFY(!supervisor.Is_Running());
        QVERIFY(log.Since().contains(QStringLiteral("KyGuard could not be started")));
        supervisor.Stop();
        QVERIFY(!supervisor.Restart_Pending());
    }

    void stopEndsTheMonitor() {
        auto supervisor = std::make_unique<CGuardSupervisor>(Quick(), m_config.get());
        QSignalSpy started(supervisor.get(), &CGuardSupervisor::sigStarted);
        supervisor->Start();
        QTRY_COMPARE(started.count(), 1);
        // Once it has taken SIGTERM into its own hands.
        QTRY_COMPARE(Count(QStringLiteral("start")), 1);
        supervisor->Stop();
        QCOMPARE(Count(QStringLiteral("term")), 1);
        supervisor.reset();
        QTest::qWait(300);
        QCOMPARE(Count(QStringLiteral("start")), 1);
    }

    // The client killed outright: its monitor ends with it.
    void endsWithTheClient() {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KY_FAKE_SETTINGS_DEFAULT_INT"), QStringLiteral("1"));
        env.insert(QStringLiteral("KY_FAKE_SETTINGS_PRESET"),
                   QStringLiteral("%1=0").arg(
                       ConfigInterface::LibraryNumber(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE)));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(KY_SUPERVISOR_HOST), {QStringLiteral(KY_FAKE_GUARD)});
        QVERIFY(host.waitForReadyRead(30000));
        const qint64 pid = host.readLine().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_COMPARE(Count(QStringLiteral("start")), 1);
        host.kill();
        QVERIFY(host.waitForFinished(10000));
        QTRY_COMPARE(Count(QStringLiteral("term")), 1);
    }
};

QTEST_MAIN(TestGuardSupervisor)
#include "test_guardsupervisor.moc"
