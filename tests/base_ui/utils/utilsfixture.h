// Set-up shared by the utility tests: nothing they start or log reaches the
// machine's own folders.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "base_ui/utils/commonutils.h"
#include "foundation/encoder.h"
#include "foundation/log.h"

namespace UtilsFixture {

// Temporary and runtime folders inside `dir`; the log at `logBase`, UTF-8 without a
// mark. False when the runtime folder cannot be made.
inline bool UsePrivateFolders(const QTemporaryDir& dir, const QString& logBase) {
    if (!QDir().mkpath(dir.filePath("xdg"))) {
        return false;
    }
    qputenv("TMPDIR", dir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath("xdg").toUtf8());
    KY::Log::SetLogPath(CommonUtils::ToAString(logBase));
    KY::Log::SetBom(false);
    KY::Log::SetEncoding(KY::ENCODING_UTF8);
    return true;
}

}  // namespace UtilsFixture
