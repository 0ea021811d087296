// The program's directory as scripts/stage lays it out, for a benchmark that starts
// kytray from a temporary folder: the program, every product library (the client
// will not start without its settings library), the resource files, the CJK font,
// data/ and log/.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace kybench {

inline bool LayOutProgramDir(const QString& bin, const QString& app) {
    static const char* const resources[] = {"KyTray_images.rcc", "KyTray_config.rcc",
                                            "base_images.rcc", "base_config.rcc"};
    static const char* const font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    const QString uircc = app + "/ressrc/chs/uircc/";
    for (const QString& dir : {uircc, app + "/log", app + "/data", app + "/font"}) {
        if (!QDir().mkpath(dir)) {
            return false;
        }
    }
    if (!QFile::copy(bin + "/kytray", app + "/kytray")) {
        return false;
    }
    for (const QString& library : QDir(bin).entryList({"*.so"}, QDir::Files)) {
        if (!QFile::copy(bin + "/" + library, app + "/" + library)) {
            return false;
        }
    }
    for (const char* name : resources) {
        if (!QFile::copy(bin + "/ressrc/chs/uircc/" + name, uircc + name)) {
            return false;
        }
    }
    return !QFile::exists(font) || QFile::link(font, app + "/font/msyh.ttf");
}

// Given as the engine's socket (KY_CLAMD_SOCKET), the scan adapter of the laid-out
// directory starts no scan engine of its own: a bench that does not scan leaves none
// running behind it.
inline QString NoEngineSocket(const QString& app) {
    return app + QStringLiteral("/data/no-engine.sock");
}

}  // namespace kybench
