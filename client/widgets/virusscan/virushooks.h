// What the virus page needs of the program around it: the settings, where the scan
// adapter lies, and the calls that reach outside the page (modal boxes, other
// programs, the file chooser, the file manager, restart and quit). The program gives
// the real ones; tests give fakes that record and answer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CInfoMessageBox;
class IConfigInterface;
class QDialog;
class QWidget;

struct VirusPageHooks {
    // Runs a modal dialog and returns its result.
    std::function<int(QDialog* dialog)> execModal;
    // Starts a product program from the program's directory, detached.
    std::function<bool(const QString& name, const QString& argument)> startProgram;
    // Lets the user choose files and folders; absolute paths, none when cancelled.
    std::function<QStringList(QWidget* parent)> chooseFiles;
    // Closes a chooser that is open (a forwarded scan takes over the page).
    std::function<void()> closeChooser;
    // Shows the file selected in the file manager.
    std::function<void(const QString& path)> showFile;
    // Marks the machine for a restart once the program has ended, and ends it.
    std::function<void()> requestReboot;
    // Ends the program with this code.
    std::function<void(int code)> requestQuit;
    // True while the client identifier is being reset: no scan may start.
    std::function<bool()> identityResetting;
};

struct VirusPageContext {
    IConfigInterface* config = nullptr;
    // The scan adapter ("./ScanDispatchAdapter.so" in the program's directory); empty:
    // none is loaded and starts wait (pages shown without an engine).
    QString adapterPath;
    // The program's directory: UiCommonSetting.ini and the restart marker.
    QString programDir;
    VirusPageHooks hooks;

    // The program's own: modal exec, the process starter, FileBrowser.so, the file
    // manager, the restart flag; quitting and the identity flag are the window's.
    static VirusPageContext Program_Default();
};

namespace VirusPage {

// The page's one-button box (a refused start, a busy page, a failed trust): the text
// of this id under the page's title, shown without waiting, over `window` when it is up.
CInfoMessageBox* Make_Notice(int textId, QWidget* window);

}  // namespace VirusPage
