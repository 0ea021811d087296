// Reading notice messages and writing replies: the records a text gives, with
// their defaults, and the exact bytes of a reply.
#include <QtTest>

#include <json/value.h>

#include <string>
#include <vector>

#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popreply.h"

namespace {

Json::Value Parse(const QByteArray& text) {
    Json::Value root;
    std::string reason;
    if (!Parse_Pop_Text(text.toStdString(), root, reason)) {
        qWarning("not parsed: %s", reason.c_str());
    }
    return root;
}

QStringList Keys(const std::vector<std::string>& ignored) {
    QStringList keys;
    for (const std::string& key : ignored) {
        keys << QString::fromStdString(key);
    }
    return keys;
}

}  // namespace

Q_DECLARE_METATYPE(std::string)

class TestPopMessage : public QObject {
    Q_OBJECT

private slots:
    // Several messages in one read, and text that is not one.
    void splitsTexts_data() {
        // Each row gives one raw read and the pieces Split_Pop_Texts must cut it into, in order;
        // white space around and between pieces is dropped.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("one") << QByteArray("{\"a\":1}") << QStringList{"{\"a\":1}"};
        QTest::newRow("two back to back")
            << QByteArray("{\"a\":1}{\"b\":[2,{}]}") << QStringList{"{\"a\":1}", "{\"b\":[2,{}]}"};
        QTest::newRow("lines between")
            << QByteArray(" {\"a\":1}\r\n\n{\"b\":2}\n") << QStringList{"{\"a\":1}", "{\"b\":2}"};
        // A closing brace or bracket inside a string, and an escaped quote inside a string, must
        // not end a piece, so the splitter has to track whether it is inside a string and skip
        // escaped characters.
        QTest::newRow("brackets inside strings")
            << QByteArray("{\"a\":\"}{\\\"\"}{\"b\":\"]\"}")
            << QStringList{"{\"a\":\"}{\\\"\"}", "{\"b\":\"]\"}"};
        // A last piece that never closes is kept as it stands instead of being dropped, so the
        // parser still sees it and can report why it fails.
        QTest::newRow("unclosed runs to the end")
            << QByteArray("{\"a\":1}{\"b\":") << QStringList{"{\"a\":1}", "{\"b\":"};
        // A scalar in front of an object is not cut off as a piece of its own; the whole text
        // stays one piece and is left for the parser to refuse.
        QTest::newRow("scalar then object is one piece")
            << QByteArray("12 {\"a\":1}") << QStringList{"12 {\"a\":1}"};
        // Text of only white space yields no pieces at all, not one empty piece.
        QTest::newRow("only white space") << QByteArray(" \n\t") << QStringList{};
        QTest::newRow("array") << QByteArray("[1,2]") << QStringList{"[1,2]"};
    }
    void splitsTexts() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, pieces);
        QStringList got;
        // The returned std::string pieces are turned into a QStringList so QCOMPARE can print both
        // sides when they differ.
        for (const std::string& piece : Split_Pop_Texts(text.toStdString())) {
            got << QString::fromStdString(piece);
        }
        QCOMPARE(got, pieces);
    }

    // One hundred thousand nested brackets, then "{}": the splitter must still find the two
    // top-level pieces, and the parser must refuse the deep one by its depth limit.
    void deepNestingIsSplitWithoutRecursion() {
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        const std::vector<std::string> pieces = Split_Pop_Texts(deep + "{}");
        // The whole bracket run is one piece and "{}" is the second, so nesting depth does not
        // confuse the count of closers.
        QCOMPARE(pieces.size(), std::size_t(2));
        Json::Value root;
        std::string reason;
        QVERIFY(!Parse_Pop_Text(pieces[0], root, reason));
        // Only the start of the reason is checked; the limit itself is written into the reason
        // after this prefix.
        QVERIFY2(QString::fromStdString(reason).startsWith("not JSON (nested deeper than"),
                 reason.c_str());
    }

    void refusesWhatIsNoNotice_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // An empty text and a text of only white space give the same reason.
        QTest::newRow("empty") << QByteArray("") << "empty message";
        QTest::newRow("blank") << QByteArray("  \n") << "empty message";
        QTest::newRow("not JSON") << QByteArray("hello") << "not JSON (";
        // These three rows are valid JSON but not objects, so they fail with a reason of their own
        // instead of "not JSON".
        QTest::newRow("array") << QByteArray("[1]") << "not a JSON object";
        QTest::newRow("string") << QByteArray("\"pop\"") << "not a JSON object";
        QTest::newRow("number") << QByteArray("7") << "not a JSON object";
        // Text after a complete object makes the whole text invalid rather than being ignored.
        QTest::newRow("trailing text") << QByteArray("{} x") << "not JSON (";
    }
    void refusesWhatIsNoNotice() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        Json::Value root;
        std::string why;
        QVERIFY(!Parse_Pop_Text(text.toStdString(), root, why));
        // Reasons are compared by prefix only, because whatever follows "not JSON (" comes from
        // the JSON parser.
        QVERIFY2(QString::fromStdString(why).startsWith(reason), why.c_str());
        // A reason must fit on one line, since it is put into a single log line.
        QVERIFY(!QString::fromStdString(why).contains('\n'));
    }

    // An empty object must read without noting any key, and every field keeps its default as
    // checked below.
    void commonNoticeDefaults() {
        std::vector<std::string> ignored;
        const virus_info info = Read_Virus_Info(Parse("{}"), ignored);
        QVERIFY(ignored.empty());
        QCOMPARE(info.index_id, 0);
        QCOMPARE(info.icon_type, 0);
        QVERIFY(info.btn_del);
        QVERIFY(info.title.title.empty());
        QVERIFY(info.content.empty());
        // A button time of -1 is the default for both the left and the middle button; the default
        // ids differ, 0 for left and 1 for right and middle.
        QCOMPARE(info.button.button_left_time, -1);
        QCOMPARE(info.button.button_left_id, 0);
        QCOMPARE(info.button.button_right_id, 1);
        QCOMPARE(info.button.button_middle_id, 1);
        QCOMPARE(info.button.button_middle_time, -1);
    }

    // A key missing, null or of the wrong type keeps its default; integers are
    // JSON integers of 32 bits.
    void keysOfTheWrongTypeKeepDefaults_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("indexId");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("integer") << QByteArray("{\"index_id\":7}") << 7 << "" << QStringList{};
        // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not
        // fit in int; it is still a JSON integer of 32 bits and must be read.
        QTest::newRow("negative") << QByteArray("{\"index_id\":-2147483648}") << (-2147483647 - 1)
                                  << "" << QStringList{};
        // A null keeps the default without being noted, while a value of the wrong type is both
        // left at its default and noted.
        QTest::newRow("null") << QByteArray("{\"index_id\":null}") << 0 << "" << QStringList{};
        QTest::newRow("text") << QByteArray("{\"index_id\":\"7\"}") << 0 << ""
                              << QStringList{"index_id"};
        QTest::newRow("fraction") << QByteArray("{\"index_id\":7.5}") << 0 << ""
                                  << QStringList{"index_id"};
        // A real with no fraction is refused like 7.5: only values written as JSON integers count.
        QTest::newRow("integral real")
            << QByteArray("{\"index_id\":7.0}") << 0 << "" << QStringList{"index_id"};
        QTest::newRow("exponent") << QByteArray("{\"index_id\":1e12}") << 0 << ""
                                  << QStringList{"index_id"};
        // One past the largest int is refused, not wrapped around.
        QTest::newRow("past 32 bits")
            << QByteArray("{\"index_id\":2147483648}") << 0 << "" << QStringList{"index_id"};
        // A flag given as a number is ignored, so btn_del keeps its default of true.
        QTest::newRow("flag as integer")
            << QByteArray("{\"btn_del\":0}") << 0 << "" << QStringList{"btn_del"};
        QTest::newRow("title as text")
            << QByteArray("{\"title\":\"Threat\"}") << 0 << "" << QStringList{"title"};
        // A key nested in an object is noted by its path joined with dots.
        QTest::newRow("caption as number")
            << QByteArray("{\"title\":{\"title\":5}}") << 0 << "" << QStringList{"title.title"};
        QTest::newRow("caption") << QByteArray("{\"title\":{\"title\":\"Threat\"}}") << 0
                                 << "Threat" << QStringList{};
        QTest::newRow("content as object")
            << QByteArray("{\"content\":{\"descript\":\"\"}}") << 0 << "" << QStringList{"content"};
        // Array elements are noted as content[i]; the empty object at index 1 is accepted as a
        // line, while null and 3 are not.
        QTest::newRow("content holding null") << QByteArray("{\"content\":[null,{},3]}") << 0 << ""
                                              << QStringList{"content[0]", "content[2]"};
        QTest::newRow("button time as text")
            << QByteArray("{\"button\":{\"button_left_time\":\"3\"}}") << 0 << ""
            << QStringList{"button.button_left_time"};
        // An object of buttons with no keys is itself noted, under the name "button".
        QTest::newRow("empty button set")
            << QByteArray("{\"button\":{}}") << 0 << "" << QStringList{"button"};
        // Paths of keys inside array elements combine both forms, as content[0].button_id.
        QTest::newRow("line id as real") << QByteArray("{\"content\":[{\"button_id\":1.5}]}") << 0
                                         << "" << QStringList{"content[0].button_id"};
    }
    void keysOfTheWrongTypeKeepDefaults() {
        QFETCH(QByteArray, text);
        QFETCH(int, indexId);
        QFETCH(QString, caption);
        QFETCH(QStringList, ignored);
        std::vector<std::string> keys;
        // Text that fails to parse still gives Parse's root, so any row could be read this way.
        const virus_info info = Read_Virus_Info(Parse(text), keys);
        QCOMPARE(info.index_id, indexId);
        QCOMPARE(QString::fromStdString(info.title.title), caption);
        QCOMPARE(Keys(keys), ignored);
        // btn_del stays true in every row, including the one that sets it to 0.
        QVERIFY(info.btn_del);
    }

    void contentLinesAreReadAndDecoded() {
        std::vector<std::string> ignored;
        const virus_info info = Read_Virus_Info(
            Parse("{\"content\":[{\"IsTitle\":true,\"descript_title\":\"File:\","
                  "\"descript\":\"L2hvbWUvdXNlci9hLmV4ZQ==\",\"descript_click_id\":3,"
                  "\"underline\":true,\"text_color\":\"red\",\"button_icon\":2,"
                  "\"button_text\":\"Open\",\"button_id\":11,\"tooltip\":true,"
                  "\"MultiLine\":true,\"tooltip_vul_detail\":\"more\",\"IsMouseEnter\":true},"
                  "{\"descript\":\"\"},{\"descript\":\"not base64!\"},"
                  "{\"descript\":\"/w==\"}]}"),
            ignored);
        // All four lines are kept: a refused descript empties only that field, not the line.
        QCOMPARE(info.content.size(), std::size_t(4));
        const pop_content_info& first = info.content[0];
        QVERIFY(first.IsTitle && first.IsMouseEnter && first.underline && first.tooltip &&
                first.MultiLine);
        // The Base64 descript of the first line must come back decoded to the path compared here.
        QCOMPARE(first.descript, std::string("/home/user/a.exe"));
        QCOMPARE(first.descript_title, std::string("File:"));
        QCOMPARE(first.descript_click_id, 3);
        QCOMPARE(first.text_color, std::string("red"));
        QCOMPARE(first.button_icon, 2);
        QCOMPARE(first.button_text, std::string("Open"));
        QCOMPARE(first.button_id, 11);
        QCOMPARE(first.tooltip_vul_detail, std::string("more"));
        // An empty descript is valid Base64 of nothing, so it is not noted.
        QCOMPARE(info.content[1].descript, std::string());  // empty stays empty
        // Not Base64, and Base64 of a byte that is no UTF-8: ignored, noted.
        QCOMPARE(info.content[2].descript, std::string());
        QCOMPARE(info.content[3].descript, std::string());
        // Only the two refused descripts are noted, in line order.
        QCOMPARE(Keys(ignored), (QStringList{"content[2].descript", "content[3].descript"}));
        // A line that gives neither key keeps -1 for its click id and its icon.
        QCOMPARE(info.content[1].descript_click_id, -1);
        QCOMPARE(info.content[1].button_icon, -1);
    }

    // Builds 1000 content lines, each with its own index as descript_title, to check the cap on
    // lines.
    void aThousandLinesAreCut() {
        std::string text = "{\"content\":[";
        for (int i = 0; i < 1000; ++i) {
            text += (i ? ",{" : "{");
            text += "\"descript_title\":\"" + std::to_string(i) + "\"}";
        }
        text += "]}";
        std::vector<std::string> ignored;
        const virus_info info = Read_Virus_Info(Parse(QByteArray::fromStdString(text)), ignored);
        // Lines past POP_MAX_LINES are dropped; the range in the noted key shows the cap is 200
        // here.
        QCOMPARE(info.content.size(), POP_MAX_LINES);
        // The dropped lines are noted as one range, not as 800 separate paths.
        QCOMPARE(Keys(ignored), QStringList{"content[200-999]"});
        // The lines kept are the first ones, so the last kept title is "199".
        QCOMPARE(info.content.back().descript_title, std::string("199"));
    }

    void base64_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("no padding") << QByteArray("YWJj") << true;
        QTest::newRow("one pad") << QByteArray("YWI=") << true;
        QTest::newRow("two pads") << QByteArray("YQ==") << true;
        QTest::newRow("plus and slash") << QByteArray("+/+/") << true;
        // A length that is not a multiple of four is refused.
        QTest::newRow("short") << QByteArray("YWJ") << false;
        // Padding may only end the text: inside a group, in front, or followed by more groups, it
        // is refused.
        QTest::newRow("pad inside") << QByteArray("YW=j") << false;
        QTest::newRow("pad in front") << QByteArray("=YWJ") << false;
        QTest::newRow("pad then data") << QByteArray("YQ==YWJj") << false;
        // Only the standard alphabet with "+" and "/" is accepted, not the URL-safe one.
        QTest::newRow("url alphabet") << QByteArray("-_-_") << false;
        // White space is not skipped but refused.
        QTest::newRow("white space") << QByteArray("YW Jj") << false;
        // A bad later group refuses the whole text even though the first group is valid.
        QTest::newRow("bad second group") << QByteArray("YWJjYW J") << false;
    }
    void base64() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        std::string out;
        QCOMPARE(Decode_Base64(text.toStdString(), out), valid);
        if (valid) {
            // Every accepted text must decode to the same bytes as Qt's own Base64 decoder.
            QCOMPARE(QByteArray::fromStdString(out), QByteArray::fromBase64(text));
        } else {
            // On refusal nothing is left in out, not even the groups decoded before the bad one.
            QVERIFY(out.empty());  // nothing half-decoded
        }
    }

    // The same ignored vector is used for all five reads and checked only at the end, so none of
    // the readers may note a key.
    void otherKindsAreRead() {
        std::vector<std::string> ignored;
        const pop_weakpass_info weak = Read_Weakpass_Info(
            Parse("{\"title\":\"T\",\"checkbox\":\"NULL\",\"button\":{\"button_left_text\":\"L\","
                  "\"button_left_color\":\"#ff0000\",\"button_left_type\":1,"
                  "\"button_left_id\":5,\"button_left_time\":3,\"button_right_id\":6}}"),
            ignored);
        QCOMPARE(weak.title, std::string("T"));
        // "NULL" comes back as plain text; the reader gives it no special meaning.
        QCOMPARE(weak.checkbox, std::string("NULL"));
        QCOMPARE(weak.button.button_left_id, 5);
        QCOMPARE(weak.button.button_left_time, 3);
        QCOMPARE(weak.button.button_left_type, 1);
        QCOMPARE(weak.button.button_right_id, 6);
        // A button time that is not given keeps -1.
        QCOMPARE(weak.button.button_right_time, -1);

        const pop_media_register_info form = Read_Media_Register_Info(
            Parse("{\"content\":[{\"data_title\":\"Device\",\"edit_lock\":true},"
                  "{\"text_null_desc\":\"Name\"}]}"),
            ignored);
        QCOMPARE(form.content.size(), std::size_t(2));
        QVERIFY(form.content[0].edit_lock);
        QCOMPARE(form.content[1].text_null_desc, std::string("Name"));

        const pop_register_warn_info warn = Read_Register_Warn_Info(Parse("{}"), ignored);
        // The register warning's button_time also defaults to -1.
        QCOMPARE(warn.button_time, -1);

        const pop_vulfix_info vulfix = Read_Vulfix_Info(
            Parse("{\"index_id\":4,\"single\":true,\"content\":[{\"patch_num\":\"KB1\"}]}"),
            ignored);
        QCOMPARE(vulfix.index_id, 4);
        QVERIFY(vulfix.single);
        QCOMPARE(vulfix.content.front().patch_num, std::string("KB1"));

        const pop_update_info update = Read_Update_Info(
            Parse("{\"position\":\"right\",\"button\":{\"button_left_id\":9}}"), ignored);
        QCOMPARE(update.position, std::string("right"));
        QCOMPARE(update.button.button_left_id, 9);
        QVERIFY(ignored.empty());
    }

    // What the requesters read: keys in byte order, no spaces, one line feed.
    void replyBytes() {
        pop_reply_info reply;
        reply.method = "pop";
        reply.type = "virus";
        pop_callback_info first;
        first.address = "svc-scan";
        first.index = 7;
        first.operate = 2;
        reply.Callback.push_back(first);
        pop_callback_info second;
        second.address = "caf\xc3\xa9 \"q\"\n";
        second.index = -1;
        second.isNotice = true;
        second.isDealDone = true;
        second.device_name = "USB";
        second.device_user = "\xe5\xbc\xa0";
        reply.Callback.push_back(second);
        // Keys are in byte order, so "Callback" with its capital letter comes before "method" and
        // "type". Each callback writes every field, even unset ones such as device_name "" and
        // isDelete false.
        const std::string expected =
            "{\"Callback\":[{\"address\":\"svc-scan\",\"device_name\":\"\",\"device_user\":\"\","
            "\"index\":7,\"isDealDone\":false,\"isDelete\":false,\"isNotice\":false,"
            "\"operate\":2},{\"address\":\"caf\\u00e9 \\\"q\\\"\\n\",\"device_name\":\"USB\","
            "\"device_user\":\"\\u5f20\",\"index\":-1,\"isDealDone\":true,\"isDelete\":false,"
            "\"isNotice\":true,\"operate\":0}],\"method\":\"pop\",\"type\":\"virus\"}\n";
        QCOMPARE(QByteArray::fromStdString(Write_Pop_Reply(reply)),
                 QByteArray::fromStdString(expected));
        pop_reply_info empty;
        // A reply left at its defaults still writes an empty Callback array and empty strings, and
        // ends with the line feed.
        QCOMPARE(Write_Pop_Reply(empty),
                 std::string("{\"Callback\":[],\"method\":\"\",\"type\":\"\"}\n"));
    }
};

// Only parsing and writing are tested, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestPopMessage)
#include "test_popmessage.moc"
