// The string, picture and logo pools: load rules, defaults, lookups, substitution.
// The pools live for the whole process, so the order of the test functions matters:
// the first one looks at pools into which nothing was loaded yet.
#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/loadlogopool.h"
#include "tests/base_ui/tools/logcapture.h"

class TestPools : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    LogCapture m_log;
    // Counts written files so that each one gets a new name: f1.xml, f2.xml and so on.
    int m_files = 0;

    QString WriteFile(const QByteArray& content) {
        const QString path = m_dir.filePath(QStringLiteral("f%1.xml").arg(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // Ignores GetItem's result code and hands back the item as GetItem left it.
    static StringPoolItem Text(int id) {
        StringPoolItem item;
        CKyStringPool::GetItem(id, item);
        return item;
    }

private slots:
    // Must run first, while nothing is loaded. A failed lookup resets the item: the stale text is
    // cleared and locationX goes back to -1. Note the different defaults: picture position (0, 0)
    // against text position (-1, -1).
    void lookupsBeforeAnyLoad() {
        StringPoolItem s;
        s.text = "stale";
        QCOMPARE(CKyStringPool::GetItem(1, s), -1);
        QVERIFY(s.text.isEmpty());
        QCOMPARE(s.locationX, -1);
        PixmapPoolItem p;
        QCOMPARE(CKyPixmapPool::GetItem(1, p), -1);
        QCOMPARE(CControlSetting::Get_Pixmap_Path(1), QStringLiteral("error"));
        QCOMPARE(CControlSetting::Get_Pixmap_Pos(1), QPoint(0, 0));
        QCOMPARE(CControlSetting::Get_Text_Pos(1), QPoint(-1, -1));
        QCOMPARE(CControlSetting::Get_Number(1), 0);
    }

    void loadFailures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stringLog");
        QTest::addColumn<QString>("pixmapLog");
        QTest::newRow("empty name") << QString() << "file name is empty."
                                    << "file name is empty.";
        // The two pools word a missing file differently; the picture pool's record includes the
        // path.
        const QString missing = m_dir.filePath(QStringLiteral("missing.xml"));
        QTest::newRow("missing file")
            << missing << "file is not exist." << QStringLiteral("Open %1 failed.").arg(missing);
    }
    void loadFailures() {
        QFETCH(QString, file);
        QFETCH(QString, stringLog);
        QFETCH(QString, pixmapLog);
        m_log.Mark();
        QCOMPARE(CKyStringPool::LoadXml(file), -1);
        QVERIFY2(m_log.Since().contains(stringLog), qPrintable(m_log.Since()));
        m_log.Mark();
        QCOMPARE(CKyPixmapPool::LoadXml(file), -1);
        QVERIFY2(m_log.Since().contains(pixmapLog), qPrintable(m_log.Since()));
        // A failed load adds nothing: the string pool is still empty.
        StringPoolItem item;
        // Still -1 because nothing has been loaded yet; once the pool holds entries, an unknown id
        // returns 0 instead, as checked further down.
        QCOMPARE(CKyStringPool::GetItem(0, item), -1);
    }

    void stringEntryAttributes_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("all set") << QByteArray(
                                        "<s id=\"11\" object=\"o\" location-x=\"3\" "
                                        "location-y=\"-7\">Hello</s>")
                                 << 11 << "Hello"
                                 << "o" << QPoint(3, -7);
        // An empty location keeps the -1 default, while a location that is not a number becomes 0.
        QTest::newRow("empty location keeps -1")
            << QByteArray("<s id=\"12\" location-x=\"\" location-y=\"\">a</s>") << 12 << "a"
            << "" << QPoint(-1, -1);
        QTest::newRow("location not a number gives 0")
            << QByteArray("<s id=\"13\" location-x=\"left\" location-y=\"9\">b</s>") << 13 << "b"
            << "" << QPoint(0, 9);
        QTest::newRow("no id is id 0") << QByteArray("<s object=\"z\">zero</s>") << 0 << "zero"
                                       << "z" << QPoint(-1, -1);
        // Text inside nested elements is joined in, and comments contribute nothing.
        QTest::newRow("nested element adds its text")
            << QByteArray("<s id=\"14\">one <b>two</b> three<!-- not text --></s>") << 14
            << "one two three"
            << "" << QPoint(-1, -1);
        QTest::newRow("trailing blank kept")
            << QByteArray("<s id=\"15\">Last scan: </s>") << 15 << "Last scan: "
            << "" << QPoint(-1, -1);
        QTest::newRow("text in Chinese")
            << QByteArray("<s id=\"16\">\xe6\x89\xab\xe6\x8f\x8f</s>") << 16
            << QString::fromUtf8("\xe6\x89\xab\xe6\x8f\x8f") << "" << QPoint(-1, -1);
    }
    void stringEntryAttributes() {
        QFETCH(QByteArray, element);
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, object);
        QFETCH(QPoint, pos);
        // Each row loads its own file into the shared pool, with ids that differ from row to row.
        QCOMPARE(CKyStringPool::LoadXml(WriteFile("<strings>" + element + "</strings>")), 0);
        QCOMPARE(CControlSetting::Get_Text(id), text);
        QCOMPARE(CControlSetting::Get_Object_Name(id), object);
        QCOMPARE(CControlSetting::Get_Text_Pos(id), pos);
    }

    void lastLoadWinsWholly() {
        QCOMPARE(CKyStringPool::LoadXml(WriteFile(
                     "<a><s id=\"100\" object=\"first\" location-x=\"1\" location-y=\"2\">first</s>"
                     "<s id=\"101\">kept</s></a>")),
                 0);
        // Loads merge by id: the second file replaces entry 100 as a whole, clearing its object
        // name and location, while 101 from the first load stays.
        QCOMPARE(CKyStringPool::LoadXml(WriteFile("<b><s id=\"100\">second</s></b>")), 0);
        const StringPoolItem item = Text(100);
        QCOMPARE(item.text, QByteArray("second"));
        QVERIFY(item.object.isEmpty());
        QCOMPARE(item.locationX, -1);
        QCOMPARE(Text(101).text, QByteArray("kept"));
    }

    void unknownIdsAndOtherElements() {
        // The <t> element is skipped. A missing id then returns 0 with default fields, because the
        // pool is not empty. Get_Number reads the entry text "42" as a number, and a missing entry
        // gives 0.
        QCOMPARE(CKyStringPool::LoadXml(WriteFile("<r><t id=\"200\">not an entry</t>"
                                                  "<s id=\"201\">42</s></r>")),
                 0);
        StringPoolItem item;
        QCOMPARE(CKyStringPool::GetItem(200, item), 0);  // pool not empty: 0, defaults
        QVERIFY(item.text.isEmpty());
        QCOMPARE(item.locationY, -1);
        QCOMPARE(CControlSetting::Get_Number(201), 42);
        QCOMPARE(CControlSetting::Get_Number(200), 0);

        QCOMPARE(CKyPixmapPool::LoadXml(WriteFile(
                     "<p><s id=\"300\" image=\":/a.svg\" location-x=\"4\" location-y=\"5\"/>"
                     "<x id=\"301\" image=\":/b.svg\"/></p>")),
                 0);
        PixmapPoolItem pix;
        QCOMPARE(CKyPixmapPool::GetItem(300, pix), 0);
        QCOMPARE(pix.image, QByteArray(":/a.svg"));
        QCOMPARE(CControlSetting::Get_Pixmap_Pos(300), QPoint(4, 5));
        // Unlike the string pool, the loaded picture pool still returns -1 for a missing id, here
        // the skipped <x> element, and the path falls back to "error".
        QCOMPARE(CKyPixmapPool::GetItem(301, pix), -1);
        QCOMPARE(CControlSetting::Get_Pixmap_Path(301), QStringLiteral("error"));
    }

    // A syntax error at line 40: the record names the place, the result is -1, and
    // the entries above it are in the pool.
    void parseErrorKeepsEarlierEntries() {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings>\n";
        for (int line = 3; line < 40; ++line) {
            xml += "  <s id=\"" + QByteArray::number(1000 + line) + "\">line " +
                   QByteArray::number(line) + "</s>\n";
        }
        xml += "  <s id=\"1040\">broken</x>\n  <s id=\"1041\">after</s>\n</strings>\n";
        QCOMPARE(xml.count('\n'), 42);
        m_log.Mark();
        QCOMPARE(CKyStringPool::LoadXml(WriteFile(xml)), -1);
        QVERIFY2(m_log.Since().contains(
                     QStringLiteral("Parse file failed at line row :40 and column : ")),
                 qPrintable(m_log.Since()));
        // Entries parsed before the error are kept even though the load returns -1; 1041, after
        // the error, is not.
        QCOMPARE(Text(1003).text, QByteArray("line 3"));
        QCOMPARE(Text(1039).text, QByteArray("line 39"));
        QVERIFY(Text(1041).text.isEmpty());

        QByteArray pix =
            "<p>\n<s id=\"400\" image=\"x.svg\"/>\n<s id=\"401\" image=\"y.svg\">\n</p>\n";
        m_log.Mark();
        QCOMPARE(CKyPixmapPool::LoadXml(WriteFile(pix)), -1);
        QVERIFY2(m_log.Since().contains(
                     QStringLiteral("Parse file failed at line row : 4 and column :")),
                 qPrintable(m_log.Since()));
        QCOMPARE(CControlSetting::Get_Pixmap_Path(400), QStringLiteral("x.svg"));
    }

    void notAnXmlDocument() {
        m_log.Mark();
        // An empty file gives no document at all and logs "Document is null!".
        QCOMPARE(CKyStringPool::LoadXml(WriteFile("")), -1);
        QVERIFY(m_log.Since().contains(QStringLiteral("Document is null!")));
    }

    // The fixture logo table (compiled into this test at the fixed logo path) maps
    // @@NAME@@ to "Acme Guard" and chains @@CHAIN@@ -> "[@@INNER@@]" -> "[inner]".
    void logoSubstitution() {
        // Every occurrence is replaced, chained names are resolved until none is left, and
        // matching is case sensitive, so "@@name@@" stays.
        QCOMPARE(LoadLogoPool::ReplaceLogoText(QStringLiteral("@@NAME@@ and @@NAME@@")),
                 QStringLiteral("Acme Guard and Acme Guard"));
        QCOMPARE(LoadLogoPool::ReplaceLogoText(QStringLiteral("@@CHAIN@@")),
                 QStringLiteral("[inner]"));
        QCOMPARE(LoadLogoPool::ReplaceLogoText(QStringLiteral("@@name@@ abc")),
                 QStringLiteral("@@name@@ abc"));

        QCOMPARE(CKyStringPool::LoadXml(WriteFile(
                     "<r><s id=\"500\" object=\"Obj@@NAME@@\">Exit @@NAME@@? (@@NAME@@)</s></r>")),
                 0);
        // The string pool applies the replacement to both the text and the object name.
        QCOMPARE(CControlSetting::Get_Text(500), QStringLiteral("Exit Acme Guard? (Acme Guard)"));
        QCOMPARE(CControlSetting::Get_Object_Name(500), QStringLiteral("ObjAcme Guard"));

        QCOMPARE(CKyPixmapPool::LoadXml(WriteFile("<p><s id=\"501\" image=\"@@NAME@@.svg\"/></p>")),
                 0);
        // The picture pool does not replace names in image paths.
        QCOMPARE(CControlSetting::Get_Pixmap_Path(501), QStringLiteral("@@NAME@@.svg"));
    }

    // String files are read as UTF-8 whatever they declare; picture files honour
    // their declaration.
    void encodingDeclaration() {
        // Declared ISO-8859-1 but written in UTF-8: the string pool still decodes UTF-8. The
        // picture file below holds the one-byte Latin-1 form of the same text and must give the
        // same string, because that pool follows the declaration.
        QCOMPARE(CKyStringPool::LoadXml(WriteFile("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                  "<r><s id=\"600\">caf\xc3\xa9</s></r>")),
                 0);
        QCOMPARE(CControlSetting::Get_Text(600), QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(CKyPixmapPool::LoadXml(WriteFile("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                  "<p><s id=\"601\" image=\"caf\xe9.svg\"/></p>")),
                 0);
        QCOMPARE(CControlSetting::Get_Pixmap_Path(601), QString::fromUtf8("caf\xc3\xa9.svg"));
    }

    // Each pool words its parse error its own way, to the blank; the broken file holds
    // no entry, so the process-wide pools stay as they were.
    void parseErrorWording_data() {
        QTest::addColumn<QString>("pool");
        QTest::addColumn<QString>("wording");  // %1 line, %2 column
        QTest::newRow("strings") << "strings"
                                 << "Parse file failed at line row :%1 and column : %2";
        QTest::newRow("pictures") << "pictures"
                                  << "Parse file failed at line row : %1 and column :%2.";
        QTest::newRow("logo") << "logo"
                              << "Parse file failed at line row :%1 and column : %2";
        QTest::newRow("side bar") << "side bar"
                                  << "Parse file failed at line row : %1 and column : %2";
        QTest::newRow("safe tools") << "safe tools"
                                    << "Parse file failed at line row : %1 and column : %2";
        QTest::newRow("scan items") << "scan items"
                                    << "Parse file failed at line row : %1 and column :%2";
    }
    void parseErrorWording() {
        QFETCH(QString, pool);
        QFETCH(QString, wording);
        const QByteArray broken("<r>\n<x>\n</r>\n");
        QDomDocument doc;
        int line = 0;
        int column = 0;
        // The same parser reports where it fails, so the expected line and column come from it
        // rather than being hard-coded.
        QVERIFY(!doc.setContent(broken, false, nullptr, &line, &column));
        QCOMPARE(line, 3);
        const QString file = WriteFile(broken);
        m_log.Mark();
        int result = 0;
        if (pool == QLatin1String("strings")) {
            result = CKyStringPool::LoadXml(file);
        } else if (pool == QLatin1String("pictures")) {
            result = CKyPixmapPool::LoadXml(file);
        } else if (pool == QLatin1String("logo")) {
            result = LoadLogoPool::Instance()->LoadXml(file);
        } else if (pool == QLatin1String("side bar")) {
            // The side bar pool is a temporary built for this call; the other pools are shared
            // instances that live for the process.
            result = CKySideBarPool().LoadXml(file);
        } else if (pool == QLatin1String("safe tools")) {
            result = CKySafeToolsPool::Get()->LoadXml(file);
        } else {
            result = CKyScanItemPool::Get()->LoadXml(file);
        }
        QCOMPARE(result, -1);
        // arg(line) fills %1, then arg(column) fills %2, the lowest marker left. Each record ends
        // with CRLF, so endsWith checks the whole of the last record exactly.
        const QString expected = wording.arg(line).arg(column) + QStringLiteral("\r\n");
        QVERIFY2(m_log.Since().endsWith(expected), qPrintable(m_log.Since()));
    }
};

// Only pools and files are used here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestPools)
#include "test_pools.moc"
