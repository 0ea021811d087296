// Named mutexes across processes, and the directories they live in.
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

#include "foundation/errnums.h"
#include "foundation/global_mutex.h"
#include "foundation/log.h"
#include "foundation/process_info.h"
#include "foundation/runtime_dir.h"
#include "foundation/string_util.h"
#include "tests/foundation/testtext.h"

namespace {

// Child mode: take the named mutex, say so, then wait to be killed.
int HoldMutex(const char* name) {
    // The mutex is declared inside the try block, so it stays held for as long as pause() keeps
    // this process asleep. The loop never ends on its own, so only a signal ends a successful
    // child, and the tests send it through kill or SIGKILL.
    try {
        KY::GlobalMutex mutex(KY::FromUtf8(name).c_str());
        mutex.Lock();
        // The flush is required because stdout goes to the parent's pipe and is block-buffered
        // there. Without it, the parent's waitForReadyRead would time out even though the lock is
        // already held.
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    } catch (const KY::SystemException& e) {
        // This branch is the only way to reach the return below. The parent compares the printed
        // error number byte for byte in childFailsWhileWeHold.
        std::printf("failed %u\n", e.GetErrNum());
    }
    return 1;
}

// Child mode: the per-session directory as this process finds it.
int PrintRuntimeDir() {
    try {
        // takenFallbackRuntimeDirIsReplaced compares this line with the path the parent resolved
        // itself. Both processes therefore have to arrive at the same folder from the same TMPDIR.
        std::printf("%s\n", KY::RuntimeDir::GetPath().c_str());
        return 0;
    } catch (const KY::SystemException& e) {
        std::printf("failed %u\n", e.GetErrNum());
    }
    return 1;
}

// A file that cannot be opened yields a non-empty marker rather than empty bytes. As a result, the
// check that a released lock file reads as empty also proves that the file still exists.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Truncate makes a shorter note replace a longer one completely. A failing QVERIFY or QCOMPARE
// here returns only from this helper, but the running test is still marked as failed.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What a second user leaves where the fallback runtime folder or the machine-wide
// folder should be.
void PlantTaken(const QString& path, const QString& kind, mode_t mode) {
    // "file" leaves a one-byte regular file and "symlink" leaves a link to a sibling ".real"
    // folder. Any other kind makes a real folder given to uid and gid 4242 with the requested
    // mode. That chown only works as root, and callers skip the "foreign" rows otherwise.
    if (kind == "file") {
        WriteBytes(path, "x");
    } else if (kind == "symlink") {
        QVERIFY(QDir().mkpath(path + ".real"));
        QVERIFY(QFile::link(path + ".real", path));
    } else {
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(chown(path.toUtf8().constData(), 4242, 4242), 0);
        QCOMPARE(chmod(path.toUtf8().constData(), mode), 0);
    }
}

}  // namespace

class TestGlobalMutex : public QObject {
    Q_OBJECT

private:
    // The test case's TMPDIR and, under "/xdg", its XDG_RUNTIME_DIR. Machine-wide lock files land
    // in kytray-global and session lock files in xdg/kytray inside it.
    QTemporaryDir m_dir;

