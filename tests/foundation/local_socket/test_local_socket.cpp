// Local sockets: names, connect rules, the server's threads, who may connect.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/errnums.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/runtime_dir.h"
#include "tests/foundation/testtext.h"

using KY::LocalSocket::Client;
using KY::LOCALSOCKET::NamedPipe;
using KY::LocalSocket::Server;

namespace {

// Servers take a plain function; each test sets what it does and stops its
// server before the next one runs.
std::function<bool(NamedPipe*)> g_handler;
// Server::Listen takes a plain function pointer, so this adapter forwards each accepted pipe to
// whatever lambda the running test stored in g_handler and returns its verdict (true: close the
// connection, false: keep it).
bool Handler(NamedPipe* pipe) {
    return g_handler(pipe);
}

// Loops until exactly size bytes have arrived, because one Read may return fewer bytes than asked.
// With size 0 it returns an empty array without calling Read.
QByteArray ReadAll(NamedPipe& pipe, std::size_t size) {
    QByteArray data(static_cast<qsizetype>(size), '\0');
    std::size_t got = 0;
    while (got < size) {
        got += pipe.Read(data.data() + got, size - got);
    }
    return data;
}

// Leaves a socket file with nobody listening, as a crashed server does.
void MakeStaleSocket(const QByteArray& path) {
    // Binding creates the socket file, and closing without listen() or unlink leaves that file on
    // disk with nothing behind it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zero-initialised and at most sizeof(sun_path) - 1 bytes are copied, so the path
    // stays NUL-terminated. A longer path is cut short.
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
}

}  // namespace

// Each private slot is a Qt Test function run in declaration order, and a slot ending in _data
// supplies the rows for the slot of the same name.
class TestLocalSocket : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test, so it must set XDG_RUNTIME_DIR and TMPDIR before any socket is
    // made. Every pipe then lands under m_runtime/kytray, and the log goes to files under the
    // temporary directory.
    void initTestCase();
    // Runs after every test function and clears the handler, so no lambda that captured a finished
    // test's locals can be called by a later server.
    void cleanup();
    void names_data();
    void names();
    void nullArguments();
    void noServerAndStaleSocket();
    void busyServerTimesOut();
    void secondServerOnNameRefused();
    void waitForConnectionTimesOutAndWakes();
    void readWriteAndEndOfStream();
    void flushWaitsForTheReader();
    void flushFailsWhenTheReaderCloses_data();
    void flushFailsWhenTheReaderCloses();
    void handlerRepliesAndCloses();
    void twoWorkersThreeConnections();
    void keptConnectionsCleanedUp();
    void destructionIsPrompt();
    void handlerExceptionKeepsWorker();
    void peerCredentials_data();
    void peerCredentials();
    void runtimeDirChecked_data();
    void runtimeDirChecked();

private:
    // Reads the log as UTF-8 from the base path given to SetLogPath plus ".out". It returns an
    // empty string when that file does not exist yet.
    QString LogText() const;
    // Directory that holds the socket files, e.g. a pipe named "KyTray" becomes m_runtime +
    // "/kytray/KyTray".
    QString SocketDir() const { return m_runtime + "/kytray"; }

    // Owns the scratch directory; it is removed with the test object, taking the sockets and logs
    // with it.
    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_logBase;
};

void TestLocalSocket::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_runtime = m_dir.path() + "/run";
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QDir().mkpath(m_dir.path() + "/tmp"));
    qputenv("XDG_RUNTIME_DIR", m_runtime.toUtf8());
    qputenv("TMPDIR", (m_dir.path() + "/tmp").toUtf8());
    m_logBase = m_dir.path() + "/test";
    KY::Log::SetEncoding(1);
    KY::Log::SetBom(false);
    KY::Log::SetLogPath(A(m_logBase));
}

void TestLocalSocket::cleanup() {
    g_handler = nullptr;
}

