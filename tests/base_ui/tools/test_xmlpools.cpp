// Style values and sheet, side bar, tools, scan items and menu.
#include <QTemporaryDir>
#include <QtTest>

#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/loadstyle.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "tests/base_ui/tools/logcapture.h"

// Feeds each loader small files written on the spot, pinning parsing rules, duplicate handling and
// failure behaviour.
class TestXmlPools : public QObject {
    Q_OBJECT

private:
    // Every written file lives here and is deleted when the test object is destroyed.
    QTemporaryDir m_dir;
    LogCapture m_log;
    // Counter that keeps each written file name unique within a run.
    int m_files = 0;

    // A failed write aborts the whole run through qFatal rather than letting a test read a partial
    // file. The third call with ".css" writes "f3.css".
    QString WriteFile(const QByteArray& content, const char* suffix = ".xml") {
        const QString path =
            m_dir.filePath(QStringLiteral("f%1%2").arg(++m_files).arg(QLatin1String(suffix)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    // The later "main_color" entry (#0185ff) wins over the earlier one. The entry without a name
    // is ignored. "no_value" resolves to an empty value, yet its placeholder stays in the sheet,
    // as do unknown names.
    void styleSubstitution() {
        const QString xml = WriteFile(
            "<style><s name=\"main_color\" value=\"#111111\"/><s name=\"radius\" value=\"6px\"/>"
            "<s name=\"main_color\" value=\"#0185ff\"/><s name=\"no_value\"/><s "
            "value=\"x\"/></style>");
        const QString css = WriteFile(
            "QLabel{color:%main_color%;border-radius:%radius%;}\n"
            "QWidget{width:100%;color:%unknown%;border:%no_value%;}%main_color%",
            ".css");
        QString style;
        QVERIFY(CLoadStyle::load(xml, css, style));
        QCOMPARE(style,
                 QStringLiteral("QLabel{color:#0185ff;border-radius:6px;}\n"
                                "QWidget{width:100%;color:%unknown%;border:%no_value%;}#0185ff"));
        QCOMPARE(CLoadStyle::Get_Value(QStringLiteral("main_color")), QStringLiteral("#0185ff"));
        QVERIFY(CLoadStyle::Get_Value(QStringLiteral("no_value")).isEmpty());

        // Values stay for the process: a later sheet sees them too.
        QString later;
        // The new value file defines nothing, so %radius% is filled from the earlier load.
        QVERIFY(CLoadStyle::load(WriteFile("<style/>"), WriteFile("a{b:%radius%}", ".css"), later));
        QCOMPARE(later, QStringLiteral("a{b:6px}"));
    }

    void styleFailures_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("cssExists");
        QTest::addColumn<QString>("log");
        // A null QByteArray means no value file is written, so its path does not exist.
        QTest::newRow("values unreadable") << QByteArray() << true << "open file failed";
        QTest::newRow("values unparsable")
            << QByteArray("<style><s name=\"a\" value=\"b\"></style>") << true
            << "set document failed";
        // The value file is fine, but the sheet path does not exist.
        QTest::newRow("sheet missing") << QByteArray("<style/>") << false << "open file failed";
    }
    void styleFailures() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, cssExists);
        QFETCH(QString, log);
        const QString xmlPath =
            xml.isNull() ? m_dir.filePath(QStringLiteral("none.xml")) : WriteFile(xml);
        const QString cssPath =
            cssExists ? WriteFile("a{}", ".css") : m_dir.filePath(QStringLiteral("none.css"));
        // On failure load must leave the output string as it was.
        QString style = QStringLiteral("untouched");
        m_log.Mark();
        QVERIFY(!CLoadStyle::load(xmlPath, cssPath, style));
        QCOMPARE(style, QStringLiteral("untouched"));
        QVERIFY2(m_log.Since().contains(log), qPrintable(m_log.Since()));
    }

