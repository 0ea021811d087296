// A forwarded command as the running instance meets it: raw bytes on a connection
// of its local server, read and decoded by SingleApplication::Client_Handle, split
// at " /.../ " and dispatched by the main window's command table, here a window over
// the settings and hooks doubles with recording pages (nothing reaches the world).
// The first byte chooses whether the rest goes out as it is (UTF-16LE on the
// wire) or is UTF-8 text to encode first, which lets the dictionary's switches be
// found.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base_ui/utils/singleapplication.h"
#include "foundation/log.h"
#include "foundation/named_pipe.h"
#include "fuzz/fuzz_common.h"
#include "tests/client/skinmainwindow/smwfixture.h"

namespace {

struct Instance {
    SmwTest::Pages pages;
    std::unique_ptr<SmwTest::Harness> harness;
    std::unique_ptr<FakeSettingsControl> settings;

    void Build() {
        harness = std::make_unique<SmwTest::Harness>();
        pages = SmwTest::Pages();
        pages.Register(harness->context);
        if (harness->Build() != 0) {
            std::fprintf(stderr, "the window cannot be built\n");
            std::abort();
        }
        QObject::connect(qApp, SIGNAL(sendIpcMessage(QString)), harness->window.get(),
                         SLOT(receiveIpcMessage(QString)), Qt::DirectConnection);
    }
};

Instance* g_instance = nullptr;

void Quiet() {
    KY::Log::SetLevel(KY::LOG_LEVEL_FATAL);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KY_BUILD_DIR", KY_BUILD_DIR, 0);
    // Never destroyed: at exit, Qt globals made after it (the current GL context
    // store) would go first, and its destruction reaches for them.
    static SingleApplication* const app = new SingleApplication(*argc, *argv);
    (void)app;
    KyFuzz::SilenceQt();
    KY::Log::SetLogPath(QString::fromStdString(KyFuzz::ScratchDir() + "/log").toStdU16String());
    Quiet();
    if (!SmwTest::LoadResources()) {
        std::fprintf(stderr, "the resource files under %s/bin cannot be loaded\n", KY_BUILD_DIR);
        std::abort();
    }
    g_instance = new Instance;
    g_instance->settings = std::make_unique<FakeSettingsControl>();
    g_instance->settings->SetDefaultInt(1, 0);
    g_instance->Build();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string wire(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        const QString text = QString::fromUtf8(wire.data(), static_cast<qsizetype>(wire.size()));
        wire.assign(reinterpret_cast<const char*>(text.utf16()),
                    static_cast<std::size_t>(text.size()) * 2);
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::abort();
    }
    // The sender writes the message and closes, as a second start does.
    if (!wire.empty() &&
        write(ends[1], wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) {
        std::abort();
    }
    close(ends[1]);
    {
        KY::LOCALSOCKET::NamedPipe connection(ends[0]);
        KY_FUZZ_CHECK(SingleApplication::Client_Handle(&connection));
    }
    Quiet();  // a forwarded -UpdateLogLevel changes it

    Instance& instance = *g_instance;
    SmwTest::Harness& harness = *instance.harness;
    harness.hooks.calls.clear();
    harness.hooks.exitCodes.clear();
    harness.hooks.started.clear();
    instance.pages.virusCalls.clear();
    instance.pages.settingCalls.clear();
    instance.pages.toolsCalls.clear();
    instance.pages.privacyCalls.clear();
    if (harness.window->Is_Released()) {
        instance.Build();  // -forcequit ended the last one
    }
    return 0;
}
