// The log: record and line format, levels, rotation, failures, many writers.
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <set>
#include <thread>

#include "foundation/log.h"
#include "foundation/string_util.h"
#include "foundation/thread.h"
#include "tests/foundation/testtext.h"

namespace {

// The UTF-8 byte-order mark. Every UTF-8 log file here must start with it, because init turns
// SetBom on.
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a UTF-8 log file; the mark must come first, and every line must
// end with CR LF.
QStringList Lines(const QString& path) {
    // Failures come back as single marker lines so that a QCOMPARE shows them. For example, the
    // mark followed by "a\r\nb\r\n" gives {"a", "b"}, and the mark alone gives an empty list.
    QByteArray bytes = ReadAll(path);
    if (!bytes.startsWith(kUtf8Mark)) {
        return {"<no byte-order mark>"};
    }
    bytes.remove(0, kUtf8Mark.size());
    if (bytes.isEmpty()) {
        return {};
    }
    if (!bytes.endsWith("\r\n")) {
        return {"<last line not ended by CR LF>"};
    }
    bytes.chop(2);
    return QString::fromUtf8(bytes).split("\r\n");
}

// Text after "<line:N> ".
QString Message(const QString& line) {
    // The search starts 8 characters after "> <line:", that is past "<line:", and finds the "> "
    // that closes the line number. For example, "<Fn> <line:7> x" gives "x", and an empty message
    // gives "".
    const int at = line.indexOf("> <line:");
    return at < 0 ? QString("<malformed>") : line.mid(line.indexOf("> ", at + 8) + 2);
}

// Captures what is written to fd 2 while alive.
class StderrCapture {
public:
    // The flush sends anything already buffered to the old target first. fd 2 keeps pointing at
    // the file after fclose, because dup2 made fd 2 a separate descriptor for it.
    explicit StderrCapture(const QString& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = dup(2);
        FILE* f = std::fopen(path.toUtf8().constData(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture() { Restore(); }
    // Restoring first flushes stderr and puts fd 2 back, so the file is complete before it is
    // read.
    QString Text() {
        Restore();
        return QString::fromUtf8(ReadAll(m_path));
    }

private:
    // m_saved of -1 marks the capture as already restored, which makes this safe to reach from
    // both Text and the destructor.
    void Restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    QString m_path;
    int m_saved = -1;
};

// Each Built() call adds one, which shows whether a record's insertions were evaluated at all.
int g_built = 0;
int Built() {
    return ++g_built;
}

struct WriterArgs {
    int thread;
    int count;
};

// This has the signature that KY::Thread::Start takes. Each record carries its writer and index so
// CheckEveryRecordOnce can find duplicates and gaps, and the padding makes the lines longer.
unsigned WriteRecords(void* arg) {
    auto* a = static_cast<WriterArgs*>(arg);
    for (int i = 0; i < a->count; ++i) {
        KYLOG_TRACE << "writer " << a->thread << " record " << i << " padding-padding-padding";
    }
    return 0;
}

}  // namespace

class TestLog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Numbers a fresh folder for each test case, so files left by earlier cases never mix in.
    int m_case = 0;
    QString m_base;  // this test's log base path

    QString Out(const QString& suffix = QString()) const { return m_base + ".out" + suffix; }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Runs before every test case and resets every setting that a case may have changed. Two stage
    // files are kept, the maximum size is far above what a case writes, the level is INFO, and the
    // C locale is used.
    void init() {
        m_base = QString("%1/case%2/KyTray").arg(m_dir.path()).arg(++m_case);
        QVERIFY(QDir().mkpath(QFileInfo(m_base).path()));
        KY::Log::SetLogPath(A(m_base));
        KY::Log::SetEncoding(1);
        KY::Log::SetBom(true);
        KY::Log::SetTimeStamp(true);
        KY::Log::SetStageFiles(2);
        KY::Log::SetMaxSize(10000000);
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
        std::setlocale(LC_ALL, "C");
    }

    void pathsFollowTheBase() {
        KY::Log* log = KY::Log::GetInstance();
        QVERIFY(log != nullptr);
        QCOMPARE(QString::fromStdU16String(log->GetBasePath()), m_base);
        QCOMPARE(QString::fromStdU16String(log->GetOutputPath()), Out());
        QCOMPARE(QString::fromStdU16String(log->GetErrorPath()), m_base + ".err");
    }

    // Outside text written into a record cannot start a line of its own.
    void escapeLogText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // Printable text, including non-Latin letters and a backslash followed by n typed
        // literally, passes through unchanged.
        QTest::newRow("plain stays") << "caf\u00e9 \u4e2d\u6587 \\n"
                                     << "caf\u00e9 \u4e2d\u6587 \\n";
        QTest::newRow("CR LF tab") << "a\r\nb\tc"
                                   << "a\\r\\nb\\tc";
        // Other C0 controls and DEL become \x with two uppercase hex digits. CR, LF and tab get
        // their short forms instead.
        QTest::newRow("other C0, DEL") << QString("x\x01\x1b[0m\x7f") << "x\\x01\\x1B[0m\\x7F";
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << "a\\x00b";
        QTest::newRow("C1 and line separators")
            << QString::fromUtf16(u"\u0085\u2028\u2029") << "\\x85\\u2028\\u2029";
    }
    void escapeLogText() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(QString::fromStdU16String(KY::EscapeLogText(text.toStdU16String())), escaped);
    }