QString TestLocalSocket::LogText() const {
    QFile file(m_logBase + ".out");
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// Rows pair a requested name with the full name it must get. An empty expected value means both
// NamedPipe and Server must throw KY::Error. A backslash inside the name is kept, while any slash,
// "." or ".." is refused, with or without the prefix.
void TestLocalSocket::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // empty: refused
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    QTest::newRow("bare") << "KyTray" << prefix + "KyTray";
    QTest::newRow("prefixed, not twice") << prefix + "KyTray" << prefix + "KyTray";
    QTest::newRow("backslash stays in the name") << "a\\b" << prefix + "a\\b";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("prefix only") << prefix << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("prefixed dot dot") << prefix + ".."
                                      << "";
    QTest::newRow("slash") << "a/b"
                           << "";
    QTest::newRow("climbing") << "../x"
                              << "";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "";
}

// The file path drops the prefix: for "a\\b" the full name is "\\\\.\\pipe\\a\\b", and mid(prefix
// length) leaves "a\\b", so the path must be SocketDir() + "/a\\b".
void TestLocalSocket::names() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const AString wide = A(name);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(KY::Error, NamedPipe{wide.c_str()});
        QVERIFY_THROWS_EXCEPTION(KY::Error, Server(wide.c_str(), 1));
        return;
    }
    NamedPipe pipe(wide.c_str());
    QCOMPARE(Q(pipe.GetName()), expected);
    QCOMPARE(QString::fromStdString(pipe.GetPath()),
             SocketDir() + "/" + expected.mid(QStringLiteral("\\\\.\\pipe\\").size()));
}

// Covers a null name, the integer constructor given -1, a null handler for Listen, and null
// buffers for Read and Write on a connected client. Connect returns 0 once connected.
void TestLocalSocket::nullArguments() {
    QVERIFY_THROWS_EXCEPTION(KY::Error, NamedPipe(static_cast<const AChar*>(nullptr)));
    QVERIFY_THROWS_EXCEPTION(KY::Error, NamedPipe(-1));
    QVERIFY_THROWS_EXCEPTION(KY::Error, Server(nullptr, 2));
    Server server(u"null_handler", 1);
    QVERIFY_THROWS_EXCEPTION(KY::Error, server.Listen(nullptr));

    NamedPipe listener(u"null_buffers");
    listener.Open();
    NamedPipe client(u"null_buffers");
    QCOMPARE(client.Connect(1000), 0);
    QVERIFY_THROWS_EXCEPTION(KY::Error, client.Read(nullptr, 1));
    QVERIFY_THROWS_EXCEPTION(KY::Error, client.Write(nullptr, 1));
}

// With no socket file at all, Connect throws a SystemException carrying ErrNum::FileNotFound
// rather than returning a time-out value.
void TestLocalSocket::noServerAndStaleSocket() {
    NamedPipe client(u"stale");
    try {
        client.Connect(1000);
        QFAIL("connected to nothing");
    } catch (const KY::SystemException& e) {
        QCOMPARE(e.GetErrNum(), KY::ErrNum::FileNotFound);
    }

    // A socket left by a dead server: still "no server" for a client...
    KY::RuntimeDir::GetPath();
    // RuntimeDir::GetPath() runs first so the kytray directory exists, since bind cannot create a
    // file in a missing directory.
    MakeStaleSocket(QFile::encodeName(SocketDir() + "/stale"));
    try {
        client.Connect(1000);
        QFAIL("connected to a dead socket");
    } catch (const KY::SystemException& e) {
        QCOMPARE(e.GetErrNum(), KY::ErrNum::FileNotFound);
    }
    // ... and replaced by the next server.
    NamedPipe listener(u"stale");
    // Open must replace the dead file. The same client object, after two failed Connect calls,
    // then connects and is accepted.
    listener.Open();
    QCOMPARE(client.Connect(1000), 0);
    std::unique_ptr<NamedPipe> accepted(listener.WaitForConnection(1000));
    QVERIFY(accepted);
}

