// The real resource files as the client loads them: both languages complete and
// alike, every id the code asks for present, every picture there and readable,
// every style placeholder filled.
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QDomDocument>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "tests/base_ui/tools/logcapture.h"

namespace {

// Root of the client's resource folders; each language has its own subfolder, such as "Chinese/"
// or "English/", and shared pictures live under "Public/".
const QString kClient = QStringLiteral(":/src_personal/xmls/");
// Root of the base UI resources, laid out the same way as kClient with language and "Public"
// subfolders.
const QString kBase = QStringLiteral(":/src_personal/base_ui_xml/");

// Every string-pool id the code asks for.
const QList<int> kStringIds = {
    104, 106, 107, 108, 109, 110, 113, 402, 412, 418, 419, 421, 422, 431, 432, 433, 436, 442, 501,
    504, 508, 516, 518, 651, 655, 657, 659, 660, 661, 662, 664, 665, 666, 667, 682, 686, 687, 688,
    689, 690, 691, 695, 775, 914, 919, 920, 923, 1102, 1103, 1104, 1115, 1116, 1540, 1832, 1833,
    1834, 1835, 1837, 1838, 1844, 1854, 1855, 1856, 1857, 1858, 1859, 2020, 2027, 2028, 2029, 2030,
    2031, 2032, 2033, 2034, 2100, 2106, 3220, 3221, 5000, 5002, 5003, 5004, 5005, 5006, 5022, 5023,
    5024, 5025, 5026, 5027, 5028, 10186, 1000003,
    // The system settings page, the server switch and the real-time protection page.
    4001, 4002, 4003, 4004, 4005, 4008, 4009, 4010, 4011, 4012, 4013, 4014, 4015, 4016, 4017, 4018,
    4019, 4020, 4021, 4022, 4023, 4024, 4025, 4027, 4028, 4029, 4030, 4032, 4033, 4034, 4035, 4036,
    4037, 4038, 4039, 4040, 4041, 4044, 4100, 4101, 4102, 4103, 4104, 4105, 4106, 4107, 4108, 4203,
    5007, 4050, 4051, 4052, 4053, 4054, 4055, 4056, 4057, 4058, 4059, 4060, 4061, 4062, 4063, 4064,
    4065, 4066, 4067,
    // about box, tool notice, privacy menu and monitor
    1541, 4300, 4301, 4302, 4303, 4304, 4305, 4306, 4307, 4308, 4400, 4401, 4410, 4411, 4412, 4413,
    4414, 4415, 4416, 4417, 4418, 4419, 4420, 4421, 4422, 4423, 4424, 4425};
// Ids whose texts must be valid colour names (checked with QColor::isValidColorName). Several also
// appear in kStringIds.
const QList<int> kColourIds = {107, 108, 109, 110, 3220, 3221, 5022, 5023, 5024, 5028, 5120};
// Ids whose texts must parse as integers through QString::toInt. 1865 and 1866 are not in
// kStringIds, so this list is the only check that they exist.
const QList<int> kNumberIds = {1832, 1833, 1834, 1854, 1855, 1856, 1857,
                               1858, 1859, 1865, 1866, 5025, 5026, 5027};
// Ids whose pictures must resolve to a readable file, checked in addition to walking every picture
// file.
const QList<int> kPictureIds = {100,  102,   103,     163,     164,  165,    1044, 1045,
                                5001, 5002,  5003,    5004,    5008, 5009,   5010, 5011,
                                5012, 10066, 2100002, 2100003, 4410, 2100010};
// Tool ids looked up in CKySafeToolsPool by their string form. Each must have a file name, a
// caption and exactly two pictures.
const QStringList kToolIds = {QStringLiteral("100213"), QStringLiteral("100101"),
                              QStringLiteral("100214"), QStringLiteral("100211"),
                              QStringLiteral("100222"), QStringLiteral("100216")};
// The strip items the scan page starts for the module numbers our scan adapter
// reports, with the item names the adapter gives for its scan kinds.
const QMap<int, QString> kScanItems = {
    {9010, QStringLiteral("Running programs")},  {9011, QStringLiteral("Autostart entries")},
    {9012, QStringLiteral("Scheduled tasks")},   {9006, QStringLiteral("Shell profiles")},
    {9007, QStringLiteral("Temporary folders")}, {9008, QStringLiteral("Downloads")},
    {9032, QStringLiteral("Local disks")},       {9050, QStringLiteral("Office documents")},
    {5001, QStringLiteral("Chosen files")},      {5011, QStringLiteral("Left-over threats")}};

// Failure is only logged: a missing or malformed file yields an empty document. Callers then see
// no elements, which the tests catch through their non-empty checks.
QDomDocument Parse(const QString& path) {
    QFile file(path);
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file)) {
        qWarning("cannot parse %s", qPrintable(path));
    }
    return doc;
}

