// svg2png IN.svg OUT.png [WIDTH HEIGHT]
// Renders one SVG picture into a PNG of its own size (or of the size given).
// Runs at build time without a display.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {
// Only real trouble is worth printing from a build step.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "svg2png: %s\n", qPrintable(msg));
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: svg2png IN.svg OUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    // Text in pictures needs the font database, which needs an application object;
    // the offscreen platform works with no display at all.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svg2png: cannot read %s\n", argv[1]);
        return 1;
    }
    QSize size = renderer.defaultSize();
    if (argc == 5) {
        size = QSize(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    }
    if (size.isEmpty()) {
        std::fprintf(stderr, "svg2png: %s has no size\n", argv[1]);
        return 1;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "svg2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