// Connect returns 0 when connected and -1 when its time-out runs out. Clients keep connecting with
// a 20 ms limit until one returns -1, capped at 2000 tries.
void TestLocalSocket::busyServerTimesOut() {
    NamedPipe listener(u"busy");
    listener.Open();
    // Nobody accepts: the queue fills up and a later client times out.
    std::vector<std::unique_ptr<NamedPipe>> clients;
    int result = 0;
    for (int i = 0; i < 2000 && result == 0; ++i) {
        clients.push_back(std::make_unique<NamedPipe>(u"busy"));
        result = clients.back()->Connect(20);
    }
    QCOMPARE(result, -1);
    // At least one client was queued before the queue filled, so the -1 came from a full queue and
    // not from a server that never answered.
    QVERIFY(clients.size() > 1);

    // Once the server takes one, a waiting client gets in.
    std::unique_ptr<NamedPipe> accepted(listener.WaitForConnection(1000));
    QVERIFY(accepted);
    NamedPipe late(u"busy");
    // Accepting one queued client frees a slot, so a new client gets in well within 5 s.
    QCOMPARE(late.Connect(5000), 0);
}

// A live name gives EADDRINUSE, unlike the stale case, where Open quietly took the file over.
void TestLocalSocket::secondServerOnNameRefused() {
    auto first = std::make_unique<NamedPipe>(u"twice");
    first->Open();
    const QString path = SocketDir() + "/twice";
    QVERIFY(QFileInfo::exists(path));

    NamedPipe second(u"twice");
    try {
        second.Open();
        QFAIL("a second server took a live name");
    } catch (const KY::SystemException& e) {
        QCOMPARE(e.GetErrNum(), std::uint32_t(EADDRINUSE));
    }
    // The refused server did not disturb the first one.
    NamedPipe client(u"twice");
    QCOMPARE(client.Connect(1000), 0);

    // Destroying the first listener must remove its socket file. After that, the same object whose
    // Open failed can open the name.
    first.reset();
    QVERIFY(!QFileInfo::exists(path));
    second.Open();
    NamedPipe again(u"twice");
    QCOMPARE(again.Connect(1000), 0);
}

void TestLocalSocket::waitForConnectionTimesOutAndWakes() {
    NamedPipe listener(u"wake");
    listener.Open();
    QVERIFY(listener.WaitForConnection(30) == nullptr);

    std::atomic<bool> done{false};
    // Starts as a non-null dummy so the check below proves the thread really stored the nullptr
    // returned by the interrupted wait.
    NamedPipe* result = reinterpret_cast<NamedPipe*>(1);
    std::thread waiter([&] {
        result = listener.WaitForConnection(30000);
        done = true;
    });
    // Interrupt may run before or after the thread starts waiting, and the wait must end either
    // way.
    listener.Interrupt();
    const bool woke = QTest::qWaitFor([&] { return done.load(); }, 10000);
    waiter.join();
    QVERIFY(woke);
    QVERIFY(result == nullptr);
    // Interrupted for good: the next wait does not block either.
    QVERIFY(listener.WaitForConnection(30000) == nullptr);
}

// Both ends live in this process, so the peer credentials must be this process's own euid and pid.
void TestLocalSocket::readWriteAndEndOfStream() {
    NamedPipe listener(u"rw");
    listener.Open();
    auto client = std::make_unique<NamedPipe>(u"rw");
    QCOMPARE(client->Connect(1000), 0);
    std::unique_ptr<NamedPipe> server(listener.WaitForConnection(1000));
    QVERIFY(server);
    QVERIFY(server->IsConnected());

    QVERIFY(!server->WaitForData(0));
    client->Write("hello", 5);
    QVERIFY(server->WaitForData(1000));
    QCOMPARE(ReadAll(*server, 5), QByteArray("hello"));
    server->Write("back", 4);
    QCOMPARE(ReadAll(*client, 4), QByteArray("back"));

    std::uint32_t uid = 0;
    std::int32_t pid = 0;
    QVERIFY(server->GetPeerCredentials(uid, pid));
    QCOMPARE(uid, std::uint32_t(geteuid()));
    QCOMPARE(pid, std::int32_t(getpid()));

    // Bytes written before the close are still read; then the read fails.
    client->Write("last", 4);
    client.reset();
    // IsConnected turns false as soon as the peer closes, even while bytes it sent are still
    // unread.
    QVERIFY(!server->IsConnected());
    QCOMPARE(ReadAll(*server, 4), QByteArray("last"));
    char byte = 0;
    try {
        server->Read(&byte, 1);
        QFAIL("read past the end");
    } catch (const KY::SystemException& e) {
        QCOMPARE(e.GetErrNum(), std::uint32_t(EPIPE));
    }
    QVERIFY_THROWS_EXCEPTION(KY::SystemException, server->Write("x", 1));
}

