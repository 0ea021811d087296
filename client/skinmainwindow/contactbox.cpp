/*
 * Builds a fixed-size skinned dialog that shows the administrator's telephone number and e-mail
 * address as two caption/value rows under an introduction line. It has a title label, a close
 * button that rejects the dialog and a confirm button that accepts it. Add_Row lays out one row at
 * a given height and returns its value label, which the accessors hand out.
 */
#include "client/skinmainwindow/contactbox.h"

#include <QLabel>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kTextTitle = 4200;
constexpr int kTextPhone = 4201;
constexpr int kTextEmail = 4202;
constexpr int kTextNotSet = 4203;
constexpr int kTextIntro = 4204;
// The message box's skin.
constexpr int kPixConfirm = 5002;
constexpr int kTextConfirm = 5004;
constexpr int kTextButtonColor = 5024;

// Layout in pixels: rows start 40 from the left, captions are 70 wide, and the values fill the
// rest.
constexpr int kWidth = 420;
constexpr int kHeight = 220;
constexpr int kMarginX = 40;
constexpr int kCaptionWidth = 70;

}  // namespace

CContactBox::CContactBox(const QString& phone, const QString& email, QWidget* parent)
    : CSkinDialog(parent) {
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(CControlSetting::Get_Text(kTextTitle), this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(
        QStringLiteral("background:transparent;color:#1F2533;font-size:14px;font-weight:bold;"));
    title->adjustSize();
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);

    m_closeButton = Create_Close_Button();
    connect(m_closeButton, &CCommonButton::clicked, this, &QDialog::reject);

    auto* intro = new QLabel(CControlSetting::Get_Text(kTextIntro), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("background:transparent;color:#5B6478;font-size:13px;"));
    // Width 420 - 2 * 40 = 340, the same margins as the rows below.
    intro->setGeometry(kMarginX, TITLE_BAR_HEIGHT + 18, kWidth - 2 * kMarginX, 20);

    // Rows sit 28 pixels apart, each 22 high.
    m_phoneLabel = Add_Row(CControlSetting::Get_Text(kTextPhone), phone, TITLE_BAR_HEIGHT + 50);
    m_emailLabel = Add_Row(CControlSetting::Get_Text(kTextEmail), email, TITLE_BAR_HEIGHT + 78);

    m_confirmButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirmButton->setText(CControlSetting::Get_Text(kTextConfirm));
    m_confirmButton->setTextColor(Pool_Color(kTextButtonColor, "#FFFFFF"));
    // Placed 20 pixels from the right edge and 46 from the bottom, whatever the button's own
    // width.
    m_confirmButton->move(width() - 20 - m_confirmButton->width(), height() - 46);
    connect(m_confirmButton, &CCommonButton::clicked, this, &QDialog::accept);
}

// The labels and buttons are children of the dialog, so Qt deletes them with it.
CContactBox::~CContactBox() = default;

QLabel* CContactBox::Add_Row(const QString& caption, const QString& value, int y) {
    auto* captionLabel = new QLabel(caption, this);
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->setStyleSheet(
        QStringLiteral("background:transparent;color:#5B6478;font-size:13px;"));
    captionLabel->setGeometry(kMarginX, y, kCaptionWidth, 22);

    // The values come from the settings: plain text, selectable so they can be copied.
    auto* valueLabel = new QLabel(this);
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A value made only of blanks counts as empty. It shows the not-set text in a lighter colour,
    // with no tooltip.
    const bool empty = value.trimmed().isEmpty();
    valueLabel->setText(empty ? CControlSetting::Get_Text(kTextNotSet) : value);
    valueLabel->setStyleSheet(
        empty ? QStringLiteral("background:transparent;color:#8C93A3;font-size:13px;")
              : QStringLiteral("background:transparent;color:#1F2533;font-size:13px;"));
    // x = 40 + 70 = 110, so the value is 420 - 110 - 40 = 270 wide.
    const int x = kMarginX + kCaptionWidth;
    valueLabel->setGeometry(x, y, kWidth - x - kMarginX, 22);
    valueLabel->setToolTip(empty ? QString() : value);
    return valueLabel;
}
