// The notice endpoint against real peers on its sockets.
#include <sys/socket.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "gui_communication/comm_server.h"
#include "tests/gui_communication/noticefixture.h"

using KY::LocalSocket::Client;
using KY::LOCALSOCKET::NamedPipe;

namespace {

// The endpoint's sockets are named from this with "_read" and "_write" appended, under run/kytray
// (see cleanupTestCase).
const AChar* const kName = u"KyTrayPopTest";

// One recorder for the whole run; init() clears it before every test.
NoticeRecorder g_recorder;

// Letter at i is 'a' + (7i + i/997) mod 26. For example i=0 gives 'a', i=1 gives 'h', and i=997
// gives (6979+1) mod 26 = 12, 'm'. The i/997 term shifts the cycle, so misplaced or repeated
// blocks change the bytes.
QByteArray Pattern(qsizetype size) {
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + (i * 7 + i / 997) % 26);
    }
    return data;
}

// What the peer receives within the time-out (everything that is there).
QByteArray Receive(NamedPipe* pipe, std::size_t atMost, unsigned timeoutMs) {
    QByteArray data;
    char buffer[4096];
    // Stops when atMost bytes have come, when no data arrives within timeoutMs, or when a read
    // throws.
    while (static_cast<std::size_t>(data.size()) < atMost && pipe->WaitForData(timeoutMs)) {
        try {
            // Each read asks for at most the buffer size and no more than is still wanted. The
            // returned count may be smaller.
            const std::size_t want =
                std::min(sizeof(buffer), atMost - static_cast<std::size_t>(data.size()));
            data.append(buffer, static_cast<qsizetype>(pipe->Read(buffer, want)));
        } catch (const KY::SystemException&) {
            break;
        }
    }
    return data;
}

std::unique_ptr<Client> ConnectRead() {
    auto client = std::make_unique<Client>((AString(kName) + u"_read").c_str());
    // Null when no connection is made within 5000; callers QVERIFY the result.
    if (client->Connect(5000) != 0) {
        return nullptr;
    }
    return client;
}

}  // namespace

class TestCommServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { g_recorder.Clear(); }
    // Slots run in declaration order against one shared server. Tests that swap the callback put
    // g_recorder back, and later tests rely on it.
    void sendMsgWithoutPeer();
    void singleInstance();
    void messageArrivesWholeAndIsAcknowledged_data();
    void messageArrivesWholeAndIsAcknowledged();
    void severalMessagesOnOneConnection();
    void noticesBeforeTheCallbackAreHeld();
    void peerClosingEarly();
    void quietPeersYieldToWaitingOnes_data();
    void quietPeersYieldToWaitingOnes();
    void quietFloodDoesNotStopOthers();
    void senderThatGaveUpIsNotShownLater();
    void sendMsgGivesUpOnPeerThatStopsReading();
    void sendMsgReachesLatestWritePeer();
    void oversizedMessageRefused();
    void gonePeersDoNotPileUp();

private:
    QString LogText() const;

    // Holds the run folder, the sockets and the log; it is removed with the test object.
    QTemporaryDir m_dir;
    QString m_logBase;
    // The singleton from GetInstance; it is given back through ReleaseInstance, not deleted here.
    CCommServer* m_server = nullptr;
};

void TestCommServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Must come before GetInstance, so the sockets and the log are created inside the temporary
    // folder.
    QVERIFY(UsePrivateFolders(m_dir.path()));
    m_logBase = m_dir.path() + "/test";
    KY::Log::SetEncoding(1);
    KY::Log::SetBom(false);
    // Direct construction with a null name throws KY::Error.
    QVERIFY_THROWS_EXCEPTION(KY::Error, CCommServer(nullptr));
    m_server = CCommServer::GetInstance(kName);
    QVERIFY(m_server != nullptr);
    m_server->SetCallback(&NoticeRecorder::Callback, &g_recorder);
}

void TestCommServer::cleanupTestCase() {
    const QString dir = m_dir.path() + "/run/kytray/";
    QVERIFY(QFileInfo::exists(dir + "KyTrayPopTest_read"));
    QElapsedTimer timer;
    timer.start();
    // Timed, because releasing must wake listeners instead of waiting out their wait.
    CCommServer::ReleaseInstance();
    // Its listeners wait 30 s at a time; releasing must not wait for that.
    QVERIFY2(timer.elapsed() < 20000, "the listeners were not woken");
    QVERIFY(!QFileInfo::exists(dir + "KyTrayPopTest_read"));
    QVERIFY(!QFileInfo::exists(dir + "KyTrayPopTest_write"));
}

