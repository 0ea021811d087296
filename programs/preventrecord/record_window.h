// KyPreventRecord's window: the threats the product handled without asking, read only,
// filtered by text, source and result, exported as CSV.
#pragma once

#include <string>
#include <vector>

#include "programs/common/program_window.h"
#include "programs/preventrecord/preventrecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

class CPreventRecordWindow : public CProgramWindow {
    Q_OBJECT

public:
    // The store is opened at every Reload; an empty path shows the error state.
    explicit CPreventRecordWindow(std::string storePath, QWidget* parent = nullptr);

    void Reload();
    void Set_Filter(const QString& text, int source, int result);
    int Page() const;  // 0 list, 1 empty or nothing matching, 2 error
    QTableWidget* Table() const { return m_table; }
    QLabel* Status() const { return m_status; }
    // The rows shown, with the header, as the CSV holds them.
    std::vector<std::vector<std::string>> Export_Rows() const;

    static QString Source_Text(kyrecords::Source source);
    static QString Result_Text(int result);

public slots:
    void onFilterChanged();
    void onExportClicked();

private:
    void Show_Rows();

    std::string m_storePath;
    std::vector<kyrecords::Record> m_records;
    QLineEdit* m_search = nullptr;
    QComboBox* m_source = nullptr;
    QComboBox* m_result = nullptr;
    QPushButton* m_export = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_status = nullptr;
};
