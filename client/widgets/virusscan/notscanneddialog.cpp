/*
 * Builds a fixed-size dialog that lists the files a scan could not judge, with a note above, a
 * two-column tree of path and reason, and a close button below. The constructor turns each
 * NotScannedFile into one row. It passes the path and the adapter's detail through One_Line before
 * they reach the cells or tool tips, and it maps the numeric reason through Reason_Text. When
 * `files` holds fewer entries than `total`, the note gains a sentence filled with both counts. The
 * reason column is sized from the distinct reasons seen, so a reason that repeats is measured only
 * once.
 */
#include "client/widgets/virusscan/notscanneddialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"
#include "client/widgets/virusscan/virushooks.h"
#include "sdk/scan_dispatch_adapter.h"

namespace {

constexpr int kTextTitle = 6048;
constexpr int kTextNote = 6047;
constexpr int kTextPartList = 6056;
constexpr int kTextPath = 678;
constexpr int kTextReason = 6049;
constexpr int kTextReasonFirst = 6050;  // reasons 1..5 in order
constexpr int kTextReasonOther = 6055;
constexpr int kTextClose = 6038;
constexpr int kPixConfirm = 5002;
constexpr int kTextButtonColor = 5024;

constexpr int kWidth = 600;
constexpr int kHeight = 420;
constexpr int kMargin = 24;

}  // namespace

// Reasons from KY_NOT_SCANNED_TOO_LARGE through KY_NOT_SCANNED_ENGINE map to consecutive text ids
// starting at kTextReasonFirst, taking the first reason as 1 as that constant's note says; for
// example, reason 3 reads text kTextReasonFirst + 2. Any other value, including 0, gets the one
// generic text.
QString CNotScannedDialog::Reason_Text(uint32_t reason) {
    if (reason >= KY_NOT_SCANNED_TOO_LARGE && reason <= KY_NOT_SCANNED_ENGINE) {
        return CControlSetting::Get_Text(kTextReasonFirst + static_cast<int>(reason) - 1);
    }
    return CControlSetting::Get_Text(kTextReasonOther);
}

// Replaces each C0 control character and DEL with U+FFFD one for one, so the length stays the
// same. A newline or tab in a file name therefore cannot split or shift a row. Characters from
// 0x80 up pass unchanged.
QString CNotScannedDialog::One_Line(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

CNotScannedDialog::CNotScannedDialog(const QVector<NotScannedFile>& files, int total,
                                     QWidget* parent)
    : CSkinDialog(parent) {
    setObjectName(QStringLiteral("NotScannedDialog"));
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("DetailTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(CControlSetting::Get_Text(kTextTitle));
    title->adjustSize();
    // Centres the title vertically within the skin's title bar.
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);
    m_closeButton = Create_Close_Button();
    connect(m_closeButton, &CCommonButton::clicked, this, &QDialog::close);

    QString note = CControlSetting::Get_Text(kTextNote);
    // Applies only when the caller cut the list short. For example, 200 shown of 1000 fills the
    // part-list text with 200 first and then 1000, in the order of the arg calls.
    if (files.size() < total) {
        note += QLatin1Char(' ') +
                CControlSetting::Get_Text(kTextPartList).arg(files.size()).arg(total);
    }
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("InfoContent"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setText(note);
    m_note->setGeometry(kMargin, TITLE_BAR_HEIGHT + 10, kWidth - 2 * kMargin, 40);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("NotScannedList"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels(
        {CControlSetting::Get_Text(kTextPath), CControlSetting::Get_Text(kTextReason)});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list starts 54 below the title bar and leaves 62 pixels at the bottom for the button
    // row, whose button sits 46 above the dialog's bottom edge.
    m_list->setGeometry(kMargin, TITLE_BAR_HEIGHT + 54, kWidth - 2 * kMargin,
                        kHeight - TITLE_BAR_HEIGHT - 54 - 62);
    QList<QTreeWidgetItem*> items;
    items.reserve(files.size());
    // Holds distinct reasons only, used to measure the widest reason text once each.
    QSet<uint32_t> reasons;
    for (const NotScannedFile& file : files) {
        const QString path = One_Line(file.path);
        auto* item = new QTreeWidgetItem({path, Reason_Text(file.reason)});
        const QString detail = One_Line(file.detail);
        item->setToolTip(0, VirusPage::Plain_Tip(path));
        item->setToolTip(
            1, VirusPage::Plain_Tip(detail.isEmpty() ? Reason_Text(file.reason) : detail));
        items << item;
        reasons.insert(file.reason);
    }
    m_list->addTopLevelItems(items);
    // The reason column as wide as its widest text; the path takes the rest.
    int reasonWidth =
        m_list->fontMetrics().horizontalAdvance(CControlSetting::Get_Text(kTextReason));
    for (uint32_t reason : reasons) {
        reasonWidth =
            std::max(reasonWidth, m_list->fontMetrics().horizontalAdvance(Reason_Text(reason)));
    }
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // The reason column is as wide as its widest text plus 24 of padding, capped at half the list
    // width, which is (600 - 48) / 2 = 276. The path column stretches over the rest and elides in
    // the middle.
    header->resizeSection(1, std::min(reasonWidth + 24, (kWidth - 2 * kMargin) / 2));

    m_okButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_okButton->setText(CControlSetting::Get_Text(kTextClose));
    m_okButton->setTextColor(Pool_Color(kTextButtonColor, "#FFFFFF"));
    // Sits 20 pixels from the right edge. This button accepts, while the title bar button only
    // closes.
    m_okButton->move(width() - 20 - m_okButton->width(), height() - 46);
    connect(m_okButton, &CCommonButton::clicked, this, &QDialog::accept);
}