QString TestCommServer::LogText() const {
    // The log file is the base plus ".out". A missing file gives an empty text, so QTRY checks
    // simply retry.
    QFile file(m_logBase + ".out");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestCommServer::sendMsgWithoutPeer() {
    try {
        // No write peer has connected yet, so SendMsg throws KY::Error.
        m_server->SendMsg("x", 1);
        QFAIL("sent without a peer");
    } catch (const KY::Error& e) {
        QCOMPARE(QString::fromUtf16(e.GetMessage()),
                 QString("CCommServer::SendMsg(...)#Invalid Parameters."));
    }
}

void TestCommServer::singleInstance() {
    // Returns the existing instance and ignores the new name: no socket is made for it.
    QCOMPARE(CCommServer::GetInstance(u"SomethingElse"), m_server);
    QVERIFY(!QFileInfo::exists(m_dir.path() + "/run/kytray/SomethingElse_read"));
}

void TestCommServer::messageArrivesWholeAndIsAcknowledged_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("one read block") << 40960;
    QTest::newRow("two read blocks") << 81920;
    QTest::newRow("300000 bytes") << 300000;
    // 4194304 bytes, exactly at the limit, must still be accepted; one byte more is tested in
    // oversizedMessageRefused.
    QTest::newRow("the 4 MiB limit") << 4 * 1024 * 1024;
}

void TestCommServer::messageArrivesWholeAndIsAcknowledged() {
    QFETCH(int, size);
    auto peer = ConnectRead();
    QVERIFY(peer);
    const QByteArray message = Pattern(size);
    peer->Write(message.constData(), static_cast<std::size_t>(message.size()));
    // The acknowledgement is the 12 bytes "ZEMKOCOMMMSG".
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QVERIFY(!peer->GetPipe()->WaitForData(300));  // exactly 12 bytes
    // The callback runs on a server thread, hence polling.
    QTRY_COMPARE(g_recorder.Count(), std::size_t(1));
    const QByteArray got = g_recorder.Last();
    QCOMPARE(got.size(), message.size());
    QVERIFY(got == message);
}

void TestCommServer::severalMessagesOnOneConnection() {
    auto peer = ConnectRead();
    QVERIFY(peer);
    const QList<QByteArray> notices = {"{\"type\":1}", "{\"type\":2}", "{\"type\":3}"};
    for (const QByteArray& notice : notices) {
        peer->Write(notice.constData(), static_cast<std::size_t>(notice.size()));
        // Each notice is acknowledged before the next is written, so the three arrive in order.
        QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    // The acknowledgement goes out before the callback runs.
    QTRY_COMPARE(g_recorder.Count(), std::size_t(3));
    // Locks the recorder directly so its messages cannot change while they are compared.
    std::lock_guard<std::mutex> g(g_recorder.lock);
    QCOMPARE(g_recorder.messages.size(), std::size_t(3));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(g_recorder.messages[std::size_t(i)], notices[i]);
    }
}

void TestCommServer::noticesBeforeTheCallbackAreHeld() {
    // Acknowledged while nobody takes them: the sender was told they arrived.
    m_server->SetCallback(nullptr, nullptr);
    auto peer = ConnectRead();
    QVERIFY(peer);
    const QList<QByteArray> notices = {"{\"early\":1}", "{\"early\":2}"};
    for (const QByteArray& notice : notices) {
        peer->Write(notice.constData(), static_cast<std::size_t>(notice.size()));
        QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    // Gives the server time to deliver, in case it wrongly did so.
    QTest::qWait(100);
    QCOMPARE(g_recorder.Count(), std::size_t(0));
    // Handed over, in order, before SetCallback returns; then the usual way.
    m_server->SetCallback(&NoticeRecorder::Callback, &g_recorder);
    // No polling: held notices are delivered inside SetCallback.
    QCOMPARE(g_recorder.Count(), std::size_t(2));
    QCOMPARE(g_recorder.First(), notices[0]);
    QCOMPARE(g_recorder.Last(), notices[1]);
    peer->Write("late", 4);
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Count(), std::size_t(3));
    QCOMPARE(g_recorder.Last(), QByteArray("late"));
}