// Flush must not return until the reader has taken everything, so after 200 ms it must still be
// pending. All checks come after join: a failing QVERIFY returns early, and destroying a joinable
// std::thread ends the program.
void TestLocalSocket::flushWaitsForTheReader() {
    NamedPipe listener(u"flush");
    listener.Open();
    Client client(u"flush");
    QCOMPARE(client.Connect(1000), 0);
    std::unique_ptr<NamedPipe> server(listener.WaitForConnection(1000));
    QVERIFY(server);

    const QByteArray data(100000, 'f');
    client.GetPipe()->Write(data.constData(), static_cast<std::size_t>(data.size()));
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        try {
            client.GetPipe()->Flush();
            flushed = true;
        } catch (const KY::SystemException&) {
        }
    });
    QTest::qWait(200);
    const bool early = flushed.load();
    const QByteArray got = ReadAll(*server, static_cast<std::size_t>(data.size()));
    const bool late = QTest::qWaitFor([&] { return flushed.load(); }, 10000);
    // If the flush never finished, dropping the server end makes it fail so join cannot hang.
    if (!late) {
        server.reset();  // the peer going ends the flush
    }
    flusher.join();
    QVERIFY(!early);
    QVERIFY(late);
    QCOMPARE(got, data);
}

// Success means the reader took every byte: one that closed first lost the rest.
void TestLocalSocket::flushFailsWhenTheReaderCloses_data() {
    // taken is how many of the 100000 bytes the server reads before closing; only a reader that
    // took all of them lets Flush succeed.
    QTest::addColumn<int>("taken");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("closed unread") << 0 << false;
    QTest::newRow("closed after a part") << 1000 << false;
    QTest::newRow("closed one byte short") << 99999 << false;
    QTest::newRow("took everything, then closed") << 100000 << true;
}
void TestLocalSocket::flushFailsWhenTheReaderCloses() {
    QFETCH(int, taken);
    QFETCH(bool, delivered);
    NamedPipe listener(u"flushclose");
    listener.Open();
    Client client(u"flushclose");
    QCOMPARE(client.Connect(1000), 0);
    std::unique_ptr<NamedPipe> server(listener.WaitForConnection(1000));
    QVERIFY(server);

    const QByteArray data(100000, 'c');
    client.GetPipe()->Write(data.constData(), static_cast<std::size_t>(data.size()));
    // With taken 0, ReadAll returns at once and data.left(0) is empty.
    QCOMPARE(ReadAll(*server, static_cast<std::size_t>(taken)), data.left(taken));
    server.reset();
    try {
        client.GetPipe()->Flush();
        QVERIFY2(delivered, "a flush whose bytes were dropped must fail");
    } catch (const KY::SystemException& e) {
        QVERIFY2(!delivered, "everything was read");
        // The failure must carry this exact message, with either ECONNRESET or EPIPE as its
        // number.
        QCOMPARE(Q(e.GetMessage()),
                 QString("LOCALSOCKET::NamedPipe::Flush()#FlushFileBuffers fails."));
        QVERIFY(e.GetErrNum() == std::uint32_t(ECONNRESET) ||
                e.GetErrNum() == std::uint32_t(EPIPE));
    }
}

