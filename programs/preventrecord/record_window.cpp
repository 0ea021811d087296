/*
 * Shows the kyrecords records in one table with a text filter, a source filter and a result
 * filter. Reload opens the store and reads every record into m_records, closing the store
 * afterwards. Show_Rows filters those records in memory, so changing a filter never re-reads the
 * store. The stack pages are 0 for the table, 1 for the empty or no-match state and 2 for the
 * error. Export writes only the rows currently shown.
 */
#include "programs/preventrecord/record_window.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "product/store/store.h"
#include "programs/common/program_table.h"
#include "programs/common/program_texts.h"
#include "programs/logmanager/log_model.h"

using namespace kyprog;

namespace {

// The filter choices, in the boxes' order (the first is every one).
constexpr int kSources[] = {-1, static_cast<int>(kyrecords::Source::RealTime),
                            static_cast<int>(kyrecords::Source::ServerScan)};
// The results in the combo's order: handled (3), failed (1) and not handled (0), after the "any"
// entry.
constexpr int kResults[] = {-1, 3, 1, 0};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A value not in the list maps to index 0, the "every one" entry.
int IndexOf(const int* values, int count, int value) {
    for (int i = 0; i < count; ++i) {
        if (values[i] == value) {
            return i;
        }
    }
    return 0;
}

}  // namespace

CPreventRecordWindow::CPreventRecordWindow(std::string storePath, QWidget* parent)
    : CProgramWindow(kTxtRecordTitle, kPixToolRecords, QSize(900, 600), parent),
      m_storePath(std::move(storePath)) {
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(Text(kTxtRecordSearch));
    m_search->setClearButtonEnabled(true);
    m_search->setMaxLength(256);
    m_search->setMinimumWidth(260);
    m_source = new QComboBox;
    for (int id : {kTxtRecordAllSources, kTxtRecordRealTime, kTxtRecordServerScan}) {
        m_source->addItem(Text(id));
    }
    m_result = new QComboBox;
    for (int id :
         {kTxtRecordAllResults, kTxtRecordHandled, kTxtRecordFailed, kTxtRecordNotHandled}) {
        m_result->addItem(Text(id));
    }
    filters->addWidget(m_search);
    filters->addWidget(m_source);
    filters->addWidget(m_result);
    filters->addStretch(1);
    m_export = Make_Button(kTxtRecordExport, true, this);
    filters->addWidget(m_export);
    Body_Layout()->addLayout(filters);

    m_table = CProgramTable::Create(
        {Text(kTxtRecordColTime), Text(kTxtRecordColFile), Text(kTxtRecordColThreat),
         Text(kTxtRecordColSource), Text(kTxtRecordColResult)},
        {150, 0, 170, 150, 110});
    m_table->sortByColumn(0, Qt::DescendingOrder);  // the latest first
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_table);
    m_stack->addWidget(Create_State_Page(kPixStateClean, &m_emptyText));
    m_stack->addWidget(Create_State_Page(kPixStateRisk, &m_errorText));
    Body_Layout()->addWidget(m_stack, 1);
    m_status = new QLabel;
    m_status->setObjectName(CControlSetting::Get_Object_Name(kTxtStatusObject));
    Body_Layout()->addWidget(m_status);

    connect(m_search, &QLineEdit::textChanged, this, &CPreventRecordWindow::onFilterChanged);
    connect(m_source, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CPreventRecordWindow::onFilterChanged);
    connect(m_result, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CPreventRecordWindow::onFilterChanged);
    connect(m_export, &QPushButton::clicked, this, &CPreventRecordWindow::onExportClicked);
    Reload();
}

QString CPreventRecordWindow::Source_Text(kyrecords::Source source) {
    return Text(source == kyrecords::Source::RealTime ? kTxtRecordRealTime : kTxtRecordServerScan);
}

QString CPreventRecordWindow::Result_Text(int result) {
    return Text(result == 3   ? kTxtRecordHandled
                : result == 1 ? kTxtRecordFailed
                              : kTxtRecordNotHandled);
}

