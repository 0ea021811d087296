/*
 * Shows the threats of a scan as a paged, grouped list, with one group per threat type, in the
 * order each type first appeared, and the rows of that type beneath it. The threat book holds the
 * rows, their checked state and which rows are listed; this widget only remembers each row's type
 * and which types are folded. Add_Row and the state setters only schedule a refresh, while paging,
 * folding and check clicks refresh at once. Each refresh flattens the groups into lines, cuts out
 * the current page and shows it in a fixed pool of reused group and row widgets. Check clicks go
 * to the book and then emit sig_checkChanged.
 */
#include "client/widgets/virusscan/scanviruslist.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>

#include <QPainter>
#include <QTimer>
#include <functional>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "client/widgets/virusscan/threatbook.h"
#include "client/widgets/virusscan/virushooks.h"

namespace {

constexpr int kTextColPath = 678;
constexpr int kTextColName = 679;
constexpr int kTextColAction = 681;
constexpr int kTextTrust = 672;
constexpr int kTextDetail = 673;
constexpr int kTextFolder = 674;
constexpr int kTextPrev = 683;
constexpr int kTextNext = 684;
constexpr int kTextSelectAll = 6025;
constexpr int kTextPage = 6026;
constexpr int kTextColSize = 6007;
constexpr int kPixFoldOpen = 3040;
constexpr int kPixFoldClosed = 3041;
constexpr int kPixPrev = 3042;
constexpr int kPixNext = 3043;
constexpr int kPixTrust = 3044;
constexpr int kPixDetail = 3045;
constexpr int kPixFolder = 3046;

// Fixed heights in pixels; the widget's total height is header + kLinesPerPage lines + footer.
constexpr int kLineHeight = 32;
constexpr int kHeaderHeight = 30;
constexpr int kFooterHeight = 30;
// Delay that batches a burst of added rows into a single refresh.
constexpr int kRefreshMs = 60;

// Column places, shared by the header and the rows.
constexpr int kColCheck = 12;
// Path, name and size columns each start at their x and span their width; the action buttons start
// at kColAction and run to the right edge.
constexpr int kColPath = 40;
constexpr int kColPathWidth = 250;
constexpr int kColName = 300;
constexpr int kColNameWidth = 150;
constexpr int kColSize = 458;
constexpr int kColSizeWidth = 90;
constexpr int kColAction = 556;

// Plain text, so a path or threat name holding markup characters is shown as written.
QLabel* Plain_Label(QWidget* parent, const char* object) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A small picture that acts as a button.
class CPictureButton : public QLabel {
public:
    CPictureButton(int pictureId, const QString& tip, QWidget* parent) : QLabel(parent) {
        setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(pictureId)));
        setToolTip(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(20, 20);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background:transparent;"));
    }
    std::function<void()> onClick;

protected:
    // The click fires only for a left release inside the picture, while it is enabled and a
    // handler is set; dragging off before release cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isEnabled() && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint()) && onClick) {
            onClick();
        }
    }
};

}  // namespace

// ---- CSwitchPageBtn ----

