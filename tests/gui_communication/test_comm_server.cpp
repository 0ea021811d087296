// The notice endpoint against real peers on its sockets.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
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

const AChar* const kName = u"KyTrayPopTest";

NoticeRecorder g_recorder;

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
    while (static_cast<std::size_t>(data.size()) < atMost && pipe->WaitForData(timeoutMs)) {
        try {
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
    void sendMsgWithoutPeer();
    void singleInstance();
    void messageArrivesWholeAndIsAcknowledged_data();
    void messageArrivesWholeAndIsAcknowledged();
    void severalMessagesOnOneConnection();
    void noticesBeforeTheCallbackAreHeld();
    void peerClosingEarly();
    void twoWorkersThreeReaders();
    void sendMsgReachesLatestWritePeer();
    void oversizedMessageRefused();
    void gonePeersDoNotPileUp();

private:
    QString LogText() const;

    QTemporaryDir m_dir;
    QString m_logBase;
    CCommServer* m_server = nullptr;
};

void TestCommServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(UsePrivateFolders(m_dir.path()));
    m_logBase = m_dir.path() + "/test";
    KY::Log::SetEncoding(1);
    KY::Log::SetBom(false);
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
    CCommServer::ReleaseInstance();
    // Its listeners wait 30 s at a time; releasing must not wait for that.
    QVERIFY2(timer.elapsed() < 20000, "the listeners were not woken");
    QVERIFY(!QFileInfo::exists(dir + "KyTrayPopTest_read"));
    QVERIFY(!QFileInfo::exists(dir + "KyTrayPopTest_write"));
}

QString TestCommServer::LogText() const {
    QFile file(m_logBase + ".out");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestCommServer::sendMsgWithoutPeer() {
    try {
        m_server->SendMsg("x", 1);
        QFAIL("sent without a peer");
    } catch (const KY::Error& e) {
        QCOMPARE(QString::fromUtf16(e.GetMessage()),
                 QString("CCommServer::SendMsg(...)#Invalid Parameters."));
    }
}

void TestCommServer::singleInstance() {
    QCOMPARE(CCommServer::GetInstance(u"SomethingElse"), m_server);
    QVERIFY(!QFileInfo::exists(m_dir.path() + "/run/kytray/SomethingElse_read"));
}

void TestCommServer::messageArrivesWholeAndIsAcknowledged_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("one read block") << 40960;
    QTest::newRow("two read blocks") << 81920;
    QTest::newRow("300000 bytes") << 300000;
    QTest::newRow("the 4 MiB limit") << 4 * 1024 * 1024;
}

void TestCommServer::messageArrivesWholeAndIsAcknowledged() {
    QFETCH(int, size);
    auto peer = ConnectRead();
    QVERIFY(peer);
    const QByteArray message = Pattern(size);
    peer->Write(message.constData(), static_cast<std::size_t>(message.size()));
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QVERIFY(!peer->GetPipe()->WaitForData(300));  // exactly 12 bytes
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
        QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    // The acknowledgement goes out before the callback runs.
    QTRY_COMPARE(g_recorder.Count(), std::size_t(3));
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
    QTest::qWait(100);
    QCOMPARE(g_recorder.Count(), std::size_t(0));
    // Handed over, in order, before SetCallback returns; then the usual way.
    m_server->SetCallback(&NoticeRecorder::Callback, &g_recorder);
    QCOMPARE(g_recorder.Count(), std::size_t(2));
    QCOMPARE(g_recorder.First(), notices[0]);
    QCOMPARE(g_recorder.Last(), notices[1]);
    peer->Write("late", 4);
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Count(), std::size_t(3));
    QCOMPARE(g_recorder.Last(), QByteArray("late"));
}

void TestCommServer::peerClosingEarly() {
    // Sends and goes without waiting for the acknowledgement: the notice counts.
    {
        auto peer = ConnectRead();
        QVERIFY(peer);
        peer->GetPipe()->Write("fire and forget", 15);
    }
    QTRY_COMPARE(g_recorder.Count(), std::size_t(1));
    QCOMPARE(g_recorder.Last(), QByteArray("fire and forget"));
    // Connects and goes without a word: nothing to deliver.
    {
        auto peer = ConnectRead();
        QVERIFY(peer);
    }
    QTRY_VERIFY(LogText().count("Client_Handle failed") >= 2);
    QVERIFY(LogText().contains("#ReadFile fails., ErrNum:32"));
    // The endpoint goes on.
    auto peer = ConnectRead();
    QVERIFY(peer);
    peer->Write("next", 4);
    QCOMPARE(Receive(peer->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    QTRY_COMPARE(g_recorder.Count(), std::size_t(2));
}

void TestCommServer::twoWorkersThreeReaders() {
    // Each connected peer holds one of the two read workers.
    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < 2; ++i) {
        peers.push_back(ConnectRead());
        QVERIFY(peers.back());
        peers.back()->Write("held", 4);
        QCOMPARE(Receive(peers.back()->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    }
    auto third = ConnectRead();
    QVERIFY(third);
    third->GetPipe()->Write("third", 5);  // no flush: nobody reads it yet
    QVERIFY(!third->GetPipe()->WaitForData(300));
    QCOMPARE(g_recorder.Count(), std::size_t(2));
    peers[0].reset();
    QCOMPARE(Receive(third->GetPipe(), 12, 10000), QByteArray("ZEMKOCOMMMSG"));
    // The acknowledgement goes out before the callback runs.
    QTRY_COMPARE(g_recorder.Count(), std::size_t(3));
    QCOMPARE(g_recorder.Last(), QByteArray("third"));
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
    QVERIFY(Receive(second->GetPipe(), 1 << 16, 300).endsWith("two\nfinal\n"));
    QVERIFY(!Receive(first->GetPipe(), 1 << 16, 300).contains("final"));

    // The latest peer goes; the clean-up frees it and SendMsg must not use it.
    second.reset();
    m_server->CleanDisconnectedNamedPipes();
    QVERIFY_THROWS_EXCEPTION(KY::Error, m_server->SendMsg("late\n", 5));
    QVERIFY(first->GetPipe()->IsConnected());
}

void TestCommServer::oversizedMessageRefused() {
    const std::size_t limit = KY::LocalSocket::MaxMessageSize;
    auto big = ConnectRead();
    QVERIFY(big);
    const QByteArray oversized = Pattern(qsizetype(limit) + 1);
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
    sender.join();
    QCOMPARE(ack, QByteArray("ZEMKOCOMMMSG"));

    // No acknowledgement, just the end of the connection.
    QCOMPARE(Receive(big->GetPipe(), 12, 10000), QByteArray());
    QVERIFY(!big->GetPipe()->IsConnected());
    const QRegularExpression line(
        QString("\\[ERROR\\][^\\n]*Message refused, size:%1 bytes").arg(limit + 1));
    QTRY_VERIFY(LogText().contains(line));
    std::lock_guard<std::mutex> g(g_recorder.lock);
    for (const QByteArray& message : g_recorder.messages) {
        QVERIFY(std::size_t(message.size()) <= limit);
    }
    QCOMPARE(g_recorder.messages.back(), QByteArray("small"));
}

void TestCommServer::gonePeersDoNotPileUp() {
    auto openDescriptors = [] { return QDir("/proc/self/fd").entryList(QDir::Files).size(); };
    const qsizetype before = openDescriptors();
    const AString writeName = AString(kName) + u"_write";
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
    QVERIFY2(after - before < 20,
             qPrintable(QString("%1 -> %2 descriptors").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestCommServer)
#include "test_comm_server.moc"
