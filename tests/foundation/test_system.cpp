// Process arguments and the library loader.
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "foundation/errnums.h"
#include "foundation/library.h"
#include "foundation/process_info.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

namespace {

// Child mode: print the arguments as this process sees them, one per line.
int PrintArgv() {
    // Prints each argument in brackets, so an empty argument still shows as a line "[]".
    std::vector<AString> argv;
    KY::ProcessInfo::GetCommandArgv(argv);
    for (const AString& arg : argv) {
        std::printf("[%s]\n", KY::ToUtf8(arg).c_str());
    }
    return 0;
}

QString ModulePath() {
    // The path depends on KY_BUILD_DIR. If it is unset, the path starts at "/tests/" and Load
    // fails.
    return qEnvironmentVariable("KY_BUILD_DIR") + "/tests/foundation_test_module.so";
}

}  // namespace

class TestSystem : public QObject {
    Q_OBJECT

private slots:
    // Restarts this same executable with --print-argv, and main prints the arguments instead of
    // running tests. Spaces, an empty string, non-ASCII text, a slash option, a backslash and a
    // quote must each arrive unchanged. The first line is the program path.
    void commandArgvKeepsEveryArgument() {
        const QStringList args = {"--print-argv", "two words",  "",
                                  "中文 é",       "/fastscan7", "\\x\"y"};
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QStringList expected{"[" + QCoreApplication::applicationFilePath() + "]"};
        for (const QString& a : args) {
            expected << "[" + a + "]";
        }
        QCOMPARE(lines, expected);
    }

    void commandArgvAppends() {
        // Starts with one entry to show that GetCommandArgv appends rather than replacing.
        std::vector<AString> argv{u"kept"};
        KY::ProcessInfo::GetCommandArgv(argv);
        QVERIFY(argv.size() >= 2);
        QCOMPARE(Q(argv[0].c_str()), QString("kept"));
        // Index 1 is the program path, which follows the kept entry.
        QVERIFY(Q(argv[1].c_str()).endsWith("foundation_system"));
    }

    void libraryLoadsAndResolves() {
        const std::u16string path = ModulePath().toStdU16String();
        KY::Library library(path.c_str());
        QVERIFY(library.Load());
        using Answer = int (*)();
        auto answer = reinterpret_cast<Answer>(library.Resolve("ky_test_module_answer"));
        QVERIFY(answer != nullptr);
        QCOMPARE(answer(), 42);
        QVERIFY(library.Load());  // frees the first load, loads again
        QVERIFY(library.Resolve("ky_test_module_answer") != nullptr);

        // A failed Resolve returns null and sets a fixed error text. The loader's own text names
        // the missing symbol.
        QVERIFY(library.Resolve("no_such_export") == nullptr);
        QCOMPARE(Q(library.GetErrorText()), QString("KY::Library::Resolve#ErrNum:127"));
        QVERIFY(Q(library.GetSystemErrorText()).contains("no_such_export"));
    }

    void libraryLoadFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file") << "/nonexistent/dir/none.so"
                                      << "No such file";
        // An existing file that is not a library. An empty why makes contains() always true, so
        // this row relies on the non-empty check.
        QTest::newRow("not a library")
            << QCoreApplication::applicationDirPath() + "/../CMakeCache.txt"
            << "";
        QTest::newRow("empty path") << ""
                                    << "";
    }
    void libraryLoadFailures() {
        QFETCH(QString, path);
        QFETCH(QString, why);
        const std::u16string p = path.toStdU16String();
        KY::Library library(p.c_str());
        QVERIFY(!library.Load());
        QVERIFY(!library.IsLoaded());
        // The same fixed text for every cause; only GetSystemErrorText tells the causes apart.
        QCOMPARE(Q(library.GetErrorText()), QString("KY::Library::Load#ErrNum:126"));
        QVERIFY(!Q(library.GetSystemErrorText()).isEmpty());
        QVERIFY(Q(library.GetSystemErrorText()).contains(why));
        // Resolve after a failed Load returns null, and its own error text replaces Load's.
        QVERIFY(library.Resolve("ky_test_module_answer") == nullptr);
        QCOMPARE(Q(library.GetErrorText()), QString("KY::Library::Resolve#ErrNum:127"));
    }

    void libraryRefusesNullArguments() {
        try {
            // A null path is refused already in the constructor.
            KY::Library library(nullptr);
            QFAIL("expected KY::Error");
        } catch (const KY::Error& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("Library::LoadLibrary(const wchar_t*)#Invalid Parameters."));
        }
        const std::u16string path = ModulePath().toStdU16String();
        KY::Library library(path.c_str());
        try {
            // The library is not loaded here: the null name is refused before any loading.
            library.Resolve(nullptr);
            QFAIL("expected KY::Error");
        } catch (const KY::Error& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("Library::Resolve(const wchar_t*)#Invalid parameters."));
        }
    }
};

int main(int argc, char** argv) {
    // Checked before QCoreApplication or QTest see the arguments, so the child never runs tests.
    if (argc >= 2 && std::strcmp(argv[1], "--print-argv") == 0) {
        return PrintArgv();
    }
    QCoreApplication app(argc, argv);
    TestSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_system.moc"
