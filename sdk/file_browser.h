// The C ABI of FileBrowser.so, the custom-scan chooser: the user picks several files
// and folders at once; the caller gets their absolute paths.
//
// A widget library: it runs inside the caller's QApplication and every call is made
// on its GUI thread. Texts are UTF-16, zero-terminated. Paths that are not valid UTF-8
// on disk come back with each undecodable byte as the lone surrogate U+DC80 + byte,
// as the scan adapter takes them (sdk/scan_dispatch_adapter.h).
//
//   KyFileBrowser* browser = nullptr;
//   if (FileBrowser_Create(parentWidget, &browser) < 0) ...   // no QApplication
//   FileBrowser_SetText(browser, KY_FB_TEXT_TITLE, u"Choose files or folders");
//   FileBrowser_Move(browser, x, y);
//   char16_t* paths = nullptr; uint32_t count = 0;
//   if (FileBrowser_Run(browser, &paths, &count) == 1) { ... FileBrowser_FreePaths(paths); }
//   FileBrowser_Destroy(browser);
#pragma once

#include <cstdint>

struct KyFileBrowser;

// Texts the chooser shows; each has an English default.
enum : uint32_t {
    KY_FB_TEXT_TITLE = 0,     // window title
    KY_FB_TEXT_ACCEPT = 1,    // the accept button ("Scan")
    KY_FB_TEXT_CANCEL = 2,    // the cancel button
    KY_FB_TEXT_UP = 3,        // tool tip of the parent-folder button
    KY_FB_TEXT_HOME = 4,      // tool tip of the home-folder button
    KY_FB_TEXT_CHOSEN = 5,    // caption of the chosen list, "%1" is the count
    KY_FB_TEXT_REMOVE = 6,    // removes the selected chosen entries
    KY_FB_TEXT_COL_NAME = 7,  // column captions
    KY_FB_TEXT_COL_SIZE = 8,
    KY_FB_TEXT_COL_TIME = 9,
    KY_FB_TEXT_UNREADABLE = 10,  // shown when a folder cannot be opened
    KY_FB_TEXT_LOCATION = 11,    // place holder of the location field
    KY_FB_TEXT_HINT = 12,        // shown while nothing is chosen
    KY_FB_TEXT_COUNT = 13,
};

// FileBrowser_Run results
enum : int32_t {
    KY_FB_CHOSEN = 1,
    KY_FB_CANCELLED = 0,
    KY_FB_FAILED = -1,
};

extern "C" {

// Makes a chooser as a child window of `parent` (a QWidget*, may be null). -1 without a
// QApplication or with a null `out`.
int32_t FileBrowser_Create(void* parent, KyFileBrowser** out);
// -1 for an unknown id or a null text.
int32_t FileBrowser_SetText(KyFileBrowser* browser, uint32_t id, const char16_t* text);
// The folder shown first (an absolute path); the home folder by default.
int32_t FileBrowser_SetStartFolder(KyFileBrowser* browser, const char16_t* path);
// Top-left corner on the screen, and the chooser's size.
int32_t FileBrowser_Move(KyFileBrowser* browser, int32_t x, int32_t y);
int32_t FileBrowser_GetSize(KyFileBrowser* browser, int32_t* width, int32_t* height);
// Runs the chooser modally. KY_FB_CHOSEN: `*paths` holds `*count` zero-terminated
// absolute paths one after the other (none inside another chosen folder), to be freed
// with FileBrowser_FreePaths. KY_FB_CANCELLED: nothing chosen, `*paths` null.
int32_t FileBrowser_Run(KyFileBrowser* browser, char16_t** paths, uint32_t* count);
void FileBrowser_FreePaths(char16_t* paths);
// Ends a running chooser as cancelled (another request takes over the page).
int32_t FileBrowser_Close(KyFileBrowser* browser);
void FileBrowser_Destroy(KyFileBrowser* browser);

}  // extern "C"

typedef int32_t (*PFN_FileBrowser_Create)(void*, KyFileBrowser**);
typedef int32_t (*PFN_FileBrowser_SetText)(KyFileBrowser*, uint32_t, const char16_t*);
typedef int32_t (*PFN_FileBrowser_SetStartFolder)(KyFileBrowser*, const char16_t*);
typedef int32_t (*PFN_FileBrowser_Move)(KyFileBrowser*, int32_t, int32_t);
typedef int32_t (*PFN_FileBrowser_GetSize)(KyFileBrowser*, int32_t*, int32_t*);
typedef int32_t (*PFN_FileBrowser_Run)(KyFileBrowser*, char16_t**, uint32_t*);
typedef void (*PFN_FileBrowser_FreePaths)(char16_t*);
typedef int32_t (*PFN_FileBrowser_Close)(KyFileBrowser*);
typedef void (*PFN_FileBrowser_Destroy)(KyFileBrowser*);
