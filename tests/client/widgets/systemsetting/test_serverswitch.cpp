// The management server switch: the address rules as tables, the four-part IPv4
// editor's jumps as a table of keys, and the dialog over the real settings library
// against loopback listeners (one that answers, a closed port, one that never
// answers), on a private store.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include "base_ui/controls/commonbutton.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "client/widgets/systemsetting/ipaddredit.h"
#include "client/widgets/systemsetting/serveraddress.h"
#include "client/widgets/systemsetting/serveripswitchwidget.h"
#include "client/widgets/systemsetting/settingworkers.h"
#include "tests/client/widgets/settingpages.h"
#include "tests/product/settings/listener.h"

using namespace SettingTest;
using Dialog = CServerIpSwitchWidget;

namespace {

// A loopback port whose accept queue is full: connections to it are never answered
// (their SYNs are dropped), as with a server behind a black hole.
class SilentListener {
public:
    // Binds to port 0 so the kernel picks a free port, listens with backlog 0, then fills the
    // queue from this process so later connection attempts get no answer.
    explicit SilentListener(int family = AF_INET) {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        // Short-circuiting stops at the first failed step; Ok() is true only if socket, bind,
        // listen and getsockname all succeeded.
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               ::listen(m_fd, 0) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        // When bind or listen failed, getsockname was skipped and the zeroed address still holds
        // port 0.
        m_port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        // Four non-blocking connects fill the accept queue; their results are ignored because a
        // non-blocking connect usually returns in progress.
        for (int i = 0; m_ok && i < 4; ++i) {
            const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            // The filler sockets stay open until the destructor, so the queue stays full for the
            // listener's whole life.
            m_fillers.push_back(fd);
        }
    }
    ~SilentListener() {
        for (int fd : m_fillers) {
            ::close(fd);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool Ok() const { return m_ok; }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    bool m_ok = false;
    std::vector<int> m_fillers;
};

// Binds a socket to ::1 and closes it at once; false lets the IPv6 test skip on machines without
// IPv6 loopback.
bool Ipv6_Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// An IPv6 listener on ::1 that accepts.
class Ipv6Listener {
public:
    // Results of bind, listen and getsockname are ignored; the port is whatever getsockname wrote,
    // 0 if nothing was bound. The backlog of 16 lets the dialog's connection be accepted.
    Ipv6Listener() {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof a;
        (void)::bind(m_fd, reinterpret_cast<sockaddr*>(&a), length);
        (void)::listen(m_fd, 16);
        (void)::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin6_port);
    }
    ~Ipv6Listener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace

class TestServerSwitch : public QObject {
    Q_OBJECT

private:
    // Holds the data folder of the private store for the whole test case.
    QTemporaryDir m_dir;
    std::unique_ptr<ConfigInterface> m_config;
    FakeSystemHooks m_hooks;
    Boxes m_boxes;
    std::unique_ptr<CSettingGuard> m_guard;
    // Runs the address tests in the background; Pending counts unfinished work and Join_All waits
    // for all of it.
    std::unique_ptr<CSettingWorkers> m_workers;

    // A failed read returns a marker instead of an empty string, so it shows plainly in comparison
    // output.
    QString Stored_Server() {
        AString value;
        return m_config->GetConfigInfo(ENUM_CONFIG_BASIC_CLOUD_IP, value)
                   ? QString::fromStdU16String(value)
                   : QStringLiteral("(unreadable)");
    }

    // Each dialog shares the one guard and set of workers; the unique_ptr lets closingCancels
    // destroy it before the workers finish.
    std::unique_ptr<Dialog> Open() {
        auto dialog = std::make_unique<Dialog>(m_guard.get(), m_workers.get());
        dialog->show();
        return dialog;
    }
    static void Enter(Dialog& dialog, int type, const QString& address, const QString& port) {
        // The tab is chosen first, and the address then goes into the edit of that type; the port
        // field is shared by both.
        dialog.findChild<QTabBar*>(QLatin1String(Dialog::TYPE_TABS_NAME))->setCurrentIndex(type);
        if (type == Dialog::TYPE_IPV6) {
            dialog.findChild<QLineEdit*>(QLatin1String(Dialog::IPV6_EDIT_NAME))->setText(address);
        } else {
            dialog.findChild<IpAddrEdit*>(QLatin1String(Dialog::IPV4_EDIT_NAME))->setText(address);
        }
        dialog.findChild<QLineEdit*>(QLatin1String(Dialog::PORT_EDIT_NAME))->setText(port);
    }
    static void Confirm(Dialog& dialog) {
        QTest::mouseClick(dialog.findChild<CCommonButton*>(QLatin1String(Dialog::CONFIRM_NAME)),
                          Qt::LeftButton);
    }
    static bool Inputs_Enabled(Dialog& dialog) {
        // The port field's enabled state stands for all inputs: disabled while a test runs,
        // enabled again after a failure.
        return dialog.findChild<QLineEdit*>(QLatin1String(Dialog::PORT_EDIT_NAME))->isEnabled();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // KY_DATA_DIR is set before the settings library is opened, so its store lands under the
        // temporary folder and not the machine's.
        qputenv("KY_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        QVERIFY(SmwTest::LoadResources());
        // Putting u"" before the macro joins them into one UTF-16 literal.
        m_config = std::make_unique<ConfigInterface>(u"" KY_SETTINGS_LIBRARY);
        // Short enough for a test, long enough for a loopback connect.
        QVERIFY(m_config->SetConfigInfo(ENUM_CONFIG_BASIC_CONNECT_TIMEOUT, 600));
        // Watching starts before any dialog exists, so every box of every test is recorded.
        m_boxes.Watch(m_hooks);
        m_guard = std::make_unique<CSettingGuard>(&m_hooks, nullptr);
        m_guard->Set_Config(m_config.get());
        m_workers = std::make_unique<CSettingWorkers>();
    }
    // Each test starts with an empty box record.
    void init() { m_boxes.texts.clear(); }
    void cleanupTestCase() {
        // Background work is joined before the settings interface is destroyed, since it may still
        // use it.
        m_workers->Join_All();
        m_config.reset();
    }

    void composeAddress_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("composed");
        const int v4 = Dialog::TYPE_IPV4;
        const int v6 = Dialog::TYPE_IPV6;
        QTest::newRow("ipv4") << v4 << "10.0.0.1"
                              << "8080" << int(ServerAddress::ADDRESS_OK) << "10.0.0.1:8080";
        QTest::newRow("leading zeros are decimal")
            << v4 << "010.001.000.009"
            << "0443" << int(ServerAddress::ADDRESS_OK) << "10.1.0.9:443";
        QTest::newRow("256") << v4 << "192.168.1.256"
                             << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("three parts") << v4 << "10.0.1"
                                     << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("empty part") << v4 << "10..0.1"
                                    << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("empty port") << v4 << "10.0.0.1"
                                    << "" << int(ServerAddress::PORT_EMPTY) << "";
        QTest::newRow("port 0") << v4 << "10.0.0.1"
                                << "0" << int(ServerAddress::PORT_INVALID) << "";
        QTest::newRow("port 65536") << v4 << "10.0.0.1"
                                    << "65536" << int(ServerAddress::PORT_INVALID) << "";
        // 65535 is the largest port accepted; 65536 and 0 are refused.
        QTest::newRow("port 65535")
            << v4 << "10.0.0.1"
            << "65535" << int(ServerAddress::ADDRESS_OK) << "10.0.0.1:65535";
        QTest::newRow("ipv6") << v6 << "fe80::1"
                              << "8443" << int(ServerAddress::ADDRESS_OK) << "[fe80::1]:8443";
        // Brackets typed around the address are accepted, and the result has one pair.
        QTest::newRow("ipv6 bracketed") << v6 << "[::1]"
                                        << "80" << int(ServerAddress::ADDRESS_OK) << "[::1]:80";
        // The long form is written back in compressed form: zero groups become "::" and leading
        // zeros are dropped.
        QTest::newRow("ipv6 written long")
            << v6 << "2001:0db8:0000:0000:0000:0000:0000:0001"
            << "80" << int(ServerAddress::ADDRESS_OK) << "[2001:db8::1]:80";
        QTest::newRow("one colon") << v6 << "fe80:1"
                                   << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("two double colons") << v6 << "fe80::1::2"
                                           << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("group too long") << v6 << "fe80::12345"
                                        << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        // A dotted IPv4 address is refused in the IPv6 tab.
        QTest::newRow("ipv4 as ipv6") << v6 << "10.0.0.1"
                                      << "80" << int(ServerAddress::ADDRESS_INVALID) << "";
        QTest::newRow("ipv6 port 0") << v6 << "::1"
                                     << "0" << int(ServerAddress::PORT_INVALID) << "";
    }
    void composeAddress() {
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, result);
        QFETCH(QString, composed);
        QString out;
        const int got = type == Dialog::TYPE_IPV6 ? ServerAddress::Compose_Ipv6(address, port, out)
                                                  : ServerAddress::Compose_Ipv4(address, port, out);
        QCOMPARE(got, result);
        QCOMPARE(out, composed);
    }

    void addressType_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("type");
        // getIPAddrType answers 2 for IPv4 with a port, 1 for IPv6, and 0 for names and for IPv4
        // without a port.
        QTest::newRow("ipv4 with port") << "10.0.0.1:8080" << 2;
        QTest::newRow("ipv6") << "fe80::1:2" << 1;
        QTest::newRow("name") << "localhost" << 0;
        QTest::newRow("ipv4 alone") << "10.0.0.1" << 0;
    }
    void addressType() {
        QFETCH(QString, address);
        QFETCH(int, type);
        QCOMPARE(ServerAddress::getIPAddrType(address), type);
    }

