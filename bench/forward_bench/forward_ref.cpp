// The reference of a forwarded command: a program that loads the libraries kytray
// loads (Qt Widgets, Gui, Core, Xml, DBus and fontconfig) and ends in main, as
// cheaply as a program of this size can start and end.
#include <QApplication>
#include <QDBusConnection>
#include <QDomDocument>

#include <fontconfig/fontconfig.h>

int main(int argc, char** argv) {
    // Never taken: one use of each library keeps it linked.
    if (argc < 0) {
        QApplication app(argc, argv);
        QDomDocument document;
        (void)QDBusConnection::sessionBus().isConnected();
        FcInit();
    }
    return 0;
}
