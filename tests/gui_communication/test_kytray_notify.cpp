// kytray-notify against an endpoint started by the test.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "gui_communication/comm_server.h"
#include "tests/gui_communication/noticefixture.h"

using KY::LOCALSOCKET::NamedPipe;

namespace {

// Every notice the server hands to its callback lands here; init clears it before each test
// function, so each function starts counting from zero.
NoticeRecorder g_notices;

// An endpoint that takes notices and never acknowledges them.
bool SwallowNotice(NamedPipe* pipe) {
    // Large enough for one read; the loop only drains, and what is read is thrown away.
    char buffer[4096];
    try {
        // Reads until Read throws a SystemException, which ends the loop; nothing is ever written
        // back, so the client is left waiting for an acknowledgement.
        for (;;) {
            pipe->Read(buffer, sizeof(buffer));
        }
    } catch (const KY::SystemException&) {
    }
    return true;
}
// Handler for the Mute_write server in mutedEndpoint: it neither reads nor writes the pipe, so no
// reply ever reaches the client.
bool KeepReplyPipe(NamedPipe*) {
    return false;
}

// Result of one kytray-notify run: exitCode stays -1 when the process did not start or ran past
// its timeout, and is -2 when it crashed.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

}  // namespace

class TestKytrayNotify : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void help();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void rawSendsUnchecked_data();
    void rawSendsUnchecked();
    void unreadableNotice_data();
    void unreadableNotice();
    void noEndpoint();
    void noticeAndReplies_data();
    void noticeAndReplies();
    void oversizedNoticeNotAcknowledged();
    void mutedEndpoint();

private:
    // Built under KY_BUILD_DIR; initTestCase fails early if this is not an executable file.
    QString Program() const { return qEnvironmentVariable("KY_BUILD_DIR") + "/bin/kytray-notify"; }
    QString WriteFile(const QString& name, const QByteArray& content);
    Run Execute(const QStringList& args, const QByteArray& input = QByteArray(),
                int timeoutMs = 30000);

    QTemporaryDir m_dir;
    CCommServer* m_server = nullptr;
};

void TestKytrayNotify::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Every file a test writes goes under this temporary directory, which is removed when the test
    // object goes away.
    QVERIFY(UsePrivateFolders(m_dir.path()));
    QVERIFY(QFileInfo(Program()).isExecutable());
    // The clients in this file reach the server by this name through --endpoint; noEndpoint shows
    // the client looks for a pipe named with a _write suffix.
    m_server = CCommServer::GetInstance(u"NotifyTest");
    m_server->SetCallback(&NoticeRecorder::Callback, &g_notices);
}

void TestKytrayNotify::cleanupTestCase() {
    CCommServer::ReleaseInstance();
}

void TestKytrayNotify::init() {
    g_notices.Clear();
}

QString TestKytrayNotify::WriteFile(const QString& name, const QByteArray& content) {
    // The path is returned even when the open fails, so the run that uses it reports the problem
    // itself.
    const QString path = m_dir.path() + "/" + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
    return path;
}

Run TestKytrayNotify::Execute(const QStringList& args, const QByteArray& input, int timeoutMs) {
    QProcess process;
    process.start(Program(), args);
    Run run;
    // A program that cannot start leaves run at its defaults (exitCode -1, empty output).
    if (!process.waitForStarted()) {
        return run;
    }
    process.write(input);
    // Closing stdin gives a client reading "-" its end of input; without it those runs would block
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // A hung run is killed and reaped, and its exitCode stays -1 so the test's comparison
        // fails.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestKytrayNotify::help() {
    // Usage goes to standard output with status 0 and names the options, the input forms and the
    // exit statuses.
    const Run run = Execute({"--help"});
    QCOMPARE(run.exitCode, 0);
    for (const char* word :
         {"--endpoint", "--replies", "FILE|-", "ZEMKOCOMMMSG", "Exit status", "KyTrayPop"}) {
        QVERIFY2(run.out.contains(word), word);
    }
    // An unknown option, a non-numeric --replies value and no arguments at all each give status 1.
    QCOMPARE(Execute({"--bogus", "x"}).exitCode, 1);
    QCOMPARE(Execute({"--replies", "soon", "x"}).exitCode, 1);
    QCOMPARE(Execute({}).exitCode, 1);
}

void TestKytrayNotify::refusedBeforeSending_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain text") << QByteArray("hello");
    QTest::newRow("array") << QByteArray("[{\"type\":1}]");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("object and more") << QByteArray("{\"type\":1} {}");
    QTest::newRow("cut short") << QByteArray("{\"type\":");
    // The reader throws past its nesting limit: refused, not aborted.
    QTest::newRow("100000 brackets") << QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("deep object") << QByteArray(100000, '{');
}

void TestKytrayNotify::refusedBeforeSending() {
    QFETCH(QByteArray, text);
    const Run run = Execute({"--endpoint", "NotifyTest", "-"}, text);
    // Status 4 means the text was not a single JSON object and nothing was sent.
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains("not a JSON object"), run.err.constData());
    // Gives a stray notice time to reach the server before asserting none arrived.
    QTest::qWait(100);
    QCOMPARE(g_notices.Count(), std::size_t(0));
}

