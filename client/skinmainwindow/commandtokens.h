// The switches of a forwarded command line (and of the program's own), compared
// exactly, case included. The running instance acts on them (commanddispatch.cpp);
// start-up reads the ones a first start has nothing to act on. Tokens arrive joined
// by SingleApplication::CMD_SEPARATOR.
#pragma once

#include <QLatin1String>

namespace KyCommand {

inline constexpr QLatin1String SHOW_MAIN{"/kymain"};
inline constexpr QLatin1String SHOW_MAIN_ZERO{"0"};
inline constexpr QLatin1String UPDATE_RIX{"-UpdateRIX"};
// Followed by the level, or alone: the level is read again from the settings file.
inline constexpr QLatin1String UPDATE_LOG_LEVEL{"-UpdateLogLevel"};
inline constexpr QLatin1String FORCE_QUIT{"-forcequit"};
inline constexpr QLatin1String TRAY_QUIT{"-trayquit"};
// Followed by SERVER when the management server asked for the scan.
inline constexpr QLatin1String FAST_SCAN{"/fastscan7"};
inline constexpr QLatin1String FULL_SCAN{"/fullscan8"};
// Followed by [SERVER] and the paths, "|" between them.
inline constexpr QLatin1String CUSTOM_SCAN{"-customscan"};
// Followed by [SERVER] and a file that holds the paths.
inline constexpr QLatin1String CUSTOM_SCAN_FILE{"-customscanfile"};
inline constexpr QLatin1String SERVER{"/server"};
inline constexpr QLatin1String HIDE_WINDOW{"-hidewindow"};
// Followed by the number of unfixed vulnerabilities.
inline constexpr QLatin1String UPDATE_UNFIX_VUL{"-updateunfixvul"};
inline constexpr QLatin1String ELEVATION{"-elevation"};
inline constexpr QLatin1String COMPATIBILITY_START{"-compatibilitystart"};
inline constexpr QLatin1String COMPATIBILITY_STOP{"-compatibilitystop"};
inline constexpr QLatin1String SHOW{"Show"};
inline constexpr QLatin1String SERVER_UPDATE{"-serverupdate"};

}  // namespace KyCommand
