// What the virus page needs of the program around it: the settings, the hooks it acts
// on the world through (boxes, programs, the chooser, the file manager, the end of
// the program), where the scan adapter lies and the program's directory. The program
// hands the window context's; tests hand fakes.
#pragma once

#include <QString>

class CInfoMessageBox;
class IConfigInterface;
class SystemHooks;
class QWidget;

struct VirusPageContext {
    IConfigInterface* config = nullptr;
    // Required; not owned.
    SystemHooks* hooks = nullptr;
    // The scan adapter ("./ScanDispatchAdapter.so" in the program's directory); empty:
    // none is loaded and starts wait (pages shown without an engine).
    QString adapterPath;
    // The program's directory: UiCommonSetting.ini and the restart marker.
    QString programDir;
};

namespace VirusPage {

// The page's one-button box (a refused start, a busy page, a failed trust): the text
// of this id, shown without waiting, over `window` when it is up. A refused start says
// so in its title; other notices keep the box's own.
CInfoMessageBox* Make_Notice(int textId, QWidget* window, bool startRefused);

// A tool tip that shows `text` as it is: a tip that looks like markup is otherwise
// drawn as rich text, and file names are chosen by whoever wrote the file.
QString Plain_Tip(const QString& text);

}  // namespace VirusPage
