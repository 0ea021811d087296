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
    // The fallback lies where every user may write: one that someone else took
    // is left alone and a private ${TMPDIR:-/tmp}/kytray-<uid>-XXXXXX (mkdtemp)
    // stands in for it, the same one for every process of the user (logged).
    // Run as root with XDG_RUNTIME_DIR naming another user's session, it is that
    // user's directory: never created, and refused unless that user owns it.
    static std::string GetPath();
    // The machine-wide directory ${TMPDIR:-/tmp}/kytray-global, mode 1777; refused
    // when it is a symbolic link, not a directory, or another user's without the
    // sticky bit (its owner could replace our lock files).
    static std::string GetGlobalPath();
};

}  // namespace KY
