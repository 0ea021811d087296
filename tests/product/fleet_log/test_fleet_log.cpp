// Fleet records: the key=value text that no value can forge, the adapter's records
// mapped to named fields, a syslog capture, and the journal read back with journalctl.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "product/fleet_log/fleet_log.h"
#include "tests/product/fleet_log/fleet_fields.h"

using kytest::FleetFields;

class FleetLogTest : public QObject {
    Q_OBJECT

private slots:
    // Every value comes back whole, and none adds a field or a line.
    void valuesRoundTrip_data() {
        // "bare" says whether QuoteValue leaves the value as it is; every row but the plain path
        // needs quoting, the empty value included.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << QByteArray("/tmp/eicar.com") << true;
        QTest::newRow("space") << QByteArray("/home/a b/x") << false;
        QTest::newRow("forged field") << QByteArray("x EVENT=fake RESULT=0") << false;
        QTest::newRow("forged line")
            << QByteArray("x\n<13>Dec 1 00:00:00 h fake: EVENT=x") << false;
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << false;
        QTest::newRow("equals") << QByteArray("a=b") << false;
        // Bytes that are not UTF-8 have to survive; FleetFields reads them back through the \xHH
        // escape.
        QTest::newRow("not utf-8") << QByteArray("/tmp/\xff\xfe.bin") << false;
        QTest::newRow("chinese") << QByteArray("/home/用户/病毒.exe") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("control") << QByteArray(
                                        "a\x01\x7f"
                                        "b\tc\r")
                                 << false;
    }
    void valuesRoundTrip() {
        QFETCH(QByteArray, value);
        QFETCH(bool, bare);
        kyfleet::Event e;
        e.event = "dispose";
        e.path = value.toStdString();
        e.threat = value.toStdString();
        e.user = "tester";
        const std::string text = kyfleet::KeyValueText(e);
        // No raw CR or LF may appear, or the text would split into a second syslog line, which is
        // what the "forged line" row tries.
        QVERIFY(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos);
        QCOMPARE(kyfleet::QuoteValue(e.path) == e.path, bare);
        // The "tag[1]: " prefix mimics a syslog header so FleetFields starts after "]: ".
        std::map<std::string, std::string> f = FleetFields("tag[1]: " + text);
        // Whatever the value holds, there are exactly seven fields; the text "EVENT=fake RESULT=0"
        // in a value must not add any.
        QCOMPARE(f.size(), std::size_t(7));
        QCOMPARE(f["EVENT"], std::string("dispose"));
        QCOMPARE(f["PATH"], e.path);
        QCOMPARE(f["THREAT"], e.path);
        QCOMPARE(f["USER"], std::string("tester"));
    }

    // The adapter's structured records and the named fields they become.
    void adapterRecords_data() {
        // An empty expected value means the record gives that field no value.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("threat");
        QTest::addColumn<QString>("scanStart");
        // The record has no scan_start, so scanId stays empty. "virus" becomes the threat, and the
        // escaped quotes in "path" are decoded.
        QTest::newRow("dispose")
            << "{\"event\":\"dispose\",\"action\":\"quarantine\",\"path\":\"/tmp/a "
               "\\\"b\\\"\",\"virus\":\"Test.EICAR-File\",\"dispose_type\":0,\"result\":0,\"item\":"
               "\"ab12\"}"
            << "dispose"
            << "quarantine"
            << "0"
            << "/tmp/a \"b\""
            << "Test.EICAR-File"
            << "";
        // handle_type 20 is expected as action "trust", and handle_res becomes the result.
        QTest::newRow("threat trusted")
            << "{\"event\":\"threat\",\"scan_start\":1700000000,\"scan_type\":1,\"path\":\"/"
               "x\",\"virus\":\"V\",\"handle_type\":20,\"handle_res\":0}"
            << "threat"
            << "trust"
            << "0"
            << "/x"
            << "V"
            << "1700000000";
        // handle_type 0 is expected as "dealt"; handle_res 3 comes through as "3".
        QTest::newRow("threat dealt")
            << "{\"event\":\"threat\",\"scan_start\":1700000001,\"path\":\"/"
               "y\",\"virus\":\"V\",\"handle_type\":0,\"handle_res\":3}"
            << "threat"
            << "dealt"
            << "3"
            << "/y"
            << "V"
            << "1700000001";
        // A scan_finished record takes its scan time from "start", its action is "finish", and
        // finished:false gives the result "stopped".
        QTest::newRow("scan finished")
            << "{\"event\":\"scan_finished\",\"finished\":false,\"scan_type\":2,\"start\":"
               "1700000002,\"duration\":9,\"files\":40,\"threats\":1,\"dealt\":0}"
            << "scan_finished"
            << "finish"
            << "stopped"
            << ""
            << ""
            << "1700000002";
        QTest::newRow("detection")
            << "{\"event\":\"detection\",\"scan_start\":1700000003,\"scan_type\":0,\"path\":\"/tmp/"
               "\\u0001x\\n\",\"virus\":\"W\",\"sha256\":\"00\"}"
            << "detection"
            << "detect"
            << ""
            << "/tmp/\x01x\n"
            << "W"
            << "1700000003";
    }
    void adapterRecords() {
        QFETCH(QString, record);
        kyfleet::Event e;
        // FromCee takes the "@cee: " prefix followed by a JSON object.
        QVERIFY(kyfleet::FromCee("@cee: " + record.toStdString(), &e));
        QTEST(QString::fromStdString(e.event), "event");
        QTEST(QString::fromStdString(e.action), "action");
        QTEST(QString::fromStdString(e.result), "result");
        QTEST(QString::fromStdString(e.path), "path");
        QTEST(QString::fromStdString(e.threat), "threat");
        QFETCH(QString, scanStart);
        // scanId is the scan's start time, a dash and this process's id, for example "1700000000-"
        // followed by the pid; it is empty when the record has no start time.
        QCOMPARE(QString::fromStdString(e.scanId),
                 scanStart.isEmpty() ? QString() : scanStart + "-" + QString::number(getpid()));
    }