CSwitchPageBtn::CSwitchPageBtn(int pictureId, QWidget* parent) : QWidget(parent) {
    // The picture is a horizontal strip of four equal frames: normal, hover, pressed and disabled.
    m_strip = QPixmap(CControlSetting::Get_Pixmap_Path(pictureId));
    // Without a picture the button is 24 by 24 and paints nothing.
    const int w = m_strip.isNull() ? 24 : m_strip.width() / 4;
    resize(w, m_strip.isNull() ? 24 : m_strip.height());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void CSwitchPageBtn::Set_Enabled(bool enabled) {
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void CSwitchPageBtn::paintEvent(QPaintEvent*) {
    if (m_strip.isNull()) {
        return;
    }
    // Disabled outranks pressed, and pressed outranks hover, so a disabled button never shows the
    // hover frame.
    const int frame = !m_enabled ? 3 : m_pressed ? 2 : m_hover ? 1 : 0;
    const int w = m_strip.width() / 4;
    QPainter painter(this);
    painter.drawPixmap(rect(), m_strip, QRect(frame * w, 0, w, m_strip.height()));
}

void CSwitchPageBtn::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void CSwitchPageBtn::leaveEvent(QEvent*) {
    m_hover = false;
    // Leaving also drops the press, so releasing outside never counts as a click.
    m_pressed = false;
    update();
}

void CSwitchPageBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void CSwitchPageBtn::mouseReleaseEvent(QMouseEvent* event) {
    const bool was = m_pressed;
    m_pressed = false;
    update();
    // A click needs the press to have started on this button and the release to land inside it.
    if (was && m_enabled && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

// ---- CThreatItem ----

CThreatItem::CThreatItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ThreatGroup"));
    setAttribute(Qt::WA_StyledBackground);
    m_foldButton = new CPictureButton(kPixFoldOpen, QString(), this);
    // Fold button at (6, 6) and check box at (28, 8), centred in the 32 px line; the title fills
    // the rest up to the action column.
    m_foldButton->move(kColCheck - 6, (kLineHeight - 20) / 2);
    static_cast<CPictureButton*>(m_foldButton)->onClick = [this]() { slt_foldBtnclicked(); };
    m_check = new QCheckBox(this);
    m_check->setTristate(false);
    m_check->move(kColPath - 12, (kLineHeight - 16) / 2);
    connect(m_check, &QCheckBox::clicked, this, &CThreatItem::slt_checkBoxClicked);
    m_title = Plain_Label(this, "ThreatGroupTitle");
    m_title->setGeometry(kColPath + 12, 0, kColAction - kColPath - 12, kLineHeight);
}

// Only repaints from the given values; Refresh calls it again whenever the list changes.
void CThreatItem::Set_Group(const QString& type, int count, Qt::CheckState check, bool folded,
                            bool enabled) {
    m_type = type;
    m_folded = folded;
    m_foldButton->setPixmap(
        QPixmap(CControlSetting::Get_Pixmap_Path(folded ? kPixFoldClosed : kPixFoldOpen)));
    m_check->setCheckState(check);
    m_check->setEnabled(enabled);
    m_title->setText(QStringLiteral("%1 (%2)").arg(type).arg(count));
    m_title->setToolTip(type);
}

void CThreatItem::slt_foldBtnclicked() {
    // Flips the local flag first, so the signal carries the state the user asked for; the list
    // then refreshes and sets it again from m_folded.
    m_folded = !m_folded;
    emit sig_fold(m_type, m_folded);
}

void CThreatItem::slt_checkBoxClicked() {
    // A partly checked group becomes checked.
    emit sig_threatTitleCheckBoxClicked(m_type, m_check->checkState() != Qt::Unchecked);
}

// ---- CVirusItem ----

CVirusItem::CVirusItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ThreatRow"));
    setAttribute(Qt::WA_StyledBackground);
    m_check = new QCheckBox(this);
    m_check->move(kColPath - 12, (kLineHeight - 16) / 2);
    connect(m_check, &QCheckBox::clicked, this, &CVirusItem::slt_checkBoxClicked);
    m_path = new CSkinLabel(this);
    m_path->setObjectName(QStringLiteral("ThreatRowPath"));
    m_path->setTextFormat(Qt::PlainText);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setGeometry(kColPath + 12, 0, kColPathWidth - 12, kLineHeight);
    m_name = Plain_Label(this, "ThreatRowName");
    m_name->setGeometry(kColName, 0, kColNameWidth, kLineHeight);
    m_size = Plain_Label(this, "ThreatRowSize");
    m_size->setGeometry(kColSize, 0, kColSizeWidth, kLineHeight);
    auto* trust = new CPictureButton(kPixTrust, CControlSetting::Get_Text(kTextTrust), this);
    trust->onClick = [this]() { slt_trustBtnClicked(); };
    auto* detail = new CPictureButton(kPixDetail, CControlSetting::Get_Text(kTextDetail), this);
    detail->onClick = [this]() { slt_openDirBtnClicked(); };
    auto* folder = new CPictureButton(kPixFolder, CControlSetting::Get_Text(kTextFolder), this);
    // Carries the row's book index, which Set_Row stores, so the same widget can be reused for any
    // row.
    folder->onClick = [this]() { emit sig_folderBtnClicked(m_index); };
    m_trust = trust;
    m_detail = detail;
    m_folder = folder;
    const int y = (kLineHeight - 20) / 2;
    m_trust->move(kColAction, y);
    m_detail->move(kColAction + 28, y);
    m_folder->move(kColAction + 56, y);
}

// A non-empty note takes the size cell's place, and the cell's tooltip becomes the note.
void CVirusItem::Set_Row(int index, const QString& path, const QString& name, const QString& size,
                         const QString& note, bool checked, bool enabled, bool trustEnabled) {
    m_index = index;
    m_check->setChecked(checked);
    m_check->setEnabled(enabled);
    m_path->setText(path);
    m_path->setToolTip(VirusPage::Plain_Tip(path));
    m_name->setText(QFontMetrics(m_name->font()).elidedText(name, Qt::ElideRight, kColNameWidth));
    m_name->setToolTip(VirusPage::Plain_Tip(name));
    // The object name selects the style, so the widget is unpolished and polished again to apply
    // the new rules at once.
    m_size->setObjectName(note.isEmpty() ? QStringLiteral("ThreatRowSize")
                                         : QStringLiteral("ThreatRowNote"));
    m_size->style()->unpolish(m_size);
    m_size->style()->polish(m_size);
    const QString sizeText = note.isEmpty() ? size : note;
    m_size->setText(
        QFontMetrics(m_size->font()).elidedText(sizeText, Qt::ElideRight, kColSizeWidth));
    m_size->setToolTip(note);
    // Trust is offered only when the row itself is enabled and trust is enabled for the whole
    // list.
    m_trust->setEnabled(enabled && trustEnabled);
}

// Parses a byte count and picks the largest unit it exceeds by more than the margin, for example
// "1536" gives "1.50KB" and "1024" gives "1024B", since it is not above 1024. Text that does not
// parse and negative values give an empty string.
QString CVirusItem::Size_Text(const QString& bytes) {
    bool ok = false;
    const float size = bytes.toFloat(&ok);
    if (!ok) {
        return QString();
    }
    const double margin = 0.0001;
    const double tb = 1099511627776.0;
    const double gb = 1073741824.0;
    const double mb = 1048576.0;
    const double kb = 1024.0;
    if (size - tb >= margin) {
        return QString::asprintf("%.2fTB", size / tb);
    }
    if (size - gb >= margin) {
        return QString::asprintf("%.2fGB", size / gb);
    }
    if (size - mb >= margin) {
        return QString::asprintf("%.2fMB", size / mb);
    }
    if (size - kb >= margin) {
        return QString::asprintf("%.2fKB", size / kb);
    }
    // Small files are often scripts and droppers: their size is shown too, not a blank.
    if (size >= 0) {
        return QString::asprintf("%.0fB", static_cast<double>(size));
    }
    return QString();
}

void CVirusItem::slt_checkBoxClicked() {
    emit sig_checkBoxClick(m_index, m_check->isChecked());
}

void CVirusItem::slt_trustBtnClicked() {
    emit sig_trustBtnClicked(m_index);
}

void CVirusItem::slt_openDirBtnClicked() {
    emit sig_detailBtnClicked(m_index);
}

// ---- CScanVirusListWidget ----

CScanVirusListWidget::CScanVirusListWidget(CThreatBook* book, QWidget* parent)
    : QWidget(parent), m_book(book) {
    setObjectName(QStringLiteral("ThreatList"));
    setAttribute(Qt::WA_StyledBackground);
    auto* header = new QWidget(this);
    m_header = header;
    header->setObjectName(QStringLiteral("ThreatListHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // 634 is the starting width; resizeEvent stretches the header to the widget's width.
    header->setGeometry(0, 0, 634, kHeaderHeight);
    m_allCheck = new QCheckBox(header);
    m_allCheck->setObjectName(QStringLiteral("ThreatListCheck"));
    m_allCheck->setText(CControlSetting::Get_Text(kTextSelectAll));
    m_allCheck->adjustSize();
    m_allCheck->move(kColCheck, (kHeaderHeight - m_allCheck->height()) / 2);
    connect(m_allCheck, &QCheckBox::clicked, this, &CScanVirusListWidget::slt_checkBoxClicked);
    // The path column's caption sits after the check-all box, whatever its length.
    const struct {
        int textId;
        int x;
        int width;
    } columns[] = {{kTextColPath, kColPath + 12, kColPathWidth - 12},
                   {kTextColName, kColName, kColNameWidth},
                   {kTextColSize, kColSize, kColSizeWidth},
                   {kTextColAction, kColAction, 634 - kColAction}};
    for (const auto& column : columns) {
        QLabel* label = Plain_Label(header, "ThreatListColumn");
        label->setText(CControlSetting::Get_Text(column.textId));
        int x = column.x;
        // The path caption starts at least 16 px right of the check-all box and keeps its right
        // edge: if the box ends at 80, x becomes max(52, 96) = 96 and the width becomes 52 + 238 -
        // 96 = 194.
        if (column.textId == kTextColPath) {
            x = qMax(x, m_allCheck->geometry().right() + 16);
        }
        label->setGeometry(x, 0, column.x + column.width - x, kHeaderHeight);
        m_columns.append(label);
    }
    m_body = new QWidget(this);
    m_body->move(0, kHeaderHeight);
    // One group widget and one row widget per line, because any line of a page may be either kind;
    // Refresh shows as many of each as the page uses.
    for (int i = 0; i < kLinesPerPage; ++i) {
        auto* group = new CThreatItem(m_body);
        connect(group, &CThreatItem::sig_fold, this, &CScanVirusListWidget::slt_foldBtnClicked);
        connect(group, &CThreatItem::sig_threatTitleCheckBoxClicked, this,
                &CScanVirusListWidget::slt_threatTitleCheckBoxClicked);
        group->hide();
        m_groupWidgets.append(group);
        auto* row = new CVirusItem(m_body);
        connect(row, &CVirusItem::sig_checkBoxClick, this,
                &CScanVirusListWidget::slt_virusCheckBoxClicked);
        connect(row, &CVirusItem::sig_trustBtnClicked, this,
                &CScanVirusListWidget::slt_virusTrustBtnClicked);
        // Detail and folder clicks are forwarded as they are, without the finished or trust checks
        // that the check boxes and the trust button go through.
        connect(row, &CVirusItem::sig_detailBtnClicked, this,
                &CScanVirusListWidget::sig_virusDetailBtnClicked);
        connect(row, &CVirusItem::sig_folderBtnClicked, this,
                &CScanVirusListWidget::sig_virusFolderBtnClicked);
        row->hide();
        m_rowWidgets.append(row);
    }
    m_pageLabel = Plain_Label(this, "ThreatListPage");
    m_pageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_prev = new CSwitchPageBtn(kPixPrev, this);
    m_prev->setToolTip(CControlSetting::Get_Text(kTextPrev));
    m_next = new CSwitchPageBtn(kPixNext, this);
    m_next->setToolTip(CControlSetting::Get_Text(kTextNext));
    connect(m_prev, &CSwitchPageBtn::clicked, this, &CScanVirusListWidget::slt_prePageBtnClicked);
    connect(m_next, &CSwitchPageBtn::clicked, this, &CScanVirusListWidget::slt_nextPageBtnClicked);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshMs);
    // A single-shot timer, so many scheduled changes lead to one Refresh.
    connect(m_refreshTimer, &QTimer::timeout, this, &CScanVirusListWidget::Refresh);
    resize(634, kHeaderHeight + kLinesPerPage * kLineHeight + kFooterHeight);
}

void CScanVirusListWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_header->setGeometry(0, 0, width(), kHeaderHeight);
    m_body->setGeometry(0, kHeaderHeight, width(), kLinesPerPage * kLineHeight);
    const int footerY = kHeaderHeight + kLinesPerPage * kLineHeight;
    // The next button sits 8 px from the right edge and the previous button 6 px to its left; the
    // page label runs from x = 8 to 8 px before the previous button.
    const int buttonY = footerY + (kFooterHeight - m_next->height()) / 2;
    m_next->move(width() - m_next->width() - 8, buttonY);
    m_prev->move(m_next->x() - m_prev->width() - 6, buttonY);
    m_pageLabel->setGeometry(8, footerY, m_prev->x() - 16, kFooterHeight);
    for (CThreatItem* group : m_groupWidgets) {
        group->resize(width(), kLineHeight);
    }
    for (CVirusItem* row : m_rowWidgets) {
        row->resize(width(), kLineHeight);
    }
}

// Records the row's type and gives each new type the next group index, so groups keep the order in
// which their types were first seen.
void CScanVirusListWidget::Add_Row(int index) {
    const QString type = m_book->Row(index).type;
    auto found = m_typeIndex.constFind(type);
    int typeIndex = 0;
    if (found == m_typeIndex.constEnd()) {
        typeIndex = static_cast<int>(m_types.size());
        m_types.append(type);
        m_typeIndex.insert(type, typeIndex);
    } else {
        typeIndex = found.value();
    }
    // Grows the index-to-type table so that it reaches this row.
    if (index >= m_typeOfRow.size()) {
        m_typeOfRow.resize(index + 1);
    }
    m_typeOfRow[index] = typeIndex;
    Schedule_Refresh();
}

void CScanVirusListWidget::Schedule_Refresh() {
    // Not restarted while running, so a steady stream of rows still refreshes 60 ms after the
    // first pending one.
    if (!m_refreshTimer->isActive()) {
        m_refreshTimer->start();
    }
}

// The book is not cleared here; with the type table emptied, Groups skips every book index, so the
// list empties at once.
void CScanVirusListWidget::resetScanResultState() {
    m_types.clear();
    m_typeIndex.clear();
    m_typeOfRow.clear();
    m_folded.clear();
    m_page = 0;
    m_finished = false;
    m_trustEnabled = true;
    m_refreshTimer->stop();
    Refresh();
}

void CScanVirusListWidget::setFinishedDeal(bool finished) {
    m_finished = finished;
    Schedule_Refresh();
}

void CScanVirusListWidget::Set_Trust_Enabled(bool enabled) {
    m_trustEnabled = enabled;
    Schedule_Refresh();
}

// Buckets the book's listed rows by recorded type, keeping the book's order inside each group;
// listed rows past the type table are left out.
QVector<QVector<int>> CScanVirusListWidget::Groups() const {
    QVector<QVector<int>> groups(m_types.size());
    for (int index : m_book->Listed()) {
        if (index < m_typeOfRow.size()) {
            groups[m_typeOfRow.at(index)].append(index);
        }
    }
    return groups;
}

// A folded group keeps its header line but contributes no row lines; empty groups give no line at
// all.
QVector<CScanVirusListWidget::Line> CScanVirusListWidget::Flatten(
    const QVector<QVector<int>>& groups) const {
    QVector<Line> lines;
    for (int t = 0; t < groups.size(); ++t) {
        if (groups.at(t).isEmpty()) {
            continue;
        }
        Line header;
        header.group = true;
        header.type = m_types.at(t);
        lines.append(header);
        if (m_folded.contains(m_types.at(t))) {
            continue;
        }
        for (int index : groups.at(t)) {
            Line line;
            line.index = index;
            line.type = m_types.at(t);
            lines.append(line);
        }
    }
    return lines;
}

// Listed rows in group order, including rows of folded groups.
QVector<int> CScanVirusListWidget::Rows_In_Order() const {
    QVector<int> out;
    for (const QVector<int>& group : Groups()) {
        out += group;
    }
    return out;
}

QVector<int> CScanVirusListWidget::Checked_In_Order() const {
    QVector<int> out;
    for (int index : Rows_In_Order()) {
        if (m_book->Is_Checked(index)) {
            out.append(index);
        }
    }
    return out;
}

int CScanVirusListWidget::Checked_Count() const {
    return static_cast<int>(m_book->Checked_Listed().size());
}

int CScanVirusListWidget::Row_Count() const {
    return static_cast<int>(m_book->Listed().size());
}

void CScanVirusListWidget::Refresh() {
    m_refreshTimer->stop();
    const QVector<QVector<int>> groups = Groups();
    const QVector<Line> lines = Flatten(groups);
    // At least one page even when empty: with N lines per page, 23 lines give (23 + N - 1) / N
    // pages, which is 3 when N is 10; the current page is then clamped into range.
    m_pageCount = qMax(1, static_cast<int>((lines.size() + kLinesPerPage - 1) / kLinesPerPage));
    m_page = qBound(0, m_page, m_pageCount - 1);

    const int first = m_page * kLinesPerPage;
    int groupUsed = 0;
    int rowUsed = 0;
    const int width = this->width();
    for (int i = 0; i < kLinesPerPage; ++i) {
        const int lineIndex = first + i;
        if (lineIndex >= lines.size()) {
            break;
        }
        const Line& line = lines.at(lineIndex);
        const QRect rect(0, i * kLineHeight, width, kLineHeight);
        if (line.group) {
            // The header's tri-state counts every listed row of the type, including those hidden
            // by folding.
            const QVector<int>& rows = groups.at(m_typeIndex.value(line.type));
            int checked = 0;
            for (int index : rows) {
                checked += m_book->Is_Checked(index) ? 1 : 0;
            }
            const Qt::CheckState state = checked == 0             ? Qt::Unchecked
                                         : checked == rows.size() ? Qt::Checked
                                                                  : Qt::PartiallyChecked;
            CThreatItem* widget = m_groupWidgets.at(groupUsed++);
            widget->Set_Group(line.type, static_cast<int>(rows.size()), state,
                              m_folded.contains(line.type), !m_finished);
            widget->setGeometry(rect);
            widget->show();
        } else {
            const ThreatRow row = m_book->Row(line.index);
            const ThreatState state = m_book->State(line.index);
            CVirusItem* widget = m_rowWidgets.at(rowUsed++);
            widget->Set_Row(line.index, row.path, row.name, CVirusItem::Size_Text(row.fileSize),
                            m_book->Note(line.index), m_book->Is_Checked(line.index),
                            !m_finished && state != THREAT_QUEUED, m_trustEnabled);
            widget->setGeometry(rect);
            widget->show();
        }
    }
    // Widgets the page did not use are hidden, so Shown_Rows and Shown_Groups report only what is
    // on screen.
    for (int i = groupUsed; i < m_groupWidgets.size(); ++i) {
        m_groupWidgets.at(i)->hide();
    }
    for (int i = rowUsed; i < m_rowWidgets.size(); ++i) {
        m_rowWidgets.at(i)->hide();
    }

    const int total = static_cast<int>(m_book->Listed().size());
    const int checked = static_cast<int>(m_book->Checked_Listed().size());
    // With no listed rows, checked equals zero first, so the box reads unchecked, and it is also
    // disabled.
    m_allCheck->setCheckState(checked == 0       ? Qt::Unchecked
                              : checked == total ? Qt::Checked
                                                 : Qt::PartiallyChecked);
    m_allCheck->setEnabled(!m_finished && total > 0);
    // The page text gets the 1-based current page first and then the page count.
    m_pageLabel->setText(CControlSetting::Get_Text(kTextPage).arg(m_page + 1).arg(m_pageCount));
    m_prev->Set_Enabled(m_page > 0);
    m_next->Set_Enabled(m_page + 1 < m_pageCount);
}

// Jumps to the page holding that row; a row in a folded group or one not listed has no line, so
// nothing changes.
void CScanVirusListWidget::Show_Row(int index) {
    const QVector<Line> lines = Flatten(Groups());
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).group && lines.at(i).index == index) {
            m_page = i / kLinesPerPage;
            Refresh();
            return;
        }
    }
}

