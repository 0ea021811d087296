/*
 * Qt tests that drive Settings against a real store file, one fresh file per test from a shared
 * temporary directory, unless a test keeps the path and opens it again to act as a reopen or a
 * second process. The tests cover defaults from the catalog, round trips, refused writes that must
 * leave no rows, computed read-only values, the hashed password, server tests and switches against
 * loopback listeners, and the cloud probe. They also cover device records, volume and disk id
 * lookups, machine identity, values put by the scan adapter and authorizations.
 * testLookupBoundedByTheTimeOut runs this same binary again, inside a private mount namespace, to
 * run testLookupInNamespace.
 */
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "product/settings/catalog.h"
#include "product/settings/machine.h"
#include "product/settings/settings.h"
#include "sdk/settings_interface.h"
#include "tests/product/settings/listener.h"

using kysettings::Settings;
using kysettings::Status;

// Lets Status be a column type in the data-driven tests and be printed by QCOMPARE when a
// comparison fails.
Q_DECLARE_METATYPE(Status)

namespace {

// Converts between QString and std::u16string so that text comparisons go through QString and
// print readably on failure.
std::u16string U(const QString& s) {
    return s.toStdU16String();
}
QString Q(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private:
    // Shared by all tests; every store file made by NewDb lives here and goes away with the test
    // object.
    QTemporaryDir dir_;
    int counter_ = 0;
    // Each call returns a new name (s1.db, s2.db, ...), so no two calls ever share a store.
    std::string NewDb() { return (dir_.path() + QString("/s%1.db").arg(++counter_)).toStdString(); }
    // Each call builds an independent Settings on the file; several may be open on one path at
    // once, which the tests use for a reopen or another process.
    std::unique_ptr<Settings> Open(const std::string& path) {
        return std::make_unique<Settings>(kystore::Store::Open(path));
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // One row per setting: the catalog number and the value a fresh store must report.
    void testDefaults_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("value");
        QTest::newRow("scan page shown") << int(KY_SETTING_SCAN_PAGE_SHOW) << 1;
        QTest::newRow("protection page shown") << int(KY_SETTING_BASIC_SYSTEMDEFNED_PAGE_SHOW) << 1;
        QTest::newRow("real-time item not hidden")
            << int(KY_SETTING_DEFEND_COMPATIBILITY_MODESTATE) << 0;
        QTest::newRow("real-time protection on") << int(KY_SETTING_DEFEND_REAL_TIME_PROTECT) << 1;
        QTest::newRow("a monitor on") << int(KY_SETTING_PROTECT_LINUX_PROCESS) << 1;
        QTest::newRow("pages unlocked") << int(KY_SETTING_OPT_FILE_DEFEND) << 1;
        QTest::newRow("not limited") << int(KY_SETTING_SCAN_USER_LIMIT_STATE) << 0;
        QTest::newRow("cloud use on") << int(KY_SETTING_SCAN_PUBLIC_CLOUD) << 1;
        QTest::newRow("no password to exit") << int(KY_SETTING_GET_DEFINED_NEED_PASSWORD) << 0;
        QTest::newRow("no password for usb") << int(KY_SETTING_GET_DEFINED_NEED_PASSWORD_USB) << 0;
        QTest::newRow("no threats yet") << int(KY_SETTING_NOT_HANDLE_NUMBER) << 0;
    }
    void testDefaults() {
        QFETCH(int, number);
        QFETCH(int, value);
        auto s = Open(NewDb());
        // Starts at -7, a value no row expects, so a Get that leaves v untouched cannot pass.
        int32_t v = -7;
        QCOMPARE(s->GetInt(number, v), Status::Ok);
        QCOMPARE(v, value);
    }

    // Every setting the catalog lists reads successfully on a fresh store, with
    // its default, inside its own range.
    void testEveryIdentifierReads() {
        auto s = Open(NewDb());
        // Only writable integer and text settings are checked; computed ones such as the uuid have
        // no fixed default to compare.
        for (const kysettings::Descriptor& d : kysettings::Catalog()) {
            if (d.kind == kysettings::Kind::Int && d.writable) {
                int32_t v = -1;
                QVERIFY2(s->GetInt(d.number, v) == Status::Ok, d.name);
                QCOMPARE(v, d.def);
                // Checks the catalog itself: a default outside its own range would be refused if
                // written back.
                QVERIFY2(d.def >= d.min && d.def <= d.max, d.name);
            } else if (d.kind == kysettings::Kind::Text && d.writable) {
                std::u16string t;
                QVERIFY2(s->GetText(d.number, t) == Status::Ok, d.name);
                QCOMPARE(Q(t), QString::fromUtf8(d.textDef));
            }
        }
    }

    void testInstallTimeSetOnFirstUse() {
        const std::string path = NewDb();
        // Taken before the first open; the one-second margin on each side covers rounding to whole
        // seconds.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        int32_t first = 0, again = 0;
        QCOMPARE(Open(path)->GetInt(KY_SETTING_BASIC_INSTALL_TIME, first), Status::Ok);
        QVERIFY(first >= before - 1 && first <= QDateTime::currentSecsSinceEpoch() + 1);
        // Waits past a full second, so an install time computed again on the second open would
        // differ from the first.
        QTest::qSleep(1100);
        QCOMPARE(Open(path)->GetInt(KY_SETTING_BASIC_INSTALL_TIME, again), Status::Ok);
        QCOMPARE(again, first);
        QCOMPARE(Open(path)->SetInt(KY_SETTING_BASIC_INSTALL_TIME, 5), Status::ReadOnly);
    }

    void testRoundTripsSurviveReopen() {
        const std::string path = NewDb();
        // Mixes non-ASCII characters with one beyond the BMP, which needs a surrogate pair, so
        // both UTF-16 paths must round trip.
        const std::u16string name = u"\u5b89\u5168 Guard \U0001F6E1";
        {
            auto s = Open(path);
            QCOMPARE(s->SetInt(KY_SETTING_SCAN_UPLOAD, 1), Status::Ok);
            QCOMPARE(s->SetInt(KY_SETTING_SCAN_PACKAGE_SIZE, 250), Status::Ok);
            QCOMPARE(s->SetText(KY_SETTING_BASIC_PRODUCT_NAME, name), Status::Ok);
            QCOMPARE(s->SetText(KY_SETTING_BASIC_ADMININFO_EMAIL, u""), Status::Ok);
        }
        auto s = Open(path);
        int32_t v = 0;
        QCOMPARE(s->GetInt(KY_SETTING_SCAN_UPLOAD, v), Status::Ok);
        QCOMPARE(v, 1);
        QCOMPARE(s->GetInt(KY_SETTING_SCAN_PACKAGE_SIZE, v), Status::Ok);
        QCOMPARE(v, 250);
        std::u16string t;
        QCOMPARE(s->GetText(KY_SETTING_BASIC_PRODUCT_NAME, t), Status::Ok);
        QCOMPARE(Q(t), Q(name));
    }

    void testRefusedWrites_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Status>("expected");
        // Each row names the Status a single refused write must return; the test then checks that
        // the store stayed empty.
        QTest::newRow("number 13") << 13 << false << 1 << QString() << Status::Unknown;
        QTest::newRow("unknown text") << 2999 << true << 0 << "x" << Status::Unknown;
        QTest::newRow("switch above range")
            << int(KY_SETTING_SCAN_UPLOAD) << false << 2 << QString() << Status::OutOfRange;
        QTest::newRow("deal type below range")
            << int(KY_SETTING_MALWARE_DEAL_TYPE) << false << -1 << QString() << Status::OutOfRange;
        QTest::newRow("integer given text")
            << int(KY_SETTING_SCAN_UPLOAD) << true << 0 << "1" << Status::WrongKind;
        QTest::newRow("text given integer")
            << int(KY_SETTING_BASIC_PRODUCT_NAME) << false << 1 << QString() << Status::WrongKind;
        // 256 units are refused while testLongestTextAccepted stores 255, which puts the limit
        // between the two.
        QTest::newRow("256 characters") << int(KY_SETTING_BASIC_PRODUCT_NAME) << true << 0
                                        << QString(256, 'a') << Status::TooLong;
        // An unpaired high surrogate has no valid encoding, so the text is refused as a bad value
        // rather than as too long.
        QTest::newRow("lone surrogate") << int(KY_SETTING_BASIC_PRODUCT_NAME) << true << 0
                                        << QString(QChar(0xD800)) << Status::BadValue;
        QTest::newRow("computed uuid")
            << int(KY_SETTING_OTHER_UUID) << true << 0 << "abc" << Status::ReadOnly;
        QTest::newRow("computed connection state") << int(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD)
                                                   << false << 1 << QString() << Status::ReadOnly;
        // A server must be host:port with a port of at most 65535 and no spaces; each row breaks
        // exactly one of these rules.
        QTest::newRow("server without port")
            << int(KY_SETTING_BASIC_SWITCH_SERVER) << true << 0 << "10.0.0.1" << Status::BadValue;
        QTest::newRow("server port 65536") << int(KY_SETTING_BASIC_SWITCH_SERVER) << true << 0
                                           << "10.0.0.1:65536" << Status::BadValue;
        QTest::newRow("server with a space") << int(KY_SETTING_BASIC_SWITCH_SERVER) << true << 0
                                             << "evil host:80" << Status::BadValue;
        QTest::newRow("device record cut") << int(KY_SETTING_UPDATE_USBINFO) << true << 0
                                           << "1||||||4||||||sdb1" << Status::BadValue;
        // The second field reads 1 here, while the accepted records elsewhere carry 4 with the
        // volume sdb1.
        QTest::newRow("device record wrong length")
            << int(KY_SETTING_UPDATE_USBINFO) << true << 0 << "1||||||1||||||sdb1||||||X"
            << Status::BadValue;
    }
    void testRefusedWrites() {
        QFETCH(int, number);
        QFETCH(bool, isText);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(Status, expected);
        auto s = Open(NewDb());
        // Rows marked as text go through SetText, all others through SetInt, which is how the
        // kind-mismatch rows reach the wrong setter.
        Status got = isText ? s->SetText(number, U(text)) : s->SetInt(number, value);
        QCOMPARE(got, expected);
        // Nothing was written.
        QCOMPARE(s->GetStore()
                     .QueryRow("SELECT COUNT(*) FROM settings_value WHERE number <> ?",
                               {KY_SETTING_BASIC_INSTALL_TIME})
                     ->Int(0),
                 0);
        QCOMPARE(s->GetStore().QueryRow("SELECT COUNT(*) FROM settings_device")->Int(0), 0);
    }

