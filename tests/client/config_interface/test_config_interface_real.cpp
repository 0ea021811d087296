// ConfigInterface over the real settings library and kytray-config, on a
// private store.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "client/config_interface/config_interface.h"
#include "product/settings/catalog.h"
#include "sdk/settings_interface.h"
#include "tests/client/config_interface/hammer.h"
#include "tests/product/settings/listener.h"

namespace {

QString Q(const AString& s) {
    return QString::fromStdU16String(s);
}

// Path of the real settings library as a UTF-16 literal.
const AChar* Library() {
    return u"" KY_SETTINGS_LIBRARY;
}

// `status` is the tool's exit code, or -1 when it did not exit normally (crashed or was killed).
struct Run {
    int status;
    QByteArray out;
    QByteArray err;
};

// Writes `input` and then closes standard input, so a tool waiting for a line sees end of input
// instead of blocking. A run over 60 s is killed, which makes `status` -1.
Run Config(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.start(KY_CONFIG_TOOL, args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

}  // namespace

class TestConfigInterfaceReal : public QObject {
    Q_OBJECT

private:
    // One store for the whole run: KY_DATA_DIR is set before the first test, and QtTest runs slots
    // in declaration order. Later tests therefore see earlier writes, and testFreshInstallDefaults
    // must stay first to see untouched defaults.
    QTemporaryDir dir_;
    QString DataDir() const { return dir_.path() + "/data"; }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("KY_DATA_DIR", DataDir().toUtf8());
    }

    void testFreshInstallDefaults() {
        ConfigInterface config(Library());
        int v = -1;
        for (auto id : {ENUM_CONFIG_SCAN_PAGE_SHOW, ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW,
                        ENUM_CONFIG_DEFEND_REAL_TIME_SHOW, ENUM_CONFIG_SCAN_PUBLIC_CLOUD,
                        ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, ENUM_CONFIG_PROTECT_NEWFILEPROTECT}) {
            // The failure message is the identifier's name.
            QVERIFY2(config.GetConfigInfo(id, v) && v == 1, ConfigIdName(id));
        }
        for (auto id :
             {ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT,
              ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID,
              ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE, ENUM_CONFIG_SCAN_USER_LIMIT_STATE}) {
            QVERIFY2(config.GetConfigInfo(id, v) && v == 0, ConfigIdName(id));
        }
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_INSTALL_TIME, v));
        QVERIFY(v > 1600000000);
    }

    // The client's tables and the library's catalogue agree name for name, and
    // every integer identifier reads on a fresh store.
    void testTablesMatchLibrary() {
        ConfigInterface config(Library());
        int named = 0;
        // Scans integer identifiers 0 to 1999 and text identifiers 0 to 99, skipping unnamed ones.
        // Each named one must exist in the catalogue with the same number, and only
        // BASIC_RESET_UUID may fail to read.
        for (int i = 0; i < 2000; ++i) {
            const auto id = static_cast<__ENUM_CONFIG_INFO_INT__>(i);
            const char* name = ConfigIdName(id);
            if (!name)
                continue;
            ++named;
            const kysettings::Descriptor* d = kysettings::FindByName(name);
            QVERIFY2(d, name);
            QCOMPARE(ConfigInterface::LibraryNumber(id), d->number);
            int v = 0;
            QVERIFY2(config.GetConfigInfo(id, v) || id == ENUM_CONFIG_BASIC_RESET_UUID, name);
        }
        for (int i = 0; i < 100; ++i) {
            const auto id = static_cast<__ENUM_CONFIG_INFO_STRING__>(i);
            if (const char* name = ConfigIdName(id)) {
                const kysettings::Descriptor* d = kysettings::FindByName(name);
                QVERIFY2(d && d->number == ConfigInterface::LibraryNumber(id), name);
            }
        }
        // Every integer and text setting of the library is reachable from the client.
        for (const kysettings::Descriptor& d : kysettings::Catalog()) {
            // Check and IntTextAction entries are skipped. Every other catalogue name must map
            // back to an integer or a text identifier.
            if (d.kind == kysettings::Kind::Check || d.kind == kysettings::Kind::IntTextAction)
                continue;
            __ENUM_CONFIG_INFO_INT__ i{};
            __ENUM_CONFIG_INFO_STRING__ t{};
            QVERIFY2(ConfigIdFromName(d.name, i) || ConfigIdFromName(d.name, t), d.name);
        }
        // Ensures the loops above actually checked a sizeable table rather than passing on an
        // empty one.
        QVERIFY(named > 100);
        int v = 0;
        QVERIFY(!config.GetConfigInfo(static_cast<__ENUM_CONFIG_INFO_INT__>(9999), v));
        QVERIFY(!config.SetConfigInfo(static_cast<__ENUM_CONFIG_INFO_INT__>(9999), 1));
    }

    void testRoundTripsAcrossRestartAndTool() {
        // Written by the tool before the library is opened, so the read below checks
        // tool-to-library. The later block checks library to a new instance and library to tool.
        QCOMPARE(Config({"set", "ENUM_CONFIG_SCAN_UPLOAD", "1"}).status, 0);
        {
            ConfigInterface config(Library());
            int v = 0;
            QVERIFY(config.GetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, v));
            QCOMPARE(v, 1);
            QVERIFY(config.SetConfigInfo(ENUM_CONFIG_MALWARE_DEAL_TYPE, 2));
            // 3 is refused for the deal type, and 256 characters are refused for the phone.
            QVERIFY(!config.SetConfigInfo(ENUM_CONFIG_MALWARE_DEAL_TYPE, 3));
            QVERIFY(config.SetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_PHONE, u"+86 10 5555 0100"));
            QVERIFY(!config.SetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_PHONE, AString(256, u'9')));
        }
        // A new library instance (a client restart) and the tool see the same.
        ConfigInterface config(Library());
        int v = 0;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_MALWARE_DEAL_TYPE, v));
        QCOMPARE(v, 2);
        AString phone;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_PHONE, phone));
        QCOMPARE(Q(phone), QString("+86 10 5555 0100"));
        // The tool prints a value followed by a newline.
        QCOMPARE(Config({"get", "ENUM_CONFIG_SCAN_UPLOAD"}).out, QByteArray("1\n"));
        QCOMPARE(Config({"get", "ENUM_CONFIG_BASIC_ADMININFO_PHONE"}).out,
                 QByteArray("+86 10 5555 0100\n"));
    }

    void testToolRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown name") << QStringList{"get", "NO_SUCH_NAME"};
        QTest::newRow("unknown set") << QStringList{"set", "NO_SUCH_NAME", "1"};
        QTest::newRow("text for integer") << QStringList{"set", "ENUM_CONFIG_SCAN_UPLOAD", "yes"};
        QTest::newRow("trailing junk") << QStringList{"set", "ENUM_CONFIG_SCAN_UPLOAD", "1x"};
        QTest::newRow("out of range") << QStringList{"set", "ENUM_CONFIG_SCAN_PACKAGE_SIZE", "501"};
        QTest::newRow("too long") << QStringList{"set", "ENUM_CONFIG_BASIC_LOGO_PATH",
                                                 QString(256, 'x')};
        QTest::newRow("read only") << QStringList{"set", "ENUM_CONFIG_OTHER_UUID", "x"};
        QTest::newRow("bad server") << QStringList{"set", "ENUM_CONFIG_BASIC_SWITCH_SERVER", "x"};
        QTest::newRow("password argument") << QStringList{"passwd", "hunter2"};
        QTest::newRow("no command") << QStringList{};
    }
    // Every refusal exits with 2, writes a message to standard error and nothing to standard
    // output, and leaves the listing exactly as before.
    void testToolRefusals() {
        QFETCH(QStringList, args);
        QFile db(DataDir() + "/product.db");
        const Run before = Config({"list"});
        const Run r = Config(args);
        QCOMPARE(r.status, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(Config({"list"}).out, before.out);  // nothing written
    }

    void testPasswordThroughTool() {
        // The password contains a space and UTF-8 non-ASCII bytes, so the whole stdin line, not a
        // word, must be taken.
        const QByteArray password = "Tr0ub4dor&3 \xe5\xaf\x86";
        ConfigInterface config(Library());
        // With no password set, even an empty attempt fails.
        QVERIFY(!config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, u""));
        const Run set = Config({"passwd"}, password + "\n");
        QCOMPARE(set.status, 0);
        const AString right = QString::fromUtf8(password).toStdU16String();
        // A prefix of the password is refused, and one password serves both the exit and the
        // settings checks.
        QVERIFY(!config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, u"Tr0ub4dor&3"));
        QVERIFY(config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, right));
        QVERIFY(config.CheckPasswd(ENUM_CONFIG_PASSWD_SETTING, right));

        // In clear nowhere: not in the tool's output, not in any file of the store.
        QVERIFY(!set.out.contains("Tr0ub4dor") && !set.err.contains("Tr0ub4dor"));
        // Searches every file of the store for the password's ASCII prefix.
        for (const QString& f : QDir(DataDir()).entryList(QDir::Files)) {
            QFile file(DataDir() + "/" + f);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("Tr0ub4dor"), qPrintable(f));
        }

        // `--clear` reads the current password from standard input.
        QCOMPARE(Config({"passwd", "--clear"}, password + "\n").status, 0);
        QVERIFY(!config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, right));
        // An empty line is refused with status 2 and sets nothing.
        QCOMPARE(Config({"passwd"}, "\n").status, 2);  // an empty password is refused
        QVERIFY(!config.CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, u""));
    }

    // While a password is set, removing or changing it, or switching a need-password
    // flag off, needs it (the first line on standard input here).
    void testPasswordGuard_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("password");  // what the password is afterwards, "" none
        QTest::addColumn<int>("exitFlag");      // the need-password flag afterwards
        const QStringList clear{"passwd", "--clear"};
        const QStringList change{"passwd"};
        const QStringList off{"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT", "0"};
        // Status 2 when standard input gives no line at all, 1 when a line is given but wrong;
        // both leave password and flag unchanged.
        QTest::newRow("clear, no password given") << clear << QByteArray() << 2 << "old-pw" << 1;
        QTest::newRow("clear, wrong password")
            << clear << QByteArray("old-p\n") << 1 << "old-pw" << 1;
        QTest::newRow("clear, empty line") << clear << QByteArray("\n") << 1 << "old-pw" << 1;
        QTest::newRow("clear, right password") << clear << QByteArray("old-pw\n") << 0 << "" << 1;
        QTest::newRow("change, new password only")
            << change << QByteArray("new-pw\n") << 1 << "old-pw" << 1;
        QTest::newRow("change, current then new")
            << change << QByteArray("old-pw\nnew-pw\n") << 0 << "new-pw" << 1;
        QTest::newRow("flag off, no password given") << off << QByteArray() << 2 << "old-pw" << 1;
        // The trailing space makes this attempt wrong.
        QTest::newRow("flag off, wrong password")
            << off << QByteArray("old-pw \n") << 1 << "old-pw" << 1;
        QTest::newRow("flag off, right password")
            << off << QByteArray("old-pw\n") << 0 << "old-pw" << 0;
        // The UUID flag is guarded the same way, so turning it off with no input is refused.
        QTest::newRow("flag off under its other name")
            << QStringList{"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID", "0"} << QByteArray()
            << 2 << "old-pw" << 1;
        QTest::newRow("flag on needs nothing")
            << QStringList{"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT", "1"} << QByteArray()
            << 0 << "old-pw" << 1;
    }
    void testPasswordGuard() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, password);
        QFETCH(int, exitFlag);
        // Each row gets its own store, so rows never share a password. The scope guard restores
        // the shared store even when a QCOMPARE returns early.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("KY_DATA_DIR", data.path().toUtf8());
        auto restore = qScopeGuard([&] { qputenv("KY_DATA_DIR", DataDir().toUtf8()); });
        // Starting state for every row: password "old-pw" with the exit and USB flags on.
        QCOMPARE(Config({"passwd"}, "old-pw\n").status, 0);
        QCOMPARE(Config({"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT", "1"}).status, 0);
        QCOMPARE(Config({"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_USB", "1"}).status, 0);

        const Run r = Config(args, input);
        QCOMPARE(r.status, status);
        if (status != 0) {
            QVERIFY(r.err.contains("nothing changed"));
        }
        // "old-p" is a prefix of both the real password and the wrong attempt, so neither may be
        // echoed.
        QVERIFY(!r.err.contains("old-p") && !r.out.contains("old-p"));
        ConfigInterface config(Library());
        // Exactly the expected password passes and the other candidate fails; when none is
        // expected, both fail.
        for (const QString& candidate : {QString("old-pw"), QString("new-pw")}) {
            QCOMPARE(config.CheckPasswd(ENUM_CONFIG_PASSWD_SETTING, candidate.toStdU16String()),
                     candidate == password);
        }
        int flag = -1;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, flag));
        QCOMPARE(flag, exitFlag);
        // Once the password is cleared, switching the USB flag off succeeds with no input.
        if (password.isEmpty()) {
            // Without a password, nothing is asked.
            QCOMPARE(
                Config(QStringList{"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_USB", "0"}).status,
                0);
        }
    }

    void testUuidReset() {
        ConfigInterface config(Library());
        AString before, after;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_OTHER_UUID, before));
        QCOMPARE(before.size(), size_t(36));
        int v = 0;
        // Reading RESET_UUID generates a new 36-character UUID.
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_RESET_UUID, v));
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_OTHER_UUID, after));
        QCOMPARE(after.size(), size_t(36));
        QVERIFY(after != before);
    }

    void testServerTestAndSwitch() {
        ConfigInterface config(Library());
        LoopbackListener open;
        LoopbackListener closed(false);
        const auto test = static_cast<__ENUM_CONFIG_INFO_STRING__>(22);
        const auto change = static_cast<__ENUM_CONFIG_INFO_STRING__>(20);
        const AString good = QString("127.0.0.1:%1").arg(open.Port()).toStdU16String();
        // The server test succeeds against the open listener and fails against the one built with
        // `false`. Switching stores the address, and the cloud IP then reads it back.
        QVERIFY(config.SetConfigInfo(test, good));
        QVERIFY(!config.SetConfigInfo(test,
                                      QString("127.0.0.1:%1").arg(closed.Port()).toStdU16String()));
        QVERIFY(config.SetConfigInfo(change, good));
        AString shown;
        QVERIFY(config.GetConfigInfo(ENUM_CONFIG_BASIC_CLOUD_IP, shown));
        QVERIFY(shown == good);
    }

    // 4 threads of this process and 2 other processes use the settings at once.
    void testConcurrentUse() {
        ConfigInterface config(Library());
        const int rounds = 60;
        QProcess a, b;
        // The processes are workers 4 and 5 and the threads workers 0 to 3, so all six text
        // settings are distinct. The four threads share one ConfigInterface.
        a.start(KY_HAMMER, {KY_SETTINGS_LIBRARY, "4", QString::number(rounds)});
        b.start(KY_HAMMER, {KY_SETTINGS_LIBRARY, "5", QString::number(rounds)});
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < 4; ++w)
            threads.emplace_back([&, w] { ok += HammerSettings(config, w, rounds) ? 1 : 0; });
        for (auto& t : threads)
            t.join();
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(ok.load(), 4);
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        // After everything finishes, each text setting must hold its own worker's final value,
        // showing no write landed on another worker's setting.
        for (int w = 0; w < 6; ++w) {
            AString last;
            QVERIFY(config.GetConfigInfo(HammerText(w), last));
            QVERIFY(last == HammerValue(w, rounds - 1));
        }
    }
};

QTEST_GUILESS_MAIN(TestConfigInterfaceReal)
#include "test_config_interface_real.moc"
