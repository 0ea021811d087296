/*
 * Builds and runs the program's skinned modal box in one of three modes chosen at construction: a
 * notice or confirm box with an icon, a main text and an optional detail, or a password prompt
 * with a masked field and a hidden error line. The constructor sets the fixed size first, then
 * creates the close button, the title, the content and the confirm and cancel buttons, each placed
 * by offsets measured from that size. Widgets a mode does not build stay null, and every public
 * setter checks for null, so a setter called on the wrong mode changes nothing. exec() first asks
 * CModalTestSeam for a queued answer and runs the real modal loop only when none is waiting.
 */
#include "base_ui/dialogs/infomessagebox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/modaltestseam.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/loadstyle.h"

namespace {

// Pool ids of the box.
constexpr int kTextPasswdTitle = 5000;
// Text ids are read through Get_Text and picture ids through Get_Pixmap_Path, which use separate
// pools, so a text id and a picture id can share a number, as 5002, 5003 and 5004 do here.
constexpr int kTextNoticeTitle = 5002;
constexpr int kPixConfirm = 5002;
constexpr int kTextConfirmTitle = 5003;
constexpr int kPixCancel = 5003;
constexpr int kTextConfirm = 5004;
constexpr int kPixLock = 5004;
constexpr int kTextCancel = 5005;
constexpr int kTextPasswdError = 5006;
constexpr int kTextPasswdPlaceholder = 5007;
constexpr int kPixIconDefault = 5008;
constexpr int kPixUserIcon = 5012;
constexpr int kTextButtonColor = 5024;

// Pixel sizes and offsets measured from the box's top-left corner, so the content offsets include
// the TITLE_BAR_HEIGHT strip above them.
constexpr int kInfoWidth = 420;
constexpr int kInfoHeight = 207;
constexpr int kPasswdWidth = 400;
constexpr int kPasswdHeight = 256;
constexpr int kTitleX = 15;
constexpr QPoint kIconPos(40, 83);
constexpr int kContentX = 90;
constexpr int kContentY = 83;
constexpr int kContentTitleY = 75;
constexpr int kContentWidth = 315;
constexpr int kDetailHeight = 36;
constexpr int kButtonRight = 20;
constexpr int kButtonBottom = 46;
constexpr int kButtonGap = 10;
constexpr int kPromptX = 40;
constexpr int kPromptY = 68;
constexpr int kPromptWidth = 325;
constexpr int kPromptHeight = 40;
constexpr int kEditHeight = 40;
constexpr int kEditTextMargin = 30;
constexpr int kErrorGap = 6;

// A missing or unparsable style value makes an invalid QColor, and the named fallback is used
// instead.
QColor StyleColor(const char* name, const char* fallback) {
    const QColor color(CLoadStyle::Get_Value(QLatin1String(name)));
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

// Applies the style sheet rules of a new object name now, so sizes can be measured.
void Repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->ensurePolished();
}

}  // namespace

CInfoMessageBox::CInfoMessageBox(int mode, const QString& text, const QString& detail,
                                 QWidget* parent)
    : CSkinDialog(parent), m_mode(mode) {
    Init_Frame();
    // A mode other than these three builds no content, buttons or fixed size; only the window
    // title from Init_Frame is set.
    if (mode == MODE_NOTICE || mode == MODE_CONFIRM) {
        Init_Info_Box(text, detail);
    } else if (mode == MODE_PASSWORD) {
        Init_Passwd_Box(text);
    }
    // A box with a parent is left where Qt puts it. An orphan is centred on the primary screen's
    // available area: 1920x1040 at (0,0) with a 420x207 box gives (750, 416).
    if (parent == nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect desktop = screen->availableGeometry();
            move(desktop.x() + (desktop.width() - width()) / 2,
                 desktop.y() + (desktop.height() - height()) / 2);
        }
    }
}

CInfoMessageBox::~CInfoMessageBox() = default;

void CInfoMessageBox::Init_Frame() {
    // Init_Title replaces this title in both built layouts, so it remains only for a mode that
    // builds nothing.
    setWindowTitle(CControlSetting::Get_Text(kTextPasswdTitle));
}

void CInfoMessageBox::Init_Close_Button() {
    m_closeButton = Create_Close_Button();
}

