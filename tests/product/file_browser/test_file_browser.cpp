// FileBrowser.so through its C ABI, as the client uses it: texts, size and place, a
// run in which a user ticks entries and accepts, a cancelled run, and a run another
// request closes.
#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <dlfcn.h>

#include "sdk/file_browser.h"

namespace {

// Holds the handle from dlopen and one pointer for each exported function, each found by name.
struct Library {
    void* handle = nullptr;
    PFN_FileBrowser_Create create = nullptr;
    PFN_FileBrowser_SetText setText = nullptr;
    PFN_FileBrowser_SetStartFolder setStart = nullptr;
    PFN_FileBrowser_Move move = nullptr;
    PFN_FileBrowser_GetSize getSize = nullptr;
    PFN_FileBrowser_Run run = nullptr;
    PFN_FileBrowser_FreePaths freePaths = nullptr;
    PFN_FileBrowser_Close close = nullptr;
    PFN_FileBrowser_Destroy destroy = nullptr;

    template <class F>
    bool Get(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        return f != nullptr;
    }
    // RTLD_NOW binds every symbol at load. The && chain stops at the first missing symbol, so
    // later pointers stay null and Load returns false.
    bool Load(const QString& path) {
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr && Get(create, "FileBrowser_Create") &&
               Get(setText, "FileBrowser_SetText") && Get(setStart, "FileBrowser_SetStartFolder") &&
               Get(move, "FileBrowser_Move") && Get(getSize, "FileBrowser_GetSize") &&
               Get(run, "FileBrowser_Run") && Get(freePaths, "FileBrowser_FreePaths") &&
               Get(close, "FileBrowser_Close") && Get(destroy, "FileBrowser_Destroy");
    }
};

// Finds the visible top-level widget named "FileBrowser". It only exists while Run is showing the
// chooser, so callers reach it from a timer fired inside Run.
QWidget* Chooser() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("FileBrowser") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Searches only the top-level rows by their column-0 text and returns nullptr for an unknown name;
// callers here dereference the result directly.
QTreeWidgetItem* Item(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name) {
            return tree->topLevelItem(i);
        }
    }
    return nullptr;
}

// The block holds count UTF-16 strings, each ended by a NUL; each step skips the string plus its
// NUL. For example, "/a\0/b\0" with count 2 gives "/a" and "/b".
QStringList Unpack(const char16_t* block, uint32_t count) {
    QStringList out;
    const char16_t* p = block;
    for (uint32_t i = 0; i < count; ++i) {
        const QString path = QString::fromUtf16(p);
        out << path;
        p += path.size() + 1;
    }
    return out;
}

}  // namespace

class TestFileBrowser : public QObject {
    Q_OBJECT

private:
    Library m_lib;
    QTemporaryDir m_dir;

private slots:
    // KY_BUILD_DIR locates the built library, and dlerror explains a failed load. The tree built
    // here has "a.txt" at the top, "docs/inner/b.txt", and an empty "media".
    void initTestCase() {
        QVERIFY2(m_lib.Load(qEnvironmentVariable("KY_BUILD_DIR") + "/bin/FileBrowser.so"),
                 dlerror());
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("docs/inner"));
        QVERIFY(QDir(m_dir.path()).mkpath("media"));
        for (const char* name : {"a.txt", "docs/inner/b.txt"}) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void badArguments() {
        // Create fails without somewhere to store the new handle; a null first argument is
        // accepted on the next line.
        QCOMPARE(m_lib.create(nullptr, nullptr), int32_t(KY_FB_FAILED));
        KyFileBrowser* browser = nullptr;
        QCOMPARE(m_lib.create(nullptr, &browser), 0);
        // KY_FB_TEXT_COUNT is not a valid text id, and a null text is refused.
        QCOMPARE(m_lib.setText(browser, KY_FB_TEXT_COUNT, u"x"), int32_t(KY_FB_FAILED));
        QCOMPARE(m_lib.setText(browser, KY_FB_TEXT_TITLE, nullptr), int32_t(KY_FB_FAILED));
        QCOMPARE(m_lib.setStart(browser, u"relative/dir"), int32_t(KY_FB_FAILED));
        QCOMPARE(m_lib.run(browser, nullptr, nullptr), int32_t(KY_FB_FAILED));
        QCOMPARE(m_lib.setText(nullptr, KY_FB_TEXT_TITLE, u"x"), int32_t(KY_FB_FAILED));
        m_lib.destroy(browser);
        // Destroy must accept a null handle.
        m_lib.destroy(nullptr);
    }

