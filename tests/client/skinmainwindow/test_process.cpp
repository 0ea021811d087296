// The real kytray as a process (offscreen), in a temporary program directory over
// the settings double, driven the way the product drives it: termination signals,
// a second start with a switch, a notice through kytray-notify.
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "tests/client/kytrayfixture.h"

namespace {

constexpr int kWaitMs = 20000;

}  // namespace

class TestProcess : public KytrayFixture {
    Q_OBJECT

private:
    bool MakeProgramDir() {
        // Every integer setting reads 0: no password, cloud off, no real-time page.
        m_extraEnv.insert("KY_FAKE_SETTINGS_DEFAULT_INT", "0");
        return KytrayFixture::MakeProgramDir(QStringLiteral(KY_FAKE_SETTINGS_PATH));
    }

    int Count(const QProcess* process, const QString& text) const {
        int count = 0;
        for (const QString& line : LinesOf(process)) {
            count += line.contains(text) ? 1 : 0;
        }
        return count;
    }

    // Up, with its event loop running.
    QProcess* StartInstance() {
        QProcess* instance = Start({});
        [&]() { QTRY_VERIFY_WITH_TIMEOUT(Count(instance, "Event loop running") == 1, kWaitMs); }();
        return instance;
    }

    static bool Ended(QProcess* process) {
        return process->state() == QProcess::NotRunning || process->waitForFinished(kWaitMs);
    }

private slots:
    void init() { QVERIFY(MakeProgramDir()); }

    void cleanup() { Clear_Processes(); }

    // The first SIGTERM or SIGINT forces the exit, once; a second one is ignored.
    void terminationSignals_data() {
        QTest::addColumn<QList<int>>("sequence");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGINT, then SIGTERM") << QList<int>{SIGINT, SIGTERM};
        QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM};
    }
    void terminationSignals() {
        QFETCH(QList<int>, sequence);
        QProcess* instance = StartInstance();
        QVERIFY(!QTest::currentTestFailed());
        const pid_t pid = static_cast<pid_t>(instance->processId());
        QCOMPARE(::kill(pid, sequence[0]), 0);
        // Sent together, two signals may meet two threads in either order: the
        // second goes once the first is being acted on (the process may be gone
        // by then; the in-process test covers the handler's side).
        if (sequence.size() > 1) {
            QElapsedTimer waited;
            waited.start();
            while (Count(instance, "begin force quit") == 0 && waited.elapsed() < kWaitMs &&
                   instance->state() != QProcess::NotRunning) {
                usleep(500);
            }
            for (int i = 1; i < sequence.size(); ++i) {
                ::kill(pid, sequence[i]);
            }
        }
        QVERIFY(Ended(instance));
        // Ended by its own hand, not by the signal's default action.
        QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance->exitCode(), 0);
        QCOMPARE(Count(instance, "begin force quit.Recv SIG No:"), 1);
        QCOMPARE(
            Count(instance, QStringLiteral("begin force quit.Recv SIG No:%1").arg(sequence[0])), 1);
        QCOMPARE(Count(instance, "<Release>"), 1);
    }

    void forwardedForceQuit() {
        QProcess* instance = StartInstance();
        QVERIFY(!QTest::currentTestFailed());
        QProcess* second = Start({"-forcequit"});
        QVERIFY(Ended(second));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(Ended(instance));
        QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Count(instance, "Receive ipc message is : -forcequit"), 1);
        QCOMPARE(Count(instance, "<Release>"), 1);
    }

    // A notice is acknowledged and reaches the GUI thread; the countdown file is made.
    void notice() {
        QProcess* instance = StartInstance();
        QVERIFY(!QTest::currentTestFailed());
        const QString text = QStringLiteral(
            "{\"method\":\"pop\",\"type\":\"x\",\"title\":{\"title\":\"caf\u00e9\"}}");
        const QString file = m_root->filePath("notice.json");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
        }
        QProcess* notify = Start({file}, Bin() + "/kytray-notify");
        QVERIFY(Ended(notify));
        QCOMPARE(notify->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Count(instance, "start create pop widget!"), 1, kWaitMs);
        QCOMPARE(Count(instance, "receive msg is:" + text), 1);

        QSettings cfg(m_app + "/PopCfg.ini", QSettings::IniFormat);
        QCOMPARE(cfg.value("countdown/default_countdown").toInt(), 20);
        ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
        QVERIFY(Ended(instance));
    }

    void countdownKeptWhenSet() {
        {
            QSettings cfg(m_app + "/PopCfg.ini", QSettings::IniFormat);
            cfg.setValue("countdown/default_countdown", 35);
        }
        QProcess* instance = StartInstance();
        QVERIFY(!QTest::currentTestFailed());
        ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
        QVERIFY(Ended(instance));
        QSettings cfg(m_app + "/PopCfg.ini", QSettings::IniFormat);
        QCOMPARE(cfg.value("countdown/default_countdown").toInt(), 35);
    }

    void noSettingsLibrary() {
        QVERIFY(QFile::remove(m_app + "/ZULSettingInterface.so"));
        QProcess* instance = Start({});
        QVERIFY(Ended(instance));
        QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance->exitCode(), 255);  // -1
        QCOMPARE(Count(instance, "SkinWidget::Init fails."), 1);
        QCOMPARE(Count(instance, "Load config so failed"), 1);
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
