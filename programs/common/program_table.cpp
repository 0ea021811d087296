#include "programs/common/program_table.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

#include "base_ui/tools/controlsetting.h"
#include "programs/common/program_texts.h"

namespace {

class CNumberItem : public QTableWidgetItem {
public:
    CNumberItem(const QString& text, qint64 value) : QTableWidgetItem(text), m_value(value) {}
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* number = dynamic_cast<const CNumberItem*>(&other);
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
    for (int i = 0; i < widths.size() && i < headers.size(); ++i) {
        if (widths[i] == 0) {
            table->horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
        } else {
            table->setColumnWidth(i, widths[i]);
        }
    }
    table->setSortingEnabled(true);

    // Fixed columns follow their contents (from the planned width up to twice it) each
    // time the rows change, so a short text such as a source name is not cut where the
    // table has room; the stretched column takes what is left and elides long paths.
    auto* fit = new QTimer(table);
    fit->setSingleShot(true);
    fit->setInterval(0);
    QObject::connect(fit, &QTimer::timeout, table, [table, widths]() {
        for (int i = 0; i < widths.size() && i < table->columnCount(); ++i) {
            if (widths[i] == 0) {
                continue;
            }
            table->resizeColumnToContents(i);  // the widest of its cells and its header
            const int wanted = table->columnWidth(i);
            table->setColumnWidth(i, std::clamp(wanted, widths[i], 2 * widths[i]));
        }
    });
    const auto refit = [fit]() { fit->start(); };
    QAbstractItemModel* model = table->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, fit, refit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, fit, refit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, fit, refit);
    QObject::connect(model, &QAbstractItemModel::modelReset, fit, refit);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, fit, refit);
    return table;
}

QTableWidgetItem* CProgramTable::Item(const QString& text, const QString& toolTip) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(toolTip.isEmpty() ? text : toolTip);
    return item;
}

QTableWidgetItem* CProgramTable::Sort_Item(const QString& text, qint64 sortValue) {
    auto* item = new CNumberItem(text, sortValue);
    item->setToolTip(text);
    return item;
}