// Sets the window title and also draws the same text in its own label, because a frameless window
// shows no system title bar.
void CInfoMessageBox::Init_Title(int textId) {
    const QString title = CControlSetting::Get_Text(textId);
    setWindowTitle(title);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    QFont font = m_titleLabel->font();
    font.setPixelSize(14);
    font.setBold(true);
    m_titleLabel->setFont(font);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, StyleColor("text_color", "#1F2533"));
    m_titleLabel->setPalette(palette);
    Set_Title_Text(title);
}

void CInfoMessageBox::Init_Buttons() {
    // Both captions share the pool's button colour, and white is used when the entry names no
    // colour.
    const QColor captionColor = Pool_Color(kTextButtonColor, "#FFFFFF");
    // Both buttons must exist at their final size before Place_Buttons runs, because it lines them
    // up from their widths.
    m_confirmButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirmButton->setText(CControlSetting::Get_Text(kTextConfirm));
    m_confirmButton->setTextColor(captionColor);
    m_cancelButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixCancel), 4, this);
    m_cancelButton->setText(CControlSetting::Get_Text(kTextCancel));
    m_cancelButton->setTextColor(captionColor);
    Place_Buttons();
}

// Right-aligns confirm and puts cancel to its left. In the 420x207 box with 80-pixel buttons: top
// = 207 - 46 = 161, confirm x = 420 - 20 - 80 = 320, cancel x = 320 - 10 - 80 = 230.
void CInfoMessageBox::Place_Buttons() {
    const int top = height() - kButtonBottom;
    m_confirmButton->move(width() - kButtonRight - m_confirmButton->width(), top);
    m_cancelButton->move(m_confirmButton->x() - kButtonGap - m_cancelButton->width(), top);
}

// The lowest y the content may reach, 8 pixels above the buttons: 207 - 46 - 8 = 153 in the info
// box.
int CInfoMessageBox::Content_Bottom_Limit() const {
    return height() - kButtonBottom - 8;
}

void CInfoMessageBox::Init_Info_Box(const QString& text, const QString& detail) {
    // The fixed size must come before the close button and the buttons are made, since both place
    // themselves from width() and height().
    setFixedSize(kInfoWidth, kInfoHeight);
    Init_Close_Button();
    // Here the close button goes through onBtlCloseClicked so Set_Close_Code can choose its
    // result; the password prompt's close button rejects directly.
    connect(m_closeButton, &CCommonButton::clicked, this, &CInfoMessageBox::onBtlCloseClicked);
    Init_Title(m_mode == MODE_CONFIRM ? kTextConfirmTitle : kTextNoticeTitle);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    Show_Icon(kPixIconDefault);

    m_contentLabel = new CSkinLabel(this);
    m_detailLabel = new QLabel(this);
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place_Content(text, detail);

    Init_Buttons();
    connect(m_confirmButton, &CCommonButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &CCommonButton::clicked, this, &QDialog::reject);
}

