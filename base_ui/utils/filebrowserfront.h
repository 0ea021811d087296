// The program's side of FileBrowser.so, the chooser of several files and folders at
// once: loads the library, gives the chooser its texts from the string pool, places it
// over a window and runs it. CDesktopHooks::Choose_Paths uses it.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "sdk/file_browser.h"

class QWidget;

namespace KY {
class Library;
}

class CNewFileBrowserInterface {
public:
    CNewFileBrowserInterface();
    ~CNewFileBrowserInterface();
    CNewFileBrowserInterface(const CNewFileBrowserInterface&) = delete;
    CNewFileBrowserInterface& operator=(const CNewFileBrowserInterface&) = delete;

    // Loads the library and makes the chooser; 0, or negative (logged) on failure.
    int Init(const QString& libraryPath, QWidget* parent);
    // The texts of the chooser from the string pool.
    void Configure();
    void Move_To_Center(QWidget* window);
    // Absolute paths; none when cancelled or failed.
    QStringList Run();
    // Ends a running chooser as cancelled.
    void Close();
    bool Is_Running() const { return m_running; }

    // The string-pool text of a chooser text id (KY_FB_TEXT_*); empty for none.
    static QString Pool_Text(uint32_t id);

private:
    std::unique_ptr<KY::Library> m_library;
    KyFileBrowser* m_browser = nullptr;
    PFN_FileBrowser_SetText m_setText = nullptr;
    PFN_FileBrowser_Move m_move = nullptr;
    PFN_FileBrowser_GetSize m_getSize = nullptr;
    PFN_FileBrowser_Run m_run = nullptr;
    PFN_FileBrowser_FreePaths m_freePaths = nullptr;
    PFN_FileBrowser_Close m_close = nullptr;
    PFN_FileBrowser_Destroy m_destroy = nullptr;
    bool m_running = false;
};