// id -> (text, object) of every direct entry of a file, read without the pools.
struct Entry {
    // The showText attribute if present, otherwise the element's text content.
    QString text;
    // The element's "object" attribute, empty when absent. Both languages must give it the same
    // value.
    QString object;
};
// Walks only the direct children of the root named tag, keyed by idAttr. A later element with the
// same key replaces the earlier one in the map.
QMap<QString, Entry> Entries(const QString& path, const QString& tag, const QString& idAttr) {
    QMap<QString, Entry> entries;
    const QDomDocument doc = Parse(path);
    for (QDomElement e = doc.documentElement().firstChildElement(tag); !e.isNull();
         e = e.nextSiblingElement(tag)) {
        const QString text = e.hasAttribute(QStringLiteral("showText"))
                                 ? e.attribute(QStringLiteral("showText"))
                                 : e.text();
        entries.insert(e.attribute(idAttr), {text, e.attribute(QStringLiteral("object"))});
    }
    return entries;
}

// A missing or undecodable file gives an invalid QSize, so callers can test isValid() instead of
// handling a null image.
QSize ImageSize(const QString& path) {
    const QImage image(path);
    return image.isNull() ? QSize() : image.size();
}

}  // namespace

// Checks the shipped resources end to end: the loaders are run on the real files, and the pools
// are then queried for everything the code asks of them.
class TestResources : public QObject {
    Q_OBJECT

private:
    // Collects log output. Mark() starts a window and Since() returns what was logged after the
    // last Mark().
    LogCapture m_log;

    // Fails on an empty path or the literal "error", then on a path that does not exist, then on a
    // file QImage cannot decode. "what" names the source in each failure message.
    static void CheckPicture(const QString& path, const QString& what) {
        QVERIFY2(!path.isEmpty() && path != QStringLiteral("error"), qPrintable(what));
        QVERIFY2(QFile::exists(path), qPrintable(what + QStringLiteral(": no file ") + path));
        QVERIFY2(ImageSize(path).isValid(),
                 qPrintable(what + QStringLiteral(": unreadable ") + path));
    }

private slots:
    // Qt Test runs private slots in declaration order, so registration happens before the other
    // tests. The folder comes from the KY_BUILD_DIR environment variable.
    void registration() {
        const QString dir =
            qEnvironmentVariable("KY_BUILD_DIR") + QStringLiteral("/bin/ressrc/chs/uircc/");
        m_log.Mark();
        // A folder with no .rcc files must make registration fail and log the error for the first
        // archive.
        QVERIFY(!CKyUiResources::Register_Resource_Files(dir + QStringLiteral("missing/")));
        QVERIFY(m_log.Since().contains(QStringLiteral("regist KyTray_images.rcc error.")));
        QVERIFY2(CKyUiResources::Register_Resource_Files(dir), qPrintable(dir));
    }