// Lays out the main text either alone or as a heading over the detail, and keeps it in m_mainText
// for Set_File_Text. It runs again through Set_Texts, so each branch sets wrap, elide mode and
// object name afresh.
void CInfoMessageBox::Place_Content(const QString& text, const QString& detail) {
    m_mainText = text;
    // Texts often come from outside (notices, file names): never read them as markup.
    m_contentLabel->setTextFormat(Qt::PlainText);
    // A detail made only of spaces counts as none.
    if (detail.trimmed().isEmpty()) {
        m_contentLabel->setObjectName(QStringLiteral("ListItemLabelState"));
        m_contentLabel->setElideMode(Qt::ElideNone);
        m_contentLabel->setWordWrap(true);
        m_contentLabel->setText(text);
        Repolish(m_contentLabel);
        // Two lines of room, more when the text needs it and the buttons leave it.
        const int lineHeight = m_contentLabel->fontMetrics().height();
        const int needed = m_contentLabel->heightForWidth(kContentWidth);
        // With a 17-pixel line height, a text needing 17 gets 34, and one needing 100 is capped at
        // 153 - 83 = 70; the result is never below two lines.
        const int height =
            std::max(2 * lineHeight, std::min(needed, Content_Bottom_Limit() - kContentY));
        m_contentLabel->setGeometry(kContentX, kContentY, kContentWidth, height);
        m_detailLabel->hide();
    } else {
        m_contentLabel->setObjectName(QStringLiteral("ListItemLabelStateTitle"));
        m_contentLabel->setWordWrap(false);
        // Repolished before measuring, so fontMetrics below uses the font of the new object name.
        Repolish(m_contentLabel);
        // A sentence too long for one line takes two when they hold it whole; what
        // cannot be broken (a long path) stays one line, cut in its middle and shown
        // whole as a tool tip.
        const QFontMetrics metrics = m_contentLabel->fontMetrics();
        // The box is measured with word wrap at the content width; the 10000 height only keeps
        // lines from being cut off.
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, kContentWidth, 10000), Qt::TextWordWrap, text);
        // Measured as the label cuts: a whole-pixel advance can round below the width
        // the text really takes.
        const bool fitsOneLine = metrics.elidedText(text, Qt::ElideMiddle, kContentWidth) == text;
        // Two lines only when the wrapped text still fits the width, so no unbreakable run
        // overflows it, and spans at most two line heights plus 2 pixels of rounding.
        const bool twoLines = !fitsOneLine && wrapped.width() <= kContentWidth &&
                              wrapped.height() <= 2 * metrics.height() + 2;
        m_contentLabel->setElideMode(twoLines ? Qt::ElideNone : Qt::ElideMiddle);
        m_contentLabel->setWordWrap(twoLines);
        m_contentLabel->setGeometry(kContentX, kContentTitleY, kContentWidth,
                                    (twoLines ? wrapped.height() : metrics.height()) + 2);
        m_contentLabel->setText(text);
        m_detailLabel->setObjectName(QStringLiteral("DlgInfoContent"));
        m_detailLabel->setText(detail);
        Repolish(m_detailLabel);
        // The detail starts right under the heading. A 19-pixel heading at y 75 has bottom() 93,
        // so the detail starts at 94 and may grow to 153 - 94 = 59 pixels, but never to less than
        // 36.
        const int top = m_contentLabel->geometry().bottom() + 1;
        const int needed = m_detailLabel->heightForWidth(kContentWidth);
        const int height = std::max(kDetailHeight, std::min(needed, Content_Bottom_Limit() - top));
        m_detailLabel->setGeometry(kContentX, top, kContentWidth, height);
        m_detailLabel->show();
    }
    m_contentLabel->show();
}

void CInfoMessageBox::Init_Passwd_Box(const QString& text) {
    // As in the info box, the size comes first, because the close button and the buttons are
    // placed from it.
    setFixedSize(kPasswdWidth, kPasswdHeight);
    Init_Close_Button();
    connect(m_closeButton, &CCommonButton::clicked, this, &QDialog::reject);
    Init_Title(kTextPasswdTitle);

    m_promptLabel = new QLabel(this);
    m_promptLabel->setObjectName(QStringLiteral("PasswdContent"));
    m_promptLabel->setTextFormat(Qt::PlainText);
    m_promptLabel->setWordWrap(true);
    m_promptLabel->setAlignment(Qt::AlignCenter);
    m_promptLabel->setText(text);
    m_promptLabel->setGeometry(kPromptX, kPromptY, kPromptWidth, kPromptHeight);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("LineEditPasswd"));
    m_lineEdit->setGeometry(kPromptX, kPromptY + kPromptHeight, kPromptWidth, kEditHeight);
    // Turns off the macOS focus ring around the field.
    m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_lineEdit->setPlaceholderText(CControlSetting::Get_Text(kTextPasswdPlaceholder));
    // The left margin keeps the typed text clear of the lock picture drawn inside the field.
    m_lineEdit->setTextMargins(kEditTextMargin, 0, 0, 0);
    m_lineEdit->setEchoMode(QLineEdit::Password);
    auto* lock = new QLabel(m_lineEdit);
    lock->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    const QPixmap lockPixmap(CControlSetting::Get_Pixmap_Path(kPixLock));
    lock->setPixmap(lockPixmap);
    lock->resize(lockPixmap.size());
    // Centres the lock in the 30-pixel margin, shifted one pixel right: a 16x16 picture lands at
    // (8, 12).
    lock->move((kEditTextMargin - lockPixmap.width()) / 2 + 1,
               (kEditHeight - lockPixmap.height()) / 2);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &CInfoMessageBox::onPasswdDoneClicked);
    m_lineEdit->setFocus();

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("PasswdErrorLabel"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setText(CControlSetting::Get_Text(kTextPasswdError));
    m_errorLabel->setStyleSheet(
        QStringLiteral("QLabel#PasswdErrorLabel{color:%1;background:transparent;font-size:12px;}")
            .arg(StyleColor("danger_color", "#F8412D").name()));
    // The error line sits 6 pixels under the field. The field's bottom() is 68 + 40 + 40 - 1 =
    // 147, so the line starts at 154.
    m_errorLabel->setGeometry(kPromptX, m_lineEdit->geometry().bottom() + 1 + kErrorGap,
                              kPromptWidth, 18);
    m_errorLabel->hide();

    Init_Buttons();
    // In this mode confirm does not accept; it emits the typed text and waits for the owner's
    // verdict.
    connect(m_confirmButton, &CCommonButton::clicked, this, &CInfoMessageBox::onPasswdDoneClicked);
    connect(m_cancelButton, &CCommonButton::clicked, this, &QDialog::reject);
}

