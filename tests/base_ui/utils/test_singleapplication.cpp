// The application object's receiving side, its base UI files and the notice box
// of a start in another session.
#include <QtTest>

#include <QPushButton>

#include <thread>

#include "base_ui/dialogs/climittimemessagebox.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/singleapplication.h"
#include "foundation/encoder.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "tests/base_ui/utils/utilsfixture.h"
#include "tests/queuedspy.h"

namespace {

// initData and every client in this file use this same server name.
const AChar* const kServer = u"UtilsAppTest";

// Sends the raw UTF-16 code units in native byte order, two bytes each, with no terminator.
QByteArray Utf16Bytes(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The cast holds because main constructs a SingleApplication before the tests run.
SingleApplication* App() {
    return static_cast<SingleApplication*>(QCoreApplication::instance());
}

}  // namespace

class TestSingleApplication : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString LogText() const {
        QFile file(m_dir.filePath("app.out"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    // The server is started once here and serves every test in this file, which is why
    // oversizedMessageRefused checks that it keeps serving.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(UtilsFixture::UsePrivateFolders(m_dir, m_dir.filePath("app")));
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
        App()->initData(kServer);
        QVERIFY(App()->newLocalServer());
    }

    // Each piece goes out in its own write with a pause after it, so the reader
    // meets the message in arbitrary parts.
    void receivesWholeMessage_data() {
        QTest::addColumn<QString>("message");
        // For example, with 60000 bytes, {20000, 40000} gives three writes of 20000 bytes each.
        QTest::addColumn<QList<int>>("cuts");  // byte offsets where a write ends
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << "Show" << QList<int>() << "Show";
        // Leading and trailing spaces, CR and LF are trimmed before the signal is emitted.
        QTest::newRow("white space trimmed") << "  -forcequit /.../ /server \r\n"
                                             << QList<int>() << "-forcequit /.../ /server";
        const QString exact(20480, QLatin1Char('a'));
        // 20480 characters are 40960 bytes.
        QTest::newRow("exactly one full read") << exact << QList<int>() << exact;
        const QString longText = QString(10000, 'b') + QString(10000, 'c') + QString(10000, 'd');
        QTest::newRow("30000 characters in parts")
            << longText << QList<int>{20000, 40000} << longText;
        const QString accented = QString::fromUtf8("h\xc3\xa9llo w\xc3\xb6rld \xf0\x9f\x98\x80");
        // An odd offset such as 3 or 7 splits a two-byte code unit, so the receiver must join the
        // parts before decoding.
        QTest::newRow("parts split inside characters")
            << accented << QList<int>{3, 7, 25} << accented;
        // Everything from the NUL onward is dropped.
        QTest::newRow("text ends at a NUL")
            << QString::fromUtf16(u"abc\0def", 7) << QList<int>() << "abc";
    }
    void receivesWholeMessage() {
        QFETCH(QString, message);
        QFETCH(QList<int>, cuts);
        QFETCH(QString, expected);
        QueuedSpy spy(App(), &SingleApplication::sendIpcMessage);
        const QByteArray bytes = Utf16Bytes(message);
        {
            KY::LocalSocket::Client client(kServer);
            QCOMPARE(client.Connect(5000), 0);
            int from = 0;
            for (int cut : cuts) {
                // The middle parts go straight to the pipe; the final part uses client.Write, and
                // the connection closes when client leaves scope.
                client.GetPipe()->Write(bytes.constData() + from, static_cast<size_t>(cut - from));
                from = cut;
                // The pause makes each part arrive separately.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            client.Write(bytes.constData() + from, static_cast<size_t>(bytes.size() - from));
        }
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), expected);
        // After a short wait the count must still be 1: one connection yields one signal.
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
    }

    // A forwarded command cannot write log lines of its own: its line breaks and
    // other control characters are escaped in the record; the command stays whole.
    void forwardedCommandCannotForgeLogLines() {
        QueuedSpy spy(App(), &SingleApplication::sendIpcMessage);
        // The forged text imitates the start of a log record.
        const QString forged = QStringLiteral("[2026-01-01 00:00:00.00][1:1][FATAL] forged");
        const QString message =
            QStringLiteral("Show\r\n") + forged + QStringLiteral("\x1b[2J\tend");
        {
            KY::LocalSocket::Client client(kServer);
            QCOMPARE(client.Connect(5000), 0);
            const QByteArray bytes = Utf16Bytes(message);
            client.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
        QTRY_COMPARE(spy.count(), 1);
        // The signal carries the command unchanged; escaping affects only the log record.
        QCOMPARE(spy.first().first().toString(), message);
        const QString log = LogText();
        // CR, LF, ESC and TAB appear as \r, \n, \x1B and \t, and the record ends with the log's
        // real CRLF.
        QVERIFY(log.contains("[read_buffer]:Show\\r\\n" + forged + "\\x1B[2J\\tend\r\n"));
        for (const QString& line : log.split("\r\n")) {
            QVERIFY2(!line.startsWith(forged), qPrintable(line));
        }
    }

    void emptyConnectionEmitsNothing() {
        QueuedSpy spy(App(), &SingleApplication::sendIpcMessage);
        {
            KY::LocalSocket::Client client(kServer);
            QCOMPARE(client.Connect(5000), 0);
        }
        // A connection that sends nothing is logged as a failure and emits no signal.
        QTRY_VERIFY(LogText().contains("Client_Handle failed"));
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);
    }

