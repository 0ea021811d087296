// Paths, files, file streams and text encoders.
#include <QtTest>

#include <unistd.h>
#include <clocale>
#include <cstdlib>

#include "foundation/encoder.h"
#include "foundation/file.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

namespace {

// A file that cannot be opened reads as "<missing>", so comparing it with an expected empty file
// still fails.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // On failure QVERIFY returns from this helper only; the test calling it goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestFile : public QObject {
    Q_OBJECT

private:
    // The directory and everything in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString P(const QString& name) const { return m_dir.path() + "/" + name; }
    // The trailing slash lets expected paths be built as directory plus name.
    static QString ProgramDir() { return QCoreApplication::applicationDirPath() + "/"; }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The MBCS cases depend on the C locale, where é has no multibyte form and is written as
        // '?'.
        std::setlocale(LC_ALL, "C");  // QCoreApplication took the environment's locale
    }

    void pathIsNormalisedAgainstTheProgramDirectory_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString dir = ProgramDir();
        QDir parent(dir);
        parent.cdUp();
        QTest::newRow("relative") << "a.txt" << dir + "a.txt";
        QTest::newRow("one character") << "x" << dir + "x";
        // A leading "./" is dropped and the rest is joined to the program directory.
        QTest::newRow("dot slash") << "./log/KyTray.out" << dir + "log/KyTray.out";
        // Backslashes are treated as separators and written out as forward slashes.
        QTest::newRow("backslashes") << "log\\sub\\x.out" << dir + "log/sub/x.out";
        QTest::newRow("mixed separators") << ".\\log/x" << dir + "log/x";
        QTest::newRow("parent") << "../x" << parent.path() + "/x";
        QTest::newRow("absolute") << "/abs//p/./q/../r"
                                  << "/abs/p/r";
        QTest::newRow("absolute backslashes") << "\\abs\\p"
                                              << "/abs/p";
        // ".." at the root stays at the root instead of failing.
        QTest::newRow("above the root") << "/../../x"
                                        << "/x";
        // A trailing separator is kept, so a directory path still ends in '/'.
        QTest::newRow("trailing separator") << "/tmp/dir/"
                                            << "/tmp/dir/";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pathIsNormalisedAgainstTheProgramDirectory() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Whatever the current directory.
        const QString cwd = QDir::currentPath();
        // The current directory is moved into the temporary directory to show that relative paths
        // follow the program directory and not the current one; the guard moves it back even when
        // a check fails.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        auto back = qScopeGuard([&] { QDir::setCurrent(cwd); });
        KY::FilePath path(A(input));
        QCOMPARE(Q(path.GetFullPath()), expected);
        // The text as given is kept unchanged next to the normalised form.
        QCOMPARE(Q(path.GetOriginalPath()), input);
        QCOMPARE(Q(KY::FilePath::RelativeToAbsolutePath(A(input).c_str())), expected);
    }

    void pathParts() {
        KY::FilePath path(u"/var/log/KyTray.out");
        QCOMPARE(Q(path.GetFileName()), QString("KyTray.out"));
        // The directory part keeps its trailing slash, so directory plus file name rebuilds the
        // full path.
        QCOMPARE(Q(path.GetDirectory()), QString("/var/log/"));
        // A path ending in a separator has an empty file name.
        QCOMPARE(Q(KY::FilePath(u"/").GetFileName()), QString(""));
        QCOMPARE(ErrorText([] { KY::FilePath p(nullptr); }),
                 QString("FilePath::FilePath(const AChar *) fails#Invalid Parameters."));
        QCOMPARE(
            ErrorText([] { KY::FilePath::RelativeToAbsolutePath(nullptr); }),
            QString("FilePath::RelativeToAbsolutePath(const AChar *) fails#Invalid Parameters."));
    }

    void fileExistsSizeDeleteRename() {
        KY::File file(KY::FilePath(A(P("a.txt"))));
        QVERIFY(!file.Exists());
        // The size of a file that does not exist is 0 and no error is raised.
        QCOMPARE(file.GetSize(), 0u);
        QVERIFY(!QFile::exists(P("a.txt")));  // looking does not create it
        WriteFile(P("a.txt"), "12345");
        QVERIFY(file.Exists());
        QCOMPARE(file.GetSize(), 5u);
        // A directory does not count as an existing file.
        QVERIFY(!KY::File(KY::FilePath(A(m_dir.path()))).Exists());  // a directory

        // Rename takes a bare name; the file stays in its own directory and the object then refers
        // to the new path.
        file.Rename(u"b.txt");
        QCOMPARE(Q(file.GetPath().GetFullPath()), P("b.txt"));
        QVERIFY(!QFile::exists(P("a.txt")));
        QCOMPARE(ReadAll(P("b.txt")), QByteArray("12345"));

        // Never replaces an existing file.
        WriteFile(P("c.txt"), "other");
        try {
            file.Rename(u"c.txt");
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            // The failed rename leaves both files' contents and the object's path as they were.
            QCOMPARE(Q(e.GetMessage()), QString("File::Rename(const AString &)#MoveFile fails."));
            QCOMPARE(e.GetErrNum(), std::uint32_t(EEXIST));
        }
        QCOMPARE(ReadAll(P("b.txt")), QByteArray("12345"));
        QCOMPARE(ReadAll(P("c.txt")), QByteArray("other"));
        QCOMPARE(Q(file.GetPath().GetFullPath()), P("b.txt"));

        file.Delete();
        QVERIFY(!file.Exists());
        // Deleting a file that is already gone throws instead of passing silently.
        try {
            file.Delete();
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("File::Delete()#DeleteFile fails."));
            QCOMPARE(e.GetErrNum(), 2u);
        }
    }

    void writeLinesMarksOnlyNewFiles_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("bom");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("line");
        const QByteArray utf8("h\xC3\xA9\r\n");
        const QByteArray utf16("h\0\xE9\0\r\0\n\0", 8);
        QTest::newRow("utf-8 with mark") << 1 << true << QByteArray("\xEF\xBB\xBF") << utf8;
        QTest::newRow("utf-16 with mark") << 2 << true << QByteArray("\xFF\xFE") << utf16;
        QTest::newRow("utf-8 without mark") << 1 << false << QByteArray() << utf8;
        // Encodings 0 and 7 both write MBCS with no mark even though a mark was asked for; in the
        // C locale é becomes '?'.
        QTest::newRow("mbcs: no mark") << 0 << true << QByteArray() << QByteArray("h?\r\n");
        QTest::newRow("other number: mbcs") << 7 << true << QByteArray() << QByteArray("h?\r\n");
    }
    void writeLinesMarksOnlyNewFiles() {
        QFETCH(int, encoding);
        QFETCH(bool, bom);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, line);
        // Each row writes its own file, named after its data tag, so every row starts from a file
        // that does not exist.
        const QString path = P(QString("lines-%1").arg(QTest::currentDataTag()));
        KY::File file(KY::FilePath(A(path)));
        // Lines are written with CRLF endings; the mark comes first only because the file is new.
        QVERIFY(file.WriteLines({u"h\u00e9"}, bom, encoding));  // C locale: é has no MBCS form
        QCOMPARE(ReadAll(path), first + line);
        // The second call appends two more lines and adds no second mark, since the file already
        // has content.
        QVERIFY(file.WriteLines({u"h\u00e9", u"h\u00e9"}, bom, encoding));
        QCOMPARE(ReadAll(path), first + line + line + line);
    }

    void streamOpenModes() {
        WriteFile(P("m.txt"), "old");
        {
            // Each stream is in its own block so its destructor closes and flushes the file before
            // ReadAll reads it.
            KY::FileStream s(KY::FilePath(A(P("m.txt"))), KY::FILE_ACCESS_APPEND_READ);
            QCOMPARE(s.Write("+new", 4), 4u);
        }
        QCOMPARE(ReadAll(P("m.txt")), QByteArray("old+new"));
        {
            KY::FileStream s(KY::FilePath(A(P("m.txt"))), KY::FILE_ACCESS_READ_WRITE);
            QCOMPARE(s.GetSize(), 0u);  // "wb+" truncates
            s.Write("abc", 3);
            // Reading back after writing needs the seek, since the position is left after "abc".
            s.SeekAbsolute(0);
            char buffer[8] = {};
            QCOMPARE(s.Read(buffer, sizeof(buffer)), 3u);
            QCOMPARE(QByteArray(buffer), QByteArray("abc"));
        }
        { KY::FileStream s(KY::FilePath(A(P("m.txt"))), KY::FILE_ACCESS_WRITE); }
        QCOMPARE(ReadAll(P("m.txt")), QByteArray());
        { KY::FileStream s(KY::FilePath(A(P("fresh.txt"))), KY::FILE_ACCESS_APPEND_READ); }
        QVERIFY(QFile::exists(P("fresh.txt")));
        // Create-append refuses a file that already exists.
        QVERIFY_THROWS_EXCEPTION(
            KY::SystemException,
            KY::FileStream(KY::FilePath(A(P("fresh.txt"))), KY::FILE_ACCESS_CREATE_APPEND));
        try {
            KY::FileStream s(KY::FilePath(A(P("absent.txt"))), KY::FILE_ACCESS_APPEND_EXISTING);
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            QCOMPARE(e.GetErrNum(), std::uint32_t(ENOENT));
        }
        // The failed append-existing open must not create the file as a side effect.
        QVERIFY(!QFile::exists(P("absent.txt")));
        {
            KY::FileStream s(KY::FilePath(A(P("fresh.txt"))), KY::FILE_ACCESS_APPEND_EXISTING);
            s.Write("tail", 4);
        }
        QCOMPARE(ReadAll(P("fresh.txt")), QByteArray("tail"));
        // Reading cannot write.
        KY::FileStream reader(KY::FilePath(A(P("fresh.txt"))), KY::FILE_ACCESS_READ);
        try {
            reader.Write("x", 1);
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("FileStream::Write(void *, aint)#fwrite fails."));
            // The failed write is reported with all bits set as its number instead of an errno.
            QCOMPARE(e.GetErrNum(), 0xFFFFFFFFu);
        }
    }

    void streamOpenFailureNamesThePath() {
        const QString path = P("missing/none.txt");
        try {
            KY::FileStream s(KY::FilePath(A(path)), KY::FILE_ACCESS_READ);
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            // The message names the full path that failed to open.
            QCOMPARE(Q(e.GetMessage()),
                     "FileStream::FileStream(const FilePath, const ENUM_FILE_ACCESS)#_wfopen_s " +
                         path + " fails.");
            QCOMPARE(e.GetErrNum(), 2u);
        }
        // An access value outside the enum is refused with KY::Error.
        QVERIFY_THROWS_EXCEPTION(KY::Error,
                                 KY::FileStream(KY::FilePath(A(path)), KY::ENUM_FILE_ACCESS(9)));
    }

    void readLineGrowsByAQuarter() {
        const QByteArray longLine = QByteArray(1000, 'x') + "\n";
        WriteFile(P("lines.txt"), "first\n" + longLine + "last");
        KY::FileStream s(KY::FilePath(A(P("lines.txt"))), KY::FILE_ACCESS_READ);
        char* line = nullptr;
        std::size_t capacity = 0;
        auto release = qScopeGuard([&] { std::free(line); });
        QCOMPARE(s.ReadLine(&line, &capacity), 6u);
        QCOMPARE(QByteArray(line), QByteArray("first\n"));
        // ReadLine allocates 128 bytes when it is given a null buffer; the count returned includes
        // the line feed.
        QCOMPARE(capacity, 128u);
        QCOMPARE(s.ReadLine(&line, &capacity), 1001u);
        QCOMPARE(QByteArray(line), longLine);
        // 128 -> 160 -> 200 -> 250 -> 312 -> 390 -> 487 -> 608 -> 760 -> 950 -> 1187
        QCOMPARE(capacity, 1187u);
        QCOMPARE(s.ReadLine(&line, &capacity), 4u);  // no line feed at the end
        QCOMPARE(QByteArray(line), QByteArray("last"));
        // At end of file the count is 0 and the buffer is kept, neither shrunk nor freed; the
        // guard frees it with std::free.
        QCOMPARE(s.ReadLine(&line, &capacity), 0u);
        QCOMPARE(capacity, 1187u);
    }

    void streamRefusesNullArguments() {
        WriteFile(P("n.txt"), "data");
        KY::FileStream s(KY::FilePath(A(P("n.txt"))), KY::FILE_ACCESS_APPEND_READ);
        char* line = nullptr;
        std::size_t capacity = 0;
        QCOMPARE(ErrorText([&] { s.ReadLine(nullptr, &capacity); }),
                 QString("FileStream::ReadLine(void*, std::size_t#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { s.ReadLine(&line, nullptr); }),
                 QString("FileStream::ReadLine(void*, std::size_t#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { s.Read(nullptr, 1); }),
                 QString("FileStream::Read(void *, std::size_t)#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { s.Write(nullptr, 1); }),
                 QString("FileStream::Write(void *, aint)#Invalid Parameters."));
        // After Close every operation is refused with the same Invalid Parameters message as a
        // null pointer.
        s.Close();
        char byte;
        QCOMPARE(ErrorText([&] { s.Read(&byte, 1); }),
                 QString("FileStream::Read(void *, std::size_t)#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { s.Write("x", 1); }),
                 QString("FileStream::Write(void *, aint)#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { s.ReadLine(&line, &capacity); }),
                 QString("FileStream::ReadLine(void*, std::size_t#Invalid Parameters."));
    }

    void seeksAreClampedToTheEnd_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("absolute inside") << 0LL << false << 4LL << 4LL;
        QTest::newRow("absolute at end") << 0LL << false << 10LL << 10LL;
        // A target past the end stops at the size, 10.
        QTest::newRow("absolute past end") << 0LL << false << 100LL << 10LL;
        QTest::newRow("relative forward") << 2LL << true << 5LL << 7LL;
        QTest::newRow("relative back") << 8LL << true << -3LL << 5LL;
        QTest::newRow("relative past end") << 8LL << true << 50LL << 10LL;
        // A relative move to before the start (2 - 5) also ends at 10, the same as a move past the
        // end.
        QTest::newRow("relative before start") << 2LL << true << -5LL << 10LL;
    }
    void seeksAreClampedToTheEnd() {
        QFETCH(qint64, start);
        QFETCH(bool, relative);
        QFETCH(qint64, offset);
        QFETCH(qint64, expected);
        WriteFile(P("seek.txt"), "0123456789");
        KY::FileStream s(KY::FilePath(A(P("seek.txt"))), KY::FILE_ACCESS_READ);
        QCOMPARE(s.GetSize(), 10u);
        QVERIFY(s.SeekAbsolute(std::uint64_t(start)));
        // Both seeks report success even when the position was clamped.
        QVERIFY(relative ? s.SeekRelative(offset) : s.SeekAbsolute(std::uint64_t(offset)));
        QCOMPARE(qint64(s.GetPosition()), expected);
        // Asking for the size must not move the position, or the second check would fail.
        QCOMPARE(s.GetSize(), 10u);  // asking the size keeps the position
        QCOMPARE(qint64(s.GetPosition()), expected);
    }

    void encodersConvert_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8") << 1 << "C" << QString("a\u00e9\u4e2d")
                               << QByteArray("a\xC3\xA9\xE4\xB8\xAD");
        QTest::newRow("utf-8 pair")
            << 1 << "C" << QString::fromUcs4(U"\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
        // A lone surrogate has no UTF-8 form and is written as U+FFFD, EF BF BD.
        QTest::newRow("utf-8 lone surrogate")
            << 1 << "C" << QString(QChar(0xD800)) + "x" << QByteArray("\xEF\xBF\xBDx");
        // UTF-16 output is little-endian and has no mark unless a BomEncoder is used.
        QTest::newRow("utf-16") << 2 << "C" << QString("a\u4e2d") << QByteArray("a\0\x2d\x4e", 4);
        QTest::newRow("mbcs ascii locale") << 0 << "C" << QString("a\u00e9b") << QByteArray("a?b");
        // In a UTF-8 locale the MBCS encoder gives the same bytes as the UTF-8 encoder.
        QTest::newRow("mbcs utf-8 locale") << 0 << "C.UTF-8" << QString("a\u00e9b")
                                           << QByteArray(
                                                  "a\xC3\xA9"
                                                  "b");
    }
    void encodersConvert() {
        QFETCH(int, encoding);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // The locale is set before the encoder is created and reset to "C" by the guard, so later
        // tests still see the C locale.
        QVERIFY(std::setlocale(LC_ALL, locale.toUtf8().constData()) != nullptr);
        auto restore = qScopeGuard([] { std::setlocale(LC_ALL, "C"); });
        KY::MemoryStream stream;
        auto encoder = KY::CreateEncoder(encoding, &stream);
        const AString t = A(text);
        // Write returns the number of units consumed, not the number of bytes written.
        QCOMPARE(encoder->Write(t.data(), t.size()), t.size());
        QCOMPARE(QByteArray::fromStdString(stream.GetData()), bytes);
        // A zero-length write returns 0 and leaves the stream as it was.
        QCOMPARE(encoder->Write(t.data(), 0), 0u);
        QCOMPARE(QByteArray::fromStdString(stream.GetData()), bytes);
    }

    void bomEncoderWritesTheMarkFirst_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        // MBCS gets no mark; UTF-8 gets EF BB BF and UTF-16 gets FF FE before the text.
        QTest::newRow("mbcs") << 0 << QByteArray("ok");
        QTest::newRow("utf-8") << 1 << QByteArray("\xEF\xBB\xBFok");
        QTest::newRow("utf-16") << 2 << QByteArray("\xFF\xFEo\0k\0", 6);
    }
    void bomEncoderWritesTheMarkFirst() {
        QFETCH(int, encoding);
        QFETCH(QByteArray, bytes);
        KY::MemoryStream stream;
        KY::BomEncoder encoder(encoding, &stream);
        // The count is in input units, so the mark bytes are not counted.
        QCOMPARE(encoder.Write(u"ok", 2), 2u);
        QCOMPARE(QByteArray::fromStdString(stream.GetData()), bytes);
    }

    void encodersRefuseNullArguments() {
        KY::MemoryStream stream;
        QCOMPARE(ErrorText([&] { KY::MbcsEncoder(&stream).Write(nullptr, 1); }),
                 QString("MbcsEncoder::WriteString(const char *,std::size_t)#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { KY::Utf8Encoder(&stream).Write(nullptr, 1); }),
                 QString("Utf8Encoder::Write(AChar*, const std::size_t)#Invalid Parameters."));
        QCOMPARE(ErrorText([&] { KY::Utf16Encoder(&stream).Write(nullptr, 1); }),
                 QString("Utf16Encoder::Write(AChar*, const std::size_t)#Invalid Parameters."));
        QCOMPARE(
            ErrorText([&] { KY::BomEncoder(1, &stream).Write(nullptr, 1); }),
            QString("BomEncoder::Write(const AChar *, const std::size_t)#Invalid Parameters."));
        // A null stream is refused by the base CharEncoder constructor, so each encoder type
        // reports that constructor's message instead of its own.
        QCOMPARE(ErrorText([] { KY::Utf8Encoder e(nullptr); }),
                 QString("CharEncoder::CharEncoder(MemoryStream *)#Invalid Parameters."));
        QCOMPARE(ErrorText([] { KY::BomEncoder e(2, nullptr); }),
                 QString("CharEncoder::CharEncoder(MemoryStream *)#Invalid Parameters."));
    }
};

QTEST_GUILESS_MAIN(TestFile)
#include "test_file.moc"