    // Both languages carry the same entries: a text missing in one language would
    // show up empty only there.
    void languagesAlike_data() {
        // Path pattern with %1 standing for the language folder; languagesAlike fills it with
        // "Chinese" and "English".
        QTest::addColumn<QString>("file");
        // Element name of the entries to compare; the tool and scan-item files use "item", the
        // others "s".
        QTest::addColumn<QString>("tag");
        // Attribute that keys each entry. The menu file is keyed by "img" rather than "id".
        QTest::addColumn<QString>("idAttr");
        QTest::newRow("client texts")
            << kClient + QStringLiteral("%1/vemo_client_ui_text.xml") << "s"
            << "id";
        // Menu entries are compared by their icon name, since that is the key menu.xml gives them.
        QTest::newRow("menu") << kClient + QStringLiteral("%1/menu.xml") << "s"
                              << "img";
        QTest::newRow("side bar") << kClient + QStringLiteral("%1/vemo_client_side_bar.xml") << "s"
                                  << "id";
        QTest::newRow("tools") << kClient + QStringLiteral("%1/vemo_client_safe_tools.xml")
                               << "item"
                               << "id";
        // The scan-item file name comes from CKyUiResources::Scan_Item_File_Name(), so this row
        // follows whatever name the loader uses.
        QTest::newRow("scan items")
            << kClient + QStringLiteral("%1/") + CKyUiResources::Scan_Item_File_Name() << "item"
            << "id";
        QTest::newRow("pictures") << kClient + QStringLiteral("%1/vemo_lanage_image.xml") << "s"
                                  << "id";
        QTest::newRow("base texts") << kBase + QStringLiteral("%1/base_ui_text.xml") << "s"
                                    << "id";
        QTest::newRow("program texts")
            << kClient + QStringLiteral("%1/vemo_programs_text.xml") << "s"
            << "id";
    }
    // Compares the Chinese and English copies of one file from the data table above.
    void languagesAlike() {
        QFETCH(QString, file);
        QFETCH(QString, tag);
        QFETCH(QString, idAttr);
        const QMap<QString, Entry> zh = Entries(file.arg(QStringLiteral("Chinese")), tag, idAttr);
        const QMap<QString, Entry> en = Entries(file.arg(QStringLiteral("English")), tag, idAttr);
        // Guards against both files being missing, which would give two equal empty maps and a
        // vacuous pass.
        QVERIFY(!zh.isEmpty());
        // QMap keys come out sorted, so this compares id sets regardless of the order entries
        // appear in each file.
        QCOMPARE(QStringList(zh.keys()), QStringList(en.keys()));
        for (auto it = zh.constBegin(); it != zh.constEnd(); ++it) {
            // Safe to index directly: the key lists were just shown to be equal.
            const Entry& other = en[it.key()];
            // Only emptiness is compared, because the wording differs by language; an entry empty
            // in one language and filled in the other fails.
            QVERIFY2(it.value().text.isEmpty() == other.text.isEmpty(), qPrintable(it.key()));
            // Object names are not translated, so they must match exactly.
            QVERIFY2(it.value().object == other.object, qPrintable(it.key()));
        }
    }

