/*
 * Supplies the frame that skinned boxes share. The constructor drops the system frame, paintEvent
 * draws the title bar, body and border in pool colours, and the mouse handlers let the user drag
 * the window. Subclasses set their size before calling Create_Close_Button, since it places the
 * button from the present width.
 */
#include "base_ui/dialogs/skindialog.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kPixClose = 5001;
constexpr int kTextTitleBarColor = 5022;
constexpr int kTextBodyColor = 5023;
constexpr int kNumCloseFrames = 5025;
constexpr int kNumCloseRight = 5026;
constexpr int kNumCloseTop = 5027;
constexpr int kTextFrameColor = 5028;
constexpr int kPixAppIcon = 2100003;

}  // namespace

CSkinDialog::CSkinDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // With no system background, paintEvent must cover every pixel, and its two filled rectangles
    // do.
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowIcon(QIcon(CControlSetting::Get_Pixmap_Path(kPixAppIcon)));
}

QColor CSkinDialog::Pool_Color(int id, const char* fallback) {
    // Trimmed so that spaces around a colour name in the pool still parse.
    const QColor color(CControlSetting::Get_Text(id).trimmed());
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

CCommonButton* CSkinDialog::Create_Close_Button() {
    auto* button = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixClose),
                                     CControlSetting::Get_Number(kNumCloseFrames), this);
    button->move(width() - CControlSetting::Get_Number(kNumCloseRight),
                 CControlSetting::Get_Number(kNumCloseTop));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void CSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Pool_Color(kTextTitleBarColor, "#F5F6FA"));
    painter.drawRect(0, 0, width(), TITLE_BAR_HEIGHT);
    painter.setBrush(Pool_Color(kTextBodyColor, "#FFFFFF"));
    painter.drawRect(0, TITLE_BAR_HEIGHT, width(), height() - TITLE_BAR_HEIGHT);
    painter.setPen(Pool_Color(kTextFrameColor, "#D5DAE3"));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect covers one pixel past its width and height, so the - 1 keeps
    // the border inside the window.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The offset of the press from the frame's corner is kept so the window follows the cursor
        // without jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
}
