// Child of the supervisor's tests: a client in miniature. It supervises the program
// named by its argument over the settings double (preset through the environment),
// prints the monitor's pid each time it starts, and runs until it is killed.
#include <QCoreApplication>

#include <cstdio>

#include "client/config_interface/config_interface.h"
#include "client/guard/guardsupervisor.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    ConfigInterface config(u"" KY_FAKE_SETTINGS_PATH);
    CGuardSupervisor::Options options;
    options.program = QString::fromLocal8Bit(argv[1]);
    CGuardSupervisor supervisor(options, &config);
    QObject::connect(&supervisor, &CGuardSupervisor::sigStarted, [](qint64 pid) {
        std::printf("%lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
    });
    supervisor.Start();
    return app.exec();
}
