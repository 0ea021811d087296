// Character-set conversion and the UTF-16 byte-order helpers.
#include <QtTest>

#include <cerrno>

#include "foundation/charset.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

class TestCharset : public QObject {
    Q_OBJECT

private slots:
    void converts_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("utf-16le abc -> utf-8")
            << 4 << 1 << QByteArray("a\0b\0c\0", 6) << QByteArray("abc");
        QTest::newRow("utf-8 -> gbk")
            << 1 << 0 << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << QByteArray("\xD6\xD0\xCE\xC4");
        QTest::newRow("gbk -> utf-8")
            << 0 << 1 << QByteArray("\xD6\xD0\xCE\xC4") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
        QTest::newRow("utf-8 -> utf-16be")
            << 1 << 3 << QByteArray("\xE4\xB8\xAD") << QByteArray("\x4E\x2D");
        QTest::newRow("utf-16 with mark -> utf-8")
            << 2 << 1 << QByteArray("\xFF\xFE\x2D\x4E") << QByteArray("\xE4\xB8\xAD");
        QTest::newRow("utf-8 pair -> utf-16le")
            << 1 << 4 << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\x3D\xD8\x00\xDE", 4);
        QTest::newRow("utf-8 -> utf-32be") << 1 << 5 << QByteArray("A") << QByteArray("\0\0\0A", 4);
        QTest::newRow("utf-32le -> utf-8")
            << 6 << 1 << QByteArray("\x2D\x4E\0\0", 4) << QByteArray("\xE4\xB8\xAD");
        QTest::newRow("empty") << 1 << 4 << QByteArray() << QByteArray();
    }
    void converts() {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        KY::Charset charset(source, target);
        char buffer[64];
        const std::size_t n =
            charset.ConvertCharset(input.constData(), input.size(), buffer, sizeof(buffer));
        QCOMPARE(QByteArray(buffer, int(n)), output);
        // An output of exactly the needed size is enough.
        if (!output.isEmpty()) {
            QCOMPARE(charset.ConvertCharset(input.constData(), input.size(), buffer, output.size()),
                     std::size_t(output.size()));
        }
    }

    void conversionFailuresThrow_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("outputSize");
        QTest::addColumn<int>("errNum");
        QTest::newRow("output one byte short")
            << 4 << 1 << QByteArray("a\0b\0c\0", 6) << 2 << E2BIG;
        QTest::newRow("odd utf-16le byte count") << 4 << 1 << QByteArray("a\0b", 3) << 16 << EINVAL;
        QTest::newRow("illegal utf-8") << 1 << 4
                                       << QByteArray(
                                              "a\xFF"
                                              "b")
                                       << 16 << EILSEQ;
        QTest::newRow("not in gbk") << 1 << 0 << QByteArray("\xF0\x9F\x98\x80") << 16 << EILSEQ;
    }
    void conversionFailuresThrow() {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        QFETCH(int, outputSize);
        QFETCH(int, errNum);
        KY::Charset charset(source, target);
        char buffer[16];
        try {
            charset.ConvertCharset(input.constData(), input.size(), buffer, outputSize);
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("KY::Charset::ConverCharset(...)#iconv fails."));
            QCOMPARE(int(e.GetErrNum()), errNum);
        }
    }

    void setters() {
        KY::Charset charset(7, 1);
        QCOMPARE(QString(KY::Charset::GetCharsetName(7)), QString(""));
        QCOMPARE(QString(KY::Charset::GetCharsetName(-1)), QString(""));
        charset.SetSourceCharset(KY::CHARSET_UTF16LE);
        charset.SetTargetCharset(KY::CHARSET_UTF32LE);
        char out[8];
        QCOMPARE(charset.ConvertCharset("A\0", 2, out, sizeof(out)), std::size_t(4));
        QCOMPARE(QByteArray(out, 4), QByteArray("A\0\0\0", 4));
    }

    void nullBuffersAreRefused() {
        KY::Charset charset(1, 4);
        char out[4];
        AChar units[4];
        const QString convert("KY::Charset::ConvertCharset(...) fails#Invalid Parameters.");
        QCOMPARE(ErrorText([&] { charset.ConvertCharset(nullptr, 1, out, 4); }), convert);
        QCOMPARE(ErrorText([&] { charset.ConvertCharset("a", 1, nullptr, 4); }), convert);
        const QString toWide("KY::Charset::CharToWChar(...)fails.#Invalid Parameters.");
        QCOMPARE(ErrorText([&] { KY::Charset::CharToWChar(nullptr, 1, units, 4); }), toWide);
        QCOMPARE(ErrorText([&] { KY::Charset::CharToWChar("a", 1, nullptr, 4); }), toWide);
        const QString toBytes("KY::Charset::WCharToChar(...)fails.#Invalid Parameters.");
        QCOMPARE(ErrorText([&] { KY::Charset::WCharToChar(nullptr, 1, out, 4); }), toBytes);
        QCOMPARE(ErrorText([&] { KY::Charset::WCharToChar(u"a", 1, nullptr, 4); }), toBytes);
    }

    void bytesToUnitsLowByteFirst() {
        AChar units[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        QCOMPARE(KY::Charset::CharToWChar("\x41\x4E\x42", 3, units, 4), std::size_t(2));
        QCOMPARE(units[0], AChar(0x4E41));
        QCOMPARE(units[1], AChar(0x0042));  // the odd last byte alone
        QCOMPARE(units[2], AChar(0xFFFF));
        QCOMPARE(KY::Charset::CharToWChar("abcdef", 6, units, 2),
                 std::size_t(2));  // stops at capacity
        QCOMPARE(units[2], AChar(0xFFFF));
    }

    void unitsToBytesHighByteFirst() {
        char bytes[6] = {'.', '.', '.', '.', '.', '.'};
        QCOMPARE(KY::Charset::WCharToChar(u"\u4e2dA", 2, bytes, 6), std::size_t(4));
        QCOMPARE(QByteArray(bytes, 6), QByteArray("\x4E\x2D\x00\x41..", 6));
        // A buffer too small takes whole units only, never more than its size.
        QCOMPARE(KY::Charset::WCharToChar(u"xyz", 3, bytes, 5), std::size_t(4));
        QCOMPARE(bytes[4], '.');
    }
};

QTEST_GUILESS_MAIN(TestCharset)
#include "test_charset.moc"
