// What the harnesses share: a private scratch folder and a check that aborts, so
// that a broken property is reported like a crash.
#pragma once

#include <unistd.h>

#if defined(QT_CORE_LIB)
#include <QtGlobal>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace KyFuzz {

// A folder of this process's own, made once (under $TMPDIR or /tmp).
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kytray-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    return dir;
}

// Writes the input to `path` whole, or aborts.
inline void WriteFile(const std::string& path, const unsigned char* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
}

#if defined(QT_CORE_LIB)
// Qt's own warnings and the pools' notes on stray elements are expected for
// malformed input; they would only flood the run's log.
inline void SilenceQt() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
#endif

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace KyFuzz

#define KY_FUZZ_CHECK(condition)                              \
    do {                                                      \
        if (!(condition)) {                                   \
            ::KyFuzz::Broken(#condition, __FILE__, __LINE__); \
        }                                                     \
    } while (0)