    void testLongestTextAccepted() {
        auto s = Open(NewDb());
        // 255 characters that each take one UTF-16 unit but three UTF-8 bytes, so the limit counts
        // characters, not the 765 stored bytes.
        const std::u16string longest(255, u'\u4e2d');
        QCOMPARE(s->SetText(KY_SETTING_BASE_HOMEPAGE_USERANDURL, longest), Status::Ok);
        std::u16string back;
        QCOMPARE(s->GetText(KY_SETTING_BASE_HOMEPAGE_USERANDURL, back), Status::Ok);
        QVERIFY(back == longest);
    }

    void testNumber13NeverAnswers() {
        auto s = Open(NewDb());
        int32_t v = 0;
        std::u16string t;
        // Every kind of access to this number returns Unknown, not just writes.
        QCOMPARE(s->GetInt(KY_SETTING_INVALID, v), Status::Unknown);
        QCOMPARE(s->GetText(KY_SETTING_INVALID, t), Status::Unknown);
        QCOMPARE(s->Check(KY_SETTING_INVALID, u"x"), Status::Unknown);
    }

    void testUuidMadeOnceAndReset() {
        const std::string path = NewDb();
        // A lowercase version 4 uuid: the version digit is 4 and the variant digit is one of 8, 9,
        // a or b.
        const QRegularExpression v4(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        std::u16string first, again, reset;
        QCOMPARE(Open(path)->GetText(KY_SETTING_OTHER_UUID, first), Status::Ok);
        QVERIFY2(v4.match(Q(first)).hasMatch(), qPrintable(Q(first)));
        // A second Settings reads the same value, so the uuid is stored, not made again on each
        // open.
        QCOMPARE(Open(path)->GetText(KY_SETTING_OTHER_UUID, again), Status::Ok);
        QCOMPARE(Q(again), Q(first));

        auto s = Open(path);
        int32_t r = 0;
        // Reading this number returns Ok and, as the test expects, makes the next uuid read from
        // any Settings yield a new one.
        QCOMPARE(s->GetInt(KY_SETTING_BASIC_RESET_UUID, r), Status::Ok);
        QCOMPARE(Open(path)->GetText(KY_SETTING_OTHER_UUID, reset), Status::Ok);
        QVERIFY(v4.match(Q(reset)).hasMatch());
        QVERIFY(reset != first);
    }

    void testPassword() {
        const std::string path = NewDb();
        auto s = Open(path);
        const int kinds[] = {KY_SETTING_CHECK_EXIT, KY_SETTING_CHECK_UNINSTALL,
                             KY_SETTING_CHECK_SETTING};
        // Nothing stored: every check fails, even the empty text.
        QVERIFY(!s->HasPassword());
        // With no password stored, even the empty text must not pass a check.
        QCOMPARE(s->Check(KY_SETTING_CHECK_EXIT, u""), Status::Failed);
        QCOMPARE(s->Check(KY_SETTING_CHECK_EXIT, u"anything"), Status::Failed);

        const std::u16string secret = u"S3cret-\u5bc6\u7801";
        // An empty password is refused, so it can never be stored and then match an empty check.
        QCOMPARE(s->SetPassword(u""), Status::BadValue);
        QCOMPARE(s->SetPassword(secret), Status::Ok);
        for (int kind : kinds) {
            QCOMPARE(s->Check(kind, secret), Status::Ok);
            // A prefix and a trailing space both fail, so the check compares the whole text
            // exactly.
            QCOMPARE(s->Check(kind, u"S3cret-"), Status::Failed);
            QCOMPARE(s->Check(kind, secret + u" "), Status::Failed);
        }
        // A number that is not one of the check kinds is refused as the wrong kind, not as a
        // failed check.
        QCOMPARE(s->Check(KY_SETTING_SCAN_UPLOAD, secret), Status::WrongKind);

        // Stored as an Argon2id hash; the password is nowhere in the files.
        auto hash = s->GetStore().QueryRow("SELECT hash FROM settings_secret")->Text(0);
        QVERIFY(QString::fromStdString(hash).startsWith("$argon2id$"));
        const QByteArray utf8 = Q(secret).toUtf8();
        // Searches the database file and its write-ahead log; a log that does not exist is
        // skipped.
        for (const char* suffix : {"", "-wal"}) {
            QFile f(QString::fromStdString(path) + suffix);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            QVERIFY(!bytes.contains(utf8));
            // The first six bytes are searched for as well, which catches a password stored only
            // in part.
            QVERIFY(!bytes.contains(Q(secret).toUtf8().left(6)));
        }

        // A second process sees it; clearing makes every check fail again.
        QCOMPARE(Open(path)->Check(KY_SETTING_CHECK_SETTING, secret), Status::Ok);
        s->ClearPassword();
        QCOMPARE(s->Check(KY_SETTING_CHECK_EXIT, secret), Status::Failed);
        QCOMPARE(s->Check(KY_SETTING_CHECK_EXIT, u""), Status::Failed);
    }

    void testServerTestAndSwitch() {
        auto s = Open(NewDb());
        // One port accepts connections; the other was bound and closed again, so a connect to it
        // is refused at once.
        LoopbackListener open;
        LoopbackListener closed(false);
        QCOMPARE(
            s->SetText(KY_SETTING_BASIC_TEST_SERVER, U(QString("127.0.0.1:%1").arg(open.Port()))),
            Status::Ok);
        QCOMPARE(
            s->SetText(KY_SETTING_BASIC_TEST_SERVER, U(QString("127.0.0.1:%1").arg(closed.Port()))),
            Status::Failed);
        // A test never changes the stored server.
        std::u16string server;
        // The tests above must have left the stored server empty, the value a fresh store reports.
        QCOMPARE(s->GetText(KY_SETTING_BASIC_CLOUD_IP, server), Status::Ok);
        QCOMPARE(Q(server), QString());

        // An address that cannot answer is given up within the time-out.
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_CONNECT_TIMEOUT, 300), Status::Ok);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(s->SetText(KY_SETTING_BASIC_TEST_SERVER, u"192.0.2.1:9"), Status::Failed);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        // An IPv6 host with a port is accepted and read back verbatim; the refused write after it
        // must leave that value in place.
        QCOMPARE(s->SetText(KY_SETTING_BASIC_SWITCH_SERVER, u"fe80::1:8443"), Status::Ok);
        QCOMPARE(s->GetText(KY_SETTING_BASIC_CLOUD_IP, server), Status::Ok);
        QCOMPARE(Q(server), QString("fe80::1:8443"));
        QCOMPARE(s->SetText(KY_SETTING_BASIC_SWITCH_SERVER, u"10.1.2.3:"), Status::BadValue);
        QCOMPARE(s->GetText(KY_SETTING_BASIC_CLOUD_IP, server), Status::Ok);
        QCOMPARE(Q(server), QString("fe80::1:8443"));
    }

    void testCloudProbe() {
        auto s = Open(NewDb());
        LoopbackListener open;
        LoopbackListener closed(false);
        int32_t state = -1;
        // No address configured: not connected.
        QCOMPARE(s->ProbeCloudOnce(), 2);
        QCOMPARE(s->SetText(KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR, u"127.0.0.1"), Status::Ok);
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_PUBLIC_CLOUD_PORT, open.Port()), Status::Ok);
        QCOMPARE(s->ProbeCloudOnce(), 1);
        QCOMPARE(s->GetInt(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD, state), Status::Ok);
        QCOMPARE(state, 1);
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_PUBLIC_CLOUD_PORT, closed.Port()), Status::Ok);
        QCOMPARE(s->ProbeCloudOnce(), 2);

        // In the background: a changed address is probed at once, reads never wait.
        s->StartCloudProbe();
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_PUBLIC_CLOUD_PORT, open.Port()), Status::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(
            s->GetInt(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD, state) == Status::Ok && state == 1,
            10000);
        // Stopped explicitly, while both listeners are still alive, before the test returns.
        s->StopCloudProbe();
    }

    // A name whose lookup hangs (a name server that never answers) holds neither
    // the server test nor the cloud probe past the connect time-out. Runs the next
    // test in a mount namespace whose resolv.conf points at a silent server.
    void testLookupBoundedByTheTimeOut() {
        // Binding port 53, creating a mount namespace and bind-mounting over /etc/resolv.conf all
        // need root.
        if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty()) {
            QSKIP("needs root and unshare for a private resolv.conf");
        }
        // Binding the socket keeps queries from being refused at once, so a lookup waits for its
        // full resolver time-out.
        QUdpSocket silent;  // receives the queries and never answers
        QVERIFY2(silent.bind(QHostAddress("127.83.21.7"), 53), qPrintable(silent.errorString()));
        const QString resolv = dir_.filePath("resolv.conf");
        QFile file(resolv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One attempt of 30 seconds keeps the plain lookup hanging far past the time-outs set
        // inside the namespace.
        file.write("nameserver 127.83.21.7\noptions timeout:30 attempts:1\n");
        file.close();
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KY_LOOKUP_INNER", "1");
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        // sh gets the resolv.conf path as $0 and this binary as $1; the bind mount is seen only in
        // the private namespace, and exec runs just testLookupInNamespace there, with
        // KY_LOOKUP_INNER set.
        inner.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" "
                                "testLookupInNamespace",
                                resolv, QCoreApplication::applicationFilePath()});
        // The inner run may take a while, so it gets two minutes before the test gives up.
        QVERIFY(inner.waitForFinished(120000));
        const QByteArray out = inner.readAll();
        // A skipped inner test also exits with 0, so the PASS line is required as well.
        QVERIFY2(
            inner.exitCode() == 0 && out.contains("PASS   : TestSettings::testLookupInNamespace"),
            out.constData());
    }
    void testLookupInNamespace() {
        // Run on its own, outside the namespace, this test would hit the real name server, so it
        // skips.
        if (qEnvironmentVariableIsEmpty("KY_LOOKUP_INNER")) {
            QSKIP("runs inside testLookupBoundedByTheTimeOut");
        }
        const char* name = "unanswered.kytray-test.example";
        // The plain lookup really hangs here, or this test proves nothing.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // A detached plain lookup that sets the flag only when it returns; the shared_ptr keeps
        // the flag alive if the thread outlives this test.
        std::thread([done, name] {
            addrinfo* list = nullptr;
            if (::getaddrinfo(name, "80", nullptr, &list) == 0) {
                ::freeaddrinfo(list);
            }
            *done = true;
        }).detach();

        auto s = Open(NewDb());
        // 500 ms, against a resolver that waits 30 seconds; the 3000 ms bound leaves room for
        // slack.
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_CONNECT_TIMEOUT, 500), Status::Ok);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(s->SetText(KY_SETTING_BASIC_TEST_SERVER, U(QString(name) + ":80")),
                 Status::Failed);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // A second test while the first lookup is still out there.
        QCOMPARE(s->SetText(KY_SETTING_BASIC_TEST_SERVER, U(QString(name) + ":443")),
                 Status::Failed);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

        // The probe gives up its lookup at once when stopped.
        QCOMPARE(s->SetInt(KY_SETTING_BASIC_CONNECT_TIMEOUT, 60000), Status::Ok);
        QCOMPARE(s->SetText(KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR, U(name)), Status::Ok);
        s->StartCloudProbe();
        // Gives the background probe time to start its lookup before it is stopped.
        QTest::qWait(300);
        timer.restart();
        s->StopCloudProbe();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // If the plain lookup came back, the name server answered, and the bounds above proved
        // nothing.
        QVERIFY2(!*done, "the name server answered: the lookups were not held up");
    }

    void testDeviceRecords() {
        auto s = Open(NewDb());
        // The same volume arrives with a disk id and is then removed with an empty id; each write
        // adds a row.
        const std::u16string arrival = u"1||||||4||||||sdb1||||||SanDisk_1234";
        const std::u16string removal = u"0||||||4||||||sdb1||||||";
        QCOMPARE(s->SetText(KY_SETTING_UPDATE_USBINFO, arrival), Status::Ok);
        QCOMPARE(s->SetText(KY_SETTING_UPDATE_USBINFO, removal), Status::Ok);
        std::u16string last;
        QCOMPARE(s->GetText(KY_SETTING_UPDATE_USBINFO, last), Status::Ok);
        QCOMPARE(Q(last), Q(removal));
        // Rows come back in insertion order, so the first row is the arrival.
        auto rows =
            s->GetStore().Query("SELECT state, volume, disk_id FROM settings_device ORDER BY id");
        QCOMPARE(int(rows.size()), 2);
        QCOMPARE(rows[0].Int(0), 1);
        QCOMPARE(rows[0].Text(1), std::string("sdb1"));
        QCOMPARE(rows[0].Text(2), std::string("SanDisk_1234"));
        // The removal row stores state 0; the last record written is what GetText returns.
        QCOMPARE(rows[1].Int(0), 0);
    }

    void testVolumeLookupRefusesPaths_data() {
        QTest::addColumn<QString>("volume");
        // Path parts, an empty name and a device that does not exist must all fail to resolve to a
        // disk id.
        QTest::newRow("parent") << "..";
        QTest::newRow("climbing") << "../../../etc";
        QTest::newRow("nested") << "sda/../../x";
        QTest::newRow("empty") << "";
        QTest::newRow("absent") << "nosuchdisk9";
    }
    void testVolumeLookupRefusesPaths() {
        QFETCH(QString, volume);
        auto s = Open(NewDb());
        // The string is both input and output: GetText reads the volume from it and, on success,
        // replaces it with the disk id.
        std::u16string key = U(volume);
        QVERIFY(s->GetText(KY_SETTING_SYMBOL_TO_DISKID, key) != Status::Ok);
    }

    // On a machine with an identifiable disk, the volume -> id -> volume round trip.
    void testVolumeLookup() {
        auto s = Open(NewDb());
        const QDir block("/sys/class/block");
        // The first block device that reports an id is used and the test returns; QSKIP is reached
        // only when none does.
        for (const QString& name : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::u16string id = U(name);
            if (s->GetText(KY_SETTING_SYMBOL_TO_DISKID, id) != Status::Ok)
                continue;
            QVERIFY(!id.empty());
            // The /dev/ form of the same name must map to the same id.
            std::u16string slashDev = U("/dev/" + name);
            QCOMPARE(s->GetText(KY_SETTING_SYMBOL_TO_DISKID, slashDev), Status::Ok);
            QCOMPARE(Q(slashDev), Q(id));
            std::u16string volume = id;
            // The reverse lookup, then the forward one again, must come back to the first id.
            QCOMPARE(s->GetText(KY_SETTING_DISKID_TO_SYMBOL, volume), Status::Ok);
            std::u16string idAgain = volume;
            QCOMPARE(s->GetText(KY_SETTING_SYMBOL_TO_DISKID, idAgain), Status::Ok);
            QCOMPARE(Q(idAgain), Q(id));
            return;
        }
        QSKIP("no block device on this machine reports a disk id");
    }

    void testMachineIdentity() {
        auto s = Open(NewDb());
        std::u16string ip, mac;
        // With no address to report besides loopback, the test skips instead of failing.
        if (s->GetText(KY_SETTING_ABOUT_LOCALIP, ip) != Status::Ok)
            QSKIP("no network interface besides loopback");
        bool found = false;
        // Finds the interface that owns the reported address; its MAC must match, compared in
        // upper case.
        for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry& e : iface.addressEntries()) {
                if (e.ip().toString() != Q(ip))
                    continue;
                found = true;
                QCOMPARE(s->GetText(KY_SETTING_ABOUT_MAC, mac), Status::Ok);
                QCOMPARE(Q(mac).toUpper(), iface.hardwareAddress().toUpper());
            }
        }
        QVERIFY2(found, qPrintable(Q(ip)));
    }

    void testScanAdapterFacts() {
        auto s = Open(NewDb());
        // Starts non-empty so the test shows GetText overwrites it with an empty version when
        // nothing is stored.
        std::u16string version = u"stale";
        QCOMPARE(s->GetText(KY_SETTING_BASIC_VIRUS_VERSION, version), Status::Ok);
        QCOMPARE(Q(version), QString());
        // Values put under the scan adapter's owner show through the settings reads with no
        // further step.
        s->GetStore().PutValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey,
                               "daily 27100, main 62");
        s->GetStore().PutValue(kystore::kScanAdapterOwner, kystore::kUndealtThreatsKey, 3);
        QCOMPARE(s->GetText(KY_SETTING_BASIC_VIRUS_VERSION, version), Status::Ok);
        QCOMPARE(Q(version), QString("daily 27100, main 62"));
        int32_t n = 0;
        QCOMPARE(s->GetInt(KY_SETTING_NOT_HANDLE_NUMBER, n), Status::Ok);
        QCOMPARE(n, 3);
    }

    void testAuthorization() {
        auto s = Open(NewDb());
        // An empty path and a number that takes no path are both refused, so the table holds just
        // the first row.
        QCOMPARE(s->SetIntText(KY_SETTING_MEDIUM_AUTHORIZATION, 500, u"/media/usb/tool.sh"),
                 Status::Ok);
        QCOMPARE(s->SetIntText(KY_SETTING_MEDIUM_AUTHORIZATION, 500, u""), Status::BadValue);
        QCOMPARE(s->SetIntText(KY_SETTING_SCAN_UPLOAD, 1, u"x"), Status::WrongKind);
        // QueryRow returns the single row, which only the first call could have made.
        auto row = s->GetStore().QueryRow("SELECT path, kind FROM settings_authorization");
        QCOMPARE(row->Text(0), std::string("/media/usb/tool.sh"));
        QCOMPARE(row->Int(1), 500);
    }
};

// The test needs no GUI, so it runs without a graphical application.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
