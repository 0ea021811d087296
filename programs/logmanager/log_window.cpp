/*
 * Builds the log window on top of a kylog::LogModel that it does not own. Reload asks the model to
 * load with the current date and kind filter, then either shows the error page or refills the scan
 * table and the detection table. Changing a filter reloads at once, and a 1.5 s timer reloads only
 * when the model reports that the store changed. Each scan row keeps its index into the model's
 * scan list, so a detail window can find that scan after the user has sorted the table. Export
 * writes whichever tab is current, as displayed, through kylog::WriteCsv.
 */
#include "programs/logmanager/log_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "programs/common/program_table.h"
#include "programs/common/program_texts.h"

using namespace kyprog;

namespace {

// Item data role on column 0 of the scan table. It holds the row's index into m_model->Scans(),
// which stays valid however the view is sorted, until the next Reload replaces both.
constexpr int kRowRole = Qt::UserRole + 1;
// The kinds the filter offers, in its order (the first is every kind).
constexpr int kFilterKinds[] = {-1,
                                kylog::KindQuick,
                                kylog::KindFull,
                                kylog::KindCustom,
                                kylog::KindMacro,
                                kylog::KindLeftOver,
                                kylog::KindRealtime};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

// Detail windows use this too, so the main tab and each scan's detail show detections with the
// same columns and order.
QTableWidget* DetectionTable() {
    QTableWidget* table = CProgramTable::Create(
        {CProgramWindow::Text(kTxtLogColTime), CProgramWindow::Text(kTxtLogColPath),
         CProgramWindow::Text(kTxtLogColThreat), CProgramWindow::Text(kTxtLogColType),
         CProgramWindow::Text(kTxtLogColHandled)},
        {145, 0, 170, 90, 155});
    // Only sets the sort indicator. Rows are sorted by column 0's sort key (the raw time) once
    // FillDetections turns sorting back on.
    table->sortByColumn(0, Qt::DescendingOrder);  // the latest first
    return table;
}

// Sorting stays off while the rows are filled. With sorting on, each setItem could move a row in
// the middle of the loop, and later cells of row i would then land in another row.
void FillDetections(QTableWidget* table, const std::vector<kylog::DetectionRow>& rows) {
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const kylog::DetectionRow& d = rows[static_cast<std::size_t>(i)];
        // The numeric time is the sort key, so the column sorts by time and not by its formatted
        // text.
        table->setItem(i, 0, CProgramTable::Sort_Item(CProgramWindow::Time_Text(d.time), d.time));
        table->setItem(i, 1, CProgramTable::Item(Q(d.path)));
        table->setItem(i, 2, CProgramTable::Item(Q(d.threat)));
        table->setItem(i, 3, CProgramTable::Item(Q(d.type)));
        table->setItem(i, 4, CProgramTable::Item(CLogWindow::Handled_Text(d.handled)));
    }
    table->setSortingEnabled(true);
}

// Adds a state page to `stack` as its next index, so adding the table first makes it page 0 and
// this page 1. The label pointer comes out of Create_State_Page and is given the default text
// here.
QLabel* StateLabel(QStackedWidget* stack, CProgramWindow* window, int pictureId, int textId) {
    QLabel* text = nullptr;
    stack->addWidget(window->Create_State_Page(pictureId, &text));
    text->setText(CProgramWindow::Text(textId));
    return text;
}

}  // namespace

