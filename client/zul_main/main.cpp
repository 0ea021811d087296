// kytray: the tray client's entry and start-up order.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <thread>

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/singleapplication.h"
#include "base_ui/utils/systemhooks.h"
#include "client/skinmainwindow/commandtokens.h"
#include "client/skinmainwindow/mainwindowcontext.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/about/aboutzulbox.h"
#include "client/widgets/privacycontrol/privacycontrolwidget.h"
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"
#include "client/widgets/safetools/safetoolswidget.h"
#include "client/widgets/systemsetting/systemsettingwidget.h"
#include "client/widgets/virusscan/viruskillwidget.h"
#include "client/zul_main/zul_main.h"
#include "foundation/log.h"
#include "lib_pop_ui/popmanager.h"

namespace {

// Switches meant for a running instance; a first start has nothing to act on.
bool IsInstanceOnlySwitch(const QString& part) {
    return part == KyCommand::FORCE_QUIT || part == KyCommand::TRAY_QUIT ||
           part == KyCommand::UPDATE_UNFIX_VUL;
}

// The product's one-key shutdown switches all protection off, the client too.
bool IsProtectionOff() {
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/DefenseData.ini");
    KYLOG_TRACE << CommonUtils::ToAString(path);
    int value = 1;
    CommonUtils::ReadIniInt(path, QStringLiteral("AllProtect"), QStringLiteral("Value"), value);
    return value == 0;
}

// Joins a start-up helper thread on every way out of main, before the application
// object it works with goes.
class JoinOnExit {
public:
    explicit JoinOnExit(std::thread& thread) : m_thread(thread) {}
    ~JoinOnExit() { Join(); }
    JoinOnExit(const JoinOnExit&) = delete;
    JoinOnExit& operator=(const JoinOnExit&) = delete;
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread& m_thread;
};

}  // namespace

int main(int argc, char* argv[]) {
    // A start that only forwards its command ends here, before a display, a
    // resource or a font is touched.
    StartDecision decision(u"KyTray");
    if (decision.getShowOpt() != SingleApplication::OPT_INSTANCE &&
        decision.getShowOpt() != SingleApplication::OPT_OTHER_SESSION) {
        CommonUtils::CloseStdStreams();
        return 0;
    }

    // Registering the client's font first reads the whole font configuration: that
    // reading needs no display, so it runs while the application object connects to
    // one. The configuration read is the default one the platform's fonts use.
    std::thread fontConfig([]() { FcInit(); });
    SingleApplication app(argc, argv);
    fontConfig.join();
    // What the program does to the world, for the window and everything it shows.
    CDesktopHooks hooks;
    if (!app.init(decision)) {
        if (app.getShowOpt() == SingleApplication::OPT_OTHER_SESSION) {
            showOtherSessionNotice(app, hooks);
        }
        CommonUtils::CloseStdStreams();
        return 0;
    }

    const QStringList parts = app.getCommandText().split(SingleApplication::CMD_SEPARATOR,
                                                         Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString& part : parts) {
        if (IsInstanceOnlySwitch(part)) {
            KYLOG_FATAL << "No need to create interface, this will exit.";
            return 0;
        }
    }
    if (IsProtectionOff()) {
        KYLOG_INFO << "Currently one key shutdown, unable to start the program.";
        return 0;
    }

    // The tray icon, once made, asks the session bus whether the desktop hosts tray
    // icons. Reaching the bus waits on other processes: it starts here, beside the
    // resources, texts and settings the window loads first.
    std::thread busConnect([]() { QDBusConnection::sessionBus(); });
    JoinOnExit busJoin(busConnect);

    QApplication::setQuitOnLastWindowClosed(false);
    CommonUtils::SetTextCodec("UTF-8");
    if (!CKyUiResources::Register_Resource_Files()) {
        return -1;
    }
    QString productCss;
    if (loadZULXml(productCss) < 0) {
        return -1;
    }
    QString baseCss;
    if (app.loadBaseUIXml(baseCss) < 0) {
        return -1;
    }
    app.setStyleSheet(productCss + baseCss);

    // The pages and the about box join the context here as they land; the library
    // paths are the program directory's defaults. The notice windows outlive the
    // main window, which closes them in its Release.
    CPopManager notices;
    MainWindowContext context;
    context.hooks = &hooks;
    context.noticeHandler = &notices;
    context.pageFactories[PAGE_REALTIME] = [](const MainPageEnv& env) -> QWidget* {
        return new RealtimeProtectWidget(env.context.hooks, env.config, env.parent);
    };
    context.pageFactories[PAGE_SYSTEM_SETTING] = [](const MainPageEnv& env) -> QWidget* {
        return new SystemSettingWidget(env.context.hooks, env.config, env.parent);
    };
    context.pageFactories[PAGE_VIRUS] = [](const MainPageEnv& env) -> QWidget* {
        VirusPageContext virus;
        virus.config = env.config;
        virus.hooks = env.context.hooks;
        virus.adapterPath = env.context.scanAdapterLibrary;
        virus.programDir = QCoreApplication::applicationDirPath();
        return new VirusKillWidget(virus, env.parent);
    };
    context.pageFactories[PAGE_SAFE_TOOLS] = [](const MainPageEnv& env) -> QWidget* {
        return new SafeToolsWidget(env.context.hooks, QCoreApplication::applicationDirPath(),
                                   env.parent);
    };
    context.pageFactories[PAGE_PRIVACY] = [](const MainPageEnv& env) -> QWidget* {
        return new PrivacyControlWidget(env.context.hooks, QStringLiteral("./antivirusMonitor.so"),
                                        CKyUiResources::Xml_Language_Folder(), env.parent);
    };
    context.aboutBoxFactory = &CAboutZulBox::Create;
    // The real-time monitor, kept running while any of its monitors is on.
    context.guardProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/KyGuard");
    auto* window = new SkinMainWindow(context);
    const int initResult = window->Init();
    busJoin.Join();
    if (initResult < 0) {
        KYLOG_FATAL << "SkinWidget::Init fails.";
        delete window;
        CommonUtils::CloseStdStreams();
        return -1;
    }
    QObject::connect(&app, &SingleApplication::sendIpcMessage, window,
                     &SkinMainWindow::receiveIpcMessage);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window,
                     &SkinMainWindow::receiveQuitSignal);
    // The desktop's size changes come from its screens.
    auto watchScreen = [window](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, window,
                         [window]() { window->receiveDesktopResize(0); });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(&app, &QGuiApplication::screenAdded, window,
                     [window, watchScreen](QScreen* screen) {
                         watchScreen(screen);
                         window->receiveDesktopResize(0);
                     });

    // Our own switches go the way of a forwarded command, before the loop runs.
    app.emitCommandText();
    app.exec();

    if (CommonUtils::IsRestartRequested()) {
        // A refused restart is logged; the program ends either way.
        (void)hooks.Request_Reboot();
    }
    delete window;
    CommonUtils::CloseStdStreams();
    return 0;
}
