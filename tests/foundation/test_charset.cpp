// Character-set conversion, the UTF-16 byte-order helpers, and the text of names
// that need not be UTF-8.
#include <QtTest>

#include <cerrno>

#include "foundation/charset.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

class TestCharset : public QObject {
    Q_OBJECT

private slots:
    // Each row names its charsets by number; the row names show which is which: 0 GBK, 1 UTF-8, 2
    // UTF-16 with a byte-order mark, 3 UTF-16BE, 4 UTF-16LE, 5 UTF-32BE and 6 UTF-32LE.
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
        // The leading FF FE mark is read as the byte order and is not copied to the output, so two
        // input units give only the three UTF-8 bytes of one character.
        QTest::newRow("utf-16 with mark -> utf-8")
            << 2 << 1 << QByteArray("\xFF\xFE\x2D\x4E") << QByteArray("\xE4\xB8\xAD");
        // A four-byte UTF-8 character needs a surrogate pair, so the output is two UTF-16LE units,
        // four bytes, low byte first in each unit.
        QTest::newRow("utf-8 pair -> utf-16le")
            << 1 << 4 << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\x3D\xD8\x00\xDE", 4);
        QTest::newRow("utf-8 -> utf-32be") << 1 << 5 << QByteArray("A") << QByteArray("\0\0\0A", 4);
        QTest::newRow("utf-32le -> utf-8")
            << 6 << 1 << QByteArray("\x2D\x4E\0\0", 4) << QByteArray("\xE4\xB8\xAD");
        // Empty input must give a count of zero and no error, not a failure from the converter.
        QTest::newRow("empty") << 1 << 4 << QByteArray() << QByteArray();
    }
    void converts() {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        KY::Charset charset(source, target);
        // 64 bytes holds every output in the table, so the first call never runs short of room.
        char buffer[64];
        // The returned count is the number of bytes written into buffer; only that many are
        // compared, since the rest of the buffer is never set.
        const std::size_t n =
            charset.ConvertCharset(input.constData(), input.size(), buffer, sizeof(buffer));
        QCOMPARE(QByteArray(buffer, int(n)), output);
        // An output of exactly the needed size is enough.
        if (!output.isEmpty()) {
            // The second call passes output.size() as the capacity, so a converter that asked for
            // spare room would throw E2BIG here.
            QCOMPARE(charset.ConvertCharset(input.constData(), input.size(), buffer, output.size()),
                     std::size_t(output.size()));
        }
    }

    // Each row gives the errno the thrown exception must carry: E2BIG when the output is too
    // small, EINVAL when the input ends partway through a unit, and EILSEQ when a byte is illegal
    // or the character has no form in the target.
    void conversionFailuresThrow_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("outputSize");
        QTest::addColumn<int>("errNum");
        QTest::newRow("output one byte short")
            << 4 << 1 << QByteArray("a\0b\0c\0", 6) << 2 << E2BIG;
        // Three bytes hold one and a half UTF-16 units, so the last unit is incomplete.
        QTest::newRow("odd utf-16le byte count") << 4 << 1 << QByteArray("a\0b", 3) << 16 << EINVAL;
        QTest::newRow("illegal utf-8") << 1 << 4
                                       << QByteArray(
                                              "a\xFF"
                                              "b")
                                       << 16 << EILSEQ;
        // A four-byte UTF-8 character has no GBK form, which the converter reports as an illegal
        // sequence.
        QTest::newRow("not in gbk") << 1 << 0 << QByteArray("\xF0\x9F\x98\x80") << 16 << EILSEQ;
    }
    void conversionFailuresThrow() {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        QFETCH(int, outputSize);
        QFETCH(int, errNum);
        KY::Charset charset(source, target);
        // outputSize is at most 16 in every row, so the capacity passed never exceeds this buffer.
        char buffer[16];
        try {
            charset.ConvertCharset(input.constData(), input.size(), buffer, outputSize);
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            // The same message is expected for all three kinds of failure; only the errno tells
            // them apart.
            QCOMPARE(Q(e.GetMessage()), QString("KY::Charset::ConverCharset(...)#iconv fails."));
            QCOMPARE(int(e.GetErrNum()), errNum);
        }
    }

    void setters() {
        // 7 names no charset, and -1 is out of range; both give an empty name, and constructing
        // with 7 does not throw.
        KY::Charset charset(7, 1);
        QCOMPARE(QString(KY::Charset::GetCharsetName(7)), QString(""));
        QCOMPARE(QString(KY::Charset::GetCharsetName(-1)), QString(""));
        // The setters replace both charsets, so the conversion below runs as UTF-16LE to UTF-32LE,
        // whatever the constructor was given.
        charset.SetSourceCharset(KY::CHARSET_UTF16LE);
        charset.SetTargetCharset(KY::CHARSET_UTF32LE);
        char out[8];
        // One UTF-16LE unit, two bytes, becomes one UTF-32LE unit of four bytes.
        QCOMPARE(charset.ConvertCharset("A\0", 2, out, sizeof(out)), std::size_t(4));
        QCOMPARE(QByteArray(out, 4), QByteArray("A\0\0\0", 4));
    }

    // A null pointer on either the input side or the output side is refused before any conversion,
    // and both give the same message for that function.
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

    // Bytes that are not valid UTF-8 are each escaped as one unit 0xDC00 plus the byte, so the
    // byte can be recovered.
    void escapedRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("units");         // UTF-16 length
        QTest::addColumn<QString>("firstOdd");  // the first non-ASCII unit, hex
        QTest::newRow("ascii") << QByteArray("/tmp/a.txt") << 10 << "";
        QTest::newRow("chinese") << QByteArray("/\xE5\xAE\xB6/\xE6\x96\x87\xE4\xBB\xB6") << 5
                                 << "5bb6";
        // "/" plus a surrogate pair is three units; the first unit above 0x7F is the high
        // surrogate.
        QTest::newRow("astral") << QByteArray("/\xF0\x9F\x98\x80") << 3 << "d83d";
        // 0xE9 cannot start a valid sequence in this position, so it becomes 0xDCE9; the other
        // eight bytes are ASCII, giving nine units.
        QTest::newRow("latin-1 name") << QByteArray("/caf\xE9.txt") << 9 << "dce9";
        // A sequence cut off at the end is not decoded in part: each of its two bytes is escaped
        // alone, giving '/', 'a', 0xDCE4 and 0xDCB8.
        QTest::newRow("cut sequence") << QByteArray("/a\xE4\xB8") << 4 << "dce4";
        // An overlong form of '/' is not accepted as a slash; both bytes are escaped, so the name
        // cannot hide an extra separator.
        QTest::newRow("overlong slash") << QByteArray("/\xC0\xAF") << 3 << "dcc0";
        // UTF-8 that encodes a surrogate is treated as invalid, and its three bytes become three
        // escaped units.
        QTest::newRow("encoded surrogate") << QByteArray("/\xED\xA0\x80") << 4 << "dced";
    }
    void escapedRoundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, units);
        QFETCH(QString, firstOdd);
        AString wide = KY::FromUtf8Escaped(bytes.toStdString());
        QCOMPARE(int(wide.size()), units);
        QString odd;
        // Only the first unit at or above 0x80 is recorded; an empty string means the text was
        // ASCII throughout.
        for (AChar c : wide) {
            if (c >= 0x80) {
                odd = QString::number(c, 16);
                break;
            }
        }
        QCOMPARE(odd, firstOdd);
        // Every name comes back byte for byte: a path handed back names the same file.
        QCOMPARE(QByteArray::fromStdString(KY::ToUtf8Escaped(wide)), bytes);
    }

    void lonelySurrogates() {
        // Only U+DC80..U+DCFF stand for bytes; other lone surrogates are not text.
        const AString text = {u'a', 0xDC41, 0xD800, u'b', 0xDCFF};
        QCOMPARE(QByteArray::fromStdString(KY::ToUtf8Escaped(text)),
                 QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b\xFF"));
    }

    void jsonQuote_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QString("a b") << QByteArray("\"a b\"");
        QTest::newRow("quote and backslash") << QString("\"\\") << QByteArray("\"\\\"\\\\\"");
        QTest::newRow("controls") << QString("a\nb\x1b[31m\x7f")
                                  << QByteArray("\"a\\nb\\u001b[31m\\u007f\"");
        // Valid non-ASCII text, including an astral character, is written as raw UTF-8 and not
        // escaped.
        QTest::newRow("chinese and astral") << QString::fromUtf8("\xE6\x96\x87\xF0\x9F\x98\x80")
                                            << QByteArray("\"\xE6\x96\x87\xF0\x9F\x98\x80\"");
        QTest::newRow("byte that is not UTF-8")
            << QString::fromStdU16String(KY::FromUtf8Escaped("caf\xe9"))
            << QByteArray("\"caf\\udce9\"");
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << QByteArray("\"\\ud800\"");
    }
    void jsonQuote() {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(QByteArray::fromStdString(KY::JsonQuote(text.toStdU16String())), json);
    }

    void fields() {
        AChar field[4];
        // A field of 4 units holds at most 3 characters plus a terminator, so "abcdef" is cut to
        // "abc".
        KY::CopyToField(field, 4, u"abcdef");
        QCOMPARE(KY::FromField(field, 4), AString(u"abc"));  // cut, terminated
        // The units after the copied text are cleared, so nothing from "abc" stays behind.
        KY::CopyToField(field, 4, u"x");
        QCOMPARE(field[1], AChar(0));
        QCOMPARE(field[3], AChar(0));  // zero-filled
        const AChar full[3] = {u'a', u'b', u'c'};
        // FromField reads at most the given count, so a full field with no terminator still gives
        // "abc".
        QCOMPARE(KY::FromField(full, 3), AString(u"abc"));  // no terminator
        QCOMPARE(KY::FromWide(nullptr), AString());
        // The count limits the copy to the first two units even though the source is longer.
        QCOMPARE(KY::FromWide(u"abcdef", 2), AString(u"ab"));
        AChar buffer[4] = {u'z', u'z', u'z', u'z'};
        // "abcd" plus its terminator needs 5 units; CopyToBuffer refuses it instead of cutting it,
        // returns false and leaves an empty string.
        QVERIFY(!KY::CopyToBuffer(buffer, 4, u"abcd"));  // never cut
        QCOMPARE(buffer[0], AChar(0));
        QVERIFY(KY::CopyToBuffer(buffer, 4, u"abc"));
        QCOMPARE(KY::FromWide(buffer), AString(u"abc"));
    }

    void bytesToUnitsLowByteFirst() {
        // 0xFFFF marks the units the call must not write.
        AChar units[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        // Bytes are paired low byte first, so 41 4E makes 0x4E41; the count returned is in units,
        // not bytes.
        QCOMPARE(KY::Charset::CharToWChar("\x41\x4E\x42", 3, units, 4), std::size_t(2));
        QCOMPARE(units[0], AChar(0x4E41));
        QCOMPARE(units[1], AChar(0x0042));  // the odd last byte alone
        QCOMPARE(units[2], AChar(0xFFFF));
        // With room for 2 units, only the first four of the six bytes are used, and units[2] keeps
        // its 0xFFFF.
        QCOMPARE(KY::Charset::CharToWChar("abcdef", 6, units, 2),
                 std::size_t(2));  // stops at capacity
        QCOMPARE(units[2], AChar(0xFFFF));
    }

    void unitsToBytesHighByteFirst() {
        char bytes[6] = {'.', '.', '.', '.', '.', '.'};
        // Each unit is written high byte first: 0x4E2D gives 4E 2D and 'A' gives 00 41, four bytes
        // in all.
        QCOMPARE(KY::Charset::WCharToChar(u"\u4e2dA", 2, bytes, 6), std::size_t(4));
        QCOMPARE(QByteArray(bytes, 6), QByteArray("\x4E\x2D\x00\x41..", 6));
        // A buffer too small takes whole units only, never more than its size.
        QCOMPARE(KY::Charset::WCharToChar(u"xyz", 3, bytes, 5), std::size_t(4));
        // Five bytes fit two whole units; the fifth byte is left as it was and not filled with
        // half of 'z'.
        QCOMPARE(bytes[4], '.');
    }
};

QTEST_GUILESS_MAIN(TestCharset)
#include "test_charset.moc"