// Does nothing in the password prompt, which has no icon label. The label is resized to the
// picture so the picture shows whole at kIconPos.
void CInfoMessageBox::Show_Icon(int pictureId) {
    if (m_iconLabel == nullptr) {
        return;
    }
    const QPixmap pixmap(CControlSetting::Get_Pixmap_Path(pictureId));
    m_iconLabel->setPixmap(pixmap);
    m_iconLabel->resize(pixmap.size());
    m_iconLabel->move(kIconPos);
}

// Re-fits the label to each new text and centres it vertically in the title bar: a 19-pixel label
// sits at y (41 - 19) / 2 = 11.
void CInfoMessageBox::Set_Title_Text(const QString& text) {
    if (m_titleLabel == nullptr) {
        return;
    }
    m_titleLabel->setText(text);
    m_titleLabel->adjustSize();
    m_titleLabel->move(kTitleX, (TITLE_BAR_HEIGHT - m_titleLabel->height()) / 2);
}

void CInfoMessageBox::Set_Content_Center(bool center) {
    if (m_contentLabel != nullptr) {
        m_contentLabel->setAlignment(center ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    }
}

void CInfoMessageBox::Set_Confirm_Button(const QString& text, bool visible) {
    if (m_confirmButton != nullptr) {
        m_confirmButton->setText(text);
        m_confirmButton->setVisible(visible);
    }
}

void CInfoMessageBox::Set_Cancel_Button(const QString& text, bool visible) {
    if (m_cancelButton != nullptr) {
        m_cancelButton->setText(text);
        m_cancelButton->setVisible(visible);
    }
}

void CInfoMessageBox::Hide_Cancel_Button() {
    if (m_cancelButton != nullptr) {
        m_cancelButton->hide();
    }
}

// Cancel takes confirm's right-edge slot before confirm is hidden, so the one remaining button
// keeps the usual place.
void CInfoMessageBox::Keep_Cancel_Only() {
    if (m_cancelButton == nullptr || m_confirmButton == nullptr) {
        return;
    }
    m_cancelButton->move(m_confirmButton->pos());
    m_cancelButton->show();
    m_confirmButton->hide();
}

void CInfoMessageBox::Set_Icon_Kind(int kind) {
    // The table is indexed only after the range check, so any other kind shows the default
    // picture.
    static const int pictures[] = {5010, 5009, 5008, 5011};
    Show_Icon(kind >= 0 && kind <= 3 ? pictures[kind] : kPixIconDefault);
}

void CInfoMessageBox::Set_User_Icon() {
    Show_Icon(kPixUserIcon);
}

void CInfoMessageBox::Set_Texts(const QString& text, const QString& detail) {
    if (m_contentLabel != nullptr) {
        Place_Content(text, detail);
    }
}

// Example: "C:\dir\a.txt" splits at 6 into the name "a.txt" and the folder "C:\dir\". A path with
// no separator gives split -1, the whole path as the name and an empty folder.
void CInfoMessageBox::Set_File_Text(const QString& path) {
    if (m_contentLabel == nullptr) {
        return;
    }
    // Split at the last separator: "\" as the product's services write paths, "/" here.
    const int split = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf('/'));
    const QString name = path.mid(split + 1);
    const QString folder = split >= 0 ? path.left(split + 1) : QString();
    const QFontMetrics metrics = m_contentLabel->fontMetrics();
    // Each part is cut on its own to the label's full width, measured in the label's present font.
    const int room = m_contentLabel->width();
    const QString format = QStringLiteral(
        "%1 <font color=#FF9933>%2</font> <font color:rgba(255,255,255,80)>%3</font>");
    // The parts come from outside: escaped, so a name cannot inject markup.
    const QString html = format.arg(
        m_mainText.toHtmlEscaped(), metrics.elidedText(name, Qt::ElideMiddle, room).toHtmlEscaped(),
        metrics.elidedText(folder, Qt::ElideMiddle, room).toHtmlEscaped());
    // The parts are cut already; the label cutting the markup as well would break it.
    m_contentLabel->setElideMode(Qt::ElideNone);
    // Rich text only for this call; a later Place_Content sets the label back to plain text.
    m_contentLabel->setTextFormat(Qt::RichText);
    m_contentLabel->setText(html);
    // A tool tip is read as markup only when it looks like markup: the path goes in as
    // marked-up plain text, so it shows as it is either way.
    m_contentLabel->setToolTip(Qt::convertFromPlainText(path, Qt::WhiteSpaceNoWrap));
}