    // Only <s> elements become items, and they keep file order; the <x> element is skipped. The
    // bare <s> gets id 0 and an empty system.
    void sideBar() {
        CKySideBarPool pool;
        QCOMPARE(pool.LoadXml(WriteFile(
                     "<bar><s id=\"300\" object=\"b3\" pixmap=\"n.svg,s.svg\" "
                     "system=\"win,linux\">Tools</s>"
                     "<s id=\"100\" system=\"win\">Virus</s><x id=\"7\"/><s>bare</s></bar>")),
                 0);
        QCOMPARE(pool.Items().size(), size_t(3));
        const SideBarItem& first = pool.Items()[0];
        QCOMPARE(first.id, 300);
        QCOMPARE(first.object, QByteArray("b3"));
        QCOMPARE(first.pixmap, QByteArray("n.svg,s.svg"));
        QCOMPARE(first.text, QByteArray("Tools"));
        QCOMPARE(pool.Items()[1].id, 100);
        QCOMPARE(pool.Items()[2].id, 0);
        QVERIFY(pool.Items()[2].system.isEmpty());
        // Only items that name this platform get a page.
        QVERIFY(CKyUiResources::Is_Platform_Item(QString::fromUtf8(first.system)));
        QVERIFY(!CKyUiResources::Is_Platform_Item(QString::fromUtf8(pool.Items()[1].system)));
        QVERIFY(!CKyUiResources::Is_Platform_Item(QStringLiteral("Linux")));

        CKySideBarPool broken;
        m_log.Mark();
        QCOMPARE(broken.LoadXml(WriteFile("<bar>\n<s id=\"100\">Virus</s>\n<s id=\"200\"></bar>")),
                 -1);
        QVERIFY(m_log.Since().contains(
            QStringLiteral("Parse file failed at line row : 3 and column : ")));
        QVERIFY(!broken.Items().empty());
        QCOMPARE(broken.Items()[0].id, 100);
        // An empty path also fails with -1.
        QCOMPARE(CKySideBarPool().LoadXml(QString()), -1);
    }

    // Get returns one shared instance.
    void toolsPool() {
        CKySafeToolsPool* pool = CKySafeToolsPool::Get();
        QVERIFY(pool == CKySafeToolsPool::Get());
        // The item without an id is stored under id -1. The second 100213 replaces the first
        // entirely, so its showText is empty. The <s> element is ignored.
        QCOMPARE(pool->LoadXml(
                     WriteFile("<tools><item id=\"100213\" FileName=\"KyUsbScan\" "
                               "imgPath=\"a.svg,b.svg\" showText=\"USB\"/>"
                               "<item FileName=\"noid\"/><item id=\"100213\" FileName=\"second\"/>"
                               "<s id=\"5\" FileName=\"ignored\"/></tools>")),
                 0);
        ToolItem item;
        QVERIFY(pool->GetItem(QStringLiteral("-1"), item));
        QCOMPARE(item.id, -1);
        QCOMPARE(item.FileName, QByteArray("noid"));
        QVERIFY(pool->GetItem(100213, item));
        QCOMPARE(item.FileName, QByteArray("second"));
        QVERIFY(item.showText.isEmpty());
        // A failed lookup still resets the output's id to -1.
        QVERIFY(!pool->GetItem(5, item));
        QCOMPARE(item.id, -1);
        // Two items remain: -1 and 100213.
        QCOMPARE(pool->Items().size(), 2);
    }

    // A second singleton sharing the CKyToolsPool base. It must be a distinct object, so tools and
    // scan items never mix.
    void scanItemPool() {
        CKyScanItemPool* pool = CKyScanItemPool::Get();
        QVERIFY(static_cast<CKyToolsPool*>(pool) !=
                static_cast<CKyToolsPool*>(CKySafeToolsPool::Get()));
        m_log.Mark();
        // The unclosed item makes the load fail, yet the item read before the error is still kept.
        QCOMPARE(pool->LoadXml(WriteFile(
                     "<items>\n<item id=\"5001\" FileName=\"memory\" "
                     "imgPath=\"m.svg\" showText=\"Memory\"/>\n<item id=\"9000\">\n</items>")),
                 -1);
        // The scan-item pool words its error without the last blank.
        QVERIFY2(m_log.Since().contains(
                     QStringLiteral("Parse file failed at line row : 4 and column :")),
                 qPrintable(m_log.Since()));
        ToolItem item;
        QVERIFY(pool->GetItemByKey(QStringLiteral("memory"), item));
        QCOMPARE(item.id, 5001);
        QCOMPARE(item.showText, QByteArray("Memory"));
        // The key is FileName, matched case-sensitively; showText is not searched.
        QVERIFY(!pool->GetItemByKey(QStringLiteral("Memory"), item));
    }