    // The string pool has one id space: no file may quietly replace another's entry.
    void stringIdsUniqueAcrossFiles() {
        // Maps each id to the first file that contained it, so a collision message can name both
        // files.
        QMap<QString, QString> owner;
        // Only the Chinese files are scanned; languagesAlike already makes the English files carry
        // the same ids.
        for (const QString& file : {kClient + QStringLiteral("Chinese/vemo_client_ui_text.xml"),
                                    kClient + QStringLiteral("Chinese/menu.xml"),
                                    kClient + QStringLiteral("Chinese/vemo_programs_text.xml"),
                                    kBase + QStringLiteral("Chinese/base_ui_text.xml")}) {
            const QDomDocument doc = Parse(file);
            for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s"));
                 !e.isNull(); e = e.nextSiblingElement(QStringLiteral("s"))) {
                // An entry without an id could not be looked up and would collide with other
                // id-less entries, so it fails here.
                QVERIFY2(e.hasAttribute(QStringLiteral("id")),
                         qPrintable(file + QStringLiteral(": entry without id")));
                const QString id = e.attribute(QStringLiteral("id"));
                QVERIFY2(!owner.contains(id), qPrintable(id + QStringLiteral(" in ") + owner[id] +
                                                         QStringLiteral(" and ") + file));
                owner.insert(id, file);
            }
        }
    }

    // Each row gives a language folder and the product name its texts must contain after
    // substitution.
    void languages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("productName");
        QTest::newRow("Chinese") << "Chinese" << QString::fromUtf8("KyTray 终端安全");
        QTest::newRow("English") << "English"
                                 << "KyTray Endpoint Security";
    }

    // The start-up sequence over the real files, then everything the code asks of
    // the pools. The second row loads over the first: every entry is replaced,
    // since both languages carry the same ids.
    void languages() {
        // Runs once per row of languages_data; the English row loads over the Chinese one.
        QFETCH(QString, language);
        QFETCH(QString, productName);
        // Folder of this language's client files, such as ":/src_personal/xmls/English/".
        const QString lang = kClient + language + QLatin1Char('/');
        QString productCss;
        QString baseCss;
        // Starts the log window so the FATAL check below sees only this load.
        m_log.Mark();
        // Both loaders return 0 on success and hand back the style sheet they built through the
        // first argument.
        QCOMPARE(CKyUiResources::Load_Client_Xml(productCss, lang), 0);
        QCOMPARE(CKyUiResources::Load_Base_Xml(baseCss, kBase + language + QLatin1Char('/')), 0);
        // The log is printed on failure so the fatal message itself shows.
        QVERIFY2(!m_log.Since().contains(QStringLiteral("FATAL")), qPrintable(m_log.Since()));

        // Style sheets: every placeholder filled, every picture they name readable.
        for (const QString& css : {productCss, baseCss}) {
            // A sheet this short means the style files were mostly missing.
            QVERIFY(css.size() > 1000);
            // Finds any %name% token the loader left unfilled. "width:100%;" does not match,
            // because the character after "%" is ";", not a letter or underscore.
            const QRegularExpressionMatch left =
                QRegularExpression(QStringLiteral("%[A-Za-z_][A-Za-z0-9_]*%")).match(css);
            QVERIFY2(!left.hasMatch(), qPrintable(left.captured()));
            // Captures everything between "url(" and ")" so each referenced picture can be
            // checked.
            auto urls = QRegularExpression(QStringLiteral("url\\(([^)]*)\\)")).globalMatch(css);
            while (urls.hasNext()) {
                CheckPicture(urls.next().captured(1), QStringLiteral("style sheet"));
            }
        }

        // Qt accepts the whole application sheet.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("stylesheet|style sheet"),
                                                QRegularExpression::CaseInsensitiveOption));
        // Both sheets together, as the application applies them. failOnWarning above turns any
        // style sheet warning from here to the end of this test into a failure.
        qApp->setStyleSheet(productCss + baseCss);
        // Widgets parented to page so that they share its polish and are destroyed with it.
        QWidget page;
        QLabel caption(QStringLiteral("caption"), &page);
        // This object name selects the caption rule in the product sheet.
        caption.setObjectName(QStringLiteral("TitleCaptionProduct"));
        QCheckBox box(QStringLiteral("box"), &page);
        // Polishing forces Qt to parse the sheet and apply it, which is when syntax warnings and
        // palette changes happen.
        page.ensurePolished();
        caption.ensurePolished();
        box.ensurePolished();
        // Proves the caption rule was actually applied, not just parsed.
        QCOMPARE(caption.palette().color(QPalette::WindowText), QColor(QStringLiteral("#FFFFFF")));
        // Clears the sheet so the next row, and later polishing, start without it.
        qApp->setStyleSheet(QString());

        // Texts: present, product name substituted everywhere.
        QCOMPARE(CControlSetting::Get_Text(2020), productName);
        QVERIFY(CControlSetting::Get_Text(421).contains(productName));
        QVERIFY(CControlSetting::Get_Text(1000003).contains(productName));
        // An entry may carry only an object name instead of text; one with neither fails. Any text
        // still containing "@@" also fails.
        for (int id : kStringIds) {
            const QString text = CControlSetting::Get_Text(id);
            QVERIFY2(!text.isEmpty() || !CControlSetting::Get_Object_Name(id).isEmpty(),
                     qPrintable(QString::number(id)));
            QVERIFY2(!text.contains(QStringLiteral("@@")), qPrintable(QString::number(id)));
        }
        for (int id : kColourIds) {
            QVERIFY2(QColor::isValidColorName(CControlSetting::Get_Text(id)),
                     qPrintable(QString::number(id)));
        }
        for (int id : kNumberIds) {
            bool ok = false;
            CControlSetting::Get_Text(id).toInt(&ok);
            QVERIFY2(ok, qPrintable(QString::number(id)));
        }
        // Text 10186 is used as a QDateTime format string. An empty or missing format gives an
        // empty result and fails.
        QVERIFY(!QDateTime::fromSecsSinceEpoch(1700000000)
                     .toString(CControlSetting::Get_Text(10186))
                     .isEmpty());
        // The four handling classes are matched by text, so they must differ.
        QCOMPARE(QSet<QString>({CControlSetting::Get_Text(664), CControlSetting::Get_Text(665),
                                CControlSetting::Get_Text(666), CControlSetting::Get_Text(667)})
                     .size(),
                 4);

        // Pictures: every entry of every picture file is there and readable.
        for (const QString& file : {kClient + QStringLiteral("Public/vemo_client_ui_image.xml"),
                                    lang + QStringLiteral("vemo_lanage_image.xml"),
                                    kBase + QStringLiteral("Public/base_ui_pixmap.xml")}) {
            // The two "Public" files are shared by both languages; the middle one is this
            // language's picture list.
            const QDomDocument doc = Parse(file);
            int count = 0;
            // The increment clause counts every entry, which feeds the count > 0 check below.
            for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s"));
                 !e.isNull(); e = e.nextSiblingElement(QStringLiteral("s")), ++count) {
                // A missing or non-numeric id becomes 0, which then has to resolve to a picture
                // like any other.
                const int id = e.attribute(QStringLiteral("id")).toInt();
                CheckPicture(CControlSetting::Get_Pixmap_Path(id),
                             QStringLiteral("picture %1").arg(id));
            }
            // Fails a file that did not parse instead of letting an empty loop pass.
            QVERIFY(count > 0);
        }
        for (int id : kPictureIds) {
            CheckPicture(CControlSetting::Get_Pixmap_Path(id),
                         QStringLiteral("picture %1").arg(id));
        }

        // The window takes the background's size; the pages (670 x 530 at y 30, right of
        // the 165-pixel side bar) must fit inside it.
        const QSize window = ImageSize(CControlSetting::Get_Pixmap_Path(10066));
        QVERIFY(window.width() >= 165 + 670 && window.height() >= 30 + 530);
        // The inequality simplifies to Get_Number(1832) <= 86, since the window height cancels on
        // both sides.
        QCOMPARE(CControlSetting::Get_Number(1832) + (window.height() - 86) <= window.height(),
                 true);

        // Frame strips are cut into equal frames.
        const QList<QPair<int, int>> strips = {{100, CControlSetting::Get_Number(1865)},
                                               {102, CControlSetting::Get_Number(1865)},
                                               {103, CControlSetting::Get_Number(1865)},
                                               {1044, CControlSetting::Get_Number(1865)},
                                               {163, CControlSetting::Get_Number(1855)},
                                               {164, CControlSetting::Get_Number(1859)},
                                               {165, CControlSetting::Get_Number(1859)},
                                               {5001, CControlSetting::Get_Number(5025)},
                                               {5002, 4},
                                               {5003, 4},
                                               {1045, 2},
                                               {3060, 6},
                                               {3050, CControlSetting::Get_Number(1866)},
                                               {3070, 4},
                                               {3071, 4},
                                               {3072, 4},
                                               {5101, 4},
                                               {5114, 4},
                                               {5115, 4}};
        // strip.second > 0 is checked first, and && stops there, so a zero count never reaches the
        // modulo. For example, a 240-pixel strip of 4 frames passes, while 242 pixels fails.
        for (const auto& strip : strips) {
            const QSize size = ImageSize(CControlSetting::Get_Pixmap_Path(strip.first));
            QVERIFY2(strip.second > 0 && size.width() % strip.second == 0,
                     qPrintable(QStringLiteral("strip %1").arg(strip.first)));
        }
        // These only compare numbers from the pool with one another; no absolute values are
        // assumed.
        QVERIFY(CControlSetting::Get_Number(1856) <= CControlSetting::Get_Number(1855));
        QVERIFY(CControlSetting::Get_Number(1857) < CControlSetting::Get_Number(1859));
        QVERIFY(CControlSetting::Get_Number(1858) < CControlSetting::Get_Number(1859));
        QVERIFY(CControlSetting::Get_Number(1857) != CControlSetting::Get_Number(1858));

        // Side bar: the five pages, for this platform, each with its two pictures.
        CKySideBarPool sideBar;
        // LoadXml returns 0 only when the whole file parsed.
        QCOMPARE(sideBar.LoadXml(lang + QStringLiteral("vemo_client_side_bar.xml")), 0);
        QList<int> pages;
        for (const SideBarItem& item : sideBar.Items()) {
            // The shipped file must list only items for this platform; Is_Platform_Item rejects
            // one whose system list does not name it.
            QVERIFY(CKyUiResources::Is_Platform_Item(QString::fromUtf8(item.system)));
            QVERIFY(!item.text.isEmpty() && !item.object.isEmpty());
            // The pixmap attribute is a comma-separated pair, and exactly two pictures are
            // required.
            const QStringList pictures = QString::fromUtf8(item.pixmap).split(QLatin1Char(','));
            QCOMPARE(pictures.size(), 2);
            for (const QString& picture : pictures) {
                CheckPicture(picture, QStringLiteral("side bar %1").arg(item.id));
            }
            pages.append(item.id);
        }
        // The expected ids are in file order, so reordering the side bar entries fails this test.
        QCOMPARE(pages, QList<int>({100, 200, 300, 400, 500}));

        // Tools: the six the pages ask for, each with a normal and a hover picture.
        for (const QString& id : kToolIds) {
            ToolItem tool;
            // Looked up by the string form of the id; GetItem also has an integer overload.
            QVERIFY2(CKySafeToolsPool::Get()->GetItem(id, tool), qPrintable(id));
            QVERIFY(!tool.FileName.isEmpty() && !tool.showText.isEmpty());
            // imgPath must hold exactly a normal and a hover picture, separated by a comma.
            const QStringList pictures = QString::fromUtf8(tool.imgPath).split(QLatin1Char(','));
            QCOMPARE(pictures.size(), 2);
            for (const QString& picture : pictures) {
                CheckPicture(picture, QStringLiteral("tool ") + id);
            }
        }

        // Scan items: named by the adapter's item name, shown with a name and picture.
        for (auto it = kScanItems.constBegin(); it != kScanItems.constEnd(); ++it) {
            ToolItem item;
            // GetItemByKey matches the item's FileName case-sensitively, so each adapter name must
            // equal a FileName in the file exactly.
            QVERIFY2(CKyScanItemPool::Get()->GetItemByKey(it.value(), item),
                     qPrintable(it.value()));
            // The id found must match the module number the adapter reports for that name.
            QCOMPARE(item.id, it.key());
            QVERIFY(!item.showText.isEmpty());
            CheckPicture(QString::fromUtf8(item.imgPath),
                         QStringLiteral("scan item %1").arg(it.key()));
        }
        // Fails if the file holds scan items beyond the ten expected.
        QCOMPARE(CKyScanItemPool::Get()->Items().size(), kScanItems.size());

        // Menu: the title menu and tray items, for this platform, each with its PNG icon.
        QVERIFY(MenuPool::LoadXml(lang + QStringLiteral("menu.xml")));
        // Text 1835 is the folder prefix for the menu icons.
        const QString folder = CControlSetting::Get_Text(1835);
        for (const auto& kind :
             {qMakePair(QStringLiteral("menu"),
                        QStringList({"set", "update", "offline", "about", "admin", "root"})),
              qMakePair(QStringLiteral("tray"),
                        QStringList({"open", "scan", "setting", "update"}))}) {
            QStringList found;
            for (const MenuItem& item : MenuPool::GetItemsByType(kind.first)) {
                QVERIFY(CKyUiResources::Is_Platform_Item(item.sys));
                QVERIFY(!item.text.isEmpty());
                // For kind "tray" and img "open", this gives folder +
                // "png/icons/tray_pix/pix_tray_open.png".
                const QString icon =
                    folder +
                    QStringLiteral("png/icons/%1_pix/pix_%1_%2.png").arg(kind.first, item.img);
                CheckPicture(icon, QStringLiteral("menu item ") + item.img);
                // Menu icons must be exactly 16 x 16 pixels.
                QCOMPARE(ImageSize(icon), QSize(16, 16));
                found.append(item.img);
            }
            // The expected lists are in file order, so both the set of items and their order are
            // fixed.
            QCOMPARE(found, kind.second);
        }
        MenuItem root;
        // Text 2100 must be the caption of the "root" menu item, since GetItemByText matches on
        // the caption.
        QVERIFY(MenuPool::GetItemByText(CControlSetting::Get_Text(2100), root));
        QCOMPARE(root.img, QStringLiteral("root"));
    }
};

// QTEST_MAIN creates a full QApplication, which the widget and style sheet checks in languages
// need.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