void TestCommServer::peerClosingEarly() {
    // Sends without listening for the acknowledgement: it was never told the
    // notice arrived, so nobody is shown it.
    {
        auto peer = ConnectRead();
        QVERIFY(peer);
        ::shutdown(peer->GetPipe()->GetHandle(), SHUT_RD);
        peer->GetPipe()->Write("fire and forget", 15);
    }
    QTRY_VERIFY(LogText().contains("Not acknowledged, notice dropped, size:15"));
    // Sends, closes its sending side and waits: it still hears the answer.
    {
        auto peer = ConnectRead();
        QVERIFY(peer);
        peer->GetPipe()->Write("half closed", 11);
        ::shutdown(peer->GetPipe()->GetHandle(), SHUT_WR);
        QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    QTRY_COMPARE(g_recorder.Count(), std::size_t(1));
    QCOMPARE(g_recorder.Last(), QByteArray("half closed"));
    // Connects and goes without a word: nothing to deliver.
    {
        auto peer = ConnectRead();
        QVERIFY(peer);
    }
    // At least three because the log is kept from earlier tests, not only these connections.
    QTRY_VERIFY(LogText().count("Client_Handle failed") >= 3);
    QVERIFY(LogText().contains("#ReadFile fails., ErrNum:32"));
    // The endpoint goes on.
    auto peer = ConnectRead();
    QVERIFY(peer);
    peer->Write("next", 4);
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Count(), std::size_t(2));
    QCOMPARE(g_recorder.Last(), QByteArray("next"));
}

void TestCommServer::quietPeersYieldToWaitingOnes_data() {
    QTest::addColumn<bool>("spokeFirst");
    QTest::newRow("said nothing at all") << false;
    QTest::newRow("quiet after one notice") << true;
}