    // Keys typed into the first part; the parts and the part with the focus after.
    void partEditor_data() {
        QTest::addColumn<QString>("keys");  // characters; "<" Backspace, "L" Left, "R" Right
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<int>("focus");
        // After "30" any further digit would pass 255, so the focus moves on at once.
        QTest::newRow("30 moves on") << "30" << QStringList{"30", "", "", ""} << 1;
        // The third "0" goes into the second part, since the first already jumped.
        QTest::newRow("30 then 0 goes to the next part")
            << "300" << QStringList{"30", "0", "", ""} << 1;
        // "25" waits, because 250 to 255 are still possible.
        QTest::newRow("25 waits") << "25" << QStringList{"25", "", "", ""} << 0;
        // A value over 255 is clamped to 255 and the focus moves on.
        QTest::newRow("256 becomes 255") << "256" << QStringList{"255", "", "", ""} << 1;
        QTest::newRow("100 moves on") << "100" << QStringList{"100", "", "", ""} << 1;
        QTest::newRow("dot moves on") << "1.2.3.4" << QStringList{"1", "2", "3", "4"} << 3;
        QTest::newRow("dot in an empty part stays") << "." << QStringList{"", "", "", ""} << 0;
        QTest::newRow("letters are refused") << "1a" << QStringList{"1", "", "", ""} << 0;
        // Backspace in the empty second part moves back to the first without deleting anything.
        QTest::newRow("backspace at start goes back") << "1.<" << QStringList{"1", "", "", ""} << 0;
        // The second Backspace then deletes the "2" of the first part.
        QTest::newRow("backspace then deletes") << "12.<<" << QStringList{"1", "", "", ""} << 0;
        QTest::newRow("left at start goes back") << "1.L" << QStringList{"1", "", "", ""} << 0;
        QTest::newRow("right at end goes on") << "1R" << QStringList{"1", "", "", ""} << 1;
        // "192" fills the first part and jumps, so "168" goes into the second without a dot.
        QTest::newRow("a whole address")
            << "192168.1.10" << QStringList{"192", "168", "1", "10"} << 3;
        // The last part has nowhere to jump, so the focus stays on it.
        QTest::newRow("the last part keeps the focus")
            << "1.1.1.255" << QStringList{"1", "1", "1", "255"} << 3;
    }
    void partEditor() {
        QFETCH(QString, keys);
        QFETCH(QStringList, parts);
        QFETCH(int, focus);
        IpAddrEdit editor;
        editor.show();
        editor.activateWindow();
        // Waiting for the window to be active makes keyboard focus real; otherwise focusWidget
        // could be null.
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QList<IpPartAddrEdit*> fields = editor.Parts();
        fields.first()->setFocus();
        for (const QChar key : keys) {
            // Each key goes to whichever part has focus, so the jumps decide where the next key
            // lands.
            QWidget* target = QApplication::focusWidget();
            if (key == QLatin1Char('<')) {
                QTest::keyClick(target, Qt::Key_Backspace);
            } else if (key == QLatin1Char('L')) {
                QTest::keyClick(target, Qt::Key_Left);
            } else if (key == QLatin1Char('R')) {
                QTest::keyClick(target, Qt::Key_Right);
            } else {
                QTest::keyClick(target, key.toLatin1());
            }
        }
        QStringList texts;
        for (IpPartAddrEdit* field : fields) {
            texts << field->text();
        }
        QCOMPARE(texts, parts);
        // indexOf gives -1 if focus left the parts, which fails the comparison.
        QCOMPARE(fields.indexOf(qobject_cast<IpPartAddrEdit*>(QApplication::focusWidget())), focus);
    }