// --raw: the bytes go out as they are; the endpoint acknowledges whatever arrives.
void TestKytrayNotify::rawSendsUnchecked_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain text") << QByteArray("hello");
    QTest::newRow("two objects") << QByteArray("{\"a\":1}{\"b\":2}");
    QTest::newRow("deep nesting") << QByteArray(100000, '[');
}

void TestKytrayNotify::rawSendsUnchecked() {
    QFETCH(QByteArray, text);
    const Run run = Execute({"--endpoint", "NotifyTest", "--raw", "-"}, text);
    QCOMPARE(run.exitCode, 0);
    // QTRY retries because the server may run its callback after the client has already exited.
    QTRY_COMPARE(g_notices.Count(), std::size_t(1));
    // With --raw the server gets exactly the bytes given, even ones that are not JSON.
    QCOMPARE(g_notices.First(), text);
}

void TestKytrayNotify::unreadableNotice_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("why");
    // The second column is the system's error text the client must include.
    QTest::newRow("missing") << "missing.json" << QByteArray("No such file");
    QTest::newRow("a directory") << "." << QByteArray("Is a directory");
}

void TestKytrayNotify::unreadableNotice() {
    QFETCH(QString, file);
    QFETCH(QByteArray, why);
    const Run run = Execute({"--endpoint", "NotifyTest", m_dir.filePath(file)});
    // An unreadable notice file gives status 1 before any connection is made.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("cannot read the notice from"), run.err.constData());
    QVERIFY2(run.err.contains(why), run.err.constData());
    QTest::qWait(100);
    QCOMPARE(g_notices.Count(), std::size_t(0));
}

void TestKytrayNotify::noEndpoint() {
    const QString file = WriteFile("notice.json", "{\"type\":1}");
    const Run run = Execute({"--endpoint", "NobodyHere", file});
    // Status 2 when nothing is listening on the endpoint.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("no notice endpoint \"NobodyHere_write\" is running"),
             run.err.constData());
}

void TestKytrayNotify::noticeAndReplies_data() {
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("file") << false;
    QTest::newRow("standard input") << true;
}

void TestKytrayNotify::noticeAndReplies() {
    QFETCH(bool, fromStdin);
    const QByteArray notice = "{\"method\":\"pop\",\"type\":7,\"address\":\"svc\",\"index_id\":3}";
    QProcess process;
    // --replies 4 keeps the client running after its notice is acknowledged, printing each reply
    // it gets.
    QStringList args{"--endpoint", "NotifyTest", "--replies", "4"};
    args << (fromStdin ? QString("-") : WriteFile("reply.json", notice));
    process.start(Program(), args);
    QVERIFY(process.waitForStarted());
    if (fromStdin) {
        process.write(notice);
    }
    process.closeWriteChannel();

    // The reply peer exists only once the notice has arrived, so replies are not sent before this.
    const bool received = QTest::qWaitFor([] { return g_notices.Count() == 1; }, 10000);
    // The newest reply peer is this process once the server has taken it; older
    // peers have exited, so a send to one of them fails.
    const QByteArray first =
        "{\"Callback\":[{\"address\":\"svc\",\"index\":3}],\"method\":\"pop\"}\n";
    const QByteArray second = "{\"Callback\":[],\"method\":\"\"}\n";
    bool sent = false;
    if (received) {
        // TrySend is retried until the server has the client's reply connection; the second reply
        // goes out only after the first succeeded.
        sent = QTest::qWaitFor([&] { return TrySend(m_server, first); }, 5000);
        if (sent) {
            m_server->SendMsg(second.constData(), int(second.size()));
        }
    }
    // The checks come after the process has finished or been killed, so a failed check never
    // leaves the client running.
    const bool finished = process.waitForFinished(20000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY(received);
    QVERIFY(sent);
    QVERIFY(finished);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(g_notices.First(), notice);
    // Each reply comes out on standard output unchanged and in the order sent.
    QCOMPARE(process.readAllStandardOutput(), first + second);
}

void TestKytrayNotify::oversizedNoticeNotAcknowledged() {
    QByteArray big = "{\"pad\":\"";
    // 5 * 1024 * 1024 = 5242880 bytes of padding inside one JSON string.
    big += QByteArray(5 * 1024 * 1024, 'x');
    big += "\"}";
    const Run run = Execute({"--endpoint", "NotifyTest", WriteFile("big.json", big)});
    // Status 3: the client sent the notice but got no acknowledgement, and the server passed
    // nothing to the callback.
    QCOMPARE(run.exitCode, 3);
    // "acknowledg" matches both "acknowledge" and "acknowledgement" in the message.
    QVERIFY2(run.err.contains("acknowledg"), run.err.constData());
    QCOMPARE(g_notices.Count(), std::size_t(0));
}

void TestKytrayNotify::mutedEndpoint() {
    // Stands in for a server under the endpoint name "Mute": the read side swallows notices and
    // the write side stays silent.
    KY::LocalSocket::Server reads(u"Mute_read", 1);
    KY::LocalSocket::Server writes(u"Mute_write", 1);
    reads.Listen(&SwallowNotice);
    writes.Listen(&KeepReplyPipe);
    const Run run = Execute({"--endpoint", "Mute", WriteFile("mute.json", "{\"type\":1}")});
    // With no acknowledgement the client gives up after 5 seconds with status 3.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("no acknowledgement within 5 seconds"), run.err.constData());
}

QTEST_GUILESS_MAIN(TestKytrayNotify)
#include "test_kytray_notify.moc"
