// Where the named objects of this program (local sockets, named mutexes) live.
#pragma once

#include <string>

#include "foundation/errors.h"

namespace KY {

class RuntimeDir {
public:
    // The per-session directory: $XDG_RUNTIME_DIR/kytray, else
    // ${TMPDIR:-/tmp}/kytray-<uid>. Created 0700 when missing; refused with
    // SystemException when it is a symbolic link, not a directory or not ours.
    // Run as root with XDG_RUNTIME_DIR naming another user's session, it is that
    // user's directory: never created, and refused unless that user owns it.
    static std::string GetPath();
    // The machine-wide directory ${TMPDIR:-/tmp}/kytray-global, mode 1777; refused
    // when it is a symbolic link or not a directory.
    static std::string GetGlobalPath();
};

}  // namespace KY
