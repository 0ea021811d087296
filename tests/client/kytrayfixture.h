// The real kytray as a process: a temporary program directory laid out as staging
// lays it out (the program, the product libraries, the resource files, the font,
// data/ and log/), and starts in it, offscreen, with their own TMPDIR and
// XDG_RUNTIME_DIR. Test classes derive from it and call Clear_Processes() in their
// cleanup().
#pragma once

#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <memory>

class KytrayFixture : public QObject {
public:
    static constexpr int START_MS = 20000;

    static QString Bin() { return qEnvironmentVariable("KY_BUILD_DIR") + "/bin"; }

    static QString ReadText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

protected:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_app;
    QString m_tmp;
    QString m_xdg;
    QList<QProcess*> m_processes;
    // Added to every start's environment, and left out of it.
    QProcessEnvironment m_extraEnv;
    QStringList m_unsetEnv;

    // settingsLibrary: a file that stands in for the real settings library.
    // realScanAdapter: the real scan adapter, which starts a scan engine in data/
    // (StopEngine ends it); otherwise the scripted double stands in for it, so that
    // a test that does not scan starts no engine.
    bool MakeProgramDir(const QString& settingsLibrary = QString(), bool realScanAdapter = false) {
        static const char* const resources[] = {"KyTray_images.rcc", "KyTray_config.rcc",
                                                "base_images.rcc", "base_config.rcc"};
        static const char* const font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        m_root = std::make_unique<QTemporaryDir>();
        if (!m_root->isValid()) {
            return false;
        }
        m_app = m_root->filePath("app");
        m_tmp = m_root->filePath("tmp");
        m_xdg = m_root->filePath("xdg");
        const QString bin = Bin();
        const QString uircc = m_app + "/ressrc/chs/uircc/";
        if (!QDir().mkpath(uircc) || !QDir().mkpath(m_tmp) || !QDir().mkpath(m_xdg) ||
            !QDir().mkpath(m_app + "/font") || !QDir().mkpath(m_app + "/data") ||
            !QDir().mkpath(m_app + "/log")) {
            return false;
        }
        // The program's directory is where the binary really lies, so it is
        // copied (linked where the file system allows) rather than symlinked.
        const QByteArray from = QFile::encodeName(bin + "/kytray");
        const QByteArray to = QFile::encodeName(m_app + "/kytray");
        if (link(from.constData(), to.constData()) != 0 &&
            !QFile::copy(bin + "/kytray", m_app + "/kytray")) {
            return false;
        }
        for (const QString& library : QDir(bin).entryList({"*.so"}, QDir::Files)) {
            if (!QFile::copy(bin + "/" + library, m_app + "/" + library)) {
                return false;
            }
        }
        if (!realScanAdapter) {
            const QString adapter = m_app + "/ScanDispatchAdapter.so";
            if (!QFile::remove(adapter) ||
                !QFile::link(qEnvironmentVariable("KY_BUILD_DIR") +
                                 "/tests/fakes/scan_adapter/ScanDispatchAdapter.so",
                             adapter)) {
                return false;
            }
        } else if (!CopyTree(bin + "/signatures", m_app + "/signatures")) {
            return false;
        }
        if (!settingsLibrary.isEmpty()) {
            const QString settings = m_app + "/ZULSettingInterface.so";
            if (!QFile::remove(settings) || !QFile::link(settingsLibrary, settings)) {
                return false;
            }
        }
        for (const char* name : resources) {
            if (!QFile::copy(bin + "/ressrc/chs/uircc/" + name, uircc + name)) {
                return false;
            }
        }
        if (QFile::exists(font)) {
            QFile::link(font, m_app + "/font/msyh.ttf");
        }
        return true;
    }

    static bool CopyTree(const QString& from, const QString& to) {
        if (!QDir().mkpath(to)) {
            return false;
        }
        for (const QFileInfo& entry :
             QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = to + "/" + entry.fileName();
            if (entry.isDir() ? !CopyTree(entry.filePath(), target)
                              : !QFile::copy(entry.filePath(), target)) {
                return false;
            }
        }
        return true;
    }

    // The scan engine the real adapter started for the program directory, if any.
    void StopEngine() {
        if (!m_root) {
            return;
        }
        // The engine keeps its pid file in its private folder, linked from data/ as "engine".
        const QString pidFile = m_app + "/data/engine/clamd.pid";
        const qint64 pid = ReadText(pidFile).trimmed().toLongLong();
        if (pid <= 1 || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
            return;
        }
        for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
            QTest::qWait(50);
        }
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_tmp);
        env.insert("XDG_RUNTIME_DIR", m_xdg);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert(m_extraEnv);
        for (const QString& name : m_unsetEnv) {
            env.remove(name);
        }
        return env;
    }

    QProcess* Start(const QStringList& arguments, const QString& program = QString(),
                    const QStringList& prefix = QStringList()) {
        auto* process = new QProcess(this);
        process->setProcessEnvironment(Environment());
        // Somewhere else: the program finds its directory by itself.
        process->setWorkingDirectory(m_root->path());
        process->setProgram(program.isEmpty() ? m_app + "/kytray" : program);
        process->setArguments(prefix + arguments);
        process->start();
        m_processes.append(process);
        Remember(process);
        return process;
    }

    // The id stays readable after the process has ended.
    static void Remember(QProcess* process) {
        if (process->waitForStarted(START_MS)) {
            process->setProperty("pid", process->processId());
        }
    }

    QString Log() const { return ReadText(m_app + "/log/KyTray.out"); }

    // The log lines one process wrote.
    QStringList LinesOf(const QProcess* process) const {
        const QString mark = QStringLiteral("][%1:").arg(process->property("pid").toLongLong());
        QStringList lines;
        for (const QString& line : Log().split(QStringLiteral("\r\n"))) {
            if (line.contains(mark)) {
                lines << line;
            }
        }
        return lines;
    }

    // Kills what still runs, the scan engine too, and removes the program directory.
    void Clear_Processes() {
        for (QProcess* process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        m_processes.clear();
        StopEngine();
        m_root.reset();
        m_extraEnv.clear();
        m_unsetEnv.clear();
    }
};
