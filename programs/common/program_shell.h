// Start-up of a product program with a window, as the client starts:
//
//   int main(int argc, char** argv) {
//       if (CProgramShell::Is_Help(argc, argv)) { std::fputs(kUsage, stdout); return 0; }
//       // command-line forms for scripts run here, before any window
//       SingleApplication app(argc, argv);
//       int code = 0;
//       if (!CProgramShell::Init(app, u"KyRecycle", &code)) return code;
//       CRecycleWindow window;
//       CProgramShell::Show(app, &window);
//       return app.exec();
//   }
//
// Init: the working directory becomes the program's directory; the log is
// log/<name>.out (the standard streams log/<name>.stdout and .stderr); one instance
// per program: a second start hands its command line to the first, which raises its
// window, and ends; the four resource files of the program's directory are
// registered and the pools of the language in UiCommonSetting.ini loaded, with the
// programs' own texts and style sheet.
#pragma once

#include <QString>

#include "foundation/errors.h"

class CProgramWindow;
class SingleApplication;

class CProgramShell {
public:
    // Exit status when the resources cannot be loaded.
    static constexpr int EXIT_RESOURCES = 3;

    static bool Is_Help(int argc, char** argv);
    // For a program that takes no options: -1 when it may start, else the exit
    // status after printing the usage (0 for --help, 2 for anything else but the
    // one empty argument the client starts its programs with).
    static int Check_No_Options(const char* program, const char* usage, int argc, char** argv);

    // False when this process ends now with *exitCode: 0 after handing over to the
    // running instance, EXIT_RESOURCES when the program's resources are missing.
    static bool Init(SingleApplication& app, const AChar* name, int* exitCode);

    // The pools and style of the programs over the registered resource files (for the
    // language folder given, or that of UiCommonSetting.ini). 0, or -1 (logged).
    static int Load_Resources(QString& css);
    static int Load_Program_Xml(const QString& languageFolder, QString& css);

    // Shows the window centred on the screen; a second start raises it.
    static void Show(SingleApplication& app, CProgramWindow* window);
};
