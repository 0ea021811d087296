// kytray as a user and the product's tools start it: the real program, offscreen,
// in a temporary program directory with its own TMPDIR and XDG_RUNTIME_DIR.
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "tests/client/kytrayfixture.h"

namespace {

// Upper bound in milliseconds for every wait below: process start and finish, the polling loop in
// WaitInstance and the QTRY_..._WITH_TIMEOUT checks.
constexpr int kStartMs = 15000;

// Replaces any earlier content; true only if the file opened and every byte was written, so a
// short write fails the QVERIFY around it.
bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

// Each test starts the real kytray through the fixture's Start and reads its log through LinesOf;
// init makes a program directory before each test and fails it if that cannot be done, and cleanup
// calls Clear_Processes after each one.
class TestZulMain : public KytrayFixture {
    Q_OBJECT

private:
    // True when any log line of the process contains the text anywhere in it, so a check also
    // passes when the text is part of a longer message.
    bool Logged(const QProcess* process, const QString& text) const {
        for (const QString& line : LinesOf(process)) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }

    // The commands the instance received on its GUI thread, in order: logged by
    // whoever is connected to sendIpcMessage (the main window, or the stand-in).
    QStringList Received(const QProcess* instance) const {
        // The tags are tried in this order and the first one found in a line wins, so a line is
        // counted once; "... Receive command:-UpdateRIX" yields "-UpdateRIX".
        static const QString tags[] = {QStringLiteral("Receive ipc message is : "),
                                       QStringLiteral("Receive command:")};
        QStringList commands;
        for (const QString& line : LinesOf(instance)) {
            for (const QString& tag : tags) {
                // The command is everything after the tag up to the end of the line, including any
                // spaces it holds.
                const qsizetype at = line.indexOf(tag);
                if (at >= 0) {
                    commands << line.mid(at + tag.size());
                    break;
                }
            }
        }
        return commands;
    }

