// kytray-screens --out DIR [--lang zh|en] [--resources DIR] [--font FILE] [--list] [NAME...]
// Renders every registered screen (or the named ones) to DIR/<name>.png with the real
// resource files of the chosen language. Exit status 1 when a screen failed to build,
// rendered blank or could not be saved, or a name matched nothing.
#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "base_ui/tools/uiresources.h"
#include "foundation/log.h"
#include "tools/screens/screenregistry.h"

namespace {

void Wait(int ms) {
    // A nested event loop runs for ms milliseconds, so pending timers, layouts and paints happen
    // before the grab.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A null or zero-sized image counts as blank.
bool IsBlank(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return true;
    }
    const QRgb first = image.pixel(0, 0);
    // Every second pixel in each direction is compared with the top-left pixel. A 100x50 image is
    // checked at 50x25 = 1250 points.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

bool LoadFont(const QString& file) {
    // addApplicationFont returns -1 on failure. A file that loads but yields no family fails as
    // well.
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "screens: cannot load font %s\n", qPrintable(file));
        return false;
    }
    // As the client sets it at start-up.
    QFont font(families.first(), 10);
    // The first family becomes the application font at 10 pt, Light, antialiased. It is set before
    // any screen is built.
    font.setWeight(QFont::Light);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
    return true;
}

bool LoadResources(const QString& rccDir, bool english) {
    QString dir = rccDir;
    // A trailing slash is added, so the folder always reaches Register_Resource_Files ending in
    // '/'.
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    if (!CKyUiResources::Register_Resource_Files(dir)) {
        std::fprintf(stderr, "screens: cannot register the resource files in %s\n",
                     qPrintable(dir));
        return false;
    }
    // The language is set before the description files load, so screens built later read the same
    // language folder.
    KyScreens::Set_English(english);
    const QString language = english ? QStringLiteral("English") : QStringLiteral("Chinese");
    QString clientCss;
    QString baseCss;
    if (CKyUiResources::Load_Client_Xml(
            clientCss, QStringLiteral(":/src_personal/xmls/%1/").arg(language)) < 0 ||
        CKyUiResources::Load_Base_Xml(
            baseCss, QStringLiteral(":/src_personal/base_ui_xml/%1/").arg(language)) < 0) {
        std::fprintf(stderr, "screens: cannot load the %s UI description files\n",
                     qPrintable(language));
        return false;
    }
    // The client style sheet comes first and the base one after it, joined into a single
    // application style sheet.
    qApp->setStyleSheet(clientCss + baseCss);
    return true;
}

bool Render(const KyScreen& screen, const QDir& out) {
    // build returns a new top-level widget. Render deletes it after grabbing, on every path.
    QWidget* widget = screen.build();
    if (widget == nullptr) {
        std::fprintf(stderr, "screens: %s: nothing was built\n", qPrintable(screen.name));
        return false;
    }
    // The attribute is cleared so the window is really shown and painted before the grab.
    widget->setAttribute(Qt::WA_DontShowOnScreen, false);
    widget->move(40, 40);
    widget->show();
    widget->raise();
    // Hover and Press act through a 60 ms timer started at build time. Their states appear only if
    // settleMs lets the loop run that long.
    Wait(screen.settleMs);
    const QImage image = widget->grab().toImage();
    delete widget;
    if (IsBlank(image)) {
        std::fprintf(stderr, "screens: %s: rendered blank\n", qPrintable(screen.name));
        return false;
    }
    const QString path = out.filePath(screen.name + QStringLiteral(".png"));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "screens: %s: cannot write %s\n", qPrintable(screen.name),
                     qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("zh or en."), QStringLiteral("lang"),
                      QStringLiteral("zh")});
    parser.addOption({QStringLiteral("resources"), QStringLiteral("Folder of the .rcc files."),
                      QStringLiteral("dir"), QStringLiteral(KY_SCREENS_RCC_DIR)});
    parser.addOption(
        {QStringLiteral("font"), QStringLiteral("Font file of the UI."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the screens and exit.")});
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("Screens to render."));
    // process() itself handles --help and unknown options, and exits.
    parser.process(app);

    // --list ignores every other option and loads no resources.
    if (parser.isSet(QStringLiteral("list"))) {
        for (const KyScreen& screen : KyScreens::All()) {
            std::printf("%s\n", qPrintable(screen.name));
        }
        return 0;
    }
    const QString lang = parser.value(QStringLiteral("lang"));
    if (lang != QLatin1String("zh") && lang != QLatin1String("en")) {
        std::fprintf(stderr, "screens: --lang must be zh or en\n");
        return 2;
    }
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "screens: --out is required\n");
        return 2;
    }
    // The log of the code under view goes nowhere near the program's own log folder.
    KY::Log::SetLevel(KY::LOG_LEVEL_ERROR);

    if (parser.isSet(QStringLiteral("font")) && !LoadFont(parser.value(QStringLiteral("font")))) {
        return 1;
    }
    if (!LoadResources(parser.value(QStringLiteral("resources")), lang == QLatin1String("en"))) {
        return 1;
    }
    QDir out(parser.value(QStringLiteral("out")));
    // mkpath(".") creates the output folder and any missing parents.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screens: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    // Keep the pointer off the windows so that only the states asked for show.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The pointer is parked at the bottom-right corner of the primary screen.
        QCursor::setPos(screen->geometry().bottomRight());
    }

    const QStringList wanted = parser.positionalArguments();
    int failures = 0;
    int rendered = 0;
    int unknown = 0;
    // Screens render in registration order. With no names given, every screen is rendered.
    for (const KyScreen& screen : KyScreens::All()) {
        if (!wanted.isEmpty() && !wanted.contains(screen.name)) {
            continue;
        }
        ++rendered;
        if (!Render(screen, out)) {
            ++failures;
        }
    }
    // A second pass reports each name that matched no screen. Such a name sets status 1 but does
    // not stop the others from rendering.
    for (const QString& name : wanted) {
        bool known = false;
        for (const KyScreen& screen : KyScreens::All()) {
            known = known || screen.name == name;
        }
        if (!known) {
            std::fprintf(stderr, "screens: no screen named %s\n", qPrintable(name));
            ++unknown;
        }
    }
    // rendered counts attempts, so the printed success count is attempts minus failures.
    std::printf("screens: %d rendered, %d failed\n", rendered - failures, failures);
    return failures == 0 && unknown == 0 ? 0 : 1;
}