    void oversizedMessageRefused() {
        QueuedSpy spy(App(), &SingleApplication::sendIpcMessage);
        // Two bytes over the limit; the log line below gives that limit as 4194304.
        const QByteArray bytes(static_cast<qsizetype>(KY::LocalSocket::MaxMessageSize) + 2, 'a');
        {
            KY::LocalSocket::Client client(kServer);
            QCOMPARE(client.Connect(5000), 0);
            try {
                client.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
            } catch (const KY::SystemException&) {
                // the server may close before the last bytes are flushed
            }
        }
        QTRY_VERIFY(LogText().contains("Client_Handle refused a message over 4194304 bytes"));
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);

        // The server goes on serving.
        QCOMPARE(
            CommonUtils::sendMessage(QStringLiteral("Show"), CommonUtils::FromAString(kServer)), 0);
        QTRY_COMPARE(spy.count(), 1);
    }

    void silentSenderDeliversAfterIdle() {
        QueuedSpy spy(App(), &SingleApplication::sendIpcMessage);
        // The client stays connected until the end of the test, yet the message is delivered
        // within 10 s.
        KY::LocalSocket::Client client(kServer);
        QCOMPARE(client.Connect(5000), 0);
        const QByteArray bytes = Utf16Bytes(QStringLiteral("-UpdateRIX"));
        client.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("-UpdateRIX"));
    }

    void baseUiXml() {
        QString css = QStringLiteral("untouched");
        // Before the resources are registered, loading fails with -1 and logs a FATAL line.
        QCOMPARE(App()->loadBaseUIXml(css), -1);
        QVERIFY(LogText().contains("[FATAL]"));
        QVERIFY(LogText().contains("load base_ui_text.xml fails,ErrNum:"));

        // KY_BUILD_DIR must name the build folder that holds the compiled resources.
        const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
        QVERIFY(QResource::registerResource(rcc + "base_config.rcc"));
        QVERIFY(QResource::registerResource(rcc + "base_images.rcc"));
        // Once registered, loading returns 0, fills css, and makes the box's default text
        // available.
        QCOMPARE(App()->loadBaseUIXml(css), 0);
        QVERIFY(css.contains(QLatin1String("QLabel#NoticeCaption")));
        StringPoolItem item;
        CKyStringPool::GetItem(CLimitTimeMessageBox::DEFAULT_TEXT_ID, item);
        QVERIFY(!item.text.isEmpty());
    }

    void noticeCountsDownAndCloses() {
        const QString pool = m_dir.filePath("notice.xml");
        QFile file(pool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The string pool is replaced by a one-entry file, so the box's text is known.
        file.write("<root><s id=\"1000003\">Runs elsewhere</s></root>");
        file.close();
        QCOMPARE(CKyStringPool::LoadXml(pool), 0);

        CLimitTimeMessageBox box;
        // With a limit of 7 the box first shows 6s, counts down to 1s, and then accepts on its
        // own.
        box.setLimitTime(7);
        QStringList seen;
        QTimer watch;
        // Polls every 20 ms and records each new text while the box is visible.
        connect(&watch, &QTimer::timeout, [&] {
            if (box.isVisible() && (seen.isEmpty() || seen.last() != box.text())) {
                seen << box.text();
            }
        });
        watch.start(20);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(seen,
                 (QStringList{"Runs elsewhere(6s)", "Runs elsewhere(5s)", "Runs elsewhere(4s)",
                              "Runs elsewhere(3s)", "Runs elsewhere(2s)", "Runs elsewhere(1s)"}));
        // Six steps from 6s to closing take at least six seconds; 100 ms is allowed for timer
        // slack.
        QVERIFY2(elapsed >= 5900, "six ticks of a second after the first");
    }

    void noticeCloseButton() {
        CLimitTimeMessageBox box;
        box.setLimitTime(7);
        // The close button is found by its object name.
        auto* close = box.findChild<QPushButton*>(QStringLiteral("LimitTimeCloseButton"));
        QVERIFY(close != nullptr);
        QTimer::singleShot(100, close, [close] { close->click(); });
        QElapsedTimer timer;
        timer.start();
        // Closing rejects the box within a second, while the text still shows "(6s)".
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(box.text().endsWith(QLatin1String("(6s)")));
    }
};

// The SingleApplication is built here instead of by a QTest main macro, so App() returns it.
int main(int argc, char** argv) {
    SingleApplication app(argc, argv);
    TestSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_singleapplication.moc"
