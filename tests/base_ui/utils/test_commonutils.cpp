// The common utilities: settings file, log set-up, session test, forwarding
// client, language folder, process start; the program's system hooks (restart and
// file manager calls) with the desktop's services answered by the test.
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "foundation/encoder.h"
#include "foundation/errnums.h"
#include "foundation/global_mutex.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "tests/base_ui/utils/utilsfixture.h"

namespace {

// The program's hooks, with the login and file managers answered here.
class ScriptedDesktop : public CDesktopHooks {
public:
    // Login_Manager_Reboot returns rebootAnswer, and reboots counts its calls, so the test can see
    // that each Request_Reboot reached the hook.
    bool rebootAnswer = false;
    int reboots = 0;
    // File_Manager_Show_Items returns this value. The openFolder rows expect that false makes
    // Open_Folder fall back to Open_Url on the item's folder.
    bool managerAnswers = true;
    // Every URI list passed to File_Manager_Show_Items is appended here, so a second call would
    // show up as extra entries.
    QStringList shown;
    // Holds the local path of the last URL passed to Open_Url; it stays empty when Open_Url is
    // never called.
    QString opened;

    // Stores the URL as a local path and reports success, so a fallback to this hook always
    // succeeds in these tests.
    bool Open_Url(const QUrl& url) override {
        opened = url.toLocalFile();
        return true;
    }

protected:
    bool Login_Manager_Reboot() override {
        ++reboots;
        return rebootAnswer;
    }
    bool File_Manager_Show_Items(const QStringList& uris) override {
        shown += uris;
        return managerAnswers;
    }
};

// Returns an empty string when the file cannot be opened, so a missing log compares like an empty
// one.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Truncates any earlier content. On failure, QVERIFY and QCOMPARE return only from this helper, so
// the caller keeps running but the test is already marked failed.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// What the test server received, one entry per connection.
std::mutex g_receivedLock;
// The server's worker thread writes this list and the test thread reads it, so both sides take
// g_receivedLock.
QList<QByteArray> g_received;

// What the server's worker recorded so far; a copy taken under the lock.
QList<QByteArray> Received() {
    // Returns a copy, so the caller can inspect it without holding the lock while the worker
    // appends.
    std::lock_guard<std::mutex> lock(g_receivedLock);
    return g_received;
}

// Runs on the server side once per connection. It reads in 64 KiB chunks until Read throws and
// concatenates the chunks, so a message split over several reads is stored as one entry.
bool RecordAll(KY::LOCALSOCKET::NamedPipe* pipe) {
    QByteArray bytes;
    char buffer[65536];
    try {
        for (;;) {
            bytes.append(buffer, static_cast<qsizetype>(pipe->Read(buffer, sizeof(buffer))));
        }
    } catch (const KY::SystemException&) {
        // the sender closed: that was the message
    }
    // The entry is appended only after the loop ends, so each connection adds exactly one entry,
    // even when it sent nothing.
    std::lock_guard<std::mutex> lock(g_receivedLock);
    g_received.append(bytes);
    return true;
}

}  // namespace

class TestCommonUtils : public QObject {
    Q_OBJECT

private:
    // Holds every settings file, the log and the per-row folders; it is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // The log writes to this base plus ".out", which is what LogText reads.
    QString m_logBase;

    QString LogText() const { return ReadAll(m_logBase + QStringLiteral(".out")); }
    // One file per test row: Qt keeps a parsed settings file while its size and
    // time stay the same, and rows follow each other within a millisecond.
    QString NewFile(const char* name) const {
        // The folder is named after the function and the row, for example "readIniInt-number", so
        // NewFile("read.ini") gives .../readIniInt-number/read.ini.
        const QString dir = m_dir.filePath(QStringLiteral("%1-%2")
                                               .arg(QLatin1String(QTest::currentTestFunction()))
                                               .arg(QLatin1String(QTest::currentDataTag())));
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + QLatin1String(name);
    }