// The echo handler answers whatever one Read returned, up to 64 bytes. Three clients in a row each
// get their reply and then an end of stream, because the handler returns true. Nothing is kept, so
// GetKeptCount stays 0.
void TestLocalSocket::handlerRepliesAndCloses() {
    std::atomic<int> calls{0};
    g_handler = [&](NamedPipe* pipe) {
        char buffer[64];
        const std::size_t n = pipe->Read(buffer, sizeof(buffer));
        pipe->Write(buffer, n);
        ++calls;
        return true;
    };
    Server server(u"echo", 2);
    server.Listen(&Handler);
    for (int i = 0; i < 3; ++i) {
        Client client(u"echo");
        QCOMPARE(client.Connect(1000), 0);
        client.Write("ping", 4);
        char reply[4];
        QCOMPARE(client.Read(reply, 4), std::size_t(4));
        QCOMPARE(QByteArray(reply, 4), QByteArray("ping"));
        // true from the handler: the server closed the connection.
        QVERIFY_THROWS_EXCEPTION(KY::SystemException, client.Read(reply, 1));
    }
    QCOMPARE(calls.load(), 3);
    QCOMPARE(server.GetKeptCount(), std::size_t(0));
}

// Each handler records its client's id byte and then blocks on gate. With two workers, only two
// connections may enter while the gate is shut.
void TestLocalSocket::twoWorkersThreeConnections() {
    KY::Semaphore gate;
    std::mutex lock;
    std::vector<char> order;
    g_handler = [&](NamedPipe* pipe) {
        char id = 0;
        pipe->Read(&id, 1);
        {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(id);
        }
        gate.Wait();
        return true;
    };
    auto entered = [&] {
        std::lock_guard<std::mutex> g(lock);
        return order.size();
    };
    auto server = std::make_unique<Server>(u"three", 2);
    server->Listen(&Handler);
    std::vector<std::unique_ptr<Client>> clients;
    for (char id = 0; id < 3; ++id) {
        clients.push_back(std::make_unique<Client>(u"three"));
        QCOMPARE(clients.back()->Connect(1000), 0);
        clients.back()->GetPipe()->Write(&id, 1);  // no flush: the third waits unread
    }
    // The extra 200 ms gives a wrongly admitted third connection time to show up in whileBusy.
    const bool two = QTest::qWaitFor([&] { return entered() == 2; }, 10000);
    QTest::qWait(200);
    const std::size_t whileBusy = entered();
    // One Notify frees one worker, which must then take the third connection.
    gate.Notify();
    const bool three = QTest::qWaitFor([&] { return entered() == 3; }, 10000);
    // Releases the two handlers still blocked so the server's destruction does not wait on them.
    // The checks come after the reset, and order[2] is read only once three has been verified.
    gate.Notify();
    gate.Notify();
    server.reset();
    QVERIFY(two);
    QCOMPARE(whileBusy, std::size_t(2));
    QVERIFY(three);
    QCOMPARE(order[2], char(2));  // in the order they were accepted
}

// A handler returning false hands the connection back to the server to keep, which frees the
// worker. So two workers can take all three clients, and GetKeptCount reaches 3, polled by
// QTRY_COMPARE.
void TestLocalSocket::keptConnectionsCleanedUp() {
    g_handler = [](NamedPipe*) { return false; };
    Server server(u"kept", 2);
    server.Listen(&Handler);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(u"kept"));
        QCOMPARE(clients.back()->Connect(1000), 0);
    }
    QTRY_COMPARE(server.GetKeptCount(), std::size_t(3));
    // CleanDisconnectedPipes returns how many kept pipes it dropped and calls the optional
    // callback once for each. With every peer still connected it drops none.
    QCOMPARE(server.CleanDisconnectedPipes(), std::size_t(0));

    clients[1].reset();
    std::vector<NamedPipe*> seen;
    QCOMPARE(server.CleanDisconnectedPipes([&](NamedPipe* pipe) { seen.push_back(pipe); }),
             std::size_t(1));
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(server.GetKeptCount(), std::size_t(2));
    // The ones left are still open to their peers.
    QVERIFY(!clients[0]->GetPipe()->WaitForData(0));
    QVERIFY(clients[2]->GetPipe()->IsConnected());
}