    // Children get the same two variables as the parent, so a child and the parent resolve a name
    // to the same lock file. Without them, a child would use the real system folders.
    QProcessEnvironment ChildEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_dir.path());
        env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/xdg");
        return env;
    }

    // Checks the exact message and error number that Lock gives for a name that is already held,
    // whether by another object, by the same object, or by another process.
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
    // The log is pointed into m_dir, with encoding 1 and no byte-order mark. This lets
    // takenFallbackRuntimeDirIsReplaced read the refusals that RuntimeDir logs back as plain text
    // from test.out. The xdg folder is created before anything resolves it.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.path() + "/xdg"));
        qputenv("TMPDIR", m_dir.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8());
        KY::Log::SetEncoding(1);
        KY::Log::SetBom(false);
        KY::Log::SetLogPath((m_dir.path() + "/test").toStdU16String());
    }

    // The holder leaves its pid, user and session in the lock file, and takes
    // them back when it lets go.
    void holderLeavesItsNote_data() {
        // A name with the "Global\\" prefix maps to TMPDIR/kytray-global with the prefix removed.
        // Any other name maps to XDG_RUNTIME_DIR/kytray, and each lock file is the name plus
        // ".lock".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("session") << "KyTest_Note"
                                 << "/xdg/kytray/KyTest_Note.lock";
        QTest::newRow("machine-wide") << "Global\\KyTest_Note"
                                      << "/kytray-global/KyTest_Note.lock";
    }
    void holderLeavesItsNote() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // The note is three decimal fields and a newline. For example, pid 1234, uid 1000 and
        // session 7 give "1234 1000 7\n".
        std::uint32_t session = 0;
        QVERIFY(KY::ProcessInfo::GetSessionId(getpid(), session));
        KY::GlobalMutex mutex(name.toStdU16String().c_str());
        mutex.Lock();
        QCOMPARE(ReadBytes(m_dir.path() + file),
                 QString("%1 %2 %3\n").arg(getpid()).arg(getuid()).arg(session).toUtf8());
        // A second object with the same name reads the holder without taking the lock itself.
        KY::LockHolder holder;
        KY::GlobalMutex other(name.toStdU16String().c_str());
        QVERIFY(other.GetHolder(holder));
        QCOMPARE(holder.pid, std::int64_t(getpid()));
        QCOMPARE(holder.uid, std::uint32_t(getuid()));
        QCOMPARE(holder.session, session);
        // After Unlock the note is emptied but the file stays. ReadBytes would otherwise give the
        // non-empty marker, and GetHolder then reports nobody.
        mutex.Unlock();
        QCOMPARE(ReadBytes(m_dir.path() + file), QByteArray());
        QVERIFY(!other.GetHolder(holder));
    }

    // Another process holds the name: the lock itself names it, until it dies.
    void holderIsTheProcessHoldingTheLock() {
        QProcess child;
        child.setProcessEnvironment(ChildEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {"--hold", "Global\\KyTest_Holder"});
        // The guard also runs when a QVERIFY returns early, so a holding child never lingers into
        // later tests.
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("locked"));
        KY::GlobalMutex mutex(u"Global\\KyTest_Holder");
        KY::LockHolder holder;
        QVERIFY(mutex.GetHolder(holder));
        QCOMPARE(holder.pid, std::int64_t(child.processId()));
        QCOMPARE(holder.uid, std::uint32_t(getuid()));
        // SIGKILL runs no destructor and no Unlock, so the note written by the child stays in the
        // file. The kernel still drops the child's lock when the process dies.
        QCOMPARE(::kill(child.processId(), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        // Its note stays behind; the kernel no longer names it.
        QVERIFY(!ReadBytes(m_dir.path() + "/kytray-global/KyTest_Holder.lock").isEmpty());
        // The stale note alone does not name a holder.
        QVERIFY(!mutex.GetHolder(holder));
    }

    // Over a process table laid out like /proc: the kernel's lock table names the
    // holder; a note in the lock file counts only where it agrees with it, and
    // stands in only for what the table hides (another user's entries).
    void holderFromAProcessTable_data() {
        // Each row builds a fake process table. The note is written into the real lock file, the
        // lock table names kernelPid as the holder, and entries gives the per-pid status and
        // sessionid files. expected is the holder that GetHolder should report.
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<int>("kernelPid");        // -1: no lock table; 0: not listed
        QTest::addColumn<QStringList>("entries");  // "pid:uid:sessionid", sessionid may be ""
        QTest::addColumn<QString>("expected");     // "pid:uid:session", or "" for none
        QTest::newRow("all agree")
            << QByteArray("500 1000 7\n") << 500 << QStringList{"500:1000:7"} << "500:1000:7";
        // The lock table names 500, so the note naming 600 is ignored even though 600 runs under
        // that user.
        QTest::newRow("forged note of another process")
            << QByteArray("600 1001 9\n") << 500 << QStringList{"500:1000:7", "600:1001:9"}
            << "500:1000:7";
        // Pid 500 has no entry in the table, so the uid and session can only come from the note.
        // The note is taken because its pid equals the kernel's holder.
        QTest::newRow("holder hidden, its own note")
            << QByteArray("500 1000 7\n") << 500 << QStringList() << "500:1000:7";
        // The note's pid is not the kernel's holder, so nothing is reported at all.
        QTest::newRow("holder hidden, note of another process")
            << QByteArray("600 1001 9\n") << 500 << QStringList() << "";
        // The note's uid 1001 is not used: the expected uid is 1000, taken from the status file,
        // and the expected session is 1000.
        QTest::newRow("note lies about the user")
            << QByteArray("500 1001 9\n") << 500 << QStringList{"500:1000:"} << "500:1000:1000";
        QTest::newRow("no note") << QByteArray() << 500 << QStringList{"500:1000:7"}
                                 << "500:1000:7";
        // A note without its third field and newline is not taken, and with the holder hidden
        // nothing is reported.
        QTest::newRow("garbage note, holder hidden")
            << QByteArray("500 1000") << 500 << QStringList() << "";
        // Here the table exists but lists no lock on this file, so even a running process named by
        // the note does not count.
        QTest::newRow("nobody holds it")
            << QByteArray("500 1000 7\n") << 0 << QStringList{"500:1000:7"} << "";
        // With no locks file at all, the note decides, but only while its pid has an entry in the
        // table.
        QTest::newRow("no lock table, the note's process runs")
            << QByteArray("500 1000 7\n") << -1 << QStringList{"500:1000:7"} << "500:1000:7";
        QTest::newRow("no lock table, the note's process is gone")
            << QByteArray("500 1000 7\n") << -1 << QStringList() << "";
    }
    void holderFromAProcessTable() {
        QFETCH(QByteArray, note);
        QFETCH(int, kernelPid);
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        KY::GlobalMutex mutex(u"Global\\KyTest_Table");
        const QString file = m_dir.path() + "/kytray-global/KyTest_Table.lock";
        // Lock and Unlock leave an empty lock file behind. The note is then written into it, and
        // stat gives the device and inode that the fake lock table must name.
        mutex.Lock();
        mutex.Unlock();
        WriteBytes(file, note);
        struct stat st {};
        QCOMPARE(stat(file.toUtf8().constData(), &st), 0);

        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        if (kernelPid >= 0) {
            // A POSIX record lock owned by pid 77 comes first, so the parser has to pass over it.
            QByteArray table = "1: POSIX  ADVISORY  WRITE 77 00:11:42 0 EOF\n";
            // The device is shown as two-digit lowercase hex major and minor numbers, and the
            // inode in decimal. For example, device 8:1 and inode 1234 become "08:01:1234".
            const QByteArray where = QString("%1:%2:%3")
                                         .arg(major(st.st_dev), 2, 16, QChar('0'))
                                         .arg(minor(st.st_dev), 2, 16, QChar('0'))
                                         .arg(st.st_ino)
                                         .toUtf8();
            if (kernelPid > 0) {
                // A "->" line marks a process waiting for the lock, not holding it. Its pid 600
                // matches the forged note's pid, so taking waiters for holders would make the
                // forged row pass wrongly.
                table += "2: FLOCK  ADVISORY  WRITE " + QByteArray::number(kernelPid) + " " +
                         where + " 0 EOF\n2: -> FLOCK  ADVISORY  WRITE 600 " + where + " 0 EOF\n";
            }
            WriteBytes(proc.filePath("locks"), table);
        }
        for (const QString& entry : entries) {
            const QStringList f = entry.split(':');
            QVERIFY(QDir().mkpath(proc.filePath(f[0])));
            // The Uid line repeats the uid four times, as /proc/<pid>/status lists the real,
            // effective, saved and filesystem ids. A sessionid file is written only when the third
            // field is non-empty.
            WriteBytes(proc.filePath(f[0] + "/status"),
                       QString("Name:\tkytray\nUid:\t%1\t%1\t%1\t%1\n").arg(f[1]).toUtf8());
            if (!f[2].isEmpty()) {
                WriteBytes(proc.filePath(f[0] + "/sessionid"), f[2].toUtf8());
            }
        }
        KY::LockHolder holder;
        // The second argument is used as the root of the process table instead of the real /proc.
        const bool found = mutex.GetHolder(holder, proc.path().toStdString());
        QCOMPARE(found ? QString("%1:%2:%3").arg(holder.pid).arg(holder.uid).arg(holder.session)
                       : QString(),
                 expected);
    }

    void lockTableParsing_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<qint64>("pid");
        // The table is searched for device fe:01 and inode 99. Only an exclusive FLOCK entry that
        // is not a waiter yields a pid, and 0 means no holder.
        QTest::newRow("flock on the file")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 321 fe:01:99 0 EOF\n") << qint64(321);
        QTest::newRow("only a waiter")
            << QByteArray("1: -> FLOCK  ADVISORY  WRITE 321 fe:01:99 0 EOF\n") << qint64(0);
        QTest::newRow("record lock, shared flock")
            << QByteArray(
                   "1: POSIX  ADVISORY  WRITE 5 fe:01:99 0 EOF\n"
                   "2: FLOCK  ADVISORY  READ 6 fe:01:99 0 EOF\n")
            << qint64(0);
        QTest::newRow("other inode")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 321 fe:01:98 0 EOF\n") << qint64(0);
        // When no line has the exact device, a single line with the right inode is accepted.
        QTest::newRow("device shown differently, one match")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 321 00:2a:99 0 EOF\n") << qint64(321);
        // Two lines with the inode but other devices are ambiguous, so nothing is returned.
        QTest::newRow("device shown differently, two matches")
            << QByteArray(
                   "1: FLOCK  ADVISORY  WRITE 321 00:2a:99 0 EOF\n"
                   "2: FLOCK  ADVISORY  WRITE 322 00:2b:99 0 EOF\n")
            << qint64(0);
        // An exact device match is preferred over an inode-only match, even when it comes later in
        // the table.
        QTest::newRow("exact device wins") << QByteArray(
                                                  "1: FLOCK  ADVISORY  WRITE 321 00:2a:99 0 EOF\n"
                                                  "2: FLOCK  ADVISORY  WRITE 322 fe:01:99 0 EOF\n")
                                           << qint64(322);
        // /proc/locks shows pid 0 for a holder in a pid namespace that cannot be seen, and that is
        // reported as no holder.
        QTest::newRow("holder in a hidden pid namespace")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 0 fe:01:99 0 EOF\n") << qint64(0);
        // Empty lines, a bare id, a missing pid field or a non-numeric pid are all skipped without
        // failing.
        QTest::newRow("malformed lines")
            << QByteArray("\n1:\nFLOCK\n1: FLOCK ADVISORY WRITE x fe:01:99\n") << qint64(0);
    }
    void lockTableParsing() {
        QFETCH(QByteArray, table);
        QFETCH(qint64, pid);
        QCOMPARE(qint64(KY::GlobalMutex::FlockHolderPid(table.toStdString(), 0xfe, 0x01, 99)), pid);
    }

    // Without XDG_RUNTIME_DIR the folder lies in a place every user may write to:
    // what another user put there first is left alone, and a private folder made
    // with mkdtemp stands in for it, the same for every process of ours.
    void takenFallbackRuntimeDirIsReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file";
        QTest::newRow("a symbolic link") << "symlink";
        QTest::newRow("another user's folder") << "foreign";
    }
    void takenFallbackRuntimeDirIsReplaced() {
        QFETCH(QString, kind);
        // A foreign folder needs chown, which needs root, while the file and symlink rows run for
        // anyone.
        if (kind == "foreign" && geteuid() != 0) {
            QSKIP("needs root to give a folder away");
        }
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // Without XDG_RUNTIME_DIR the first choice is TMPDIR/kytray-<euid>, which is where the
        // other user's entry is planted.
        const QString taken = tmp.path() + "/kytray-" + QString::number(geteuid());
        PlantTaken(taken, kind, 0777);
        qputenv("TMPDIR", tmp.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        // Both variables are restored to m_dir values even when a check fails, because later tests
        // rely on them.
        auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", m_dir.path().toUtf8());
            qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8());
        });
        const QString path = QString::fromStdString(KY::RuntimeDir::GetPath());
        // The replacement is the taken name plus "-" and six letters or digits, which is the shape
        // mkdtemp gives its XXXXXX template.
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(taken) + "-[A-Za-z0-9]{6}$")
                     .match(path)
                     .hasMatch(),
                 qPrintable(path));
        struct stat st {};
        QCOMPARE(lstat(path.toUtf8().constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The 07777 mask also covers the setuid, setgid and sticky bits, so the mode must be
        // exactly 0700.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, geteuid());
        // A second call returns the same folder rather than making another one.
        QCOMPARE(QString::fromStdString(KY::RuntimeDir::GetPath()), path);
        // The planted entry must not be removed. The symlink check keeps a link counting even if
        // its target were gone.
        QVERIFY(QFileInfo(taken).isSymLink() || QFileInfo::exists(taken));  // left alone

        // Another process of ours finds the same folder.
        QProcess child;
        // The child gets the same TMPDIR and no XDG_RUNTIME_DIR, so it must find the existing
        // mkdtemp folder instead of creating its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.remove("XDG_RUNTIME_DIR");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--runtime-dir"});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput().trimmed()), path);

        // The session lock file now goes into the replacement folder.
        KY::GlobalMutex mutex(u"KyTest_Replaced");
        mutex.Lock();
        QVERIFY(QFile::exists(path + "/KyTest_Replaced.lock"));
        // The refusal is logged with the planted path, the reason that fits the kind, and the
        // folder used in its place.
        QFile log(m_dir.path() + "/test.out");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains("KY::RuntimeDir::GetPath()#" + taken + " " +
                              (kind == "file"      ? "is not a directory."
                               : kind == "symlink" ? "is a symbolic link."
                                                   : "is not owned by this user.") +
                              " Using " + path));
    }

    // The machine-wide folder is refused where its owner could replace our lock
    // files (another user's folder without the sticky bit), or it is not a folder.
    void hostileGlobalDirRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");  // empty: accepted
        // The machine-wide folder belonging to another user is refused with mode 0777 and accepted
        // with 01777. A file or a symlink is refused whatever the mode.
        QTest::newRow("another user's, no sticky bit")
            << "foreign" << 0777 << "belongs to another user and has no sticky bit.";
        QTest::newRow("another user's, sticky bit") << "foreign" << 01777 << QString();
        QTest::newRow("a file") << "file" << 0 << "is not a directory.";
        QTest::newRow("a symbolic link") << "symlink" << 0 << "is a symbolic link.";
    }
    void hostileGlobalDirRefused() {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        if (kind == "foreign" && geteuid() != 0) {
            QSKIP("needs root to give a folder away");
        }
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString path = tmp.path() + "/kytray-global";
        PlantTaken(path, kind, static_cast<mode_t>(mode));
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Only TMPDIR changes in this test, so only TMPDIR needs restoring.
        auto restore = qScopeGuard([&] { qputenv("TMPDIR", m_dir.path().toUtf8()); });
        KY::GlobalMutex mutex(u"Global\\KyTest_Hostile");
        // When the folder is accepted, it is used exactly as found and Lock succeeds in it.
        if (reason.isEmpty()) {
            QCOMPARE(QString::fromStdString(KY::RuntimeDir::GetGlobalPath()), path);
            mutex.Lock();
            return;
        }
        try {
            KY::RuntimeDir::GetGlobalPath();
            QFAIL("the folder must be refused");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), "KY::RuntimeDir::GetGlobalPath()#" + path + " " + reason);
        }
        // When the folder is refused, Lock fails as well and leaves the object unlocked.
        QVERIFY_THROWS_EXCEPTION(KY::SystemException, mutex.Lock());
        QVERIFY(!mutex.IsLocked());
    }

    void refusesBadNames_data() {
        QTest::addColumn<QString>("name");
        // Every row is refused in the constructor with the same message, before any folder is
        // looked at. An empty name, a slash, "..", and a "Global\\" prefix followed by nothing or
        // by ".." all count.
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
    // The lock belongs to one object, not to the process. Another object in this process is
    // refused, and so is a second Lock on the holding object itself.
    void secondHolderInSameProcessFails() {
        QFETCH(QString, name);
        const std::u16string n = name.toStdU16String();
        // second is declared outside the block so that it outlives first.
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
            // first is left locked on purpose, so its destructor at the end of the block must
            // release the name for the Lock that follows.
            first.Lock();
        }  // destruction releases
        second.Lock();
        second.Unlock();
    }

    // The same bare name in the two namespaces gives two separate files, so both locks can be held
    // at once.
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
    // Runs for both namespaces. A child holds the name, this process is refused, and the lock is
    // free again once the child is gone.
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

    // The parent holds the name, so the child's Lock throws and the child prints its error number
    // and exits with status 1.
    void childFailsWhileWeHold() {
        KY::GlobalMutex mutex(u"Global\\KyTest_Reverse");
        mutex.Lock();
        QProcess child;
        child.setProcessEnvironment(ChildEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {"--hold", "Global\\KyTest_Reverse"});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("failed 183"));
    }

    // xdg/kytray must already exist for the link to be made, and earlier session-name tests in
    // this class create it. Qt Test runs the slots in declaration order.
    void refusesASymlinkedLockFile() {
        const QString target = m_dir.path() + "/elsewhere";
        // The link target exists, so the refusal is about the link itself and not about a dangling
        // target.
        QFile(target).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(target, m_dir.path() + "/xdg/kytray/KyTest_Link.lock"));
        KY::GlobalMutex mutex(u"KyTest_Link");
        try {
            mutex.Lock();
            QFAIL("a symlinked lock file must be refused");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("KY::GlobalMutex::Lock()#CreateMutex fails."));
            // ELOOP is the error open() gives for a final symbolic link under O_NOFOLLOW.
            QCOMPARE(e.GetErrNum(), std::uint32_t(ELOOP));
        }
    }

    void runtimeDirIsPrivate() {
        const std::string path = KY::RuntimeDir::GetPath();
        QCOMPARE(QString::fromStdString(path), m_dir.path() + "/xdg/kytray");
        struct stat st {};
        QCOMPARE(lstat(path.c_str(), &st), 0);
        // The session folder is private to its owner.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));

        const std::string global = KY::RuntimeDir::GetGlobalPath();
        QCOMPARE(QString::fromStdString(global), m_dir.path() + "/kytray-global");
        QCOMPARE(lstat(global.c_str(), &st), 0);
        // The machine-wide folder is writable by everyone and carries the sticky bit.
        QCOMPARE(st.st_mode & 07777, mode_t(01777));
    }

    void runtimeDirFallsBackToTmpdir() {
        qunsetenv("XDG_RUNTIME_DIR");
        auto restore =
            qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/xdg").toUtf8()); });
        // TMPDIR is still m_dir and nothing is planted there, so the plain fallback name is used
        // without mkdtemp.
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
    // Unlike the fallback case, a bad folder under XDG_RUNTIME_DIR is not replaced. GetPath
    // throws, naming the path and the reason.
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
            // Only the foreign-owner row needs root, for chown, so the other rows still run for an
            // ordinary user.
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
    // Run as root. XDG_RUNTIME_DIR itself belongs to uid 4242, and kytray inside it is accepted
    // only when it also belongs to 4242.
    void rootUsesTheSessionOwnersDirectory() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (geteuid() != 0) {
            QSKIP("needs root");
        }
        QTemporaryDir xdg;
        const QString path = xdg.path() + "/kytray";
        // The owner of the runtime root is the user whose kytray folder GetPath accepts.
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
        // GetPath does not create the folder when it is missing.
        QCOMPARE(QFileInfo(path).exists(), kind != "missing");
    }
};

// The child modes are handled before QCoreApplication and QTest are set up, so a child started by
// a test never runs the test cases itself. The argument count has to match exactly.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        return HoldMutex(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--runtime-dir") == 0) {
        return PrintRuntimeDir();
    }
    QCoreApplication app(argc, argv);
    TestGlobalMutex test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_global_mutex.moc"