    void menuPool() {
        // An item without "sys" defaults to "win". Items are kept in file order.
        QVERIFY(MenuPool::LoadXml(
            WriteFile("<menu><s id=\"1\" img=\"set\" type=\"menu\" sys=\"linux\">Settings</s>"
                      "<s img=\"about\" type=\"menu\">About</s>"
                      "<s img=\"setting\" type=\"tray\" sys=\"linux\">Settings</s>"
                      "<s img=\"open\" type=\"tray\" sys=\"linux\">Open</s></menu>")));
        QCOMPARE(MenuPool::Items().size(), 4);
        MenuItem item;
        QVERIFY(MenuPool::GetItemByText(QStringLiteral("Settings"), item));
        // Two items share the caption "Settings"; GetItemByText returns the first one in file
        // order.
        QCOMPARE(item.img, QStringLiteral("set"));  // the first item with that caption
        QVERIFY(MenuPool::GetItemByText(QStringLiteral("About"), item));
        QCOMPARE(item.sys, QStringLiteral("win"));  // no "sys": a Windows item
        QVERIFY(!CKyUiResources::Is_Platform_Item(item.sys));
        const QList<MenuItem> tray = MenuPool::GetItemsByType(QStringLiteral("tray"));
        QCOMPARE(tray.size(), 2);
        QCOMPARE(tray[1].img, QStringLiteral("open"));
        QVERIFY(!MenuPool::GetItemByText(QStringLiteral("Missing"), item));

        // A file that does not parse changes nothing; a good one replaces every item.
        m_log.Mark();
        // A file that does not parse logs an error and leaves the earlier items in place.
        QVERIFY(!MenuPool::LoadXml(WriteFile("<menu><s img=\"x\">X</menu>")));
        QVERIFY(m_log.Since().contains(QStringLiteral("set document failed")));
        QCOMPARE(MenuPool::Items().size(), 4);
        // A successful load replaces all earlier items.
        QVERIFY(MenuPool::LoadXml(WriteFile("<menu><s img=\"x\" type=\"menu\">X</s></menu>")));
        QCOMPARE(MenuPool::Items().size(), 1);
    }

    // Only an exact "Language=English" under [CommonSetting] selects English. Any other case, a
    // missing key or a missing file falls back to Chinese.
    void languageFolder_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("base");
        const QString zh = QStringLiteral(":/src_personal/xmls/Chinese/");
        const QString en = QStringLiteral(":/src_personal/xmls/English/");
        const QString bzh = QStringLiteral(":/src_personal/base_ui_xml/Chinese/");
        const QString ben = QStringLiteral(":/src_personal/base_ui_xml/English/");
        QTest::newRow("English") << QByteArray("[CommonSetting]\nLanguage=English\n") << en << ben;
        QTest::newRow("lower case")
            << QByteArray("[CommonSetting]\nLanguage=english\n") << zh << bzh;
        QTest::newRow("no key") << QByteArray("[Log]\nLevel=5\n") << zh << bzh;
        QTest::newRow("no file") << QByteArray() << zh << bzh;
    }
    void languageFolder() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, client);
        QFETCH(QString, base);
        const QString path =
            ini.isNull() ? m_dir.filePath(QStringLiteral("none.ini")) : WriteFile(ini, ".ini");
        QCOMPARE(CKyUiResources::Xml_Language_Folder(path), client);
        QCOMPARE(CKyUiResources::Base_Xml_Language_Folder(path), base);
    }
};

// QTEST_GUILESS_MAIN is enough because no widgets are created.
QTEST_GUILESS_MAIN(TestXmlPools)
#include "test_xmlpools.moc"