// A one-hour wait time-out means a destructor that only noticed at time-out would blow the 30 s
// limit. The socket file must also be gone afterwards.
void TestLocalSocket::destructionIsPrompt() {
    // Idle, with a wait time-out far beyond the test's patience.
    {
        auto server = std::make_unique<Server>(u"prompt_idle", 2);
        server->SetWaitTimeout(3600000);
        g_handler = [](NamedPipe*) { return true; };
        server->Listen(&Handler);
        QElapsedTimer timer;
        timer.start();
        server.reset();
        QVERIFY2(timer.elapsed() < 30000, "the listener was not woken");
        QVERIFY(!QFileInfo::exists(SocketDir() + "/prompt_idle"));
    }
    // A handler blocked on a peer that never writes.
    std::atomic<bool> entered{false};
    std::atomic<bool> woken{false};
    // The peer never writes, so Read blocks until the server is destroyed. Checking woken right
    // after reset requires destruction to both unblock the read and wait for the handler to
    // return.
    g_handler = [&](NamedPipe* pipe) {
        entered = true;
        char byte;
        try {
            pipe->Read(&byte, 1);
        } catch (const KY::SystemException&) {
            woken = true;
        }
        return true;
    };
    auto server = std::make_unique<Server>(u"prompt_busy", 1);
    server->Listen(&Handler);
    Client client(u"prompt_busy");
    QCOMPARE(client.Connect(1000), 0);
    QTRY_VERIFY(entered.load());
    server.reset();
    QVERIFY(woken.load());
}

// With a single worker, the first call throws. The server must close that connection, log the
// message as "test#handler throws, ErrNum:5", and let the same worker serve the second client.
void TestLocalSocket::handlerExceptionKeepsWorker() {
    std::atomic<int> calls{0};
    g_handler = [&](NamedPipe* pipe) -> bool {
        if (++calls == 1) {
            throw KY::SystemException(u"test#handler throws", 5);
        }
        pipe->Write("ok", 2);
        return true;
    };
    Server server(u"throws", 1);
    server.Listen(&Handler);
    Client first(u"throws");
    QCOMPARE(first.Connect(1000), 0);
    char byte;
    QVERIFY_THROWS_EXCEPTION(KY::SystemException, first.Read(&byte, 1));  // closed
    Client second(u"throws");
    QCOMPARE(second.Connect(1000), 0);
    char reply[2];
    QCOMPARE(second.Read(reply, 2), std::size_t(2));
    QCOMPARE(calls.load(), 2);
    QVERIFY(LogText().contains("test#handler throws, ErrNum:5"));
}

// Each row sets whether the server's allowed list also holds uid 65534, whether the peer switches
// to it, and whether the peer should be served.
void TestLocalSocket::peerCredentials_data() {
    QTest::addColumn<bool>("alsoNobody");  // the server accepts uid 65534 too
    QTest::addColumn<bool>("asNobody");    // the peer runs as uid 65534
    QTest::addColumn<bool>("served");
    QTest::newRow("same user") << false << false << true;
    QTest::newRow("other user refused") << false << true << false;
    QTest::newRow("other user listed") << true << true << true;
}