QList<CVirusItem*> CScanVirusListWidget::Shown_Rows() const {
    QList<CVirusItem*> out;
    for (CVirusItem* row : m_rowWidgets) {
        if (!row->isHidden()) {
            out.append(row);
        }
    }
    return out;
}

QList<CThreatItem*> CScanVirusListWidget::Shown_Groups() const {
    QList<CThreatItem*> out;
    for (CThreatItem* group : m_groupWidgets) {
        if (!group->isHidden()) {
            out.append(group);
        }
    }
    return out;
}

void CScanVirusListWidget::slt_prePageBtnClicked() {
    if (m_page > 0) {
        --m_page;
        Refresh();
    }
}

void CScanVirusListWidget::slt_nextPageBtnClicked() {
    if (m_page + 1 < m_pageCount) {
        ++m_page;
        Refresh();
    }
}

void CScanVirusListWidget::slt_foldBtnClicked(QString type, bool folded) {
    if (folded) {
        m_folded.insert(type);
    } else {
        m_folded.remove(type);
    }
    Refresh();
}

void CScanVirusListWidget::slt_checkBoxClicked() {
    if (m_finished) {
        return;
    }
    // Partly checked becomes all checked, as a click on an unchecked box.
    const bool all = static_cast<int>(m_book->Checked_Listed().size()) <
                     static_cast<int>(m_book->Listed().size());
    m_book->Set_All_Checked(all);
    Refresh();
    emit sig_checkChanged();
}

void CScanVirusListWidget::slt_threatTitleCheckBoxClicked(QString type, bool checked) {
    if (m_finished) {
        return;
    }
    const int typeIndex = m_typeIndex.value(type, -1);
    if (typeIndex < 0) {
        return;
    }
    // Held: a range over Groups().at(...) would outlive the list it points into.
    const QVector<QVector<int>> groups = Groups();
    // Applies to every listed row of the type, folded ones included.
    for (int index : groups.at(typeIndex)) {
        m_book->Set_Checked(index, checked);
    }
    Refresh();
    emit sig_checkChanged();
}

void CScanVirusListWidget::slt_virusCheckBoxClicked(int index, bool checked) {
    if (m_finished) {
        return;
    }
    m_book->Set_Checked(index, checked);
    Refresh();
    emit sig_checkChanged();
}

void CScanVirusListWidget::slt_virusTrustBtnClicked(int index) {
    // Ignored once finished or while trust is disabled, even if a trust button stays clickable.
    if (!m_finished && m_trustEnabled) {
        emit sig_virusTrustBtnClicked(index);
    }
}
