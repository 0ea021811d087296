// The privacy page with the real antivirusMonitor.so: menu and tool, back, a missing
// library, polling only while shown, the library's widgets and worker gone before it
// is unloaded, and (as root) a process holding a camera node made for the test shown
// in the monitor's list.
#include <QDir>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>

#include <dlfcn.h>

#include <memory>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/iconbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "client/widgets/privacycontrol/privacycontrolwidget.h"
#include "client/widgets/safetools/toolswidget.h"
#include "tests/client/skinmainwindow/smwfixture.h"
#include "tests/fakes/hooks/fake_hooks.h"
#include "tests/product/privacy_monitor/heldnode.h"

namespace {

const QString kLibrary = QStringLiteral(KY_MONITOR_LIBRARY);
const QString kEnglish = QStringLiteral(":/src_personal/xmls/English/");

bool LibraryLoaded() {
    void* handle = dlopen(KY_MONITOR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
        return true;
    }
    return false;
}

int ThreadCount() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void ClickTool(PrivacyControlWidget& page) {
    auto* button = page.findChild<CIconButton*>(
        QStringLiteral("ToolButton_%1").arg(PrivacyControlWidget::TOOL_MONITOR));
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
}

QWidget* Monitor(PrivacyControlWidget& page) {
    return page.findChild<QWidget*>(QStringLiteral("PrivacyMonitor"));
}

QString Checked(PrivacyControlWidget& page) {
    auto* label = page.findChild<QLabel*>(QStringLiteral("MonitorChecked"));
    return label != nullptr ? label->text() : QString();
}

}  // namespace

class TestPrivacyControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(SmwTest::LoadResources()); }

    // Menu -> tool -> back, with the back button and title only while a tool shows.
    void menuToolAndBack() {
        FakeSystemHooks hooks;
        PrivacyControlWidget page(&hooks, kLibrary, kEnglish);
        page.Init_Page();
        page.show();
        auto* back = page.findChild<CCommonButton*>(PrivacyControlWidget::BACK_NAME);
        auto* title = page.findChild<QLabel*>(CControlSetting::Get_Object_Name(1540));
        QVERIFY(back != nullptr && title != nullptr);
        QVERIFY(!back->isVisible());
        QVERIFY(Monitor(page) != nullptr);
        QVERIFY(!Monitor(page)->isVisible());

        ClickTool(page);
        QCOMPARE(page.Shown_Tool(), int(PrivacyControlWidget::TOOL_MONITOR));
        QVERIFY(Monitor(page)->isVisible());
        QVERIFY(back->isVisible());
        QCOMPARE(title->text(), CControlSetting::Get_Text(1540));
        QVERIFY(!page.findChild<QWidget*>("PrivacyMenu")->isVisible());
        // The monitor took the host's language.
        QTRY_VERIFY(!Checked(page).isEmpty());
        QVERIFY(Checked(page).startsWith("Last checked"));
        QVERIFY(hooks.calls.isEmpty());

        QTest::mouseClick(back, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(page.Shown_Tool(), 0);
        QVERIFY(!Monitor(page)->isVisible());
        QVERIFY(!back->isVisible());
        QVERIFY(!title->isVisible());
        QVERIFY(page.findChild<QWidget*>("PrivacyMenu")->isVisible());
    }

    // Without the library the tool keeps its button, which says it is not available.
    void missingLibrary() {
        FakeSystemHooks hooks;
        QString shown;
        hooks.onModal = [&shown](QDialog& dialog) { shown = dialog.objectName(); };
        hooks.Push_Modal(QDialog::Accepted);
        PrivacyControlWidget page(&hooks, "/nonexistent/antivirusMonitor.so", kEnglish);
        page.Init_Page();
        page.show();
        ClickTool(page);
        QCOMPARE(page.Shown_Tool(), 0);
        QCOMPARE(hooks.calls, QStringList{"modal(CInfoMessageBox)"});
        QCOMPARE(shown, QString(ToolsWidget::NOT_AVAILABLE_NAME));
    }

    // The monitor looks only while it can be seen: hidden with its page, it stops.
    void pollsOnlyWhileShown() {
        FakeSystemHooks hooks;
        QWidget window;
        window.resize(700, 560);
        auto* page = new PrivacyControlWidget(&hooks, kLibrary, kEnglish, &window);
        page->Init_Page();
        window.show();
        ClickTool(*page);
        QTRY_VERIFY(!Checked(*page).isEmpty());
        // Another page chosen: ours is hidden, and with it the monitor.
        page->hide();
        QTest::qWait(100);
        const QString last = Checked(*page);
        QTest::qWait(2 * 2000 + 500);
        QCOMPARE(Checked(*page), last);
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(Checked(*page) != last, 3000);
    }

    // Deleting the page ends the monitor's widget and worker before the library is
    // unloaded; nothing of the library is left running.
    void unloadAfterWidgets() {
        const int threadsBefore = ThreadCount();
        QVERIFY(!LibraryLoaded());
        FakeSystemHooks hooks;
        auto page = std::make_unique<PrivacyControlWidget>(&hooks, kLibrary, kEnglish);
        page->Init_Page();
        page->show();
        ClickTool(*page);
        QTRY_VERIFY(!Checked(*page).isEmpty());
        QVERIFY(LibraryLoaded());
        const int threadsPolling = ThreadCount();
        QVERIFY(threadsPolling > threadsBefore);
        bool libraryAtWidgetEnd = false;
        connect(Monitor(*page), &QObject::destroyed,
                [&libraryAtWidgetEnd]() { libraryAtWidgetEnd = LibraryLoaded(); });
        page.reset();
        QVERIFY(libraryAtWidgetEnd);
        QVERIFY(!LibraryLoaded());
        QCOMPARE(ThreadCount(), threadsPolling - 1);
        QCoreApplication::processEvents();
    }

    // As root: a process holding a camera node made for the test shows in the list,
    // with its process id and user.
    void liveCameraHolder() {
        if (geteuid() != 0) {
            QSKIP("device nodes need root");
        }
        HeldNodes nodes;
        const QString camera =
            HeldNodes::Free_Name("/dev", QStringLiteral("kytray-test-camera-"), QString());
        QVERIFY(nodes.Make(camera, 81, 241));
        const pid_t holder = nodes.Hold({camera});
        QVERIFY(holder > 0);
        FakeSystemHooks hooks;
        PrivacyControlWidget page(&hooks, kLibrary, kEnglish);
        page.Init_Page();
        page.show();
        ClickTool(page);
        auto* list = page.findChild<QTreeWidget*>(QStringLiteral("MonitorList"));
        QVERIFY(list != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->topLevelItemCount() > 0, 5000);
        bool found = false;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->text(3) == QString::number(holder)) {
                found = true;
                QVERIFY(item->text(0).startsWith(CControlSetting::Get_Text(4416)));
                QVERIFY(item->toolTip(0).contains(camera));
                QCOMPARE(item->text(2), QString("root"));
            }
        }
        QVERIFY(found);
        QSet<QString> pids;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            pids.insert(list->topLevelItem(i)->text(3));
        }
        auto* status = page.findChild<QLabel*>(QStringLiteral("MonitorStatus"));
        QCOMPARE(status->text(), CControlSetting::Get_Text(4411).arg(pids.size()));
    }
};

QTEST_MAIN(TestPrivacyControl)
#include "test_privacycontrol.moc"
