/*
 * Builds the restart notice: a fixed 360 by 190 stay-on-top dialog with a warning icon, a wrapped
 * plain-text body and two buttons at the lower right. The restart button emits Emit_RebootSystem
 * and then accepts. The later button and the title bar's close button both reject, so a caller can
 * tell the outcomes apart by the dialog's result. Move_To_Corner places the window against the
 * lower right of the primary screen's free area.
 */
#include "client/widgets/virusscan/rebootnotice.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kTextTitle = 6030;
constexpr int kTextBody = 652;
constexpr int kTextRestart = 6031;
constexpr int kTextLater = 6032;
constexpr int kPixConfirm = 5002;
constexpr int kPixCancel = 5003;
constexpr int kPixWarning = 5009;
constexpr int kTextButtonColor = 5024;
constexpr int kWidth = 360;
constexpr int kHeight = 190;

}  // namespace

CRebootNotice::CRebootNotice(QWidget* parent) : CSkinDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("DetailTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(CControlSetting::Get_Text(kTextTitle));
    title->adjustSize();
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);
    CCommonButton* close = Create_Close_Button();
    connect(close, &CCommonButton::clicked, this, &QDialog::reject);

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(kPixWarning)));
    icon->adjustSize();
    icon->move(24, TITLE_BAR_HEIGHT + 20);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("NoticeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setText(CControlSetting::Get_Text(kTextBody));
    // The text begins after the icon and keeps at least 32 pixels for it even when the pixmap did
    // not load and left the label narrow.
    const int x = icon->x() + qMax(icon->width(), 32) + 14;
    m_text->setGeometry(x, TITLE_BAR_HEIGHT + 16, kWidth - x - 20, 80);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QColor captions = Pool_Color(kTextButtonColor, "#FFFFFF");
    m_confirm = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirm->setText(CControlSetting::Get_Text(kTextRestart));
    m_confirm->setTextColor(captions);
    m_confirm->move(width() - 20 - m_confirm->width(), height() - 46);
    m_later = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixCancel), 4, this);
    m_later->setText(CControlSetting::Get_Text(kTextLater));
    m_later->setTextColor(captions);
    // Buttons are laid out right to left: the later button sits 10 pixels left of the confirm
    // button.
    m_later->move(m_confirm->x() - 10 - m_later->width(), height() - 46);
    connect(m_confirm, &CCommonButton::clicked, this, [this]() {
        // The signal goes out before accept closes the dialog.
        emit Emit_RebootSystem();
        accept();
    });
    connect(m_later, &CCommonButton::clicked, this, &QDialog::reject);
}

void CRebootNotice::Move_To_Corner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window keeps its current place.
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // Places the window 12 pixels in from the right and bottom of the area that excludes taskbars;
    // right() and bottom() are the last pixel inside that area.
    move(area.right() - width() - 12, area.bottom() - height() - 12);
}
