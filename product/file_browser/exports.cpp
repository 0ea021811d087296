// The exports of FileBrowser.so (sdk/file_browser.h). Nothing thrown crosses them.
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <new>

#include "product/file_browser/filebrowserdialog.h"
#include "sdk/file_browser.h"

// Makes each entry point an unmangled C symbol with default visibility.
#define KY_EXPORT extern "C" __attribute__((visibility("default")))

// The handle given to callers. QPointer makes a dialog deleted elsewhere read as null instead of
// dangling; running refuses a second Run while exec is in progress.
struct KyFileBrowser {
    QPointer<CFileBrowserDialog> dialog;
    bool running = false;
};

namespace {

bool Usable(KyFileBrowser* browser) {
    return browser != nullptr && !browser->dialog.isNull();
}

QString Text(const char16_t* text) {
    return CFileBrowserDialog::To_QString(std::u16string(text));
}

}  // namespace

KY_EXPORT int32_t FileBrowser_Create(void* parent, KyFileBrowser** out) {
    if (out == nullptr) {
        return KY_FB_FAILED;
    }
    *out = nullptr;
    // The dialog needs a widget application, so a core-only application or none at all fails the
    // call.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return KY_FB_FAILED;
    }
    // A throw from allocation or from dialog setup becomes a failure code.
    try {
        auto* browser = new KyFileBrowser();
        browser->dialog = new CFileBrowserDialog(static_cast<QWidget*>(parent));
        *out = browser;
        return 0;
    } catch (...) {
        return KY_FB_FAILED;
    }
}

KY_EXPORT int32_t FileBrowser_SetText(KyFileBrowser* browser, uint32_t id, const char16_t* text) {
    if (!Usable(browser) || text == nullptr) {
        return KY_FB_FAILED;
    }
    return browser->dialog->Set_Text(id, Text(text)) ? 0 : KY_FB_FAILED;
}

KY_EXPORT int32_t FileBrowser_SetStartFolder(KyFileBrowser* browser, const char16_t* path) {
    if (!Usable(browser) || path == nullptr) {
        return KY_FB_FAILED;
    }
    // An unreadable or empty path fails and leaves the current folder shown.
    return browser->dialog->Open_Folder(path) ? 0 : KY_FB_FAILED;
}

KY_EXPORT int32_t FileBrowser_Move(KyFileBrowser* browser, int32_t x, int32_t y) {
    if (!Usable(browser)) {
        return KY_FB_FAILED;
    }
    browser->dialog->move(x, y);
    return 0;
}

KY_EXPORT int32_t FileBrowser_GetSize(KyFileBrowser* browser, int32_t* width, int32_t* height) {
    if (!Usable(browser) || width == nullptr || height == nullptr) {
        return KY_FB_FAILED;
    }
    *width = browser->dialog->width();
    *height = browser->dialog->height();
    return 0;
}

KY_EXPORT int32_t FileBrowser_Run(KyFileBrowser* browser, char16_t** paths, uint32_t* count) {
    // The outputs are reset before any other check, so every later failure or cancel leaves null
    // and 0.
    if (paths == nullptr || count == nullptr) {
        return KY_FB_FAILED;
    }
    *paths = nullptr;
    *count = 0;
    // A nested Run on the same handle, e.g. from a callback during exec, is refused.
    if (!Usable(browser) || browser->running) {
        return KY_FB_FAILED;
    }
    browser->running = true;
    const int result = browser->dialog->exec();
    browser->running = false;
    // A dialog that is gone after exec, a rejection, or an accept with nothing chosen all count as
    // cancelled.
    if (browser->dialog.isNull() || result != QDialog::Accepted ||
        browser->dialog->Chosen().Empty()) {
        return KY_FB_CANCELLED;
    }
    const std::vector<std::u16string>& chosen = browser->dialog->Chosen().Paths();
    const std::u16string block = kyfb::Pack(chosen);
    // The buffer is the zero-ended paths plus one more zero, so the list ends with two; "/a" and
    // "/b" fill 7 units. It pairs with the delete[] in FileBrowser_FreePaths.
    auto* out = new (std::nothrow) char16_t[block.size() + 1];
    if (out == nullptr) {
        return KY_FB_FAILED;
    }
    std::memcpy(out, block.data(), block.size() * sizeof(char16_t));
    out[block.size()] = 0;
    *paths = out;
    *count = static_cast<uint32_t>(chosen.size());
    return KY_FB_CHOSEN;
}

KY_EXPORT void FileBrowser_FreePaths(char16_t* paths) {
    delete[] paths;
}

KY_EXPORT int32_t FileBrowser_Close(KyFileBrowser* browser) {
    if (!Usable(browser)) {
        return KY_FB_FAILED;
    }
    // Close only rejects a running exec, which makes Run return cancelled; the handle stays
    // usable.
    if (browser->running) {
        browser->dialog->reject();
    }
    return 0;
}

KY_EXPORT void FileBrowser_Destroy(KyFileBrowser* browser) {
    if (browser == nullptr) {
        return;
    }
    // Deleting through data() does nothing when the dialog is already gone.
    delete browser->dialog.data();
    delete browser;
}