CLogWindow::CLogWindow(kylog::LogModel* model, QWidget* parent)
    : CProgramWindow(kTxtLogTitle, kPixToolLog, QSize(900, 600), parent), m_model(model) {
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    auto label = [](int id) {
        auto* l = new QLabel(Text(id));
        l->setObjectName(CControlSetting::Get_Object_Name(kTxtLabelObject));
        return l;
    };
    // The range opens on the last 90 days, counted back from today.
    m_from = new QDateEdit(QDate::currentDate().addDays(-90));
    m_to = new QDateEdit(QDate::currentDate());
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumWidth(130);
    }
    m_kind = new QComboBox;
    m_kind->addItem(Text(kTxtLogAllKinds));
    // Starts at 1 because the first filter entry has its own "all kinds" text. Combo index i
    // therefore always matches kFilterKinds[i], which Current_Filter and Set_Filter depend on.
    for (std::size_t i = 1; i < std::size(kFilterKinds); ++i) {
        m_kind->addItem(Kind_Text(kFilterKinds[i]));
    }
    m_kind->setMinimumWidth(150);
    filters->addWidget(label(kTxtLogFrom));
    filters->addWidget(m_from);
    filters->addWidget(label(kTxtLogTo));
    filters->addWidget(m_to);
    filters->addSpacing(8);
    filters->addWidget(m_kind);
    filters->addStretch(1);
    m_details = Make_Button(kTxtLogDetails, false, this);
    m_export = Make_Button(kTxtLogExport, true, this);
    filters->addWidget(m_details);
    filters->addWidget(m_export);
    Body_Layout()->addLayout(filters);

    m_scanTable = CProgramTable::Create(
        {Text(kTxtLogColKind), Text(kTxtLogColOrigin), Text(kTxtLogColStart),
         Text(kTxtLogColDuration), Text(kTxtLogColFiles), Text(kTxtLogColThreats),
         Text(kTxtLogColDealt), Text(kTxtLogColEnded)},
        {0, 130, 150, 80, 80, 70, 80, 90});
    m_scanTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_scanTable->sortByColumn(2, Qt::DescendingOrder);  // the latest first
    // Stack page 0 is the table and page 1 is the empty state. Reload picks page 1 when its list
    // is empty.
    m_detectionTable = DetectionTable();
    m_scanStack = new QStackedWidget;
    m_scanStack->addWidget(m_scanTable);
    StateLabel(m_scanStack, this, kPixStateClean, kTxtLogEmptyScans);
    m_detectionStack = new QStackedWidget;
    m_detectionStack->addWidget(m_detectionTable);
    StateLabel(m_detectionStack, this, kPixStateClean, kTxtLogEmptyDetections);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("ProgramTabs"));
    m_tabs->addTab(m_scanStack, Text(kTxtLogTabScans));
    m_tabs->addTab(m_detectionStack, Text(kTxtLogTabDetections));
    // Outer stack: page 0 holds the tabs and page 1 the error text. Page() returns this index.
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_tabs);
    m_errorText = StateLabel(m_stack, this, kPixStateRisk, kTxtLogUnreadable);
    Body_Layout()->addWidget(m_stack, 1);
    m_status = new QLabel;
    m_status->setObjectName(CControlSetting::Get_Object_Name(kTxtStatusObject));
    Body_Layout()->addWidget(m_status);

    connect(m_from, &QDateEdit::dateChanged, this, &CLogWindow::onFilterChanged);
    connect(m_to, &QDateEdit::dateChanged, this, &CLogWindow::onFilterChanged);
    connect(m_kind, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CLogWindow::onFilterChanged);
    connect(m_export, &QPushButton::clicked, this, &CLogWindow::onExportClicked);
    connect(m_details, &QPushButton::clicked, this, &CLogWindow::onDetailsClicked);
    connect(m_scanTable, &QTableWidget::cellDoubleClicked, this, &CLogWindow::onDetailsClicked);
    // Details of the scan selected: there is none to show without one.
    connect(m_scanTable, &QTableWidget::itemSelectionChanged, this, [this] {
        m_details->setEnabled(!m_scanTable->selectionModel()->selectedRows().isEmpty());
    });
    // Details act only on a selected scan, so the button is shown only on the scans tab (tab 0).
    connect(m_tabs, &QTabWidget::currentChanged, this,
            [this](int tab) { m_details->setVisible(tab == 0); });
    m_watch = new QTimer(this);
    m_watch->setInterval(1500);
    connect(m_watch, &QTimer::timeout, this, &CLogWindow::onWatchTimer);
    m_watch->start();
    // Runs last because it uses every widget built above.
    Reload();
}

// For a kind of 0..5 the text id is kTxtLogKindCustom + kind; for example, KindFull (2) gives
// kTxtLogKindCustom + 2. Any other value falls back to the custom scan text.
QString CLogWindow::Kind_Text(int kind) {
    // One text per kind, in the kinds' order.
    return Text(kTxtLogKindCustom +
                (kind >= kylog::KindCustom && kind <= kylog::KindLeftOver ? kind : 0));
}

// Handled values 0..3 map to consecutive text ids starting at kTxtLogHandledNone. Any other value
// shows as not handled.
QString CLogWindow::Handled_Text(int handled) {
    return Text(kTxtLogHandledNone + (handled >= 0 && handled <= 3 ? handled : 0));
}