void TestCommServer::quietPeersYieldToWaitingOnes() {
    // Two quiet peers used to hold both read workers for as long as they liked.
    QFETCH(bool, spokeFirst);
    // These peers keep their connections open without finishing.
    std::vector<std::unique_ptr<Client>> quiet;
    for (int i = 0; i < 2; ++i) {
        quiet.push_back(ConnectRead());
        QVERIFY(quiet.back());
        if (spokeFirst) {
            quiet.back()->Write("held", 4);
            QCOMPARE(Receive(quiet.back()->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
        }
    }
    QTest::qWait(100);  // both are with a worker now
    auto third = ConnectRead();
    QVERIFY(third);
    // Must be acknowledged within 3000 ms even while both quiet peers are connected.
    third->GetPipe()->Write("third", 5);
    // Well within the patience of a sender (kytray-notify waits 5 s).
    QCOMPARE(Receive(third->GetPipe(), 12, 3000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Last(), QByteArray("third"));
    // The log confirms that a quiet connection was closed to make room.
    QTRY_VERIFY(LogText().contains("ms while others wait, connection closed."));
}

void TestCommServer::quietFloodDoesNotStopOthers() {
    std::vector<std::unique_ptr<Client>> flood;
    // 200 connections that never write, to fill the waiting list.
    for (int i = 0; i < 200; ++i) {
        flood.push_back(ConnectRead());
        QVERIFY(flood.back());
    }
    auto sender = ConnectRead();
    QVERIFY(sender);
    sender->GetPipe()->Write("through", 7);
    QCOMPARE(Receive(sender->GetPipe(), 12, 3000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Last(), QByteArray("through"));
    // The waiting room stayed bounded: the oldest quiet ones were shown out.
    QTRY_VERIFY(LogText().contains("Too many waiting connections on"));
    // Counts the flood connections the server has closed.
    int closed = 0;
    for (const auto& peer : flood) {
        closed += peer->GetPipe()->IsConnected() ? 0 : 1;
    }
    // Only PendingLimit may wait and 2 more may be held, matching the two read workers the other
    // tests describe; every other one must be closed.
    QVERIFY2(closed >= 200 - 2 - int(CCommServer::PendingLimit),
             qPrintable(QString::number(closed)));
}

namespace {

// A receiver that holds the worker until it is let go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<QByteArray> messages;

    // Records the message, wakes WaitEntered, then blocks the calling server thread until Open.
    static void Callback(const char* data, int length, void* context) {
        auto* self = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> g(self->lock);
        self->messages.emplace_back(data, length);
        self->changed.notify_all();
        // Waiting releases the lock, so WaitEntered, Open and Holds can still run.
        self->changed.wait(g, [self] { return self->open; });
    }
    bool WaitEntered(std::size_t count) {
        std::unique_lock<std::mutex> g(lock);
        // False if count messages have not entered within 10 s.
        return changed.wait_for(g, std::chrono::seconds(10),
                                [&] { return messages.size() >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        changed.notify_all();
    }
    bool Holds(const QByteArray& message) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

}  // namespace

void TestCommServer::senderThatGaveUpIsNotShownLater() {
    Gate gate;
    m_server->SetCallback(&Gate::Callback, &gate);
    // Both workers busy: one inside the receiver, one waiting to get in.
    auto first = ConnectRead();
    QVERIFY(first);
    first->GetPipe()->Write("first", 5);
    // The first notice now holds a worker inside the gate.
    QVERIFY(gate.WaitEntered(1));
    auto second = ConnectRead();
    QVERIFY(second);
    second->GetPipe()->Write("second", 6);
    // The second is acknowledged and waits to enter the gate on the other worker.
    QCOMPARE(Receive(second->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    // This one waits for a worker, gets no acknowledgement and gives up.
    auto late = ConnectRead();
    QVERIFY(late);
    late->GetPipe()->Write("late", 4);
    // No worker is free, so "late" gets no acknowledgement within 300 ms.
    QVERIFY(!late->GetPipe()->WaitForData(300));
    // Closed before the gate opens, so the acknowledgement write for "late" fails and the notice
    // is dropped.
    late.reset();
    first.reset();
    second.reset();
    gate.Open();
    QTRY_VERIFY(LogText().contains("Not acknowledged, notice dropped, size:4"));
    QVERIFY(gate.WaitEntered(2));
    // Extra time in which a wrong delivery of "late" would reach the gate.
    QTest::qWait(200);
    m_server->SetCallback(&NoticeRecorder::Callback, &g_recorder);
    QVERIFY(!gate.Holds("late"));
    // g_recorder was cleared in init and nothing was sent after it came back.
    QVERIFY(g_recorder.Count() == 0);
}

void TestCommServer::sendMsgGivesUpOnPeerThatStopsReading() {
    const AString writeName = AString(kName) + u"_write";
    // A write-side peer, which receives what SendMsg sends.
    auto stuck = std::make_unique<Client>(writeName.c_str());
    QCOMPARE(stuck->Connect(5000), 0);
    // Retries until the server has taken this peer and the reply arrived. The peer never reads
    // after this.
    QTRY_VERIFY(TrySend(m_server, "hello\n") && stuck->GetPipe()->WaitForData(20));
    // The peer never reads again: its queue fills, then the send must give up.
    const QByteArray reply(256 * 1024, 'r');
    std::atomic<bool> returned{false};
    std::atomic<int> sent{0};
    QElapsedTimer timer;
    timer.start();
    // Sends on another thread so the test can still free a send that blocks.
    std::thread gui([&] {
        while (sent < 20 && TrySend(m_server, reply)) {
            ++sent;
        }
        returned = true;
    });
    const bool bounded = QTest::qWaitFor([&] { return returned.load(); }, 10000);
    if (!bounded) {
        stuck.reset();  // lets the blocked send fail, so the thread can end
    }
    gui.join();
    QVERIFY2(bounded, "SendMsg blocked on a peer that stopped reading");
    // Fewer than 20 sends means a send failed instead of blocking.
    QVERIFY(sent < 20);
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(LogText().contains("The reply peer took nothing for 2000 ms, dropped."));
    // That peer is gone for replies; a new one is served at once.
    QVERIFY_THROWS_EXCEPTION(KY::Error, m_server->SendMsg("x", 1));
    Client fresh(writeName.c_str());
    QCOMPARE(fresh.Connect(5000), 0);
    QTRY_VERIFY(TrySend(m_server, "after\n"));
    QCOMPARE(Receive(fresh.GetPipe(), 6, 5000), QByteArray("after\n"));
}

void TestCommServer::sendMsgReachesLatestWritePeer() {
    const AString writeName = AString(kName) + u"_write";
    auto first = std::make_unique<Client>(writeName.c_str());
    QCOMPARE(first->Connect(5000), 0);
    QTRY_VERIFY(TrySend(m_server, "one\n"));
    QCOMPARE(Receive(first->GetPipe(), 4, 5000), QByteArray("one\n"));

    auto second = std::make_unique<Client>(writeName.c_str());
    QCOMPARE(second->Connect(5000), 0);
    // Until the server has taken the second peer, replies still reach the first.
    QTRY_VERIFY(TrySend(m_server, "two\n") && second->GetPipe()->WaitForData(20));
    QVERIFY(TrySend(m_server, "final\n"));
    // The second peer may also hold copies of "two\n" from earlier retries, so only the end is
    // checked.
    QVERIFY(Receive(second->GetPipe(), 1 << 16, 300).endsWith("two\nfinal\n"));
    QVERIFY(!Receive(first->GetPipe(), 1 << 16, 300).contains("final"));

    // The latest peer goes; the clean-up frees it and SendMsg must not use it.
    second.reset();
    // Cleanup is forced here; SendMsg must then throw instead of using the freed peer.
    m_server->CleanDisconnectedNamedPipes();
    QVERIFY_THROWS_EXCEPTION(KY::Error, m_server->SendMsg("late\n", 5));
    QVERIFY(first->GetPipe()->IsConnected());
}

void TestCommServer::oversizedMessageRefused() {
    const std::size_t limit = KY::LocalSocket::MaxMessageSize;
    auto big = ConnectRead();
    QVERIFY(big);
    const QByteArray oversized = Pattern(qsizetype(limit) + 1);
    // Written on another thread, because the server refuses the connection partway through and
    // Write may block or throw.
    std::thread sender([&] {
        try {
            big->GetPipe()->Write(oversized.constData(), std::size_t(oversized.size()));
        } catch (const KY::SystemException&) {
            // closed on before the write ended: the refusal seen from this side
        }
    });
    // Served meanwhile by the other worker.
    auto small = ConnectRead();
    QVERIFY(small);
    small->Write("small", 5);
    const QByteArray ack = Receive(small->GetPipe(), 12, 10000);
    // Joined before the checks, so the refusal has happened.
    sender.join();
    QCOMPARE(ack, QByteArray("ZEMKOCOMMMSG"));

    // No acknowledgement, just the end of the connection.
    QCOMPARE(Receive(big->GetPipe(), 12, 10000), QByteArray());
    QVERIFY(!big->GetPipe()->IsConnected());
    const QRegularExpression line(
        QString("\\[ERROR\\][^\\n]*Message refused, size:%1 bytes").arg(limit + 1));
    QTRY_VERIFY(LogText().contains(line));
    std::lock_guard<std::mutex> g(g_recorder.lock);
    // Nothing longer than the limit was ever delivered.
    for (const QByteArray& message : g_recorder.messages) {
        QVERIFY(std::size_t(message.size()) <= limit);
    }
    QCOMPARE(g_recorder.messages.back(), QByteArray("small"));
}

void TestCommServer::gonePeersDoNotPileUp() {
    // Counts this process's open descriptors through /proc/self/fd.
    auto openDescriptors = [] { return QDir("/proc/self/fd").entryList(QDir::Files).size(); };
    const qsizetype before = openDescriptors();
    const AString writeName = AString(kName) + u"_write";
    // 300 rounds, each with a reply peer and a read peer; both close when the round ends.
    for (int i = 0; i < 300; ++i) {
        Client replies(writeName.c_str());
        QCOMPARE(replies.Connect(5000), 0);
        auto peer = ConnectRead();
        QVERIFY(peer);
        peer->Write("{}", 2);
        QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    // The last peers' connections go when the next peer comes.
    auto last = ConnectRead();
    QVERIFY(last);
    last->Write("{}", 2);
    QCOMPARE(Receive(last->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    const qsizetype after = openDescriptors();
    // Growth under 20 shows that gone peers are freed rather than kept, one per round.
    QVERIFY2(after - before < 20,
             qPrintable(QString("%1 -> %2 descriptors").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestCommServer)
#include "test_comm_server.moc"
