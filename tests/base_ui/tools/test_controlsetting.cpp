// The control setter applied to real widgets.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kystringpool.h"
#include "tests/base_ui/tools/logcapture.h"

namespace {

// Stands for the skinned icon button, which is built elsewhere.
struct FakeIconButton {
    // These fields record what the setter passed in: the object name and both picture paths, read
    // back by the test.
    QString objectName;
    QString normal;
    QString selected;
    void setObjectName(const QString& name) { objectName = name; }
    void Set_Pixmap_Paths(const QString& n, const QString& s) {
        normal = n;
        selected = s;
    }
};

}  // namespace

// The temporary directory and the log capture are members, so they last for the whole run of test
// functions.
class TestControlSetting : public QObject {
    Q_OBJECT

private:
    // Holds the XML and SVG files; the picture pool keeps the SVG's path, so the directory must
    // outlive the tests that load it.
    QTemporaryDir m_dir;
    // Constructed with the test object, so the log is redirected before any test function runs.
    LogCapture m_log;

    // qFatal stops the whole run on a failed or short write, because every later comparison would
    // then test a broken file.
    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    // String entries: id 1 has object, both coordinates and text; 2 has no location; 3 has only an
    // x; 4 has only an object name. Picture 10 points at a real 48 by 20 SVG, and 11 at a resource
    // path.
    void initTestCase() {
        QCOMPARE(CKyStringPool::LoadXml(
                     WriteFile(QStringLiteral("t.xml"),
                               "<r><s id=\"1\" object=\"Title\" location-x=\"30\" "
                               "location-y=\"23\">Security tools</s>"
                               "<s id=\"2\" object=\"Plain\">No place</s>"
                               "<s id=\"3\" object=\"Half\" location-x=\"5\">Half a place</s>"
                               "<s id=\"4\" object=\"SideBarBtn\"/></r>")),
                 0);
        const QString svg =
            WriteFile(QStringLiteral("p.svg"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"20\">"
                      "<rect width=\"48\" height=\"20\" fill=\"#1F6FEB\"/></svg>");
        // The image attribute gets the SVG's absolute path, so picture 10 can actually be loaded.
        QCOMPARE(CKyPixmapPool::LoadXml(WriteFile(
                     QStringLiteral("p.xml"), "<p><s id=\"10\" image=\"" + svg.toUtf8() +
                                                  "\"/><s id=\"11\" image=\":/sel.svg\"/></p>")),
                 0);
    }

    void labelModes_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("pos");
        const QPoint start(7, 9);
        // The rows expect mode 0 to only move, 1 to only set the object name, 2 to only set the
        // text, and 3 to do all three.
        QTest::newRow("0 moves") << 1 << 0 << ""
                                 << "" << QPoint(30, 23);
        QTest::newRow("1 names") << 1 << 1 << "Title"
                                 << "" << start;
        QTest::newRow("2 sets the text") << 1 << 2 << ""
                                         << "Security tools" << start;
        QTest::newRow("3 does all") << 1 << 3 << "Title"
                                    << "Security tools" << QPoint(30, 23);
        // A missing location, or only an x, leaves the widget where it was even in a mode that
        // moves; an unknown id changes nothing.
        QTest::newRow("no place: not moved") << 2 << 3 << "Plain"
                                             << "No place" << start;
        QTest::newRow("half a place: not moved") << 3 << 0 << ""
                                                 << "" << start;
        QTest::newRow("unknown id") << 99 << 3 << ""
                                    << "" << start;
    }
    void labelModes() {
        QFETCH(int, id);
        QFETCH(int, mode);
        QFETCH(QString, object);
        QFETCH(QString, text);
        QFETCH(QPoint, pos);
        QWidget parent;
        QLabel label(&parent);
        // Starting at (7, 9), not the origin, makes "not moved" distinguishable from a move to (0,
        // 0).
        label.move(7, 9);
        CControlSetting::Set_Label_Text(&label, id, mode);
        QCOMPARE(label.objectName(), object);
        QCOMPARE(label.text(), text);
        QCOMPARE(label.pos(), pos);
        if (!text.isEmpty()) {
            // Only when text was set is the label resized, to exactly its size hint.
            QCOMPARE(label.size(), label.sizeHint());  // fitted to the text
        }

        QPushButton button(&parent);
        button.move(7, 9);
        // The button setter must follow the same rules as the label setter for every row.
        CControlSetting::Set_Btn_Style(&button, id, mode);
        QCOMPARE(button.objectName(), object);
        QCOMPARE(button.text(), text);
        QCOMPARE(button.pos(), pos);
    }

    void otherSetters() {
        QCheckBox box;
        CControlSetting::Set_Check_Box_Text(&box, 2);
        QCOMPARE(box.objectName(), QStringLiteral("Plain"));
        QCOMPARE(box.text(), QStringLiteral("No place"));

        QLabel picture;
        // The label takes the 48 by 20 picture and is resized to it.
        CControlSetting::Set_Label_Pixmap(&picture, 10);
        QCOMPARE(picture.pixmap().size(), QSize(48, 20));
        QCOMPARE(picture.size(), QSize(48, 20));

        FakeIconButton icon;
        // Object name from string 4, normal picture 10, selected picture 12; 12 is not in the
        // pool, so its path comes back as "error".
        CControlSetting::Set_Change_Btn_Icon_Style(&icon, 4, 10, 12);
        QCOMPARE(icon.objectName, QStringLiteral("SideBarBtn"));
        QVERIFY(icon.normal.endsWith(QStringLiteral("p.svg")));
        QCOMPARE(icon.selected, QStringLiteral("error"));  // picture 12 is not in the pool
    }

    void nullWidgets() {
        m_log.Mark();
        // Each null widget call must log "invalid parameters." once: four calls, four records.
        CControlSetting::Set_Label_Text(static_cast<QLabel*>(nullptr), 1, 3);
        CControlSetting::Set_Btn_Style(static_cast<QPushButton*>(nullptr), 1, 3);
        CControlSetting::Set_Check_Box_Text(static_cast<QCheckBox*>(nullptr), 1);
        CControlSetting::Set_Label_Pixmap(static_cast<QLabel*>(nullptr), 10);
        QCOMPARE(m_log.Since().count(QStringLiteral("invalid parameters.")), 4);
        m_log.Mark();
        // The icon setter's record names its pointer parameter.
        CControlSetting::Set_Change_Btn_Icon_Style(static_cast<FakeIconButton*>(nullptr), 4, 10,
                                                   11);
        QVERIFY(m_log.Since().contains(QStringLiteral("p_btn_icon == NULL invalid parameters.")));
    }
};

// QTEST_MAIN supplies the QApplication that the real labels, buttons and check boxes need.
QTEST_MAIN(TestControlSetting)
#include "test_controlsetting.moc"