    // Started, served its socket and handed its own command line over.
    bool WaitInstance(QProcess* instance) {
        // A process that never starts fails at once, without polling.
        if (!instance->waitForStarted(kStartMs)) {
            return false;
        }
        // Polls every 20 ms until the first received command shows up in the log; a process that
        // exits meanwhile ends the loop with false instead of costing the full 15 seconds.
        QDeadlineTimer deadline(kStartMs);
        while (!deadline.hasExpired() && instance->state() == QProcess::Running) {
            if (!Received(instance).isEmpty()) {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    // Passes only for a normal exit with exactly this code; a crash, a signal or no exit within
    // kStartMs fails even if the code would match.
    static bool Finished(QProcess* process, int exitCode) {
        return process->waitForFinished(kStartMs) &&
               process->exitStatus() == QProcess::NormalExit && process->exitCode() == exitCode;
    }

private slots:
    void init() { QVERIFY(MakeProgramDir()); }

    void cleanup() { Clear_Processes(); }

    // With no instance running, the first start takes the instance role; across these tests that
    // start logs result 4, a start that forwards logs 1, and one that cannot reach the instance
    // logs 3.
    void firstStartBecomesInstance() {
        QProcess* instance = Start({"/kymain", "-UpdateRIX"});
        QVERIFY(WaitInstance(instance));
        QVERIFY(Logged(instance, "Check show info result:4"));
        QVERIFY(Logged(instance, "Create server successful, name: KyTray"));
        QVERIFY(Logged(instance, "Load custom font."));
        // The instance hands its own command line to itself with the arguments joined by " /.../
        // ", so "/kymain" and "-UpdateRIX" arrive as "/kymain /.../ -UpdateRIX".
        QCOMPARE(Received(instance), QStringList{"/kymain /.../ -UpdateRIX"});
        // Nothing failed on the start-up path. (The common utilities are left out:
        // the main window starts product programs that a test directory lacks.)
        static const QString startUp[] = {"<singleapplication.cpp>", "<main.cpp>", "<zul_main.cpp>",
                                          "<uiresources.cpp>"};
        // Every line is checked: no FATAL anywhere, and no ERROR line naming one of the start-up
        // sources listed above.
        for (const QString& line : LinesOf(instance)) {
            QVERIFY2(!line.contains("[FATAL]"), qPrintable(line));
            for (const QString& source : startUp) {
                QVERIFY2(!(line.contains("[ERROR]") && line.contains(source)), qPrintable(line));
            }
        }
        // The instance's socket file lies under the runtime folder, its standard streams went to
        // log files, and a default settings file with level 5 and size 10 was written.
        QVERIFY(QFileInfo(m_xdg + "/kytray/KyTray").exists());
        QVERIFY(ReadText(m_app + "/log/KyTray.stderr").contains(" stderr start"));
        QVERIFY(ReadText(m_app + "/log/KyTray.stdout").contains(" stdout start."));
        QCOMPARE(ReadText(m_app + "/UiCommonSetting.ini"),
                 QStringLiteral("[Log]\nLevel=5\nSize=10\n"));
        QCOMPARE(instance->state(), QProcess::Running);
    }

    // Each row pairs what the second start is given with the command the instance must receive: no
    // arguments become "Show", empty arguments between others vanish, a trailing empty argument
    // still leaves the separator ("-UpdateRIX /.../"), and shell-like text arrives unchanged.
    void secondStartForwards_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("received");
        QTest::newRow("no arguments") << QStringList() << "Show";
        QTest::newRow("two switches")
            << QStringList{"-forcequit", "/server"} << "-forcequit /.../ /server";
        QTest::newRow("empty arguments dropped")
            << QStringList{"/kymain", "", "-UpdateRIX"} << "/kymain /.../ -UpdateRIX";
        QTest::newRow("trailing empty argument")
            << QStringList{"-UpdateRIX", ""} << "-UpdateRIX /.../";
        QTest::newRow("text stays as written")
            << QStringList{"$(touch pwned)", "; ls", "\"q\" 'q'", "\xe4\xb8\xad"}
            << QString::fromUtf8("$(touch pwned) /.../ ; ls /.../ \"q\" 'q' /.../ \xe4\xb8\xad");
        // At 30000 characters the log check below compares only the tail: 30000 / 20480 * 20480 =
        // 20480, so the last 9520 characters; for the shorter rows the index is 0 and the whole
        // text is compared.
        const QString longText(30000, QLatin1Char('z'));
        QTest::newRow("30000 characters") << QStringList{longText} << longText;
    }
    void secondStartForwards() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, received);
        // The first instance was started with no arguments and receives its own empty command
        // line, which is why the expected list begins with "".
        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));
        QProcess* second = Start(arguments);
        QVERIFY(Finished(second, 0));
        // Retried until the timeout, because the forwarded command reaches the instance only after
        // the second process has written it and exited.
        QTRY_COMPARE_WITH_TIMEOUT(Received(instance), (QStringList{"", received}), kStartMs);
        // The second start saw a running instance, wrote its arguments and ended with 0 instead of
        // staying up.
        QVERIFY(Logged(second, "Check show info result:1"));
        QVERIFY(Logged(second, "Write buffer success."));
        // Forwarding needs no font (nor the application object that loads it).
        QVERIFY(!Logged(second, "Load custom font."));
        // The receiving side logs the last 40960-byte read of what it got.
        QVERIFY(Logged(instance, "[read_buffer]:" + received.mid(received.size() / 20480 * 20480)));
        // Neither the program directory nor the test root holds a file named pwned, so "$(touch
        // pwned)" was passed on as text and not run by a shell.
        QVERIFY(!QFile::exists(m_app + "/pwned") && !QFile::exists(m_root->filePath("pwned")));
    }

    // Rows of switches that end a first start with exit 0 instead of making an instance; the match
    // is exact and case-sensitive, so "-TRAYQUIT" and "-trayquitx" start normally, and "-trayquit"
    // counts even after another argument.
    void instanceOnlySwitches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("exits");
        QTest::newRow("-forcequit") << QStringList{"-forcequit"} << true;
        QTest::newRow("-trayquit after another") << QStringList{"/kymain", "-trayquit"} << true;
        QTest::newRow("-updateunfixvul") << QStringList{"-updateunfixvul"} << true;
        QTest::newRow("capitals go on") << QStringList{"-TRAYQUIT"} << false;
        QTest::newRow("longer word goes on") << QStringList{"-trayquitx"} << false;
    }
    void instanceOnlySwitches() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, exits);
        // Would stop the start-up too, if it were read.
        QVERIFY(WriteText(m_app + "/DefenseData.ini", "[AllProtect]\nValue=1\n"));
        // When the start ends, no log line mentions DefenseData.ini, so these switches end it
        // before that file is read; when it goes on, the file is read and the joined arguments
        // arrive as usual.
        QProcess* first = Start(arguments);
        if (exits) {
            QVERIFY(Finished(first, 0));
            QVERIFY(Logged(first, "[FATAL]"));
            QVERIFY(Logged(first, "No need to create interface, this will exit."));
            QVERIFY(!Logged(first, "DefenseData.ini"));
            QVERIFY(Received(first).isEmpty());
        } else {
            QVERIFY(WaitInstance(first));
            QCOMPARE(Received(first), QStringList{arguments.join(" /.../ ")});
            QVERIFY(Logged(first, "DefenseData.ini"));
        }
    }

    // Only Value=0 under [AllProtect] stops the start; a missing file or a missing Value key lets
    // it become the instance.
    void protectionSwitch_data() {
        QTest::addColumn<QByteArray>("defenseData");  // empty: no file
        QTest::addColumn<bool>("starts");
        QTest::newRow("switched off") << QByteArray("[AllProtect]\nValue=0\n") << false;
        QTest::newRow("switched on") << QByteArray("[AllProtect]\nValue=1\n") << true;
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("no key") << QByteArray("[AllProtect]\nOther=0\n") << true;
    }
    void protectionSwitch() {
        QFETCH(QByteArray, defenseData);
        QFETCH(bool, starts);
        // An empty row writes no file at all, which differs from writing an empty one.
        if (!defenseData.isEmpty()) {
            QVERIFY(WriteText(m_app + "/DefenseData.ini", defenseData));
        }
        QProcess* first = Start({});
        if (starts) {
            QVERIFY(WaitInstance(first));
        } else {
            QVERIFY(Finished(first, 0));
            QVERIFY(Logged(first, "[INFO]"));
            // The refusal is logged at INFO level together with the full path of the settings file
            // it read.
            QVERIFY(Logged(first, "Currently one key shutdown, unable to start the program."));
            QVERIFY(Logged(first, m_app + "/DefenseData.ini"));
            QVERIFY(Received(first).isEmpty());
        }
    }

    // Four starts race for the instance role with different arguments; exactly one may stay
    // running.
    void simultaneousStartsGiveOneInstance() {
        QList<QProcess*> starts;
        for (int i = 0; i < 4; ++i) {
            starts << Start({QStringLiteral("/start%1").arg(i)});
        }
        // Three end with 0 (forwarded, or turned away by the start-up guard); one stays.
        QTRY_COMPARE_WITH_TIMEOUT(
            std::count_if(starts.cbegin(), starts.cend(),
                          [](QProcess* p) { return p->state() == QProcess::NotRunning; }),
            3, kStartMs);
        // The one still running is the instance; each of the others must have ended normally with
        // 0.
        QProcess* instance = nullptr;
        for (QProcess* p : starts) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            } else {
                instance = p;
            }
        }
        QVERIFY(instance != nullptr);
        QVERIFY(WaitInstance(instance));
        // Log() holds result 4 exactly once, so only one of the four took the instance role.
        QCOMPARE(Log().count("Check show info result:4"), 1);
        // A short wait shows the instance is not ended later by the starts that lost the race.
        QTest::qWait(300);
        QCOMPARE(instance->state(), QProcess::Running);
    }

    // Each row gives the settings file, the level line logged as written, whether trace and debug
    // lines appear, and the expected file afterwards: 9 acts like 5 (both appear), -1 like 0
    // (neither), 3 gives trace only, a file without [Log] gains the default group, and a malformed
    // "[Log" header reads as missing yet leaves the file as it was.
    void logSettings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("levelLine");
        QTest::addColumn<bool>("trace");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QByteArray>("after");  // empty: as before
        QTest::newRow("level 9 gives 5") << QByteArray("[Log]\nLevel=9\nSize=10\n")
                                         << "Set log level: 9" << true << true << QByteArray();
        QTest::newRow("level 3") << QByteArray("[Log]\nLevel=3\nSize=10\n") << "Set log level: 3"
                                 << true << false << QByteArray();
        QTest::newRow("level -1 gives 0") << QByteArray("[Log]\nLevel=-1\nSize=10\n")
                                          << "Set log level: -1" << false << false << QByteArray();
        QTest::newRow("no Log group gains the defaults")
            << QByteArray("[CommonSetting]\nLanguage=English\n") << "Set log level: 5" << true
            << true << QByteArray("[CommonSetting]\nLanguage=English\n\n[Log]\nLevel=5\nSize=10\n");
        QTest::newRow("malformed reads as missing, kept as it is")
            << QByteArray("[CommonSetting]\nLanguage=English\n[Log\nLevel=0\n")
            << "Set log level: 5" << true << true << QByteArray();
    }
    void logSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, levelLine);
        QFETCH(bool, trace);
        QFETCH(bool, debug);
        QFETCH(QByteArray, after);
        QVERIFY(WriteText(m_app + "/UiCommonSetting.ini", settings));
        QProcess* instance = Start({});
        // Only waitForStarted, not WaitInstance: at low levels the received command is never
        // logged, so WaitInstance would never see it.
        QVERIFY(instance->waitForStarted(kStartMs));
        // At level 0 the instance logs nothing more: its socket tells it is up.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_xdg + "/kytray/KyTray").exists(), kStartMs);
        // The forwarded "-UpdateRIX" shows up as a "[read_buffer]" line only when trace lines are
        // written.
        QProcess* second = Start({"-UpdateRIX"});
        QVERIFY(Finished(second, 0));
        // Leaves the instance time to read and log the forwarded command before its log is
        // checked.
        QTest::qWait(200);
        QCOMPARE(instance->state(), QProcess::Running);
        QVERIFY(Logged(instance, levelLine));
        QCOMPARE(Logged(instance, "START ZUL UI"), trace);
        QCOMPARE(Logged(instance, "[read_buffer]:-UpdateRIX"), trace);
        QCOMPARE(Logged(instance, "Load custom font."), debug);
        // The settings file is compared byte for byte; an empty "after" means it must be exactly
        // what was written.
        QCOMPARE(ReadText(m_app + "/UiCommonSetting.ini").toUtf8(),
                 after.isEmpty() ? settings : after);
    }

    // With the log directory removed, the instance must still start, serve its socket and take a
    // forwarded start.
    void withoutLogDirectoryStreamsStay() {
        QVERIFY(QDir(m_app + "/log").removeRecursively());
        QProcess* instance = Start({});
        QVERIFY(instance->waitForStarted(kStartMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_xdg + "/kytray/KyTray").exists(), kStartMs);
        // The log cannot write; its complaints still reach the original stream.
        QByteArray errors;
        // readAllStandardError returns only output not yet read, so errors collects it across the
        // retries until the log writer's complaint appears.
        QTRY_VERIFY((errors += instance->readAllStandardError()).contains("Log::WriteOutLog"));
        QProcess* second = Start({});
        QVERIFY(Finished(second, 0));
        QCOMPARE(instance->state(), QProcess::Running);
    }

    // Without base_config.rcc the start ends with code 255 after logging the failed registration
    // and never takes the instance role.
    void missingResourceFile() {
        QVERIFY(QFile::remove(m_app + "/ressrc/chs/uircc/base_config.rcc"));
        QProcess* first = Start({});
        QVERIFY(Finished(first, 255));
        QVERIFY(Logged(first, "regist base_config.rcc error."));
        QVERIFY(Received(first).isEmpty());
    }

    // A start after a killed instance must take the instance role itself (result 4) and receive
    // forwarded commands through the socket it replaced.
    void killedInstanceIsReplaced() {
        QProcess* old = Start({});
        QVERIFY(WaitInstance(old));
        // SIGKILL cannot be caught, so the old instance gets no chance to remove its files.
        QCOMPARE(::kill(static_cast<pid_t>(old->processId()), SIGKILL), 0);
        QVERIFY(old->waitForFinished(kStartMs));
        // Its lock went with it; its socket file stays behind and is replaced.
        QVERIFY(QFileInfo(m_xdg + "/kytray/KyTray").exists());
        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));
        QVERIFY(Logged(instance, "Check show info result:4"));
        QProcess* second = Start({"-UpdateRIX"});
        QVERIFY(Finished(second, 0));
        QTRY_COMPARE_WITH_TIMEOUT(Received(instance), (QStringList{"", "-UpdateRIX"}), kStartMs);
    }

    // Whoever holds the instance mark decides; a process of another user that is
    // merely named "kytray" (started first, so a search by name would meet it
    // first) changes nothing: the second start still forwards.
    void foreignProcessNamedKytrayChangesNothing() {
        // Skipped unless the test runs as root and setpriv is on the PATH.
        if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()) {
            QSKIP("needs root and setpriv to start a second user's process");
        }
        const QString other = m_root->filePath("other");
        QVERIFY(QDir().mkpath(other));
        // A copy of sleep named kytray, so the kernel reports the process name as "kytray" while
        // it only waits 60 seconds.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), other + "/kytray"));
        // Permissions 0x7755 are the Qt flags for mode 0755, so user 65534 can reach and run the
        // copy.
        QVERIFY(QFile::setPermissions(m_root->path(), QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(other, QFileDevice::Permissions(0x7755)));
        auto* foreign = new QProcess(this);
        foreign->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   other + "/kytray", "60"});
        m_processes.append(foreign);
        QVERIFY(foreign->waitForStarted(kStartMs));
        // Waits until /proc reports the name as kytray, so the foreign process is in place before
        // the instance starts.
        QTRY_COMPARE(ReadText(QStringLiteral("/proc/%1/comm").arg(foreign->processId())).trimmed(),
                     QStringLiteral("kytray"));

        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));
        QProcess* second = Start({"-UpdateRIX"});
        QVERIFY(Finished(second, 0));
        QVERIFY(Logged(second, "Check show info result:1"));
        // The pid the second start logged is that of the real instance, not of the foreign
        // process.
        QVERIFY(Logged(second, QStringLiteral("old Pid: %1;").arg(instance->processId())));
        QTRY_COMPARE_WITH_TIMEOUT(Received(instance), (QStringList{"", "-UpdateRIX"}), kStartMs);
    }

    // A machine-wide folder that cannot be trusted is refused with a FATAL line and
    // the client runs as the only instance of its user: a second start of the
    // same user still finds it.
    void hostileGlobalFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's folder without sticky bit") << "foreign";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link planted as the lock file") << "link";
    }
    void hostileGlobalFolder() {
        QFETCH(QString, kind);
        if (kind == "foreign" && geteuid() != 0) {
            QSKIP("needs root to give a folder away");
        }
        // The machine-wide folder lies in the test's own TMPDIR, so each row plants its own
        // version of it.
        const QString global = m_tmp + "/kytray-global";
        const QString lock = global + "/KyTray_Global_Mutex.lock";
        // A regular file where the folder should be; a world-writable folder without the sticky
        // bit given to user 65534; or a sticky folder whose lock file is a symbolic link to the
        // program.
        if (kind == "file") {
            QVERIFY(WriteText(global, "taken"));
        } else {
            QVERIFY(QDir().mkpath(global));
            QCOMPARE(chmod(QFile::encodeName(global).constData(), kind == "foreign" ? 0777 : 01777),
                     0);
            if (kind == "foreign") {
                QCOMPARE(chown(QFile::encodeName(global).constData(), 65534, 65534), 0);
            } else {
                QVERIFY(QFile::link(m_app + "/kytray", lock));
            }
        }
        // In every row the start must still become the instance and log the refusal at FATAL level
        // instead of ending.
        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));
        QVERIFY(Logged(instance, "Check show info result:4"));
        QVERIFY(Logged(instance, "[FATAL]"));
        QVERIFY(Logged(instance, "Machine-wide instance lock refused: "));
        QVERIFY(Logged(instance, "Starting as the only instance of this user."));
        // After the refusal the lock file is made in the user's own runtime folder.
        QVERIFY(QFileInfo::exists(m_xdg + "/kytray/KyTray_Global_Mutex.lock"));
        QProcess* second = Start({"/kymain"});
        QVERIFY(Finished(second, 0));
        QVERIFY(Logged(second, "Check show info result:1"));
        QTRY_COMPARE_WITH_TIMEOUT(Received(instance), (QStringList{"", "/kymain"}), kStartMs);
    }

    // Without XDG_RUNTIME_DIR, a fallback runtime folder that someone else made is
    // replaced by a private one (logged), which the next start finds too.
    void takenFallbackRuntimeFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's folder") << "foreign";
        QTest::newRow("a file") << "file";
    }
    void takenFallbackRuntimeFolder() {
        QFETCH(QString, kind);
        if (kind == "foreign" && geteuid() != 0) {
            QSKIP("needs root to give a folder away");
        }
        // XDG_RUNTIME_DIR is listed in m_unsetEnv for the starts of this test, so the program has
        // to pick its fallback folder.
        m_unsetEnv << "XDG_RUNTIME_DIR";
        // The fallback path is TMPDIR/kytray-<uid>; the program logs it, then uses a replacement
        // named kytray-<uid>-<suffix>, of which exactly one must exist and hold the socket.
        const QString taken = m_tmp + "/kytray-" + QString::number(geteuid());
        if (kind == "file") {
            QVERIFY(WriteText(taken, "taken"));
        } else {
            QVERIFY(QDir().mkpath(taken));
            QCOMPARE(chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
        }
        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));
        QVERIFY(Logged(instance, "Check show info result:4"));
        QVERIFY(Logged(instance, "KY::RuntimeDir::GetPath()#" + taken));
        const QStringList replacements =
            QDir(m_tmp).entryList({"kytray-" + QString::number(geteuid()) + "-*"}, QDir::Dirs);
        QCOMPARE(replacements.size(), 1);
        QVERIFY(QFileInfo::exists(m_tmp + "/" + replacements.first() + "/KyTray"));
        // The second start must find the replacement folder too, or it would take the instance
        // role instead of forwarding.
        QProcess* second = Start({"-UpdateRIX"});
        QVERIFY(Finished(second, 0));
        QVERIFY(Logged(second, "Check show info result:1"));
        QTRY_COMPARE_WITH_TIMEOUT(Received(instance), (QStringList{"", "-UpdateRIX"}), kStartMs);
    }

    // Another user's start meets an instance it cannot reach: it shows the notice,
    // which closes itself, and ends. Needs root to start as another user.
    void otherSessionShowsNotice() {
        if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()) {
            QSKIP("needs root and setpriv to start a second user's process");
        }
        // User and group 65534 own the other runtime folder and run the second start.
        const uint nobody = 65534;
        const QString otherXdg = m_root->filePath("xdg-other");
        QVERIFY(QDir().mkpath(otherXdg));
        QCOMPARE(chown(QFile::encodeName(otherXdg).constData(), nobody, nobody), 0);
        // Mode 0755 on the test root, program directory and TMPDIR lets user 65534 reach and run
        // the program.
        for (const QString& dir : {m_root->path(), m_app, m_tmp}) {
            QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x7755)));
        }
        // A sticky world-writable log folder and log files open to all let the other user's
        // process write into the same logs.
        QCOMPARE(chmod(QFile::encodeName(m_app + "/log").constData(), 01777), 0);
        for (const char* name : {"KyTray.out", "KyTray.stdout", "KyTray.stderr"}) {
            const QString path = m_app + "/log/" + name;
            QVERIFY(WriteText(path, QByteArray()));
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0666), 0);
        }
        QProcess* instance = Start({});
        QVERIFY(WaitInstance(instance));

        auto* other = new QProcess(this);
        // The same environment as the fixture's starts, but with a runtime folder and home owned
        // by user 65534, so it looks for the instance somewhere else.
        QProcessEnvironment env = Environment();
        env.insert("XDG_RUNTIME_DIR", otherXdg);
        env.insert("HOME", otherXdg);
        other->setProcessEnvironment(env);
        other->setWorkingDirectory("/");
        other->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                 m_app + "/kytray", "-UpdateRIX"});
        m_processes.append(other);
        Remember(other);
        QVERIFY(Finished(other, 0));
        // Result 3 marks the instance that cannot be reached; the start exits 0 after the notice
        // closes, without a FATAL line.
        QVERIFY(Logged(other, "Check show info result:3"));
        QVERIFY(!Logged(other, "[FATAL]"));
        // The instance heard nothing and goes on.
        QCOMPARE(Received(instance), QStringList{""});
        QCOMPARE(instance->state(), QProcess::Running);
    }
};

// The test runner needs no GUI of its own; only the kytray processes it starts show windows.
QTEST_GUILESS_MAIN(TestZulMain)
#include "test_zul_main.moc"
