#include "client/skinmainwindow/contactbox.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/dialogs/modaltestseam.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kTextTitle = 4200;
constexpr int kTextPhone = 4201;
constexpr int kTextEmail = 4202;
constexpr int kTextNotSet = 4203;
constexpr int kTextIntro = 4204;
// The message box's skin.
constexpr int kPixClose = 5001;
constexpr int kPixConfirm = 5002;
constexpr int kTextConfirm = 5004;
constexpr int kTextTitleBarColor = 5022;
constexpr int kTextBodyColor = 5023;
constexpr int kTextButtonColor = 5024;
constexpr int kNumCloseFrames = 5025;
constexpr int kNumCloseRight = 5026;
constexpr int kNumCloseTop = 5027;
constexpr int kTextFrameColor = 5028;
constexpr int kPixAppIcon = 2100003;

constexpr int kWidth = 420;
constexpr int kHeight = 220;
constexpr int kTitleBarHeight = 41;
constexpr int kMarginX = 40;
constexpr int kCaptionWidth = 70;

QColor PoolColor(int id, const char* fallback) {
    const QColor color(CControlSetting::Get_Text(id).trimmed());
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

}  // namespace

CContactBox::CContactBox(const QString& phone, const QString& email, QWidget* parent)
    : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowIcon(QIcon(CControlSetting::Get_Pixmap_Path(kPixAppIcon)));
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(CControlSetting::Get_Text(kTextTitle), this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(
        QStringLiteral("background:transparent;color:#1F2533;font-size:14px;font-weight:bold;"));
    title->adjustSize();
    title->move(15, (kTitleBarHeight - title->height()) / 2);

    m_closeButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixClose),
                                      CControlSetting::Get_Number(kNumCloseFrames), this);
    m_closeButton->move(width() - CControlSetting::Get_Number(kNumCloseRight),
                        CControlSetting::Get_Number(kNumCloseTop));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &CCommonButton::clicked, this, &QDialog::reject);

    auto* intro = new QLabel(CControlSetting::Get_Text(kTextIntro), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("background:transparent;color:#5B6478;font-size:13px;"));
    intro->setGeometry(kMarginX, kTitleBarHeight + 18, kWidth - 2 * kMarginX, 20);

    m_phoneLabel = Add_Row(CControlSetting::Get_Text(kTextPhone), phone, kTitleBarHeight + 50);
    m_emailLabel = Add_Row(CControlSetting::Get_Text(kTextEmail), email, kTitleBarHeight + 78);

    m_confirmButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirmButton->setText(CControlSetting::Get_Text(kTextConfirm));
    m_confirmButton->setTextColor(PoolColor(kTextButtonColor, "#FFFFFF"));
    m_confirmButton->move(width() - 20 - m_confirmButton->width(), height() - 46);
    connect(m_confirmButton, &CCommonButton::clicked, this, &QDialog::accept);
}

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
    const bool empty = value.trimmed().isEmpty();
    valueLabel->setText(empty ? CControlSetting::Get_Text(kTextNotSet) : value);
    valueLabel->setStyleSheet(
        empty ? QStringLiteral("background:transparent;color:#8C93A3;font-size:13px;")
              : QStringLiteral("background:transparent;color:#1F2533;font-size:13px;"));
    const int x = kMarginX + kCaptionWidth;
    valueLabel->setGeometry(x, y, kWidth - x - kMarginX, 22);
    valueLabel->setToolTip(empty ? QString() : value);
    return valueLabel;
}

int CContactBox::exec() {
    CModalTestSeam::Answer answer;
    if (!CModalTestSeam::Take(answer)) {
        return QDialog::exec();
    }
    CModalTestSeam::Notify(this);
    done(answer.typesPassword ? Rejected : answer.result);
    return result();
}

void CContactBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PoolColor(kTextTitleBarColor, "#F5F6FA"));
    painter.drawRect(0, 0, width(), kTitleBarHeight);
    painter.setBrush(PoolColor(kTextBodyColor, "#FFFFFF"));
    painter.drawRect(0, kTitleBarHeight, width(), height() - kTitleBarHeight);
    painter.setPen(PoolColor(kTextFrameColor, "#D5DAE3"));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CContactBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CContactBox::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
}
