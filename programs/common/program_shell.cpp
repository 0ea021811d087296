/*
 * Turns the command line and the SingleApplication into a running, styled window for a product
 * program. Is_Help and Check_No_Options decide before any window exists whether the process should
 * stop and with which status. Init then runs in a fixed order: single-instance hand-over, resource
 * registration, text pools and style sheets, and finally the style sheet applied to the
 * application. Show links the instance messages to the window and places it on the screen.
 */
#include "programs/common/program_shell.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstring>

#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/loadstyle.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/singleapplication.h"
#include "foundation/log.h"
#include "programs/common/program_window.h"

// Any argument from argv[1] on counts, so "prog -x --help" still asks for help.
bool CProgramShell::Is_Help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

// The help check runs first, so "--help" wins over any unknown option. The loop then skips empty
// arguments; for "prog ''" it returns -1, for "prog -v" it prints to stderr and returns 2.
int CProgramShell::Check_No_Options(const char* program, const char* usage, int argc, char** argv) {
    if (Is_Help(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != 0) {
            std::fprintf(stderr, "%s: unknown option %s\n%s", program, argv[i], usage);
            return 2;
        }
    }
    return -1;
}

bool CProgramShell::Init(SingleApplication& app, const AChar* name, int* exitCode) {
    *exitCode = 0;
    if (!app.init(name)) {
        return false;  // the running instance was told to show itself
    }
    // Registration must come first: the pools and style files loaded below are read from these
    // resource files.
    if (!CKyUiResources::Register_Resource_Files()) {
        *exitCode = EXIT_RESOURCES;
        return false;
    }
    QString css;
    if (Load_Resources(css) != 0) {
        *exitCode = EXIT_RESOURCES;
        return false;
    }
    app.setStyleSheet(css);
    return true;
}

// The three loads short-circuit, so the first failure stops the rest and css is left as it was. On
// success the program's rules come last, so they override earlier rules of the same specificity.
int CProgramShell::Load_Resources(QString& css) {
    QString clientCss, baseCss, programCss;
    if (CKyUiResources::Load_Client_Xml(clientCss) < 0 ||
        CKyUiResources::Load_Base_Xml(baseCss) < 0 ||
        Load_Program_Xml(CKyUiResources::Xml_Language_Folder(), programCss) < 0) {
        return -1;
    }
    css = clientCss + baseCss + programCss;
    return 0;
}

int CProgramShell::Load_Program_Xml(const QString& languageFolder, QString& css) {
    if (CKyStringPool::LoadXml(languageFolder + QStringLiteral("vemo_programs_text.xml")) < 0) {
        KYLOG_FATAL << "load vemo_programs_text.xml fails.";
        return -1;
    }
    const QString pub = CKyUiResources::Xml_Public_Folder();
    if (!CLoadStyle::load(pub + QStringLiteral("style.xml"), pub + QStringLiteral("programs.css"),
                          css)) {
        KYLOG_FATAL << "load programs.css fails.";
        return -1;
    }
    return 0;
}

void CProgramShell::Show(SingleApplication& app, CProgramWindow* window) {
    // The raise connection is made before the window is shown, so a second start that arrives
    // early is not lost.
    QObject::connect(&app, &SingleApplication::sendIpcMessage, window, &CProgramWindow::onRaise);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Moves the window's centre onto the centre of the available area, which leaves out
        // panels. With no primary screen the window keeps its default position.
        window->move(area.center() - window->rect().center());
    }
    window->show();
    KYLOG_TRACE << "window shown";
}
