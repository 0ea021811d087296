// startup_ref: the reference of startup_bench, a minimal Qt Widgets program with one
// tray icon. Prints "ready <ms since 1970>" once its event loop runs with the icon
// shown, then idles until it is terminated.
#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });

    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1F, 0x6F, 0xEB));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(2, 2, 28, 28);
    }
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip(QStringLiteral("reference"));

    // The same rule as the client: show the icon once the system tray is there.
    auto* retry = new QTimer(&app);
    bool reported = false;
    auto tryShow = [&]() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            return;
        }
        tray.show();
        retry->stop();
        if (!reported) {
            reported = true;
            std::printf("ready %lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
        }
    };
    QObject::connect(retry, &QTimer::timeout, &app, tryShow);
    QTimer::singleShot(0, &app, [&]() {
        tryShow();
        if (!reported) {
            retry->start(2);
        }
    });
    return app.exec();
}