    // Input the rules refuse is answered in a box; nothing is tried.
    void badInput_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("textId");
        QTest::newRow("192.168.1.256") << int(Dialog::TYPE_IPV4) << "192.168.1.256"
                                       << "80" << 4035;
        QTest::newRow("fe80:1") << int(Dialog::TYPE_IPV6) << "fe80:1"
                                << "80" << 4035;
        QTest::newRow("empty port") << int(Dialog::TYPE_IPV4) << "10.0.0.1"
                                    << "" << 4036;
        QTest::newRow("port 0") << int(Dialog::TYPE_IPV4) << "10.0.0.1"
                                << "0" << 4044;
    }
    void badInput() {
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, textId);
        const QString before = Stored_Server();
        auto dialog = Open();
        Enter(*dialog, type, address, port);
        // One Accepted answer is queued for the error box.
        m_hooks.Push_Modal(QDialog::Accepted);
        Confirm(*dialog);
        // Exactly one box, of mode 0, showing the expected text.
        QCOMPARE(m_boxes.texts, QStringList{Box(0, textId)});
        QCOMPARE(dialog->Current_Status(), Dialog::STATUS_IDLE);
        // No background work was queued, so no address test was started.
        QCOMPARE(m_workers->Pending(), 0);
        QVERIFY(Inputs_Enabled(*dialog));
        QCOMPARE(Stored_Server(), before);
    }

    // A server that answers: tested, switched, reported, closed a second later.
    void switchesToAListener() {
        LoopbackListener listener;
        auto dialog = Open();
        QSignalSpy switched(dialog.get(), &Dialog::sigServerIpSwitchResult);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // The address is typed with leading zeros; the stored and reported form below is
        // 127.0.0.1.
        Enter(*dialog, Dialog::TYPE_IPV4, QStringLiteral("127.000.000.001"),
              QString::number(listener.Port()));
        Confirm(*dialog);
        // Right after the click the dialog is busy and the inputs are locked while the test runs
        // in the background.
        QVERIFY(dialog->Is_Busy());
        QVERIFY(!Inputs_Enabled(*dialog));
        QTRY_COMPARE(dialog->Current_Status(), Dialog::STATUS_DONE);
        const QString expected = QStringLiteral("127.0.0.1:%1").arg(listener.Port());
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).toString(), expected);
        QCOMPARE(Stored_Server(), expected);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    }

    void switchesToAnIpv6Listener() {
        if (!Ipv6_Loopback()) {
            QSKIP("no IPv6 loopback on this machine");
        }
        Ipv6Listener listener;
        auto dialog = Open();
        Enter(*dialog, Dialog::TYPE_IPV6, QStringLiteral("::1"), QString::number(listener.Port()));
        Confirm(*dialog);
        QTRY_COMPARE(dialog->Current_Status(), Dialog::STATUS_DONE);
        QCOMPARE(Stored_Server(), QStringLiteral("[::1]:%1").arg(listener.Port()));
    }

    // A closed port and a server that never answers fail within the time-out, with
    // the window answering all the while; nothing is switched.
    void unreachableServers_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("closed port") << false;
        QTest::newRow("never answers") << true;
    }
    void unreachableServers() {
        QFETCH(bool, silent);
        LoopbackListener closed(false);
        SilentListener quiet;
        QVERIFY(quiet.Ok());
        // The same rows share both listeners; only the port chosen differs.
        const int port = silent ? quiet.Port() : closed.Port();
        const QString before = Stored_Server();
        auto dialog = Open();
        Enter(*dialog, Dialog::TYPE_IPV4, QStringLiteral("127.0.0.1"), QString::number(port));
        int ticks = 0;
        // A 20 ms timer counts ticks of the event loop while the connection waits for its 600 ms
        // time-out.
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&ticks]() { ++ticks; });
        heartbeat.start(20);
        Confirm(*dialog);
        // The status is TESTING straight after the click, so the click returns without waiting for
        // the connection.
        QCOMPARE(dialog->Current_Status(), Dialog::STATUS_TESTING);
        QTRY_COMPARE(dialog->Current_Status(), Dialog::STATUS_FAILED);
        if (silent) {
            // The event loop ran while the connect waited for its time-out.
            QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        }
        QVERIFY(Inputs_Enabled(*dialog));
        QCOMPARE(Stored_Server(), before);
        // And it can be tried again.
        Confirm(*dialog);
        QCOMPARE(dialog->Current_Status(), Dialog::STATUS_TESTING);
        QTRY_COMPARE(dialog->Current_Status(), Dialog::STATUS_FAILED);
    }

    // Closing the dialog while the test runs: whatever the test finds, nothing switches.
    void closingCancels() {
        SilentListener quiet;
        QVERIFY(quiet.Ok());
        const QString before = Stored_Server();
        auto dialog = Open();
        Enter(*dialog, Dialog::TYPE_IPV4, QStringLiteral("127.0.0.1"),
              QString::number(quiet.Port()));
        Confirm(*dialog);
        QVERIFY(dialog->Is_Busy());
        // Closes the dialog while the connection to the silent port is still waiting.
        dialog->onBtnCloseClicked();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // The dialog is destroyed before the workers finish, then joined; processEvents delivers
        // any late result, which must not change the store.
        dialog.reset();
        m_workers->Join_All();
        QCoreApplication::processEvents();
        QCOMPARE(Stored_Server(), before);
    }

    // The stored address fills the fields.
    void currentAddressFillsTheFields() {
        auto dialog = Open();
        // The brackets mark an IPv6 address, so the IPv6 tab is chosen and the address goes in
        // without brackets.
        dialog->Set_Current_Address(QStringLiteral("[fe80::2]:9000"));
        QCOMPARE(dialog->findChild<QTabBar*>(QLatin1String(Dialog::TYPE_TABS_NAME))->currentIndex(),
                 int(Dialog::TYPE_IPV6));
        QCOMPARE(dialog->findChild<QLineEdit*>(QLatin1String(Dialog::IPV6_EDIT_NAME))->text(),
                 QStringLiteral("fe80::2"));
        dialog->Set_Current_Address(QStringLiteral("10.2.3.4:81"));
        QCOMPARE(dialog->findChild<IpAddrEdit*>(QLatin1String(Dialog::IPV4_EDIT_NAME))->text(),
                 QStringLiteral("10.2.3.4"));
        QCOMPARE(dialog->findChild<QLineEdit*>(QLatin1String(Dialog::PORT_EDIT_NAME))->text(),
                 QStringLiteral("81"));
    }
};

QTEST_MAIN(TestServerSwitch)
#include "test_serverswitch.moc"