    // A process table laid out like /proc: pid -> (comm, sessionid, uid).
    void AddProcess(const QString& root, qint64 pid, const QString& comm, const QString& sessionId,
                    quint32 uid) {
        // Each process gets a folder named after its pid under root, for example root/4321, as
        // /proc does.
        const QString dir = QStringLiteral("%1/%2").arg(root).arg(pid);
        QVERIFY(QDir().mkpath(dir));
        // comm ends in a newline, as the real file does.
        WriteFile(dir + QStringLiteral("/comm"), comm.toUtf8() + '\n');
        // A null session id writes no sessionid file; the "no session file" row uses this.
        if (!sessionId.isNull()) {
            WriteFile(dir + QStringLiteral("/sessionid"), sessionId.toUtf8());
        }
        // The Uid line repeats the uid in all four columns, so any column a reader picks gives the
        // same value.
        WriteFile(
            dir + QStringLiteral("/status"),
            QStringLiteral("Name:\t%1\nUmask:\t0022\nUid:\t%2\t%2\t%2\t%2\nGid:\t0\t0\t0\t0\n")
                .arg(comm)
                .arg(uid)
                .toUtf8());
    }

private slots:
    // Every later test reads LogText from m_logBase, so the fixture must accept the folder and the
    // log base before any row runs.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_logBase = m_dir.filePath("utils");
        QVERIFY(UtilsFixture::UsePrivateFolders(m_dir, m_logBase));
    }

    void readIniInt_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("value");
        // Columns: file content, the return of ReadIniInt, and out afterwards. Because out starts
        // at 42, the rows expecting false also show that out is left untouched.
        QTest::newRow("number") << QByteArray("[Log]\nLevel=7\n") << true << 7;
        QTest::newRow("negative") << QByteArray("[Log]\nLevel=-1\n") << true << -1;
        QTest::newRow("missing key") << QByteArray("[Log]\nSize=3\n") << false << 42;
        QTest::newRow("other group") << QByteArray("[CommonSetting]\nLevel=3\n") << false << 42;
        QTest::newRow("not a number") << QByteArray("[Log]\nLevel=abc\n") << false << 42;
        // The group header lacks its closing bracket, and the row expects no key to be found at
        // all.
        QTest::newRow("malformed file") << QByteArray("[Log\nLevel=3\n") << false << 42;
    }
    void readIniInt() {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(int, value);
        const QString file = NewFile("read.ini");
        WriteFile(file, content);
        int out = 42;
        QCOMPARE(CommonUtils::ReadIniInt(file, "Log", "Level", out), found);
        QCOMPARE(out, value);
    }

    void readIniString() {
        const QString file = NewFile("text.ini");
        WriteFile(file, "[CommonSetting]\nLanguage=English\n");
        QString value = QStringLiteral("untouched");
        // An empty path returns false and leaves value unchanged.
        QVERIFY(!CommonUtils::ReadIniString(QString(), "CommonSetting", "Language", value));
        QCOMPARE(value, QStringLiteral("untouched"));
        QVERIFY(CommonUtils::ReadIniString(file, "CommonSetting", "Language", value));
        QCOMPARE(value, QStringLiteral("English"));
        // A missing key in a readable file returns true with an empty value, unlike ReadIniInt,
        // which returns false for a missing key.
        QVERIFY(CommonUtils::ReadIniString(file, "CommonSetting", "LastScanTime", value));
        QCOMPARE(value, QString());
        // A path that cannot be read as a file has no keys.
        QVERIFY(CommonUtils::ReadIniString(m_dir.path(), "CommonSetting", "Language", value));
        QCOMPARE(value, QString());
    }

    void writeIniIntKeepsWhatItCannotParse() {
        const QString good = NewFile("good.ini");
        WriteFile(good, "[CommonSetting]\nLanguage=English\n");
        // Adds the Log group while keeping the existing CommonSetting key, as the two reads below
        // confirm.
        QVERIFY(CommonUtils::WriteIniInt(good, "Log", "Level", 4));
        int level = 0;
        QVERIFY(CommonUtils::ReadIniInt(good, "Log", "Level", level));
        QCOMPARE(level, 4);
        QString language;
        QVERIFY(CommonUtils::ReadIniString(good, "CommonSetting", "Language", language));
        QCOMPARE(language, QStringLiteral("English"));

        // Rewriting a file the parser stumbled on would drop what it could not read.
        const QByteArray broken("[CommonSetting]\nLanguage=English\n[Log\nLevel=3\n");
        const QString bad = NewFile("bad.ini");
        WriteFile(bad, broken);
        // The call must fail and leave the file byte for byte as written.
        QVERIFY(!CommonUtils::WriteIniInt(bad, "Log", "Size", 10));
        QCOMPARE(ReadAll(bad).toUtf8(), broken);
    }

    void logConfig_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("level");
        QTest::addColumn<quint32>("maxSize");
        QTest::addColumn<QByteArray>("after");  // the file afterwards; empty: unchanged
        // Size is read in millions of bytes: Size=2 gives 2000000. Level is clamped to 0..5, so 9
        // becomes 5 and -1 becomes 0.
        QTest::newRow("in range") << QByteArray("[Log]\nLevel=3\nSize=2\n") << 3 << 2000000u
                                  << QByteArray();
        QTest::newRow("too high") << QByteArray("[Log]\nLevel=9\nSize=10\n") << 5 << 10000000u
                                  << QByteArray();
        QTest::newRow("too low") << QByteArray("[Log]\nLevel=-1\nSize=10\n") << 0 << 10000000u
                                 << QByteArray();
        // 5000 × 1000000 = 5000000000, which exceeds 4294967295, so the result saturates at the
        // quint32 maximum instead of wrapping.
        QTest::newRow("size beyond 32 bits") << QByteArray("[Log]\nLevel=5\nSize=5000\n") << 5
                                             << std::numeric_limits<quint32>::max() << QByteArray();
        // The defaults Level=5 and Size=10 are appended as a new Log group after a blank line.
        QTest::newRow("no log group gains defaults")
            << QByteArray("[CommonSetting]\nLanguage=English\n") << 5 << 10000000u
            << QByteArray("[CommonSetting]\nLanguage=English\n\n[Log]\nLevel=5\nSize=10\n");
        QTest::newRow("no file gains defaults")
            << QByteArray() << 5 << 10000000u << QByteArray("[Log]\nLevel=5\nSize=10\n");
        // The broken header makes the keys unreadable, so the defaults apply in memory but nothing
        // is written back.
        QTest::newRow("malformed reads as missing, left alone")
            << QByteArray("[Log\nLevel=1\nSize=1\n") << 5 << 10000000u << QByteArray();
    }
    void logConfig() {
        QFETCH(QByteArray, content);
        QFETCH(int, level);
        QFETCH(quint32, maxSize);
        QFETCH(QByteArray, after);
        const QString file = NewFile("UiCommonSetting.ini");
        // The file is removed first so the "no file" row really starts without one.
        QFile::remove(file);
        if (!content.isEmpty()) {
            WriteFile(file, content);
        }
        const AString base = CommonUtils::ToAString(m_dir.filePath("configured"));
        // The level is set to TRACE beforehand, so the value read back below must come from
        // InitLogConfig.
        KY::Log::SetLevel(KY::LOG_LEVEL_TRACE);
        CommonUtils::InitLogConfig(base, file);
        const int gotLevel = KY::Log::GetLevel();
        const quint32 gotSize = KY::Log::GetMaxSize();
        const int encoding = KY::Log::GetEncoding();
        const unsigned stages = KY::Log::GetStageFiles();
        // Every value is captured before the log is restored, because InitLogConfig moved the log
        // to base.
        const AString gotBase = KY::Log::GetInstance()->GetBasePath();
        // Back to this test's own log before anything can fail.
        KY::Log::SetLogPath(CommonUtils::ToAString(m_logBase));
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);

        QCOMPARE(gotLevel, level);
        QCOMPARE(gotSize, maxSize);
        QCOMPARE(encoding, static_cast<int>(KY::ENCODING_UTF8));
        QCOMPARE(stages, 2u);
        QVERIFY(gotBase == base);
        // An empty "after" means the file must still equal its content. The "no file" row has
        // empty content, so it sets "after" explicitly.
        QCOMPARE(ReadAll(file).toUtf8(), after.isEmpty() ? content : after);
    }

    void updateLogIni() {
        const QString file = NewFile("update.ini");
        WriteFile(file, "[Log]\nLevel=2\n");
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
        // The Level from the file is applied: 2.
        CommonUtils::Update_Log_ini(file);
        QCOMPARE(KY::Log::GetLevel(), 2);

        // Missing: the default applies and nothing is written back.
        WriteFile(file, "[CommonSetting]\nLanguage=English\n");
        CommonUtils::Update_Log_ini(file);
        // Unlike InitLogConfig, a missing key only falls back to level 5 and logs a failure; the
        // file keeps its bytes.
        QCOMPARE(KY::Log::GetLevel(), 5);
        QVERIFY(LogText().contains("update log level failed !"));
        QCOMPARE(ReadAll(file), QStringLiteral("[CommonSetting]\nLanguage=English\n"));
    }

    // The holder of the mark decides, as the lock names it (here a process table
    // laid out like /proc whose lock table names the holder of the real lock
    // file); processes of the program's name play no part.
    void sessionIdSame_data() {
        QTest::addColumn<QString>("ownSession");
        QTest::addColumn<quint32>("ownUid");
        // The holder's pid is the test's own pid plus this offset.
        QTest::addColumn<int>("holder");          // pid offset of the holder; 0: nobody
        QTest::addColumn<QStringList>("others");  // "offset:comm:sessionid:uid"
        QTest::addColumn<bool>("same");
        // Every row puts the test's own process in the table as "kytray" with ownSession and
        // ownUid, and the others relative to it.
        QTest::newRow("same session")
            << "5" << 1000u << 1 << QStringList{"1:kytray:5:1000"} << true;
        QTest::newRow("other session")
            << "5" << 1000u << 1 << QStringList{"1:kytray:6:1000"} << false;
        QTest::newRow("other user in our session")
            << "5" << 1000u << 1 << QStringList{"1:kytray:5:1001"} << false;
        QTest::newRow("unset session, same user")
            << "4294967295" << 1000u << 1 << QStringList{"1:kytray:4294967295:1000"} << true;
        QTest::newRow("unset session, other user")
            << "4294967295" << 1000u << 1 << QStringList{"1:kytray:4294967295:1001"} << false;
        QTest::newRow("no session file, same user")
            << "" << 0u << 1 << QStringList{"1:kytray::0"} << true;
        QTest::newRow("nobody holds it")
            << "5" << 1000u << 0 << QStringList{"1:kytray:5:1000"} << false;
        // Only the lock holder's entry is compared: a kytray at offset 1 from another user and
        // session does not change the result.
        QTest::newRow("foreign kytray first, holder in our session")
            << "5" << 1000u << 2 << QStringList{"1:kytray:9:1001", "2:kytray:5:1000"} << true;
        QTest::newRow("kytray in our session, holder elsewhere")
            << "5" << 1000u << 2 << QStringList{"1:kytray:5:1000", "2:kytray:6:1001"} << false;
        // The holder is named "sleep" yet the result is true, so the holder's name is not checked.
        QTest::newRow("holder of another name")
            << "5" << 1000u << 1 << QStringList{"1:sleep:5:1000"} << true;
    }
    void sessionIdSame() {
        QFETCH(QString, ownSession);
        QFETCH(quint32, ownUid);
        QFETCH(int, holder);
        QFETCH(QStringList, others);
        QFETCH(bool, same);
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        // The own pid is used so SessionIdSame finds its own entry at proc/<pid>.
        const qint64 self = getpid();
        AddProcess(proc.path(), self, QStringLiteral("kytray"),
                   ownSession.isEmpty() ? QString() : ownSession, ownUid);
        for (const QString& other : others) {
            const QStringList f = other.split(':');
            // For example, "1:kytray:6:1000" adds pid self+1 named kytray with session "6" and uid
            // 1000; an empty third field writes no sessionid file.
            AddProcess(proc.path(), self + f[0].toLongLong(), f[1],
                       f[2].isEmpty() ? QString() : f[2], f[3].toUInt());
        }
        KY::GlobalMutex mark(u"Global\\UtilsSession_Global_Mutex");
        // This is the file the FLOCK line below must name by device and inode.
        const QString lockFile = QString::fromStdString(mark.LockFilePath());
        // Locking once makes sure the lock file exists on disk, so stat can read its device and
        // inode.
        mark.Lock();
        mark.Unlock();
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(lockFile).constData(), &st), 0);
        QByteArray table = "1: POSIX  ADVISORY  WRITE 1 00:01:2 0 EOF\n";
        if (holder != 0) {
            table += QStringLiteral("2: FLOCK  ADVISORY  WRITE %1 %2:%3:%4 0 EOF\n")
                         .arg(self + holder)
                         .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                         .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                         .arg(st.st_ino)
                         .toUtf8();
        }
        WriteFile(proc.filePath(QStringLiteral("locks")), table);
        // SessionIdSame reads processes and locks from the fake root instead of /proc.
        QCOMPARE(CommonUtils::SessionIdSame(mark, proc.path()), same);
    }

    void sendMessageWritesUtf16Once() {
        {
            // Cleared so that connections from earlier tests are not counted.
            std::lock_guard<std::mutex> lock(g_receivedLock);
            g_received.clear();
        }
        KY::LocalSocket::Server server(u"UtilsSendTest", 1);
        // RecordAll handles each incoming connection on the server side.
        server.Listen(&RecordAll);

        // Non-ASCII and a character outside the BMP travel as UTF-16 code units.
        const QString message =
            QString(2998, QLatin1Char('x')) + QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80");
        // 2998 'x' plus the three UTF-16 code units of the tail; left(3000) keeps the first two of
        // those three units.
        QCOMPARE(message.size(), 3001);
        // sendMessage returns 0 once the server has taken the message.
        QCOMPARE(CommonUtils::sendMessage(message.left(3000), QStringLiteral("UtilsSendTest")), 0);
        QTRY_COMPARE(Received().size(), 1);
        const QByteArray bytes = Received().first();
        // 3000 code units × 2 bytes, with no terminator or length prefix, all arriving over a
        // single connection.
        QCOMPARE(bytes.size(), 6000);
        // The bytes are read back as native-endian UTF-16 and must equal the text that was sent.
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), 3000),
                 message.left(3000));
        QVERIFY(LogText().contains("Write buffer success."));
    }

    void sendMessageWithoutServerThrows() {
        try {
            (void)CommonUtils::sendMessage(QStringLiteral("Show"),
                                           QStringLiteral("UtilsNobodyHere"));
            // Reached only if sendMessage returned instead of throwing.
            QFAIL("a name nobody serves must throw");
        } catch (const KY::SystemException& e) {
            QCOMPARE(e.GetErrNum(), KY::ErrNum::FileNotFound);
        }
    }

    // A reader that closes before it took the message: the five tries run and the
    // command is never reported as delivered.
    void readerClosingFirstIsAFailedForward() {
        KY::LocalSocket::Server server(u"UtilsClosingReader", 1);
        // The handler returns without reading, so the connection closes before the message is
        // taken.
        server.Listen([](KY::LOCALSOCKET::NamedPipe*) { return true; });
        // Counts from before the call are taken so that lines logged by earlier tests do not
        // matter.
        const int failedBefore = LogText().count("Write buffer failed.");
        const int deliveredBefore = LogText().count("Write buffer success.");
        // After five failed writes the call returns -1.
        QCOMPARE(CommonUtils::sendMessage(QString(2000, QLatin1Char('m')),
                                          QStringLiteral("UtilsClosingReader")),
                 -1);
        QCOMPARE(LogText().count("Write buffer failed.") - failedBefore, 5);
        QCOMPARE(LogText().count("Write buffer success."), deliveredBefore);
    }

    void writeRetriesFiveTimes() {
        // This client never connects, so every write fails.
        KY::LocalSocket::Client unconnected(u"UtilsNeverConnected");
        const int before = LogText().count("Write buffer failed.");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(CommonUtils::clientWriteToServer(unconnected, u"Show"), -1);
        QCOMPARE(LogText().count("Write buffer failed.") - before, 5);
        // Five tries with four 500 ms pauses take at least 2000 ms; 50 ms is allowed for timer
        // granularity.
        QVERIFY2(timer.elapsed() >= 4 * 500 - 50, "four pauses of 500 ms between the tries");
    }

    void xmlPath_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("folder");
        // Only the exact value "English" selects the English folder; any other value or a missing
        // key selects Chinese.
        QTest::newRow("English") << QByteArray("[CommonSetting]\nLanguage=English\n")
                                 << ":/src_personal/xmls/English/";
        QTest::newRow("lower case is not English")
            << QByteArray("[CommonSetting]\nLanguage=english\n") << ":/src_personal/xmls/Chinese/";
        QTest::newRow("Chinese") << QByteArray("[CommonSetting]\nLanguage=Chinese\n")
                                 << ":/src_personal/xmls/Chinese/";
        QTest::newRow("missing") << QByteArray("[Log]\nLevel=5\n")
                                 << ":/src_personal/xmls/Chinese/";
    }
    void xmlPath() {
        QFETCH(QByteArray, content);
        QFETCH(QString, folder);
        const QString file = NewFile("lang.ini");
        WriteFile(file, content);
        QCOMPARE(CommonUtils::GetXmlPath(file), folder);
    }

    void xmlPathWithoutFileLogs() {
        // An empty path gives the Chinese folder and logs the failed read.
        QCOMPARE(CommonUtils::GetXmlPath(QString()),
                 QStringLiteral(":/src_personal/xmls/Chinese/"));
        QVERIFY(LogText().contains("read xml path failed !"));
    }

    void startProcess_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("started");
        // The script prints the argument count, then each argument, each followed by "|". For
        // example, "-a" gives "1|-a|".
        QTest::addColumn<QString>("seen");  // what the program wrote: count|args|
        // "tool.exe" runs app/tool, so the rows expect the .exe suffix to be dropped.
        QTest::newRow(".exe dropped") << "tool.exe"
                                      << "-a" << true << "1|-a|";
        // An empty argument passes no arguments at all: "0|", not "1||".
        QTest::newRow("empty argument means none") << "tool"
                                                   << "" << true << "0|";
        // The text arrives as one argument, unchanged. No shell runs it, so no "pwned" file
        // appears in app.
        QTest::newRow("argument is not a command line")
            << "tool"
            << "x; touch pwned $(id)" << true << "1|x; touch pwned $(id)|";
        // These names are not started: a missing program, or a name that leaves app. ../tool
        // exists in the parent, yet it must not run.
        QTest::newRow("missing program") << "absent.exe"
                                         << "" << false << "";
        QTest::newRow("outside the directory") << "../tool"
                                               << "" << false << "";
        QTest::newRow("parent") << ".."
                                << "" << false << "";
    }
    void startProcess() {
        QFETCH(QString, name);
        QFETCH(QString, argument);
        QFETCH(bool, started);
        QFETCH(QString, seen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("out");
        // Writing to a .tmp file and then renaming it means QTRY sees "out" only once it is
        // complete.
        const QByteArray script = QStringLiteral(
                                      "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp'\n"
                                      "mv '%1.tmp' '%1'\n")
                                      .arg(out)
                                      .toUtf8();
        // The program's directory holds the tool; so does its parent, reachable
        // only by leaving the directory.
        QVERIFY(QDir().mkpath(dir.filePath("app")));
        // Both copies are executable by the owner, so only startProcess's own checks keep the
        // parent copy from running.
        for (const QString& program : {dir.filePath("app/tool"), dir.filePath("tool")}) {
            WriteFile(program, script);
            QVERIFY(QFile::setPermissions(program,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // The process runs asynchronously, so the output is waited for below.
        QCOMPARE(CommonUtils::startProcess(dir.filePath("app"), name, argument), started);
        if (started) {
            QTRY_VERIFY(QFile::exists(out));
            QCOMPARE(ReadAll(out), seen);
        }
        // Checked for every row, not only the started ones.
        QVERIFY(!QFile::exists(dir.filePath("app/pwned")));
    }

    void reboot() {
        // The first call must return false and the second true, each reaching the hook, so the
        // count is 2.
        ScriptedDesktop hooks;
        hooks.rebootAnswer = false;
        QVERIFY(!hooks.Request_Reboot());
        hooks.rebootAnswer = true;
        QVERIFY(hooks.Request_Reboot());
        QCOMPARE(hooks.reboots, 2);
        QVERIFY(LogText().contains("reboot system!"));

        // The restart flag starts false and is set back to false at the end, so later code sees it
        // unset.
        QVERIFY(!CommonUtils::IsRestartRequested());
        CommonUtils::SetRestartRequested(true);
        QVERIFY(CommonUtils::IsRestartRequested());
        CommonUtils::SetRestartRequested(false);
    }

    void openFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("managerAnswers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("opened");
        // The URI percent-encodes the space as %20 and the # as %23, so the path survives as one
        // item.
        QTest::newRow("selected in the file manager")
            << "/data/a b/x#1.txt" << true << QStringList{"file:///data/a%20b/x%231.txt"} << "";
        // When the manager returns false, Open_Url receives the item's folder, not the item
        // itself.
        QTest::newRow("no file manager: the folder opens")
            << "/data/a b/x#1.txt" << false << QStringList{"file:///data/a%20b/x%231.txt"}
            << "/data/a b";
        // An empty path returns false, calls neither hook, and logs "path is null".
        QTest::newRow("empty path") << "" << true << QStringList() << "";
    }
    void openFolder() {
        QFETCH(QString, path);
        QFETCH(bool, managerAnswers);
        QFETCH(QStringList, shown);
        QFETCH(QString, opened);
        ScriptedDesktop hooks;
        hooks.managerAnswers = managerAnswers;
        // Any non-empty path returns true, even when the file manager declines.
        QCOMPARE(hooks.Open_Folder(path), !path.isEmpty());
        QCOMPARE(hooks.shown, shown);
        QCOMPARE(hooks.opened, opened);
        if (path.isEmpty()) {
            QVERIFY(LogText().contains("path is null"));
        }
    }

    void userName_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("name");
        // The name is looked up in this order: USERNAME, then USER, then HOSTNAME; "unknown" is
        // used when none is set.
        QTest::newRow("USERNAME first") << QStringList{"USER=bob", "USERNAME=alice"} << "alice";
        QTest::newRow("then USER") << QStringList{"USER=bob", "HOSTNAME=box"} << "bob";
        // A USERNAME value that contains '=' is skipped, and USER is used instead.
        QTest::newRow("a value holding = is passed over")
            << QStringList{"USERNAME=a=b", "USER=bob"} << "bob";
        QTest::newRow("then HOSTNAME") << QStringList{"HOSTNAME=box"} << "box";
        QTest::newRow("none") << QStringList() << "unknown";
        QTest::newRow("root") << QStringList{"USER=root"} << "root";
    }
    void userName() {
        QFETCH(QStringList, environment);
        QFETCH(QString, name);
        static const char* const names[] = {"USERNAME", "USER", "USERDOMAIN", "HOSTNAME",
                                            "DOMAINNAME"};
        // All five variables are saved and cleared, so the real environment cannot decide a row.
        QHash<QByteArray, QByteArray> saved;
        for (const char* n : names) {
            if (qEnvironmentVariableIsSet(n)) {
                saved.insert(n, qgetenv(n));
            }
            qunsetenv(n);
        }
        for (const QString& entry : environment) {
            // The entry is split at the first '=', so "USERNAME=a=b" sets USERNAME to "a=b".
            const qsizetype eq = entry.indexOf('=');
            qputenv(entry.left(eq).toUtf8().constData(), entry.mid(eq + 1).toUtf8());
        }
        // Both results are captured before the environment is restored, since a failing QCOMPARE
        // returns at once.
        const QString got = CommonUtils::GetCurrentUserName();
        const bool root = CommonUtils::IsRootUser();
        for (const char* n : names) {
            qunsetenv(n);
        }
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            qputenv(it.key().constData(), it.value());
        }
        QCOMPARE(got, name);
        // The rows expect IsRootUser to be true exactly when the name found is "root".
        QCOMPARE(root, name == QLatin1String("root"));
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCommonUtils)
#include "test_commonutils.moc"
