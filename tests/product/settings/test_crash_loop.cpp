// Crash safety of the settings: a process writing settings in a loop is killed with
// SIGKILL at random moments, 50 times. After each kill the store passes its
// integrity check and holds every round the writer reported done, plus at most the
// start of the one it was cut off in, never a torn or lost value.
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <random>

#include "foundation/string_util.h"
#include "product/settings/settings.h"
#include "sdk/settings_interface.h"

using kysettings::Settings;
using kysettings::Status;

namespace {

constexpr int kRounds = 50;

// The number after `prefix` in text, or -1.
int NumberAfter(const std::u16string& text, const std::string& prefix) {
    const std::string utf8 = KY::ToUtf8(text);
    if (utf8.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    bool ok = false;
    const int n = QString::fromStdString(utf8.substr(prefix.size())).toInt(&ok);
    return ok ? n : -1;
}

}  // namespace

class SettingsCrashLoopTest : public QObject {
    Q_OBJECT

private slots:
    void writesSurviveKills() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string db = (dir.path() + "/product.db").toStdString();
        const QString writer =
            qEnvironmentVariable("KY_BUILD_DIR") + "/tests/product_settings_crash_writer";
        std::mt19937 random(1212);
        int done = 0;  // the last round any writer reported
        int next = 1;  // the round the next writer starts with: the one the store names
        for (int round = 0; round < kRounds; ++round) {
            QProcess p;
            p.start(writer, {QString::fromStdString(db)});
            QVERIFY(p.waitForStarted(10000));
            if (round % 2 == 1) {
                QVERIFY(p.waitForReadyRead(20000));  // killed at work, not while opening
            }
            QTest::qSleep(static_cast<int>(random() % 300));
            QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGKILL), 0);
            QVERIFY(p.waitForFinished(20000));
            QVERIFY2(p.exitStatus() == QProcess::CrashExit, p.readAllStandardError().constData());
            for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
                if (!line.isEmpty()) {
                    QCOMPARE(line.toInt(), next);  // rounds follow on across kills
                    done = next++;
                }
            }

            // What the store holds now: the rounds reported done, and of the next one
            // at most its first writes, in the order they were made.
            Settings settings(kystore::Store::Open(db));
            QCOMPARE(QString::fromStdString(
                         settings.GetStore().QueryRow("PRAGMA integrity_check")->Text(0)),
                     QString("ok"));
            int32_t count = 0;
            QCOMPARE(settings.GetInt(KY_SETTING_BASIC_LEAK_COUNT, count), Status::Ok);
            std::u16string phone, record;
            QCOMPARE(settings.GetText(KY_SETTING_BASIC_ADMININFO_PHONE, phone), Status::Ok);
            QCOMPARE(settings.GetText(KY_SETTING_UPDATE_USBINFO, record), Status::Ok);
            const int phoneRound = done == 0 && phone.empty() ? 0 : NumberAfter(phone, "phone-");
            const std::size_t bar = record.rfind(u'|');
            const int diskRound = record.empty() ? 0 : NumberAfter(record.substr(bar + 1), "disk-");
            QVERIFY2(count == done || count == done + 1,
                     qPrintable(QString("%1 %2").arg(count).arg(done)));
            QVERIFY(phoneRound == count || phoneRound == count - 1);
            next = std::max(count, 1);
            QVERIFY(phoneRound >= done);
            QVERIFY(diskRound == phoneRound || diskRound == phoneRound - 1);
            QVERIFY(diskRound >= done);
            // The password of the last tenth round done; of the round cut off, when
            // that is a tenth one, the old or the new one.
            const int lastTen = diskRound / 10 * 10;
            QList<int> allowed{lastTen};
            if (diskRound % 10 == 0 && diskRound > done) {
                allowed << lastTen - 10;
            }
            bool passwordWhole = false;
            for (int k : allowed) {
                passwordWhole = passwordWhole ||
                                (k <= 0 ? !settings.HasPassword()
                                        : settings.Check(KY_SETTING_CHECK_SETTING,
                                                         KY::FromUtf8("pw-" + std::to_string(k))) ==
                                              Status::Ok);
            }
            QVERIFY(passwordWhole);
        }
        QVERIFY2(done >= kRounds / 2, "the writers got too little done to prove anything");
    }
};

QTEST_GUILESS_MAIN(SettingsCrashLoopTest)
#include "test_crash_loop.moc"