void TestLocalSocket::peerCredentials() {
    QFETCH(bool, alsoNobody);
    QFETCH(bool, asNobody);
    QFETCH(bool, served);
    if (asNobody && geteuid() != 0) {
        QSKIP("running a peer as another user needs root");
    }
    std::atomic<int> calls{0};
    g_handler = [&](NamedPipe* pipe) {
        ++calls;
        char buffer[64];
        pipe->Read(buffer, sizeof(buffer));
        pipe->Write("ok", 2);
        return true;
    };
    // The list always holds this process's euid, so a peer running as the same user is accepted.
    std::vector<std::uint32_t> allowed{static_cast<std::uint32_t>(geteuid())};
    if (alsoNobody) {
        allowed.push_back(65534);
    }
    Server server(u"peers", 2, allowed);
    server.Listen(&Handler);

    QStringList args;
    if (asNobody) {
        args << "--as-uid"
             << "65534";
    }
    args << SocketDir() + "/peers"
         << "hello";
    QProcess peer;
    // Runs the helper peer program from KY_BUILD_DIR. It prints "received:" with the reply and
    // then "closed", exits 0 when the server closes, and exits 77 when it cannot switch users.
    peer.start(qEnvironmentVariable("KY_BUILD_DIR") + "/tests/local_socket_peer", args);
    QVERIFY(peer.waitForFinished(30000));
    const QString out = QString::fromUtf8(peer.readAllStandardOutput());
    if (peer.exitCode() == 77) {
        QSKIP(qPrintable("cannot run a peer as another user here: " +
                         QString::fromUtf8(peer.readAllStandardError())));
    }
    // Exit 0 in both served and refused rows: a refused peer is disconnected rather than left
    // hanging. It receives no bytes, the handler is never called, and an [ERROR] line with its
    // uid, a non-zero pid and the pipe name is logged.
    QCOMPARE(peer.exitCode(), 0);
    if (served) {
        QVERIFY2(out.contains("received:ok\nclosed"), qPrintable(out));
        QCOMPARE(calls.load(), 1);
    } else {
        QVERIFY2(out.contains("received:\nclosed"), qPrintable(out));
        QCOMPARE(calls.load(), 0);
        const QString log = LogText();
        QVERIFY2(log.contains(QRegularExpression(
                     "\\[ERROR\\].*Peer refused, uid:65534, pid:[1-9][0-9]*, pipe:.*peers")),
                 qPrintable(log));
    }
}

// The kytray directory is either absent (so Listen creates it), a symbolic link to another
// directory, or an existing directory given to uid 65534.
void TestLocalSocket::runtimeDirChecked_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("created 0700") << "fresh";
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("owned by another user") << "foreign";
}

// Each row gets its own runtime directory, rt_<kind>, so the rows cannot see one another's kytray.
void TestLocalSocket::runtimeDirChecked() {
    QFETCH(QString, kind);
    if (kind == "foreign" && geteuid() != 0) {
        QSKIP("handing a directory to another user needs root");
    }
    const QString runtime = m_dir.path() + "/rt_" + kind;
    const QString dir = runtime + "/kytray";
    const QString elsewhere = runtime + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    if (kind == "symlink") {
        QVERIFY(QFile::link(elsewhere, dir));
    } else if (kind == "foreign") {
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    bool refused = false;
    QString message;
    {
        // Constructing the Server must succeed; the directory is checked only when Listen runs.
        // The block ends before lstat, so the server is already destroyed.
        Server server(u"checked", 1);
        g_handler = [](NamedPipe*) { return true; };
        try {
            server.Listen(&Handler);
        } catch (const KY::SystemException& e) {
            refused = true;
            message = Q(e.GetMessage());
        }
    }
    struct stat st {};
    // lstat does not follow links, so in the symlink row it sees the link itself. XDG_RUNTIME_DIR
    // is restored before any check can return early.
    const int statResult = lstat(QFile::encodeName(dir).constData(), &st);
    qputenv("XDG_RUNTIME_DIR", saved);

    if (kind == "fresh") {
        QVERIFY(!refused);
        QCOMPARE(statResult, 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 07777), 0700);
        return;
    }
    QVERIFY(refused);
    QVERIFY2(message.contains(kind == "symlink" ? "symbolic link" : "not owned"),
             qPrintable(message));
    // A refused Listen must create no socket file, either at the link's target or in the foreign
    // directory.
    QVERIFY(!QFileInfo::exists(elsewhere + "/checked"));
    QVERIFY(!QFileInfo::exists(dir + "/checked"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLocalSocket)
#include "test_local_socket.moc"