void CInfoMessageBox::Set_Close_Code(int code) {
    m_closeCode = code;
}

// When a countdown is already running, its timer is stopped so it ticks no more, and the event
// loop deletes it.
void CInfoMessageBox::Start_Countdown(int seconds) {
    m_countdown = seconds;
    if (m_countdownTimer != nullptr) {
        // A second countdown replaces the first instead of closing twice.
        m_countdownTimer->stop();
        m_countdownTimer->deleteLater();
    }
    m_countdownTimer = new QTimer(this);
    connect(m_countdownTimer, &QTimer::timeout, this, &CInfoMessageBox::Slot_Timer_Close);
    m_countdownTimer->start(1000);
}

// The count is checked before it is decremented, so with seconds = 2 the ticks see 2, 1 and 0, and
// the box closes on the third tick.
void CInfoMessageBox::Slot_Timer_Close() {
    if (m_countdown == 0) {
        if (m_countdownTimer != nullptr) {
            m_countdownTimer->stop();
        }
        close();
    }
    --m_countdown;
}

// Centres on the widget's geometry in its parent's coordinates, which are the screen's for a
// top-level window. A null widget leaves the box where it is.
void CInfoMessageBox::Move_To_Center(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    move(widget->x() + (widget->width() - width()) / 2,
         widget->y() + (widget->height() - height()) / 2);
}

// With a queued answer the box never shows: the observer sees it first, then it finishes at once.
int CInfoMessageBox::exec() {
    CModalTestSeam::Answer answer;
    if (!CModalTestSeam::Take(answer)) {
        return QDialog::exec();
    }
    CModalTestSeam::Notify(this);
    // A password answer types the text and presses confirm once. Only a synchronous
    // onPasswdIsRight(true) from the owner changes the preset Rejected; a false verdict or no
    // verdict ends the box rejected.
    if (answer.typesPassword && m_lineEdit != nullptr) {
        setResult(Rejected);
        m_lineEdit->setText(answer.password);
        onPasswdDoneClicked();
        if (result() != Accepted) {
            done(Rejected);
        }
        return result();
    }
    // A password answer given to a box without a field ends it rejected, as Push_Password
    // describes.
    done(answer.typesPassword ? Rejected : answer.result);
    return result();
}

void CInfoMessageBox::onPasswdDoneClicked() {
    if (m_lineEdit == nullptr) {
        return;
    }
    // Only emits the text; the box stays open until the owner calls onPasswdIsRight.
    emit sigPasswdString(m_lineEdit->text());
}

// On a wrong password the error line appears and the typed text is selected, so the next try
// replaces it.
void CInfoMessageBox::onPasswdIsRight(bool right) {
    if (right) {
        accept();
        return;
    }
    if (m_errorLabel != nullptr) {
        m_errorLabel->show();
    }
    if (m_lineEdit != nullptr) {
        m_lineEdit->setFocus();
        m_lineEdit->selectAll();
    }
}

// Rejects first, then a close code other than Rejected (0) overrides the result with that code.
void CInfoMessageBox::onBtlCloseClicked() {
    reject();
    if (m_closeCode != Rejected) {
        done(m_closeCode);
    }
}

void CInfoMessageBox::keyPressEvent(QKeyEvent* event) {
    // Escape must not close the box; Return is handled by the password field.
    event->ignore();
}