    void lineHasPrefixRecordAndCrLf() {
        // The expected line number is that of the macro on the next line.
        const int line = __LINE__ + 1;
        KYLOG_TRACE << "text";
        const QByteArray bytes = ReadAll(Out());
        QVERIFY(bytes.startsWith(kUtf8Mark));
        const QString text = QString::fromUtf8(bytes.mid(kUtf8Mark.size()));
        // Numbers in decimal without leading zeros.
        static const QRegularExpression format(
            "^\\[\\d{4}-([1-9]|1[0-2])-([1-9]|[12]\\d|3[01]) "
            "(\\d|1\\d|2[0-3]):([1-5]?\\d):([1-5]?\\d)"
            "\\.(\\d|[1-9]\\d{1,2})\\]\\[(\\d+):(\\d+)\\]\\[TRACE\\] <test_log\\.cpp> "
            "<lineHasPrefixRecordAndCrLf> <line:(\\d+)> text\r\n$");
        // The date and time fields have no leading zeros, the milliseconds run from 0 to 999, and
        // groups 7, 8 and 9 capture pid, tid and line number.
        const QRegularExpressionMatch m = format.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QCOMPARE(m.captured(7).toLong(), long(getpid()));
        QCOMPARE(m.captured(8).toLong(), long(gettid()));
        QCOMPARE(m.captured(9).toInt(), line);
    }

    // The prefix on its own, as other writers of the program's files use it: it names
    // the thread that asks.
    void prefixNamesTheCallingThread() {
        QString prefix;
        long tid = 0;
        // The prefix is built on another thread, so its tid must be that thread's id and not the
        // main thread's.
        std::thread other([&] {
            prefix = QString::fromStdU16String(KY::Log::LinePrefix());
            tid = long(gettid());
        });
        other.join();
        static const QRegularExpression format(
            "^\\[\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{1,2}:\\d{1,2}\\.\\d{1,3}\\]"
            "\\[(\\d+):(\\d+)\\]$");
        const QRegularExpressionMatch m = format.match(prefix);
        QVERIFY2(m.hasMatch(), qPrintable(prefix));
        QCOMPARE(m.captured(1).toLong(), long(getpid()));
        QCOMPARE(m.captured(2).toLong(), tid);
        QVERIFY(tid != long(gettid()));
    }

