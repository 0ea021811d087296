// What the program does to the world outside its windows, in one interface: end the
// event loop, start a product program, restart the machine, open a URL or a folder,
// run a modal dialog, let the user choose files or folders.
//
// The main window, its pages, the about box and the notice windows reach these only
// through a SystemHooks they are handed (MainWindowContext::hooks), never directly,
// so a test can see and answer every one of them (tests/fakes/hooks). CDesktopHooks
// is the program's own. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class CNewFileBrowserInterface;
class QDialog;
class QWidget;

// What Choose_Paths asks the user for.
struct PathChoice {
    enum Kind {
        EXISTING_FILE,   // one file that exists
        EXISTING_FILES,  // any number of files that exist
        FOLDER,          // one folder
        // Any number of files and folders at once (FileBrowser.so in the program's
        // directory); absolute paths, none inside another chosen folder.
        FILES_AND_FOLDERS,
    };
    Kind kind = EXISTING_FILE;
    QWidget* parent = nullptr;
    QString title;
    QString startFolder = QStringLiteral("/");
    // Name filters ("Documents (*.doc *.docx)"), ";;" between them; empty: every file.
    QString filter;
};

class SystemHooks {
public:
    virtual ~SystemHooks() = default;

    // Ends the event loop with this exit code (every exit path, after Release).
    virtual void Exit_Loop(int code) = 0;
    // Starts <program directory>/<name> detached; a trailing ".exe" is dropped and an
    // empty argument means none. False when the name is refused or the start failed
    // (logged).
    [[nodiscard]] virtual bool Start_Program(const QString& name, const QString& argument) = 0;
    // Asks the login manager to restart the machine. True when it accepted.
    [[nodiscard]] virtual bool Request_Reboot() = 0;
    // Opens the URL with the desktop's handler for it.
    [[nodiscard]] virtual bool Open_Url(const QUrl& url) = 0;
    // Shows the file or folder selected in the desktop's file manager, or else opens
    // the folder that holds it. False when neither worked (logged).
    [[nodiscard]] virtual bool Open_Folder(const QString& path) = 0;
    // Runs the dialog modally (its exec()) and returns exec()'s result.
    virtual int Exec_Modal(QDialog& dialog) = 0;
    // The chosen paths; empty when the user cancelled.
    virtual QStringList Choose_Paths(const PathChoice& choice) = 0;
    // Ends a Choose_Paths that is open as cancelled (a forwarded request takes over the
    // window it was opened from).
    virtual void Cancel_Choice() {}
};

// The program's hooks: the event loop, detached processes from the program's
// directory, the login and file managers over D-Bus, the desktop's URL handler,
// exec() and the toolkit's file dialog.
class CDesktopHooks : public SystemHooks {
public:
    void Exit_Loop(int code) override;
    [[nodiscard]] bool Start_Program(const QString& name, const QString& argument) override;
    [[nodiscard]] bool Request_Reboot() override;
    [[nodiscard]] bool Open_Url(const QUrl& url) override;
    [[nodiscard]] bool Open_Folder(const QString& path) override;
    int Exec_Modal(QDialog& dialog) override;
    QStringList Choose_Paths(const PathChoice& choice) override;
    void Cancel_Choice() override;

protected:
    // The desktop services behind Request_Reboot and Open_Folder; a test of this
    // class replaces them so that nothing reboots or opens.
    virtual bool Login_Manager_Reboot();
    virtual bool File_Manager_Show_Items(const QStringList& uris);

private:
    // The chooser of files and folders while it runs.
    CNewFileBrowserInterface* m_openChooser = nullptr;
};