    // Messages that are not records: no "@cee: " prefix, no event key, broken JSON, a nested
    // object as a value, and an array.
    void notRecords_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("diagnostic") << "scan engine started at /x";
        QTest::newRow("no event") << "@cee: {\"path\":\"/x\"}";
        QTest::newRow("broken") << "@cee: {\"event\":\"dispose\",\"path\":";
        QTest::newRow("nested") << "@cee: {\"event\":\"x\",\"a\":{\"b\":1}}";
        QTest::newRow("not an object") << "@cee: [1,2]";
    }
    void notRecords() {
        QFETCH(QString, message);
        kyfleet::Event e;
        QVERIFY(!kyfleet::FromCee(message.toStdString(), &e));
        QVERIFY(!kyfleet::WriteIfRecord(5, "T", message.toStdString()));
    }

    // Without a journal, one syslog datagram per record, tagged, with the fields.
    void syslogCapture() {
        // A datagram socket bound in a temporary folder stands in for the log; KY_SYSLOG_SOCKET
        // points the writer at it.
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/log.sock";
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr{} zeroes sun_path, and copying at most its size minus one keeps the last byte as
        // the terminating NUL.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(path));
        // Severity 4 with user facility 1 gives 1 * 8 + 4 = 12, the "<12>" checked below.
        QVERIFY(
            kyfleet::WriteIfRecord(4, "ScanDispatchAdapter",
                                   "@cee: {\"event\":\"restore\",\"item\":\"ab\",\"path\":\"/tmp/q "
                                   "x\",\"virus\":\"V\",\"result\":-5}"));
        qunsetenv("KY_SYSLOG_SOCKET");
        char buf[4096];
        // The datagram is already queued when WriteIfRecord returns, so MSG_DONTWAIT makes an
        // empty socket fail the test instead of hanging it.
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        close(fd);
        QVERIFY(n > 0);
        const std::string line(buf, static_cast<std::size_t>(n));
        QVERIFY2(line.rfind("<12>", 0) == 0, line.c_str());  // user facility, warning
        // The header carries the tag and this process's id, and EVENT is the first field.
        QVERIFY(line.find(" ScanDispatchAdapter[" + std::to_string(getpid()) +
                          "]: EVENT=restore ") != std::string::npos);
        std::map<std::string, std::string> f = FleetFields(line);
        QCOMPARE(f["PATH"], std::string("/tmp/q x"));
        // A restore record gets ACTION "restore", and the negative result passes through
        // unchanged.
        QCOMPARE(f["ACTION"], std::string("restore"));
        QCOMPARE(f["RESULT"], std::string("-5"));
        QCOMPARE(f["ITEM"], std::string("ab"));
        // USER is filled in although the record names no user.
        QVERIFY(!f["USER"].empty());
    }

    // A log that reads nothing loses records; the writer (a scan's worker) never waits.
    void stalledLogNeverBlocks() {
        // The socket is bound but never read, so its queue fills and stays full.
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/stalled.sock";
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(path));
        kyfleet::Event e;
        e.event = "detection";
        // A 2000-byte path makes each datagram large, so only a few fit in the queue.
        e.path = std::string(2000, 'x');
        // Were a send to wait, this loop would never end (the queue holds a few records).
        int written = 0;
        for (int i = 0; i < 200; ++i) {
            written += kyfleet::Write(e, "T") ? 1 : 0;
        }
        qunsetenv("KY_SYSLOG_SOCKET");
        close(fd);
        // Some writes succeed and some fail: when the queue is full, Write returns false instead
        // of waiting.
        QVERIFY(written > 0 && written < 200);
    }

    // Where a journal runs, the record is a journal entry with the named fields. The
    // system's journal when there is one; else a journal started for this test in a
    // private mount namespace (needs root), read back with journalctl -o json.
    void journalRoundTrip() {
        // The writer fills in action "quarantine", result "0", files "12" and the tag
        // "KyFleetTest", all checked at the end.
        const QString writer = qEnvironmentVariable("KY_BUILD_DIR") + "/tests/fleet_log_writer";
        // Seconds plus the pid make the scan id distinct, so the journalctl match finds only this
        // run's entry.
        const QString scanId =
            QStringLiteral("%1-%2").arg(QDateTime::currentSecsSinceEpoch()).arg(getpid());
        // Non-ASCII text, quotes, a newline and a forged "EVENT=" must all reach the journal as
        // one field value.
        const QString path = QString::fromUtf8("/tmp/用户 \"x\"\nEVENT=fake");
        QByteArray json;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without KY_SYSLOG_SOCKET the writer does not send to a test socket left in the
        // environment.
        env.remove("KY_SYSLOG_SOCKET");
        if (QFile::exists("/run/systemd/journal/socket")) {
            QProcess w;
            w.setProcessEnvironment(env);
            w.start(writer, {"detection", scanId, path, "Test.EICAR-File"});
            QVERIFY(w.waitForFinished(10000) && w.exitCode() == 0);
            QProcess j;
            j.start("journalctl", {"-o", "json", "--no-pager", "SCAN_ID=" + scanId});
            QVERIFY(j.waitForFinished(20000));
            json = j.readAllStandardOutput();
        } else {
            if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty() ||
                !QFile::exists("/lib/systemd/systemd-journald")) {
                QSKIP(
                    "no journal runs here and none can be started (needs root, unshare, journald)");
            }
            // tmpfs over /run and /var/log keeps the private journald away from the host's files.
            // It waits up to 100 × 0.05 s for the socket and polls journalctl up to 40 × 0.05 s.
            // $0, $1 and $2 are the writer, the scan id and the path.
            const QString script = QStringLiteral(
                "set -e\n"
                "mount -t tmpfs tmpfs /run\n"
                "mount -t tmpfs tmpfs /var/log\n"
                "mkdir -p /run/systemd/journal\n"
                "/lib/systemd/systemd-journald >/dev/null 2>&1 &\n"
                "jd=$!\n"
                "for i in $(seq 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; "
                "done\n"
                "\"$0\" detection \"$1\" \"$2\" Test.EICAR-File\n"
                "for i in $(seq 40); do\n"
                "  out=$(journalctl -D /run/log/journal -o json --no-pager SCAN_ID=\"$1\")\n"
                "  [ -n \"$out\" ] && break; sleep 0.05\n"
                "done\n"
                "kill $jd\n"
                "printf '%s\\n' \"$out\"\n");
            QProcess p;
            p.setProcessEnvironment(env);
            // Passing the path as an argument, not inside the script, means its quotes and newline
            // need no shell escaping.
            p.start("unshare",
                    {"-m", "--propagation", "private", "sh", "-c", script, writer, scanId, path});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            json = p.readAllStandardOutput();
        }
        // journalctl -o json writes one object per line; the first line is the matching entry.
        const QJsonObject o = QJsonDocument::fromJson(json.split('\n').first()).object();
        QVERIFY2(!o.isEmpty(), json.constData());
        QCOMPARE(o.value("EVENT").toString(), QString("detection"));
        QCOMPARE(o.value("SCAN_ID").toString(), scanId);
        QCOMPARE(o.value("PATH").toString(), path);
        QCOMPARE(o.value("THREAT").toString(), QString("Test.EICAR-File"));
        QCOMPARE(o.value("ACTION").toString(), QString("quarantine"));
        QCOMPARE(o.value("RESULT").toString(), QString("0"));
        // The extra key "files" appears as the upper-case field FILES.
        QCOMPARE(o.value("FILES").toString(), QString("12"));
        QCOMPARE(o.value("SYSLOG_IDENTIFIER").toString(), QString("KyFleetTest"));
        QVERIFY(!o.value("USER").toString().isEmpty());
        // MESSAGE carries the key=value text, starting with EVENT and then SCAN_ID.
        QVERIFY(o.value("MESSAGE").toString().startsWith("EVENT=detection SCAN_ID=" + scanId));
    }
};

QTEST_APPLESS_MAIN(FleetLogTest)
#include "test_fleet_log.moc"