void CPreventRecordWindow::Reload() {
    // Cleared first, so a failed read leaves no records from an earlier load behind.
    m_records.clear();
    QString error;
    // An empty path is the case where DefaultPath failed in main.
    if (m_storePath.empty()) {
        error = Text(kTxtRecordNoStore);
    } else {
        try {
            // The store handle is local to this block and is released once the read is done.
            auto store = kystore::Store::Open(m_storePath);
            m_records = kyrecords::Read_Records(*store);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty()) {
        KYLOG_ERROR << "records unreadable: " << error.toStdString().c_str();
        m_errorText->setText(Text(kTxtRecordUnreadable).arg(error));
        m_stack->setCurrentIndex(2);
        m_status->clear();
        m_export->setEnabled(false);
        return;
    }
    Show_Rows();
}

void CPreventRecordWindow::Set_Filter(const QString& text, int source, int result) {
    // Signals are blocked so the three setters cause one refresh and not three. Only Show_Rows
    // runs, because the records already loaded stay as they are.
    const QSignalBlocker a(m_search), b(m_source), c(m_result);
    m_search->setText(text);
    m_source->setCurrentIndex(IndexOf(kSources, static_cast<int>(std::size(kSources)), source));
    m_result->setCurrentIndex(IndexOf(kResults, static_cast<int>(std::size(kResults)), result));
    Show_Rows();
}

void CPreventRecordWindow::Show_Rows() {
    kyrecords::Filter filter;
    filter.text = m_search->text().trimmed().toStdString();
    // qBound keeps an unexpected combo index inside kSources and kResults.
    filter.source = kSources[qBound(0, m_source->currentIndex(), 2)];
    filter.result = kResults[qBound(0, m_result->currentIndex(), 3)];
    // Sorting stays off while rows are appended so each new row stays at the index just inserted.
    // Turning it back on re-sorts by the user's column, which is the time by default.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(0);
    for (const kyrecords::Record& record : m_records) {
        if (!kyrecords::Matches(record, filter)) {
            continue;
        }
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, CProgramTable::Sort_Item(Time_Text(record.time), record.time));
        m_table->setItem(row, 1, CProgramTable::Item(Q(record.path)));
        m_table->setItem(row, 2, CProgramTable::Item(Q(record.threat)));
        m_table->setItem(row, 3, CProgramTable::Item(Source_Text(record.source)));
        m_table->setItem(row, 4, CProgramTable::Item(Result_Text(record.result)));
    }
    m_table->setSortingEnabled(true);
    const int shown = m_table->rowCount();
    const int total = static_cast<int>(m_records.size());
    // Tells an empty store apart from a filter that matches nothing.
    m_emptyText->setText(Text(total == 0 ? kTxtRecordEmpty : kTxtRecordNoMatch));
    m_stack->setCurrentIndex(shown > 0 ? 0 : 1);
    m_export->setEnabled(shown > 0);
    // For example, with 120 records and 7 matching, the status shows the "7 of 120" text. When all
    // records are shown it shows the plain count.
    m_status->setText(shown == total ? Text(kTxtRecordCount).arg(total)
                                     : Text(kTxtRecordShown).arg(shown).arg(total));
}

int CPreventRecordWindow::Page() const {
    return m_stack->currentIndex();
}

// Exports the filtered rows in their displayed order and text, with the header first.
std::vector<std::vector<std::string>> CPreventRecordWindow::Export_Rows() const {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        header.push_back(m_table->horizontalHeaderItem(c)->text().toStdString());
    }
    rows.push_back(header);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < m_table->columnCount(); ++c) {
            const QTableWidgetItem* item = m_table->item(r, c);
            row.push_back(item != nullptr ? item->text().toStdString() : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

void CPreventRecordWindow::onFilterChanged() {
    Show_Rows();
}

void CPreventRecordWindow::onExportClicked() {
    const QString suggested = QStringLiteral("intercept-records-") +
                              QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                              QStringLiteral(".csv");
    const QString path = Chooser()->Choose_Save_File(this, Text(kTxtRecordExportTitle), suggested);
    if (path.isEmpty()) {
        return;
    }
    const std::vector<std::vector<std::string>> rows = Export_Rows();
    std::string error;
    if (!kylog::WriteCsv(path.toStdString(), rows, &error)) {
        KYLOG_ERROR << "export failed: " << error.c_str();
        Show_Notice(Text(kTxtRecordExportFailed).arg(QDir::toNativeSeparators(path), Q(error)),
                    QString(), 3);
        return;
    }
    // rows.size() - 1 leaves out the header, giving the number of records written.
    Show_Notice(Text(kTxtRecordExported).arg(rows.size() - 1).arg(path), QString(), 0);
}
