/*
 * Shows patch notices in a window with a list, one row widget per patch across every notice
 * received. A row starts folded, with its description cut to one line. Its fold control swaps in
 * the wrapped full text and emits sig_fold with the row's number, and the window answers by
 * resizing that list item. Rows are numbered by their position when added, so that number is also
 * the list index the window looks up.
 */
#include "lib_pop_ui/dazovivov/dazovivovwidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"

namespace {

// Picture ids handed to CControlSetting for the folded and the open fold control.
constexpr int kPixExpand = 5107;
constexpr int kPixCollapse = 5108;

const char* const kListStyle =
    "QListWidget{background:#ffffff;border:0px solid gray; color:#393164; }"
    "QListWidget::Item{padding-top:1px; padding-bottom:3px; }"
    "QListWidget::Item:hover{background:#ffffff; }"
    "QListWidget::Item:selected{background:#ffffff; }"
    "QScrollBar:vertical{width:10px;background:transparent;padding-bottom:2px;"
    "border-bottom-right-radius:4px;}"
    "QScrollBar::handle:vertical{background:#d7d7d7;border: 1px solid "
    "#d7d7d7;border-radius:4px;min-height: 50px;}"
    "QScrollBar::add-line:vertical{height:0px;}QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: "
    "transparent;border:0,0,0,0;}";

// A label that reports a click, for the fold control.
class FoldLabel : public QLabel {
public:
    explicit FoldLabel(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left release still inside the label counts, so dragging off cancels the click; an
        // unset onClick does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick) {
            onClick();
        }
    }
};

}  // namespace

// ---- dazovivovitemwidget ----

dazovivovitemwidget::dazovivovitemwidget(const pop_patch_info& patch, int row, QWidget* parent)
    : QWidget(parent), m_row(row) {
    setStyleSheet(QStringLiteral("QToolTip {background-color:white}"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 4, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    auto* name = new CSkinLabel(this);
    name->setObjectName(QStringLiteral("NoticeListTitle"));
    name->setTextFormat(Qt::PlainText);
    name->setElideMode(Qt::ElideRight);
    name->setText(Pop_Text(patch.patch_name));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    grid->addWidget(name, 0, 0);

    auto* fold = new FoldLabel(this);
    fold->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(kPixExpand)));
    fold->onClick = [this]() { slt_foldBtnclicked(); };
    m_fold = fold;
    grid->addWidget(m_fold, 0, 1, Qt::AlignRight | Qt::AlignVCenter);

    QStringList facts;
    // Number and date are joined with two spaces, and an empty one is left out; with no number,
    // only the date shows.
    for (const std::string& fact : {patch.patch_num, patch.patch_time}) {
        const QString text = Pop_Text(fact);
        if (!text.isEmpty()) {
            facts << text;
        }
    }
    auto* info = new CSkinLabel(this);
    info->setObjectName(QStringLiteral("NoticeListText"));
    info->setTextFormat(Qt::PlainText);
    info->setElideMode(Qt::ElideRight);
    info->setText(facts.join(QStringLiteral("  ")));
    grid->addWidget(info, 1, 0, 1, 2);

    // Folded: one line, cut; open: the whole description.
    m_descript = new CSkinLabel(this);
    m_descript->setObjectName(QStringLiteral("NoticeListText"));
    m_descript->setTextFormat(Qt::PlainText);
    m_descript->setElideMode(Qt::ElideRight);
    // Both labels get the same text; only one of them is visible at a time.
    m_descript->setText(Pop_Text(patch.patch_desc));
    grid->addWidget(m_descript, 2, 0, 1, 2);
    m_fullDescript = new QLabel(this);
    m_fullDescript->setObjectName(QStringLiteral("NoticeListText"));
    m_fullDescript->setTextFormat(Qt::PlainText);
    m_fullDescript->setWordWrap(true);
    m_fullDescript->setText(Pop_Text(patch.patch_desc));
    m_fullDescript->hide();
    grid->addWidget(m_fullDescript, 3, 0, 1, 2);
    // Column 0 takes the spare width, which pushes the fold control to the right edge.
    grid->setColumnStretch(0, 1);
}

void dazovivovitemwidget::slt_foldBtnclicked() {
    // Toggles the state, then swaps the picture and which description is shown; the emitted row
    // lets the window recompute this row's height.
    m_open = !m_open;
    m_fold->setPixmap(
        QPixmap(CControlSetting::Get_Pixmap_Path(m_open ? kPixCollapse : kPixExpand)));
    m_descript->setVisible(!m_open);
    m_fullDescript->setVisible(m_open);
    emit sig_fold(m_row);
}

// ---- dazovivovlistwidget ----

dazovivovlistwidget::dazovivovlistwidget(QWidget* parent) : QListWidget(parent) {
    setStyleSheet(QLatin1String(kListStyle));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
}

void dazovivovlistwidget::Add_Patch(const pop_patch_info& patch) {
    // The item is added first, so count() - 1 is the new row's index.
    auto* item = new QListWidgetItem(this);
    auto* row = new dazovivovitemwidget(patch, count() - 1);
    // The row is fixed at 12 pixels narrower than the list, and the size hint below is taken at
    // that width.
    row->setFixedWidth(width() - 12);
    item->setSizeHint(row->sizeHint());
    // The row widget is created without a parent; setItemWidget places it in the list.
    setItemWidget(item, row);
}

dazovivovitemwidget* dazovivovlistwidget::Row_Widget(int row) const {
    // qobject_cast gives null when the item's widget is not a row widget.
    return qobject_cast<dazovivovitemwidget*>(itemWidget(item(row)));
}

// ---- dazovivovwidget ----

dazovivovwidget::dazovivovwidget(const pop_vulfix_info& first, ReplySender sender,
                                 int closeCountdown, QWidget* parent)
    : CPopNoticeWindow(first, std::move(sender), closeCountdown, "dazovivov widget", parent) {
    m_list = new dazovivovlistwidget(this);
    // The list fills the window's width less 1 pixel on each side, from LIST_TOP down to
    // List_Bottom().
    m_list->setGeometry(1, LIST_TOP, WIDTH - 2, List_Bottom() - LIST_TOP);
}

void dazovivovwidget::InsertWidgetList(const pop_vulfix_info& info) {
    KYLOG_TRACE << "Insert data to pop widget!";
    // Every notice is kept; Heads and Head read them back by index.
    m_notices.push_back(info);
    for (const pop_patch_info& patch : info.content) {
        m_list->Add_Patch(patch);
        // The row just added is the last one, so its fold signal is wired here; rows from earlier
        // notices were wired when they were added.
        if (dazovivovitemwidget* row = m_list->Row_Widget(m_list->count() - 1)) {
            connect(row, &dazovivovitemwidget::sig_fold, this,
                    &dazovivovwidget::onResizeListWidget);
        }
    }
    Refresh_From(info);
}

void dazovivovwidget::onResizeListWidget(int row) {
    dazovivovitemwidget* widget = m_list->Row_Widget(row);
    if (widget != nullptr) {
        // adjustSize recomputes the row for whichever description is now visible, and the new size
        // hint makes the list lay the item out at that height.
        widget->adjustSize();
        m_list->item(row)->setSizeHint(widget->sizeHint());
    }
}
