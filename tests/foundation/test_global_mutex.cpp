// Named mutexes across processes, and the directories they live in.
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/errnums.h"
#include "foundation/global_mutex.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

namespace {

// Child mode: take the named mutex, say so, then wait to be killed.
int HoldMutex(const char* name) {
    try {
        KY::GlobalMutex mutex(KY::FromUtf8(name).c_str());
        mutex.Lock();
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    } catch (const KY::SystemException& e) {
        std::printf("failed %u\n", e.GetErrNum());
    }
    return 1;
}

}  // namespace

class TestGlobalMutex : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QProcessEnvironment ChildEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_dir.path());
        env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/xdg");
        return env;
    }

    static void ExpectHeld(KY::GlobalMutex& mutex) {
        try {
            mutex.Lock();
            QFAIL("Lock must fail while the name is held");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("KY::GlobalMutex::Lock()#CreateMutex Already Exist."));
            QCOMPARE(e.GetErrNum(), KY::ErrNum::AlreadyExists);
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.path() + "/xdg"));
        qputenv("TMPDIR", m_dir.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8());
    }

    void refusesBadNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dot-dot") << "..";
        QTest::newRow("global dot-dot") << "Global\\..";
        QTest::newRow("global escape") << "Global\\../../etc/x";
        QTest::newRow("global empty") << "Global\\";
    }
    void refusesBadNames() {
        QFETCH(QString, name);
        try {
            KY::GlobalMutex mutex(name.toStdU16String().c_str());
            QFAIL("expected KY::Error");
        } catch (const KY::Error& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("KY::GlobalMutex::GlobalMutex(const wchar_t *)#Invalid Parameters."));
        }
    }

    void refusesNullName() { QVERIFY_THROWS_EXCEPTION(KY::Error, KY::GlobalMutex(nullptr)); }

    void secondHolderInSameProcessFails_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("session") << "KyTest_Init_Mutex";
        QTest::newRow("machine-wide") << "Global\\KyTest_Global_Mutex";
    }
    void secondHolderInSameProcessFails() {
        QFETCH(QString, name);
        const std::u16string n = name.toStdU16String();
        KY::GlobalMutex second(n.c_str());
        {
            KY::GlobalMutex first(n.c_str());
            first.Lock();
            ExpectHeld(first);  // held by anyone, itself included
            QVERIFY(first.IsLocked());
            ExpectHeld(second);
            QVERIFY(!second.IsLocked());
            first.Unlock();
            second.Lock();
            QVERIFY(second.IsLocked());
            second.Unlock();
            first.Lock();
        }  // destruction releases
        second.Lock();
        second.Unlock();
    }

    void namesMapToTheirDirectories() {
        KY::GlobalMutex global(u"Global\\KyTest_Map");
        KY::GlobalMutex session(u"KyTest_Map");
        global.Lock();
        session.Lock();  // different names: both succeed
        QVERIFY(QFile::exists(m_dir.path() + "/kytray-global/KyTest_Map.lock"));
        QVERIFY(QFile::exists(m_dir.path() + "/xdg/kytray/KyTest_Map.lock"));
    }

    void secondProcessFailsUntilTheFirstIsKilled_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("session") << "KyTest_Cross";
        QTest::newRow("machine-wide") << "Global\\KyTest_Cross";
    }
    void secondProcessFailsUntilTheFirstIsKilled() {
        QFETCH(QString, name);
        QProcess child;
        child.setProcessEnvironment(ChildEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {"--hold", name});
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("locked"));

        KY::GlobalMutex mutex(name.toStdU16String().c_str());
        ExpectHeld(mutex);
        QVERIFY(!mutex.IsLocked());

        // SIGKILL: no destructor runs, the system still drops the lock.
        QCOMPARE(::kill(child.processId(), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        mutex.Lock();
        QVERIFY(mutex.IsLocked());
    }

    void childFailsWhileWeHold() {
        KY::GlobalMutex mutex(u"Global\\KyTest_Reverse");
        mutex.Lock();
        QProcess child;
        child.setProcessEnvironment(ChildEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {"--hold", "Global\\KyTest_Reverse"});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("failed 183"));
    }

    void refusesASymlinkedLockFile() {
        const QString target = m_dir.path() + "/elsewhere";
        QFile(target).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(target, m_dir.path() + "/xdg/kytray/KyTest_Link.lock"));
        KY::GlobalMutex mutex(u"KyTest_Link");
        try {
            mutex.Lock();
            QFAIL("a symlinked lock file must be refused");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("KY::GlobalMutex::Lock()#CreateMutex fails."));
            QCOMPARE(e.GetErrNum(), std::uint32_t(ELOOP));
        }
    }

    void runtimeDirIsPrivate() {
        const std::string path = KY::RuntimeDir::GetPath();
        QCOMPARE(QString::fromStdString(path), m_dir.path() + "/xdg/kytray");
        struct stat st {};
        QCOMPARE(lstat(path.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));

        const std::string global = KY::RuntimeDir::GetGlobalPath();
        QCOMPARE(QString::fromStdString(global), m_dir.path() + "/kytray-global");
        QCOMPARE(lstat(global.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(01777));
    }

    void runtimeDirFallsBackToTmpdir() {
        qunsetenv("XDG_RUNTIME_DIR");
        auto restore =
            qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8()); });
        QCOMPARE(QString::fromStdString(KY::RuntimeDir::GetPath()),
                 m_dir.path() + "/kytray-" + QString::number(geteuid()));
    }

    void runtimeDirRefusesWhatIsNotOurs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symlink") << "symlink"
                                 << "is a symbolic link.";
        QTest::newRow("file") << "file"
                              << "is not a directory.";
        QTest::newRow("foreign owner") << "foreign"
                                       << "is not owned by this user.";
    }
    void runtimeDirRefusesWhatIsNotOurs() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir xdg;
        const QString path = xdg.path() + "/kytray";
        if (kind == "symlink") {
            QVERIFY(QDir().mkdir(xdg.path() + "/real"));
            QVERIFY(QFile::link(xdg.path() + "/real", path));
        } else if (kind == "file") {
            QFile(path).open(QIODevice::WriteOnly);
        } else {
            if (geteuid() != 0) {
                QSKIP("needs root to give a directory away");
            }
            QVERIFY(QDir().mkdir(path));
            QCOMPARE(chown(path.toUtf8().constData(), 4242, 4242), 0);
        }
        qputenv("XDG_RUNTIME_DIR", xdg.path().toUtf8());
        auto restore =
            qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8()); });
        try {
            KY::RuntimeDir::GetPath();
            QFAIL("the directory must be refused");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), "KY::RuntimeDir::GetPath()#" + path + " " + reason);
        }
        // And a named mutex there fails rather than trusting it.
        KY::GlobalMutex mutex(u"KyTest_Refused");
        QVERIFY_THROWS_EXCEPTION(KY::SystemException, mutex.Lock());
    }

    // A root service reaching a user's client: the user's directory is used as it
    // stands, never created, and only when that user owns it.
    void rootUsesTheSessionOwnersDirectory_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("owner's") << "owner" << QString();
        QTest::newRow("missing") << "missing"
                                 << "cannot be examined.";
        QTest::newRow("third user's") << "third"
                                      << "is not owned by this user.";
    }
    void rootUsesTheSessionOwnersDirectory() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (geteuid() != 0) {
            QSKIP("needs root");
        }
        QTemporaryDir xdg;
        const QString path = xdg.path() + "/kytray";
        QCOMPARE(chown(xdg.path().toUtf8().constData(), 4242, 4242), 0);
        if (kind != "missing") {
            QVERIFY(QDir().mkdir(path));
            const uid_t uid = kind == "owner" ? 4242 : 4343;
            QCOMPARE(chown(path.toUtf8().constData(), uid, uid), 0);
        }
        qputenv("XDG_RUNTIME_DIR", xdg.path().toUtf8());
        auto restore =
            qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8()); });
        if (reason.isEmpty()) {
            QCOMPARE(QString::fromStdString(KY::RuntimeDir::GetPath()), path);
            return;
        }
        try {
            KY::RuntimeDir::GetPath();
            QFAIL("the directory must be refused");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), "KY::RuntimeDir::GetPath()#" + path + " " + reason);
        }
        QCOMPARE(QFileInfo(path).exists(), kind != "missing");
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        return HoldMutex(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestGlobalMutex test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_global_mutex.moc"
