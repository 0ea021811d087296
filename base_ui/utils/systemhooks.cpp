/*
 * Carries out each SystemHooks request through Qt, a detached process start or a blocking D-Bus
 * call. A reboot is asked of the login manager on the system bus. Open_Folder first asks the
 * session bus's file manager to select the item and, if that fails, opens the folder that holds it
 * with the desktop's URL handler. Choose_Paths uses the toolkit's file dialogs, except for mixed
 * files and folders, where it loads FileBrowser.so and keeps the running chooser so that
 * Cancel_Choice can close it.
 */
#include "base_ui/utils/systemhooks.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/filebrowserfront.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

namespace {

// Each D-Bus call blocks the GUI thread for at most this long; a timeout comes back as an error
// reply and counts as a failure.
constexpr int kDbusTimeoutMs = 5000;

}  // namespace

void CDesktopHooks::Exit_Loop(int code) {
    QCoreApplication::exit(code);
}

bool CDesktopHooks::Start_Program(const QString& name, const QString& argument) {
    return CommonUtils::startProcess(name, argument);
}

bool CDesktopHooks::Request_Reboot() {
    KYLOG_TRACE << "reboot system!";
    return Login_Manager_Reboot();
}

bool CDesktopHooks::Login_Manager_Reboot() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    call << true;  // interactive: the user may be asked to authorise it
    const QDBusMessage reply =
        QDBusConnection::systemBus().call(call, QDBus::Block, kDbusTimeoutMs);
    // A refusal, a timeout and an unreachable service all arrive as an error reply.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        KYLOG_ERROR << "reboot system failed: " << ToAString(reply.errorMessage());
        return false;
    }
    return true;
}

bool CDesktopHooks::Open_Url(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool CDesktopHooks::Open_Folder(const QString& path) {
    if (path.isEmpty()) {
        KYLOG_ERROR << "path is null";
        return false;
    }
    KYLOG_TRACE << "posit path" << ToAString(path);
    const QFileInfo info(path);
    // absoluteFilePath resolves a relative path against the working directory before it is turned
    // into a URI.
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    if (File_Manager_Show_Items(QStringList{uri})) {
        return true;
    }
    // The fallback opens the item's containing folder, so for a folder path it is the parent that
    // opens.
    if (!Open_Url(QUrl::fromLocalFile(info.absolutePath()))) {
        KYLOG_ERROR << "open folder failed: " << ToAString(info.absolutePath());
        return false;
    }
    return true;
}

bool CDesktopHooks::File_Manager_Show_Items(const QStringList& uris) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URI list and a startup id, which is left empty here.
    call << uris << QString();
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kDbusTimeoutMs);
    return reply.type() != QDBusMessage::ErrorMessage;
}

int CDesktopHooks::Exec_Modal(QDialog& dialog) {
    return dialog.exec();
}

QStringList CDesktopHooks::Choose_Paths(const PathChoice& choice) {
    switch (choice.kind) {
        case PathChoice::EXISTING_FILE: {
            const QString file = QFileDialog::getOpenFileName(choice.parent, choice.title,
                                                              choice.startFolder, choice.filter);
            // A cancelled dialog gives an empty string; mapping it to an empty list keeps "empty
            // means cancelled" true for every kind.
            return file.isEmpty() ? QStringList() : QStringList{file};
        }
        case PathChoice::EXISTING_FILES:
            return QFileDialog::getOpenFileNames(choice.parent, choice.title, choice.startFolder,
                                                 choice.filter);
        case PathChoice::FOLDER: {
            const QString folder =
                QFileDialog::getExistingDirectory(choice.parent, choice.title, choice.startFolder);
            return folder.isEmpty() ? QStringList() : QStringList{folder};
        }
        case PathChoice::FILES_AND_FOLDERS: {
            // Run keeps the event loop going, so a second request can arrive while a chooser is
            // open; that request gets an empty list at once.
            if (m_openChooser != nullptr) {
                return QStringList();  // one at a time
            }
            CNewFileBrowserInterface chooser;
            // The chooser is parented to, and centred on, the top-level window rather than the
            // given widget.
            QWidget* window = choice.parent != nullptr ? choice.parent->window() : nullptr;
            if (chooser.Init(
                    QCoreApplication::applicationDirPath() + QStringLiteral("/FileBrowser.so"),
                    window) < 0) {
                KYLOG_ERROR << "File Browser init failed.";
                return QStringList();
            }
            chooser.Configure();
            chooser.Move_To_Center(window);
            // The pointer refers to a stack object and is valid only while Run is in progress;
            // clearing it right after means Cancel_Choice never reaches a destroyed chooser.
            m_openChooser = &chooser;
            const QStringList paths = chooser.Run();
            m_openChooser = nullptr;
            return paths;
        }
    }
    // Reached only for a kind value outside the enum.
    return QStringList();
}

void CDesktopHooks::Cancel_Choice() {
    // When no chooser is running, this does nothing.
    if (m_openChooser != nullptr) {
        m_openChooser->Close();
    }
}
