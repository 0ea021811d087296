// The list of a product program: a read-only table of whole rows, several of which can
// be selected, styled as the product's, sortable by its columns.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidgetItem>

class QTableWidget;

class CProgramTable {
public:
    // Column widths in pixels; 0 stretches that column.
    static QTableWidget* Create(const QStringList& headers, const QList<int>& widths);
    // A cell; the whole text is its tool tip (a long path may be cut in the cell).
    static QTableWidgetItem* Item(const QString& text, const QString& toolTip = QString());
    // A cell that sorts by a number rather than by its text (dates, sizes, counts).
    static QTableWidgetItem* Sort_Item(const QString& text, qint64 sortValue);
};
