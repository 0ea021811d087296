#include "client/widgets/virusscan/virushooks.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/virusscan/filebrowserfront.h"
#include "foundation/log.h"

VirusPageContext VirusPageContext::Program_Default() {
    VirusPageContext context;
    const QString dir = QCoreApplication::applicationDirPath();
    context.programDir = dir;
    context.adapterPath = dir + QStringLiteral("/ScanDispatchAdapter.so");
    VirusPageHooks& hooks = context.hooks;
    hooks.execModal = [](QDialog* dialog) { return dialog->exec(); };
    hooks.startProgram = [](const QString& name, const QString& argument) {
        return CommonUtils::startProcess(name, argument);
    };
    // One chooser at a time; a forwarded scan may close it while it runs.
    auto open = std::make_shared<CNewFileBrowserInterface*>(nullptr);
    const QString library = dir + QStringLiteral("/FileBrowser.so");
    hooks.chooseFiles = [open, library](QWidget* parent) {
        CNewFileBrowserInterface browser;
        QWidget* window = parent != nullptr ? parent->window() : nullptr;
        if (browser.Init(library, window) < 0) {
            KYLOG_ERROR << "File Browser init failed.";
            return QStringList();
        }
        browser.Configure();
        browser.Move_To_Center(window);
        *open = &browser;
        const QStringList paths = browser.Run();
        *open = nullptr;
        return paths;
    };
    hooks.closeChooser = [open]() {
        if (*open != nullptr) {
            (*open)->Close();
        }
    };
    hooks.showFile = [](const QString& path) { CommonUtils::openWinDir(path); };
    hooks.requestReboot = []() {
        CommonUtils::SetRestartRequested(true);
        QCoreApplication::exit(0);
    };
    hooks.requestQuit = [](int code) { QCoreApplication::exit(code); };
    hooks.identityResetting = []() { return false; };
    return context;
}

namespace VirusPage {

CInfoMessageBox* Make_Notice(int textId, QWidget* window) {
    constexpr int kTextTitle = 690;
    constexpr int kTextButton = 687;
    constexpr int kIconWarning = 1;
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(textId),
                                    QString(), window);
    box->Set_Title_Text(CControlSetting::Get_Text(kTextTitle));
    box->Set_Confirm_Button(CControlSetting::Get_Text(kTextButton), true);
    box->Hide_Cancel_Button();
    box->Set_Icon_Kind(kIconWarning);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window != nullptr && window->isVisible()) {
        box->Move_To_Center(window);
    }
    return box;
}

}  // namespace VirusPage