    // Ticking a folder and a file, then the folder holding the file: the folder is
    // chosen in its place; the answer is absolute paths.
    void chooseAndAccept() {
        KyFileBrowser* browser = nullptr;
        QCOMPARE(m_lib.create(nullptr, &browser), 0);
        QCOMPARE(m_lib.setText(browser, KY_FB_TEXT_ACCEPT, u"Scan now"), 0);
        const QString start = m_dir.path();
        QCOMPARE(m_lib.setStart(browser, start.toStdU16String().c_str()), 0);
        int32_t width = 0;
        int32_t height = 0;
        QCOMPARE(m_lib.getSize(browser, &width, &height), 0);
        // The size can be read before Run, and it is larger than 400 by 300.
        QVERIFY(width > 400 && height > 300);
        QCOMPARE(m_lib.move(browser, 20, 30), 0);

        QString accept;
        // A zero-delay timer runs the lambda once Run's own event loop is under way and the
        // chooser is shown; Run returns only after the lambda clicks accept.
        QTimer::singleShot(0, this, [&]() {
            QWidget* chooser = Chooser();
            QVERIFY(chooser != nullptr);
            auto* tree = chooser->findChild<QTreeWidget*>();
            auto* ok = chooser->findChild<QPushButton*>(QStringLiteral("PrimaryButton"));
            accept = ok->text();
            // The accept button stays disabled while nothing is ticked, and it shows the text set
            // through SetText.
            QVERIFY(!ok->isEnabled());
            Item(tree, "a.txt")->setCheckState(0, Qt::Checked);
            // Into docs, tick inner/b.txt's folder, back, tick docs.
            auto* location = chooser->findChild<QLineEdit*>();
            // A relative name typed into the location field and confirmed with Return opens that
            // folder under the one shown; ".." goes back up.
            location->setText("docs");
            QMetaObject::invokeMethod(location, "returnPressed");
            QVERIFY(Item(tree, "inner") != nullptr);
            Item(tree, "inner")->setCheckState(0, Qt::Checked);
            location->setText("..");
            QMetaObject::invokeMethod(location, "returnPressed");
            // "docs" shows partly checked because "inner", inside it, is chosen.
            QCOMPARE(Item(tree, "docs")->checkState(0), Qt::PartiallyChecked);
            // Ticking "docs" replaces "inner", so the answer holds two paths rather than three.
            Item(tree, "docs")->setCheckState(0, Qt::Checked);
            QVERIFY(ok->isEnabled());
            ok->click();
        });
        char16_t* paths = nullptr;
        uint32_t count = 0;
        // Order follows the Selection rules: "a.txt" first, then "docs", appended when it replaced
        // "inner".
        QCOMPARE(m_lib.run(browser, &paths, &count), int32_t(KY_FB_CHOSEN));
        QCOMPARE(accept, QStringLiteral("Scan now"));
        QCOMPARE(count, 2u);
        QCOMPARE(Unpack(paths, count),
                 (QStringList{m_dir.filePath("a.txt"), m_dir.filePath("docs")}));
        // The block belongs to the library and goes back through FreePaths.
        m_lib.freePaths(paths);
        m_lib.destroy(browser);
    }

    // Cancelled, or closed by another request: nothing comes back.
    void cancelAndClose() {
        KyFileBrowser* browser = nullptr;
        QCOMPARE(m_lib.create(nullptr, &browser), 0);
        QCOMPARE(m_lib.setStart(browser, m_dir.path().toStdU16String().c_str()), 0);
        QTimer::singleShot(0, this, [&]() {
            QWidget* chooser = Chooser();
            QVERIFY(chooser != nullptr);
            Item(chooser->findChild<QTreeWidget*>(), "a.txt")->setCheckState(0, Qt::Checked);
            QMetaObject::invokeMethod(chooser, "reject");
        });
        // Non-null and non-zero starting values prove that Run clears both outputs when nothing is
        // chosen, even with an entry ticked.
        char16_t* paths = reinterpret_cast<char16_t*>(1);
        uint32_t count = 7;
        QCOMPARE(m_lib.run(browser, &paths, &count), int32_t(KY_FB_CANCELLED));
        QVERIFY(paths == nullptr);
        QCOMPARE(count, 0u);

        // Close, called from inside the running loop, ends Run with KY_FB_CANCELLED.
        QTimer::singleShot(0, this, [&]() { QCOMPARE(m_lib.close(browser), 0); });
        QCOMPARE(m_lib.run(browser, &paths, &count), int32_t(KY_FB_CANCELLED));
        m_lib.destroy(browser);
    }
};

QTEST_MAIN(TestFileBrowser)
#include "test_file_browser.moc"
