/*
 * Provides the frameless, fixed-size window that every product program builds on, plus the file
 * choosers it opens. The constructor lays out a title band of TITLE_HEIGHT with icon, title and
 * two buttons, and a body whose QVBoxLayout subclasses fill. paintEvent draws the band, the
 * surface and the border in style colours. Helpers make buttons, state pages, message boxes and
 * size and time text. CProgramChooser wraps the Qt dialogs, and Set_Chooser lets a window replace
 * it.
 */
#include "programs/common/program_window.h"

#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/loadstyle.h"
#include "base_ui/utils/commonutils.h"
#include "programs/common/program_texts.h"

namespace {

// When the style has no valid colour under this name (for example an empty value), the fixed
// fallback is used, so the window still paints.
QColor StyleColor(const char* name, const char* fallback) {
    const QColor color(CLoadStyle::Get_Value(QLatin1String(name)));
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

// The choosers of the toolkit, not the desktop's: they take the product's style.
QFileDialog::Options DialogOptions() {
    return QFileDialog::DontUseNativeDialog;
}

}  // namespace

// All choosers open in the user's home folder and use Qt's own dialog.
QStringList CProgramChooser::Choose_Files(QWidget* parent, const QString& title) {
    return QFileDialog::getOpenFileNames(parent, title, QDir::homePath(), QString(), nullptr,
                                         DialogOptions());
}

QString CProgramChooser::Choose_Folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, QDir::homePath(),
                                             DialogOptions() | QFileDialog::ShowDirsOnly);
}

QString CProgramChooser::Choose_File(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter, nullptr,
                                        DialogOptions());
}

QString CProgramChooser::Choose_Save_File(QWidget* parent, const QString& title,
                                          const QString& suggested) {
    // A bare name like "log.csv" is suggested inside the home folder.
    return QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggested), QString(),
                                        nullptr, DialogOptions());
}

CProgramWindow::CProgramWindow(int titleTextId, int iconPictureId, const QSize& size,
                               QWidget* parent)
    : CSkinDialog(parent) {
    // Without a frame, the title band and its buttons drawn here are the only way to move, close
    // or minimise the window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(size);
    setWindowTitle(Text(titleTextId));

    auto* icon = new QLabel(this);
    const QPixmap pixmap(CControlSetting::Get_Pixmap_Path(iconPictureId));
    icon->setObjectName(QStringLiteral("ProgramTitleIcon"));
    // The tool's glyph in the band's text colour, as the title buttons are drawn.
    QPixmap glyph = pixmap.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        // The painter lives only inside this block, so it has finished with glyph before setPixmap
        // uses it.
        QPainter tint(&glyph);
        // SourceIn keeps the glyph's alpha and replaces its colour, so the picture turns into a
        // flat silhouette in the text colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), StyleColor("text_on_primary", "#FFFFFF"));
    }
    icon->setPixmap(glyph);
    icon->setGeometry(14, (TITLE_HEIGHT - 20) / 2, 20, 20);

    m_titleLabel = new QLabel(Text(titleTextId), this);
    m_titleLabel->setObjectName(CControlSetting::Get_Object_Name(kyprog::kTxtTitleObject));
    // The label starts right of the icon (14 + 20 + 8) and leaves 80 px for the buttons. For an
    // 800 px window it is 678 px wide; the buttons sit at x 734 and 764, 30 px each with 6 px to
    // the edge.
    m_titleLabel->setGeometry(42, 0, size.width() - 42 - 80, TITLE_HEIGHT);

    auto* close =
        new CCommonButton(CControlSetting::Get_Pixmap_Path(kyprog::kPixTitleClose), 4, this);
    close->move(size.width() - 30 - 6, (TITLE_HEIGHT - 30) / 2);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &CCommonButton::clicked, this, &QDialog::close);
    auto* minimise =
        new CCommonButton(CControlSetting::Get_Pixmap_Path(kyprog::kPixTitleMin), 4, this);
    minimise->move(size.width() - 60 - 6, (TITLE_HEIGHT - 30) / 2);
    minimise->setCursor(Qt::PointingHandCursor);
    connect(minimise, &CCommonButton::clicked, this, &QWidget::showMinimized);

    auto* body = new QWidget(this);
    // The body is inset by 1 px left, right and bottom so it does not cover the border line drawn
    // in paintEvent.
    body->setGeometry(1, TITLE_HEIGHT, size.width() - 2, size.height() - TITLE_HEIGHT - 1);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(20, 16, 20, 16);
    m_bodyLayout->setSpacing(12);
}