    void idsFollowAFork() {
        KYLOG_INFO << "parent";
        const pid_t child = fork();
        // The child is single-threaded after fork, so its line must show its own pid as both pid
        // and tid. Ids kept from before the fork would show the parent's.
        if (child == 0) {
            KYLOG_INFO << "child";
            _exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        const QStringList lines = Lines(Out());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QString("][%1:%2][INFO]").arg(getpid()).arg(gettid())),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QString("][%1:%1][INFO]").arg(child)), qPrintable(lines[1]));
    }

    // The level number n writes the first n+1 of FATAL, ERROR, WARN, TRACE, DEBUG and INFO in that
    // order, and -1 writes none.
    void levelsDecideWhatIsBuilt_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("none") << -1 << QStringList{};
        QTest::newRow("0") << 0 << QStringList{"FATAL"};
        QTest::newRow("2") << 2 << QStringList{"FATAL", "ERROR", "WARN"};
        QTest::newRow("3 (initial)") << 3 << QStringList{"FATAL", "ERROR", "WARN", "TRACE"};
        QTest::newRow("4") << 4 << QStringList{"FATAL", "ERROR", "WARN", "TRACE", "DEBUG"};
        QTest::newRow("5") << 5 << QStringList{"FATAL", "ERROR", "WARN", "TRACE", "DEBUG", "INFO"};
    }
    void levelsDecideWhatIsBuilt() {
        QFETCH(int, level);
        QFETCH(QStringList, written);
        KY::Log::SetLevel(level);
        QCOMPARE(KY::Log::GetLevel(), level);
        g_built = 0;
        KYLOG_FATAL << "FATAL" << Built();
        KYLOG_ERROR << "ERROR" << Built();
        KYLOG_WARN << "WARN" << Built();
        KYLOG_TRACE << "TRACE" << Built();
        KYLOG_DEBUG << "DEBUG" << Built();
        KYLOG_INFO << "INFO" << Built();
        // Records above the level are not built, so their Built() calls never run.
        QCOMPARE(g_built, int(written.size()));  // below the level nothing is evaluated
        QStringList levels;
        if (QFile::exists(Out())) {
            for (const QString& line : Lines(Out())) {
                const QString message = Message(line);
                // Each message is the level name followed by a single-digit count, such as
                // "FATAL1", so dropping the last character leaves the name.
                levels << message.left(message.size() - 1);
                QVERIFY2(line.contains("[" + levels.last() + "] <"), qPrintable(line));
            }
        }
        QCOMPARE(levels, written);
    }

    void macrosAreSafeInUnbracedIfElse() {
        int elseTaken = 0;
        // With condition true the record is written, and with false the else branch runs once.
        for (bool condition : {true, false}) {
            if (condition)
                KYLOG_ERROR << "then";
            else
                ++elseTaken;
        }
        KY::Log::SetLevel(KY::LOG_LEVEL_FATAL);
        if (true)
            KYLOG_ERROR << "dropped";
        else
            ++elseTaken;  // must not attach to the macro's own test
        // The dropped record must not run the else branch, which would happen if the else bound to
        // an if inside the macro.
        QCOMPARE(elseTaken, 1);
        const QStringList lines = Lines(Out());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(Message(lines[0]), QString("then"));
    }

    void insertionsOfEveryKind() {
        const char* nullNarrow = nullptr;
        const AChar* nullWide = nullptr;
        // true and false print as 1 and 0, and null text pointers print nothing. SystemException
        // adds ", ErrNum:" with its number, while Error and ParsingException print only their
        // message.
        KYLOG_INFO << "n:" << u"w:" << std::string("s:") << AString(u"S:") << 'c' << u'W' << ' '
                   << true << false << ' ' << short(-3) << ' ' << static_cast<unsigned short>(65535)
                   << ' ' << -7 << ' ' << 4000000000u << ' ' << -9000000000L << ' '
                   << (-9223372036854775807LL - 1) << ' ' << 18446744073709551615ULL << ' ' << 1.5
                   << ' ' << nullNarrow << nullWide << '|' << KY::SystemException(u"Op#why.", 5)
                   << '|' << KY::Error(u"Err#x.") << '|' << KY::ParsingException(u"P#y.");
        const QStringList lines = Lines(Out());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(Message(lines[0]), QString("n:w:s:S:cW 10 -3 65535 -7 4000000000 -9000000000 "
                                            "-9223372036854775808 18446744073709551615 1.5 "
                                            "|Op#why., ErrNum:5|Err#x.|P#y."));
    }

    void emptyMessageEndsWithABlank() {
        KYLOG_WARN;
        const QByteArray bytes = ReadAll(Out());
        // The macro two lines above writes no text, yet the record still ends with "> " before CR
        // LF.
        QVERIFY2(bytes.endsWith("> <line:" + QByteArray::number(__LINE__ - 2) + "> \r\n"),
                 bytes.constData());
    }

    void narrowTextUsesTheLocaleCodeset_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C.UTF-8") << "C.UTF-8";
        // Narrow text is converted through the locale's codeset, and the plain C locale is treated
        // as UTF-8.
        QTest::newRow("C (taken as UTF-8)") << "C";
    }
    void narrowTextUsesTheLocaleCodeset() {
        QFETCH(QString, locale);
        QVERIFY(std::setlocale(LC_ALL, locale.toUtf8().constData()) != nullptr);
        KYLOG_INFO << "h\xC3\xA9llo \xE4\xB8\xAD";
        QCOMPARE(Message(Lines(Out()).value(0)), QString::fromUtf8("héllo 中"));
    }

    void recordWithoutSourceWritesNothing() {
        { KY::LogRecord(nullptr, "f", 1, u"TRACE") << "x"; }
        { KY::LogRecord("f.cpp", nullptr, 1, u"TRACE") << "x"; }
        { KY::LogRecord("f.cpp", "f", 1, nullptr) << "x"; }
        QVERIFY(!QFile::exists(Out()));
        { KY::LogRecord("C:\\src\\dir/sub/f.cpp", "Fn", 7, u"WARN") << "x"; }
        // Only the part after the last slash or backslash of the file path is kept, so
        // "C:\\src\\dir/sub/f.cpp" becomes f.cpp.
        QVERIFY(Lines(Out()).value(0).endsWith("[WARN] <f.cpp> <Fn> <line:7> x"));
    }

    void utf16FilesStartWithTheirMark() {
        // Encoding 2 writes UTF-16 little-endian behind an FF FE mark. With timestamps off, the
        // whole prefix, including the pid and tid, is left out.
        KY::Log::SetEncoding(2);
        KY::Log::SetTimeStamp(false);
        KYLOG_INFO << "\xE4\xB8\xAD";
        KYLOG_INFO << "b";
        const QByteArray bytes = ReadAll(Out());
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY2(text.startsWith("[INFO] <test_log.cpp> <utf16FilesStartWithTheirMark> <line:"),
                 qPrintable(text));
        QVERIFY(text.endsWith("> b\r\n"));
        QCOMPARE(text.count("\r\n"), 2);
        QCOMPARE(text.count(QString::fromUtf8("> 中\r\n")), 1);
    }

    // The maximum is 100 bytes, far less than 20 records. The size is checked before writes 1, 21,
    // 41 and so on, so writes 2 to 20 go into the file unchecked.
    void sizeIsCheckedEveryTwentyWrites() {
        KY::Log::SetMaxSize(100);
        for (int i = 1; i <= 21; ++i) {
            KYLOG_INFO << i;
        }
        // Write 1 checked an empty file; write 21 found it too big, rotated, then
        // went into the fresh file.
        QStringList first;
        for (int i = 1; i <= 20; ++i) {
            first << QString::number(i);
        }
        auto messages = [](const QString& path) {
            QStringList out;
            for (const QString& line : Lines(path)) {
                out << Message(line);
            }
            return out;
        };
        QCOMPARE(messages(Out(".1")), first);
        QCOMPARE(messages(Out()), QStringList{"21"});
        for (int i = 22; i <= 41; ++i) {
            KYLOG_INFO << i;
        }
        // Write 41 rotated again: .1 -> .2, .out -> .1.
        QCOMPARE(messages(Out(".2")), first);
        QCOMPARE(messages(Out(".1")).size(), 20);
        QCOMPARE(messages(Out(".1")).first(), QString("21"));
        QCOMPARE(messages(Out()), QStringList{"41"});
        for (int i = 42; i <= 61; ++i) {
            KYLOG_INFO << i;
        }
        // The third rotation drops the oldest stage file.
        QCOMPARE(messages(Out(".2")).first(), QString("21"));
        QCOMPARE(messages(Out(".1")).first(), QString("41"));
        QCOMPARE(messages(Out()), QStringList{"61"});
        // With two stage files, the file holding 1 to 20 is dropped and no .3 is ever made.
        QVERIFY(!QFile::exists(Out(".3")));
    }

    void rotationFailuresGoToStderrAndLoseNothing() {
        // A folder named .2 blocks the rename of .1, so every rotation fails.
        QVERIFY(QDir().mkdir(Out(".2")));  // in the way of the rotation
        KY::Log::SetMaxSize(10);
        KYLOG_INFO << "one";
        QFile stage(Out(".1"));
        QVERIFY(stage.open(QIODevice::WriteOnly));
        stage.write("old stage");
        stage.close();
        QString errors;
        {
            StderrCapture capture(m_dir.path() + "/stderr-rotation");
            for (int i = 0; i < 20; ++i) {
                KYLOG_INFO << "more";
            }
            errors = capture.Text();
        }
        // The expected text holds the same rename failure twice.
        const QString failure =
            "Log::RenameStageFiles(const File *) fails. ErrMsg:File::Rename(const AString "
            "&)#MoveFile fails.. "
            "ErrNum:17\n";
        QCOMPARE(errors, failure + failure);
        // .1 is left untouched and every record stays in .out, one "one" and twenty "more".
        QCOMPARE(ReadAll(Out(".1")), QByteArray("old stage"));
        QCOMPARE(Lines(Out()).size(), 21);
    }

    void writeFailuresGoToStderr() {
        const QString missing = m_dir.path() + "/no-such-dir/KyTray";
        KY::Log::SetLogPath(A(missing));
        QString errors;
        {
            StderrCapture capture(m_dir.path() + "/stderr-write");
            QVERIFY(!KY::Log::WriteOutLog(u"x"));
            KYLOG_ERROR << "also lost, quietly";
            QVERIFY(!KY::Log::WriteOutLog(nullptr));
            errors = capture.Text();
        }
        // The expected text holds two identical open failures for the missing folder, followed by
        // the parameter error caused by the null text.
        const QString failure =
            "Log::WriteOutLog(const wchar_t*) fails. ErrMsg:FileStream::FileStream(const "
            "FilePath, const ENUM_FILE_ACCESS)#_wfopen_s " +
            missing + ".out fails.. ErrNum:2\n";
        QCOMPARE(errors, failure + failure + "Invalid Parameters.\n");
    }

    // The file stays open between records. A rotation by another process is
    // followed from the very next record; a rename or removal by anything else
    // (a log rotator, a user) from the next size check, 20 records at most.
    void keptFileFollowsRotationsByOthers() {
        auto messages = [](const QString& path) {
            QStringList out;
            for (const QString& line : Lines(path)) {
                out << Message(line);
            }
            return out;
        };
        KYLOG_INFO << "opened";
        const pid_t child = fork();
        if (child == 0) {
            // The child's own size check rotates .out to .1 while the parent still has the old
            // file open. The child exits with 0 only if .1 appeared.
            KY::Log::SetMaxSize(1);  // the child's size check rotates
            for (int i = 0; i < 20; ++i) {
                KYLOG_INFO << "child";
            }
            _exit(QFile::exists(Out(".1")) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The parent's next record already goes into the new .out, not into the renamed file it
        // had open.
        KYLOG_INFO << "after the child's rotation";
        QCOMPARE(messages(Out()).last(), QString("after the child's rotation"));
        QVERIFY(!messages(Out(".1")).contains("after the child's rotation"));

        // Renamed by something else: the records until the next size check go
        // after the file under its new name, none is lost, then a fresh file.
        QVERIFY(QFile::rename(Out(), m_base + ".moved"));
        for (int i = 0; i < 20; ++i) {
            KYLOG_INFO << "record " << i;
        }
        const QStringList moved = messages(m_base + ".moved");
        const QStringList fresh = messages(Out());
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(fresh.last(), QString("record 19"));
        // Records 0 to 19 appear exactly once across the moved file and the fresh one. The moved
        // file also holds earlier lines before "record 0".
        QCOMPARE(moved.size() - moved.indexOf("record 0") + fresh.size(), 20);

        // After a removal, the next size check recreates .out.
        QVERIFY(QFile::remove(Out()));
        for (int i = 0; i < 20; ++i) {
            KYLOG_INFO << "again " << i;
        }
        QVERIFY(QFile::exists(Out()));
        QCOMPARE(messages(Out()).last(), QString("again 19"));
    }

    void rotationRefusesANullFile() {
        QVERIFY_THROWS_EXCEPTION(KY::Error, KY::Log::GetInstance()->RenameStageFiles(nullptr));
    }

    void manyWritersLoseNoLineAcrossRotations() {
        const int threads = 4;
        const int perThread = 5000;
        // The size is chosen so that 20000 records rotate twice and fill part of a third file.
        SetMaxSizeForTwoAndAHalfFiles(threads * perThread);

        WriterArgs args[threads];
        KY::Thread workers[threads];
        for (int t = 0; t < threads; ++t) {
            args[t] = {t, perThread};
            QVERIFY(workers[t].Start(WriteRecords, &args[t]));
        }
        for (auto& w : workers) {
            w.Join();
        }
        CheckEveryRecordOnce(threads * perThread);
    }

    // A second start of the program logs into the same files as the instance:
    // rotations of two processes must not shift a stage file twice.
    void twoProcessesLoseNoLineAcrossRotations() {
        const int processes = 2;
        const int perProcess = 10000;
        SetMaxSizeForTwoAndAHalfFiles(processes * perProcess);

        // Separate processes write the same files, so their rotations have to coordinate through
        // the files, not through memory.
        pid_t children[processes];
        for (int p = 0; p < processes; ++p) {
            children[p] = fork();
            if (children[p] == 0) {
                WriterArgs args{p, perProcess};
                WriteRecords(&args);
                _exit(0);
            }
            QVERIFY(children[p] > 0);
        }
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        CheckEveryRecordOnce(processes * perProcess);
    }

private:
    // Sizes one line, then sets the maximum so that about 2.5 files' worth is written.
    void SetMaxSizeForTwoAndAHalfFiles(int records) {
        // One record is written to a separate probe file and its length is measured without the
        // mark. Real lines carry longer record numbers, so the real total is only about 2.5 files.
        // For example, 150 bytes and 20000 records give a maximum of 1200000.
        KY::Log::SetLogPath(A(m_base + "-probe"));
        WriterArgs probe{9, 1};
        WriteRecords(&probe);
        const qint64 lineBytes = QFileInfo(m_base + "-probe.out").size() - kUtf8Mark.size();
        KY::Log::SetLogPath(A(m_base));
        KY::Log::SetMaxSize(std::uint32_t(lineBytes * records * 2 / 5));
    }

    void CheckEveryRecordOnce(int records) {
        // About 2.5 files' worth means exactly two rotations, so .2 exists and the oldest records
        // have not been dropped yet.
        QVERIFY(QFile::exists(Out(".1")));
        QVERIFY(QFile::exists(Out(".2")));  // two rotations, nothing dropped yet
        static const QRegularExpression whole(
            "^\\[\\d{4}-\\d{1,2}-\\d{1,2} "
            "\\d{1,2}:\\d{1,2}:\\d{1,2}\\.\\d{1,3}\\]\\[\\d+:\\d+\\]\\[TRACE\\] "
            "<test_log\\.cpp> <WriteRecords> <line:\\d+> writer (\\d) record (\\d+) "
            "padding-padding-padding$");
        std::set<std::pair<int, int>> seen;
        int total = 0;
        // The files are read oldest first, and each one must hold more than 1000 lines.
        for (const QString& file : {Out(".2"), Out(".1"), Out()}) {
            const QStringList lines = Lines(file);
            QVERIFY2(lines.size() > 1000, qPrintable(file));  // each file holds a real share
            for (const QString& line : lines) {
                const QRegularExpressionMatch m = whole.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                seen.insert({m.captured(1).toInt(), m.captured(2).toInt()});
                ++total;
            }
        }
        // The total and the count of distinct writer and record pairs both equal the number
        // written, so nothing was lost or duplicated.
        QCOMPARE(total, records);
        QCOMPARE(int(seen.size()), records);  // each record exactly once
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
