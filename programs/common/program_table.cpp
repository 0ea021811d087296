/*
 * Builds product-styled QTableWidgets and their cells. Create sets up a sortable, read-only table
 * with whole-row selection, and Item and Sort_Item make the cells that go into it. Sort_Item cells
 * carry a separate number, so sorting such a column compares values rather than text.
 */
#include "programs/common/program_table.h"

#include <QHeaderView>
#include <QTableWidget>

#include "base_ui/tools/controlsetting.h"
#include "programs/common/program_texts.h"

namespace {

class CNumberItem : public QTableWidgetItem {
public:
    CNumberItem(const QString& text, qint64 value) : QTableWidgetItem(text), m_value(value) {}
    // Sorting calls this. Two number cells compare by m_value, so "9 KB" (9216) sorts before "10
    // KB" (10240) even though its text would sort after.
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* number = dynamic_cast<const CNumberItem*>(&other);
        // When the other cell is a plain item, this falls back to text order, so mixing both kinds
        // in one column gives an order that is not numeric.
        return number != nullptr ? m_value < number->m_value : QTableWidgetItem::operator<(other);
    }

private:
    qint64 m_value;
};

}  // namespace

QTableWidget* CProgramTable::Create(const QStringList& headers, const QList<int>& widths) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setObjectName(CControlSetting::Get_Object_Name(kyprog::kTxtTableObject));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(34);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The loop stops at the shorter of the two lists: extra widths are ignored, and columns
    // without a width keep Qt's default.
    for (int i = 0; i < widths.size() && i < headers.size(); ++i) {
        if (widths[i] == 0) {
            table->horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
        } else {
            table->setColumnWidth(i, widths[i]);
        }
    }
    // Sorting is turned on only after the columns are set up; items inserted while sorting is on
    // get reordered at once.
    table->setSortingEnabled(true);
    return table;
}

QTableWidgetItem* CProgramTable::Item(const QString& text, const QString& toolTip) {
    auto* item = new QTableWidgetItem(text);
    // With no tool tip given, the cell's own text becomes the tip, so the full path stays readable
    // when ElideMiddle cuts it.
    item->setToolTip(toolTip.isEmpty() ? text : toolTip);
    return item;
}

QTableWidgetItem* CProgramTable::Sort_Item(const QString& text, qint64 sortValue) {
    auto* item = new CNumberItem(text, sortValue);
    item->setToolTip(text);
    return item;
}