// Formats as hours:minutes:seconds, each padded to two digits, and hours do not wrap. For example,
// 3725 gives 01:02:05 and 100000 gives 27:46:40. A negative duration shows as 00:00:00.
QString CLogWindow::Duration_Text(qint64 s) {
    s = s < 0 ? 0 : s;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

kylog::Filter CLogWindow::Current_Filter() const {
    kylog::Filter f;
    QDate from = m_from->date(), to = m_to->date();
    // A reversed range is swapped, so picking "to" before "from" still filters instead of matching
    // nothing.
    if (to < from) {
        std::swap(from, to);
    }
    // Both bounds are inclusive and use local time, from the first second of the first day to the
    // last second of the last day.
    f.from = from.startOfDay().toSecsSinceEpoch();
    f.to = to.endOfDay().toSecsSinceEpoch();
    const int index = m_kind->currentIndex();
    // Index 0, or any index outside the table, means every kind. For example, index 2 gives
    // KindFull.
    f.kind =
        index > 0 && index < static_cast<int>(std::size(kFilterKinds)) ? kFilterKinds[index] : -1;
    return f;
}

void CLogWindow::Set_Filter(const QDate& from, const QDate& to, int kind) {
    // The blockers stop each of the three setters from firing onFilterChanged, so the store is
    // read once, by the Reload below. If `kind` is not in kFilterKinds, the combo keeps its
    // current entry.
    const QSignalBlocker a(m_from), b(m_to), c(m_kind);
    m_from->setDate(from);
    m_to->setDate(to);
    for (int i = 0; i < static_cast<int>(std::size(kFilterKinds)); ++i) {
        if (kFilterKinds[i] == kind) {
            m_kind->setCurrentIndex(i);
        }
    }
    Reload();
}

int CLogWindow::Page() const {
    return m_stack->currentIndex();
}

void CLogWindow::Reload() {
    std::string error;
    if (!m_model->Load(Current_Filter(), &error)) {
        KYLOG_ERROR << "scan log unreadable: " << error.c_str();
        m_errorText->setText(Text(kTxtLogUnreadable).arg(Q(error)));
        // On failure the error page replaces the lists, and both buttons are disabled so nothing
        // stale can be opened or exported.
        m_stack->setCurrentIndex(1);
        m_status->clear();
        m_details->setEnabled(false);
        m_export->setEnabled(false);
        return;
    }
    m_stack->setCurrentIndex(0);
    m_export->setEnabled(true);
    const std::vector<kylog::ScanRow>& scans = m_model->Scans();
    m_scanTable->setSortingEnabled(false);
    m_scanTable->clearContents();
    m_scanTable->setRowCount(static_cast<int>(scans.size()));
    for (int i = 0; i < static_cast<int>(scans.size()); ++i) {
        const kylog::ScanRow& s = scans[static_cast<std::size_t>(i)];
        auto* kind = CProgramTable::Item(Kind_Text(s.kind));
        // Stores the model index and not the view row, because the view row changes as soon as
        // sorting is turned back on.
        kind->setData(kRowRole, i);
        m_scanTable->setItem(i, 0, kind);
        m_scanTable->setItem(
            i, 1, CProgramTable::Item(Text(s.server ? kTxtLogOriginServer : kTxtLogOriginUser)));
        m_scanTable->setItem(i, 2, CProgramTable::Sort_Item(Time_Text(s.start), s.start));
        m_scanTable->setItem(i, 3, CProgramTable::Sort_Item(Duration_Text(s.duration), s.duration));
        m_scanTable->setItem(i, 4, CProgramTable::Sort_Item(QString::number(s.files), s.files));
        m_scanTable->setItem(i, 5, CProgramTable::Sort_Item(QString::number(s.threats), s.threats));
        m_scanTable->setItem(i, 6, CProgramTable::Sort_Item(QString::number(s.dealt), s.dealt));
        m_scanTable->setItem(
            i, 7, CProgramTable::Item(Text(s.completed ? kTxtLogEndedDone : kTxtLogEndedStopped)));
    }
    // Turning sorting back on re-sorts by the column the user last chose, which is the start time
    // (latest first) by default.
    m_scanTable->setSortingEnabled(true);
    // Reloading clears the table, so the selection is usually gone and Details is disabled to
    // match.
    m_details->setEnabled(!m_scanTable->selectionModel()->selectedRows().isEmpty());
    FillDetections(m_detectionTable, m_model->Detections());
    m_scanStack->setCurrentIndex(scans.empty() ? 1 : 0);
    m_detectionStack->setCurrentIndex(m_model->Detections().empty() ? 1 : 0);
    m_status->setText(Text(kTxtLogCount).arg(scans.size()).arg(m_model->Detections().size()));
}

// Takes the header and cell texts as displayed, in the current sort order, so the CSV holds
// formatted times and durations and not raw numbers. A missing item becomes an empty cell.
std::vector<std::vector<std::string>> CLogWindow::Export_Rows() const {
    std::vector<std::vector<std::string>> rows;
    QTableWidget* table = m_tabs->currentIndex() == 0 ? m_scanTable : m_detectionTable;
    std::vector<std::string> header;
    for (int c = 0; c < table->columnCount(); ++c) {
        header.push_back(S(table->horizontalHeaderItem(c)->text()));
    }
    rows.push_back(header);
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* item = table->item(r, c);
            row.push_back(item != nullptr ? S(item->text()) : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

void CLogWindow::onExportClicked() {
    const QString suggested =
        (m_tabs->currentIndex() == 0 ? QStringLiteral("scans-") : QStringLiteral("detections-")) +
        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
    const QString path = Chooser()->Choose_Save_File(this, Text(kTxtLogExportTitle), suggested);
    // An empty path means the user cancelled the file chooser, so there is nothing to write.
    if (path.isEmpty()) {
        return;
    }
    const std::vector<std::vector<std::string>> rows = Export_Rows();
    std::string error;
    if (!kylog::WriteCsv(S(path), rows, &error)) {
        KYLOG_ERROR << "export failed: " << error.c_str();
        Show_Notice(Text(kTxtLogExportFailed).arg(QDir::toNativeSeparators(path), Q(error)),
                    QString(), 3);
        return;
    }
    // The count excludes the header row.
    Show_Notice(Text(kTxtLogExported).arg(rows.size() - 1).arg(path), QString(), 0);
}

CProgramWindow* CLogWindow::Create_Detail(int scanRow) {
    // Guards against an index left over from a Reload that shrank the scan list.
    if (scanRow < 0 || scanRow >= static_cast<int>(m_model->Scans().size())) {
        return nullptr;
    }
    const kylog::ScanRow& s = m_model->Scans()[static_cast<std::size_t>(scanRow)];
    // Parented to this window and window-modal, so the log cannot be changed under it while it is
    // open.
    auto* detail = new CProgramWindow(kTxtLogTitle, kPixToolLog, QSize(800, 480), this);
    detail->setWindowModality(Qt::WindowModal);
    detail->Title_Label()->setText(
        Text(kTxtLogDetailTitle).arg(Kind_Text(s.kind), Time_Text(s.start)));
    auto* summary = new QLabel(Text(kTxtLogDetailSummary)
                                   .arg(s.files)
                                   .arg(Duration_Text(s.duration))
                                   .arg(s.threats)
                                   .arg(s.dealt));
    summary->setObjectName(CControlSetting::Get_Object_Name(kTxtValueObject));
    detail->Body_Layout()->addWidget(summary);
    std::string error;
    const std::vector<kylog::DetectionRow> rows = m_model->ScanDetections(s, &error);
    auto* stack = new QStackedWidget;
    QTableWidget* table = DetectionTable();
    FillDetections(table, rows);
    stack->addWidget(table);
    QLabel* state =
        StateLabel(stack, detail, rows.empty() && error.empty() ? kPixStateClean : kPixStateRisk,
                   kTxtLogDetailClean);
    if (!error.empty()) {
        state->setText(Text(kTxtLogUnreadable).arg(Q(error)));
    }
    // An empty list shows page 1, which carries either the clean text or the error.
    stack->setCurrentIndex(rows.empty() ? 1 : 0);
    detail->Body_Layout()->addWidget(stack, 1);
    return detail;
}

void CLogWindow::onDetailsClicked() {
    // The table allows single selection only, so the first selected row is the only one. Column 0
    // is the one that carries kRowRole.
    const QList<QModelIndex> rows = m_scanTable->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        return;
    }
    CProgramWindow* detail = Create_Detail(rows.first().data(kRowRole).toInt());
    if (detail != nullptr) {
        // The window deletes itself on close, because no member keeps a pointer to it.
        detail->setAttribute(Qt::WA_DeleteOnClose);
        // Centres the detail window over this window.
        detail->move(geometry().center() - detail->rect().center());
        detail->show();
    }
}

void CLogWindow::onFilterChanged() {
    Reload();
}

void CLogWindow::onWatchTimer() {
    // Reloads only when the store reports a change, so the timer does not reset the tables and the
    // user's selection every 1.5 s.
    if (m_model->StoreChanged()) {
        Reload();
    }
}