QWidget* CProgramWindow::Create_State_Page(int pictureId, QLabel** textLabel) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The text takes the width between the margins, so its wrapped lines get their height.
    layout->setContentsMargins(110, 0, 110, 0);
    layout->setSpacing(16);
    // Stretch 1 above and 2 below puts the picture and text a third of the way down, not dead
    // centre.
    layout->addStretch(1);
    auto* picture = new QLabel(page);
    picture->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(pictureId)));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* text = new QLabel(page);
    text->setObjectName(CControlSetting::Get_Object_Name(kyprog::kTxtStateObject));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch(2);
    // The text label is handed out only when asked for; callers set its text later.
    if (textLabel != nullptr) {
        *textLabel = text;
    }
    return page;
}

void CProgramWindow::Show_Notice(const QString& text, const QString& detail, int iconKind) {
    CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, text, detail, this);
    box.Set_Icon_Kind(iconKind);
    box.Hide_Cancel_Button();
    box.Move_To_Center(this);
    box.exec();
}

bool CProgramWindow::Ask(const QString& text, const QString& detail) {
    CInfoMessageBox box(CInfoMessageBox::MODE_CONFIRM, text, detail, this);
    box.Set_Icon_Kind(1);
    box.Move_To_Center(this);
    return box.exec() == QDialog::Accepted;
}

void CProgramWindow::Set_Chooser(CProgramChooser* chooser) {
    // Passing null restores the built-in chooser, so m_chooser is never null.
    m_chooser = chooser != nullptr ? chooser : &m_defaultChooser;
}

QString CProgramWindow::Text(int id) {
    return CControlSetting::Get_Text(id);
}

QPushButton* CProgramWindow::Make_Button(int textId, bool primary, QWidget* parent) {
    auto* button = new QPushButton(Text(textId), parent);
    if (primary) {
        button->setObjectName(QStringLiteral("PrimaryButton"));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(96);
    return button;
}

QString CProgramWindow::Size_Text(qint64 bytes) {
    // Uses the C locale, one decimal and 1024-based units, so 1536 bytes gives "1.5 KB" whatever
    // the user's language.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString CProgramWindow::Time_Text(qint64 seconds) {
    // Seconds since the epoch are shown in local time.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void CProgramWindow::onRaise() {
    // A minimised window is restored before show; show alone does not un-minimise it.
    if (isMinimized()) {
        showNormal();
    }
    show();
    CommonUtils::BringToFront(this);
}

void CProgramWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(StyleColor("primary_color", "#1F6FEB"));
    // Fills the band and the surface first; the border is drawn last with no brush so it lies on
    // top of both.
    painter.drawRect(0, 0, width(), TITLE_HEIGHT);
    painter.setBrush(StyleColor("surface", "#FFFFFF"));
    painter.drawRect(0, TITLE_HEIGHT, width(), height() - TITLE_HEIGHT);
    painter.setPen(StyleColor("border_color", "#D5DAE3"));
    painter.setBrush(Qt::NoBrush);
    // The 1 px pen drawn at width - 1 and height - 1 keeps the right and bottom lines inside the
    // widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CProgramWindow::keyPressEvent(QKeyEvent* event) {
    // A stray Escape must not close the program.
    if (event->key() == Qt::Key_Escape) {
        // Escape is ignored here instead of going to CSkinDialog, whose dialog handling would
        // otherwise close the window.
        event->ignore();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}
