/*
 * Builds a fixed 500 by 340 dialog for one ThreatRow: the plain-text title and threat name, then a
 * read-only text block with one "caption + value" line per field, a folder link and a close
 * button. The row is copied into m_row. The link passes Shown_Path of that path to the caller's
 * showFile callback and emits clicked. Captions and pictures come from CControlSetting by id.
 */
#include "client/widgets/virusscan/virusdetailwidget.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/virusscan/scanviruslist.h"
#include "foundation/log.h"

namespace {

constexpr int kTextTitle = 694;
constexpr int kTextType = 6036;
constexpr int kTextLocation = 693;
constexpr int kTextSize = 685;
constexpr int kTextFoundAt = 692;
constexpr int kTextFolder = 674;
constexpr int kTextHandling = 6033;
constexpr int kTextEngine = 6034;
constexpr int kTextHash = 6035;
constexpr int kTextClose = 6038;
constexpr int kTextHandleFirst = 664;
constexpr int kPixConfirm = 5002;
constexpr int kTextButtonColor = 5024;

constexpr int kWidth = 500;
constexpr int kHeight = 340;
constexpr int kMargin = 24;

// Fires onClick only on a left-button release inside the label, so a press dragged off the label
// does nothing; with no callback set it does nothing at all.
class CLinkLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick) {
            onClick();
        }
    }
};

}  // namespace

QString virusdetailwidget::Shown_Path(const QString& path) {
    // indexOf finds the first "=>", so "a.zip=>b.zip=>c.exe" maps to "a.zip".
    const int mark = static_cast<int>(path.indexOf(QStringLiteral("=>")));
    // "=>" must come after position 0, and the whole path must not exist as a file. For example, a
    // missing "/tmp/a.zip=>x/b.exe" gives "/tmp/a.zip", while "=>b" is returned unchanged.
    if (mark > 0 && !QFileInfo::exists(path)) {
        return path.left(mark);
    }
    return path;
}

QString virusdetailwidget::Handle_Text(int handleType) {
    // For example, handleType 2 reads id kTextHandleFirst + 2, while -1 or 7 fall back to
    // kTextHandleFirst itself.
    const int id =
        (handleType >= 0 && handleType <= 3) ? kTextHandleFirst + handleType : kTextHandleFirst;
    return CControlSetting::Get_Text(id);
}

virusdetailwidget::virusdetailwidget(const ThreatRow& row,
                                     std::function<void(const QString&)> showFile, QWidget* parent)
    : CSkinDialog(parent), m_row(row), m_showFile(std::move(showFile)) {
    KYLOG_TRACE << "start new detail widget !";
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(CControlSetting::Get_Text(kTextTitle));
    title->setObjectName(QStringLiteral("DetailTitle"));
    title->adjustSize();
    // Centres the title vertically within the title bar.
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);
    m_closeButton = Create_Close_Button();
    // The title bar's button closes the dialog, while the bottom button accepts it.
    connect(m_closeButton, &CCommonButton::clicked, this, &QDialog::close);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("VirusNameStyle"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(row.name);
    m_name->setToolTip(row.name);
    m_name->setGeometry(kMargin, TITLE_BAR_HEIGHT + 14, kWidth - 2 * kMargin, 24);

    const auto line = [](int textId, const QString& value) {
        // The caption is followed by the value with no separator, and each line ends in '\n'.
        return CControlSetting::Get_Text(textId) + value + QLatin1Char('\n');
    };
    QString text;
    text += line(kTextType, row.type);
    text += line(kTextLocation, row.path);
    const QString size = CVirusItem::Size_Text(row.fileSize);
    // Below a kilobyte or not a number, this shows "512 B"; otherwise it shows the scaled text
    // with the exact byte count in parentheses.
    text += line(kTextSize, size.isEmpty() ? row.fileSize + QStringLiteral(" B")
                                           : size + QStringLiteral(" (") + row.fileSize +
                                                 QStringLiteral(" B)"));
    // A foundAt of 0, the default, leaves out the line; the time is formatted in local time.
    if (row.foundAt > 0) {
        text += line(kTextFoundAt, QDateTime::fromSecsSinceEpoch(row.foundAt)
                                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    text += line(kTextHandling, Handle_Text(row.handleType));
    if (!row.engineText.isEmpty()) {
        text += line(kTextEngine, row.engineText);
    }
    if (!row.threatId.isEmpty()) {
        text += line(kTextHash, row.threatId);
    }
    // Drops the last '\n' so the block has no empty last line.
    text.chop(1);
    // Long paths wrap anywhere; the text can be selected and copied.
    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("InfoContent"));
    m_info->setReadOnly(true);
    m_info->setFrameShape(QFrame::NoFrame);
    m_info->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_info->setPlainText(text);
    // The height leaves 64 px under the block for the link and button row, which starts 46 px
    // above the bottom.
    m_info->setGeometry(kMargin, TITLE_BAR_HEIGHT + 44, kWidth - 2 * kMargin,
                        kHeight - TITLE_BAR_HEIGHT - 44 - 64);

    auto* link = new CLinkLabel(this);
    link->setObjectName(QStringLiteral("DetailLink"));
    link->setTextFormat(Qt::PlainText);
    link->setText(CControlSetting::Get_Text(kTextFolder));
    link->setCursor(Qt::PointingHandCursor);
    link->adjustSize();
    // Centres the link in a 36 px band on the same row as the button at height - 46.
    link->move(kMargin, kHeight - 46 + (36 - link->height()) / 2);
    // The label is a child of the dialog, so the captured this outlives every click.
    link->onClick = [this]() { onLabelOpenDir(); };
    m_folderLink = link;

    m_okButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_okButton->setText(CControlSetting::Get_Text(kTextClose));
    m_okButton->setTextColor(Pool_Color(kTextButtonColor, "#FFFFFF"));
    // Right-aligned, 20 px from the dialog's edge.
    m_okButton->move(width() - 20 - m_okButton->width(), height() - 46);
    connect(m_okButton, &CCommonButton::clicked, this, &QDialog::accept);
}

virusdetailwidget::~virusdetailwidget() {
    KYLOG_TRACE << "virusdetailwidget release";
}

void virusdetailwidget::onLabelOpenDir() {
    // Computed at click time, so the existence test in Shown_Path reflects the files as they are
    // now.
    const QString path = Shown_Path(m_row.path);
    KYLOG_TRACE << "onLabelOpenDir " << CommonUtils::ToAString(path);
    // clicked is emitted before the callback check, so listeners get it even when there is no
    // callback.
    emit clicked();
    if (!m_showFile) {
        KYLOG_ERROR << "OPEN DIE FAIL,PATH IS:" << CommonUtils::ToAString(path);
        return;
    }
    m_showFile(path);
}
