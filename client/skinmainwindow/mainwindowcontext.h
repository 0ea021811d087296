// Everything a SkinMainWindow depends on, handed in whole when it is made: what it
// does to the world (SystemHooks), the pages and the about box it shows (factories),
// where notices go, which product libraries it loads, and what Init starts. The
// window copies the context; the hooks, the notice handler and a given settings
// interface are not owned and must outlive the window. Nothing of it is process-wide:
// two windows with two contexts share nothing.
//
// The program's context is built in client/zul_main/main.cpp; tests build theirs
// with tests/fakes/hooks (FakeSystemHooks) and page doubles.
//
//   CDesktopHooks hooks;
//   MainWindowContext context;
//   context.hooks = &hooks;
//   context.pageFactories[PAGE_VIRUS] = [](const MainPageEnv& env) -> QWidget* {
//       return new VirusKillWidget(env.context.hooks, env.context.scanAdapterLibrary,
//                                  env.parent);
//   };
//   context.aboutBoxFactory = [](const MainPageEnv& env) -> QDialog* { ... };
//   context.noticeHandler = &popRouter;          // an INoticeHandler
//   SkinMainWindow window(context);
//   if (window.Init() != 0) { ... }
#pragma once

#include <QString>

#include <functional>
#include <map>

#include "base_ui/utils/noticehandler.h"
#include "base_ui/utils/systemhooks.h"
#include "client/skinmainwindow/mainpages.h"

class QDialog;
class QWidget;
class IConfigInterface;
struct MainWindowContext;

// What a page factory and the about-box factory are handed, at the window's Init
// (pages) or at the first "about" click (about box).
struct MainPageEnv {
    // The main window; the page or box is made its child.
    QWidget* parent;
    // The settings interface (not owned; lives as long as the window). The window
    // also hands it to the page's Set_Config_Interface_Handle.
    IConfigInterface* config;
    // The window's context: hooks, library paths. Lives as long as the window.
    const MainWindowContext& context;
};

// Builds the page of one side-bar slot (a QWidget that implements the slot's
// interface in mainpages.h), or null for none.
using MainPageFactory = std::function<QWidget*(const MainPageEnv& env)>;
// Builds the about box: a QDialog that implements IAboutBox.
using AboutBoxFactory = std::function<QDialog*(const MainPageEnv& env)>;

struct MainWindowContext {
    // What Init starts besides the window itself. Everything is on for the program;
    // tests and the screens renderer switch off what they do not look at.
    struct InitOptions {
        // The notice endpoint and the pop-up server library. The endpoint is one per
        // process: open it in one window only.
        bool popEndpoint = true;
        bool launches = true;       // the programs started once the loop runs
        bool signalHandler = true;  // SIGTERM / SIGINT to a forced exit
        bool netThread = true;      // the connection indicator's poll
        bool trayThread = true;     // the tray icon's retry
        bool deviceMonitor = true;  // removable volumes
    };

    // Required: Init fails without it.
    SystemHooks* hooks = nullptr;

    // Side-bar page id (PAGE_VIRUS ... PAGE_PRIVACY) -> its factory, called once
    // during Init for each page the side-bar file lists. A listed page without a
    // factory keeps its button and shows an empty area; commands for it are dropped.
    std::map<int, MainPageFactory> pageFactories;
    // The title menu's "about" item; without one the item does nothing.
    AboutBoxFactory aboutBoxFactory;
    // Receives every notice; without one notices are logged and dropped.
    INoticeHandler* noticeHandler = nullptr;

    // The product libraries, from the program's directory.
    QString settingsLibrary = QStringLiteral("./ZULSettingInterface.so");
    QString scanAdapterLibrary = QStringLiteral("./ScanDispatchAdapter.so");
    QString popServerLibrary = QStringLiteral("./KyPopSvr.so");
    // A settings interface made elsewhere, used instead of loading settingsLibrary.
    IConfigInterface* configInterface = nullptr;
    // The side-bar description; empty: "vemo_client_side_bar.xml" of the language
    // folder of the UI settings.
    QString sideBarFile;
    // The real-time monitor the window keeps running while its switches ask for it
    // (CGuardSupervisor); it also scans removable volumes as they arrive, which the
    // window then leaves to it. Empty: none is started, the window starts the scans.
    QString guardProgram;

    InitOptions options;
};
