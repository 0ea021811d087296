// The product programs as processes in a program directory laid out as staging lays it
// out: each opens its window offscreen without error, one instance per program (a
// second start hands over to the first and ends), --help, and a clear end when the
// resources are missing.
#include <signal.h>

#include <QtTest>

#include "tests/client/kytrayfixture.h"

namespace {

const QStringList kWindowed = {"KyRecycle", "KyTrustStores",      "KyLogManager",
                               "KyUpdate",  "offline_upgrade_ui", "dazovivov"};

}  // namespace

class ProgramsProcessTest : public KytrayFixture {
    Q_OBJECT

private:
    bool Lay_Out() {
        if (!MakeProgramDir()) {
            return false;
        }
        for (const QString& p : kWindowed + QStringList{"KySchedule"}) {
            if (!QFile::copy(Bin() + "/" + p, m_app + "/" + p)) {
                return false;
            }
        }
        QDir().mkpath(m_app + "/signatures");
        for (const QString& f : QDir(Bin() + "/signatures").entryList(QDir::Files)) {
            QFile::copy(Bin() + "/signatures/" + f, m_app + "/signatures/" + f);
        }
        // No engine for these: the windows do not need one to open.
        m_extraEnv.insert("KY_CLAMD_SOCKET", m_root->filePath("no-engine.sock"));
        m_extraEnv.insert("KY_SYSLOG_SOCKET", m_root->filePath("no-log.sock"));
        return true;
    }

    QString Log_Of(const QString& program) const {
        return ReadText(m_app + "/log/" + program + ".out");
    }

    bool Wait_For(const QString& program, const QString& text, int ms = START_MS) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (Log_Of(program).contains(text)) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void cleanup() { Clear_Processes(); }

    void windowsOpenOnce_data() {
        QTest::addColumn<QString>("program");
        for (const QString& p : kWindowed) {
            QTest::newRow(p.toLatin1().constData()) << p;
        }
    }
    void windowsOpenOnce() {
        QFETCH(QString, program);
        QVERIFY(Lay_Out());
        // As the client starts them: with one empty argument.
        QProcess* first = Start({QString()}, m_app + "/" + program);
        QVERIFY2(Wait_For(program, "window shown"), qPrintable(Log_Of(program)));
        QVERIFY(!Log_Of(program).contains("FATAL"));
        QCOMPARE(first->state(), QProcess::Running);
        // A second start hands over and ends; the first is asked to show itself.
        QProcess* second = Start({}, m_app + "/" + program);
        QVERIFY(second->waitForFinished(START_MS));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(Wait_For(program, "[read_buffer]:Show"), qPrintable(Log_Of(program)));
        QCOMPARE(first->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(START_MS));
        const QString errors = ReadText(m_app + "/log/" + program + ".stderr");
        QVERIFY2(!errors.contains("QWidget") && !errors.contains("QObject::"), qPrintable(errors));
    }

    void help_data() {
        QTest::addColumn<QString>("program");
        for (const QString& p : kWindowed + QStringList{"KySchedule"}) {
            QTest::newRow(p.toLatin1().constData()) << p;
        }
    }
    void help() {
        QFETCH(QString, program);
        QProcess p;
        p.start(Bin() + "/" + program, {"--help"});
        QVERIFY(p.waitForFinished(START_MS));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("Usage: " + program.toLatin1()));
        QProcess bad;
        bad.start(Bin() + "/" + program, {"--no-such-option"});
        QVERIFY(bad.waitForFinished(START_MS));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardError().contains("--no-such-option"));
    }

    void missingResources() {
        QVERIFY(Lay_Out());
        QVERIFY(QFile::remove(m_app + "/ressrc/chs/uircc/KyTray_config.rcc"));
        QProcess* p = Start({}, m_app + "/KyLogManager");
        QVERIFY(p->waitForFinished(START_MS));
        QCOMPARE(p->exitCode(), 3);
        QVERIFY(Log_Of("KyLogManager").contains("regist KyTray_config.rcc error."));
    }
};

QTEST_GUILESS_MAIN(ProgramsProcessTest)
#include "test_programs_process.moc"
