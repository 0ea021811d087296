// KyLogManager's window: scan history and detections from the product store, filtered
// by date and kind, a scan's detail, and the CSV export of the list shown.
#pragma once

#include <string>
#include <vector>

#include "programs/common/program_window.h"
#include "programs/logmanager/log_model.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

class CLogWindow : public CProgramWindow {
    Q_OBJECT

public:
    explicit CLogWindow(kylog::LogModel* model, QWidget* parent = nullptr);

    void Reload();
    kylog::Filter Current_Filter() const;
    void Set_Filter(const QDate& from, const QDate& to, int kind);
    int Page() const;  // 0 lists, 1 error
    QTabWidget* Tabs() const { return m_tabs; }
    QTableWidget* Scan_Table() const { return m_scanTable; }
    QTableWidget* Detection_Table() const { return m_detectionTable; }
    // The rows of the list on the current tab, with its header, as the CSV holds them.
    std::vector<std::vector<std::string>> Export_Rows() const;
    // The detail window of the selected scan (null when none is selected); not shown.
    CProgramWindow* Create_Detail(int scanRow);

    static QString Kind_Text(int kind);
    static QString Handled_Text(int handled);
    static QString Duration_Text(qint64 seconds);

public slots:
    void onFilterChanged();
    void onExportClicked();
    void onDetailsClicked();
    void onWatchTimer();

private:
    kylog::LogModel* m_model;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_kind = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_scanStack = nullptr;
    QStackedWidget* m_detectionStack = nullptr;
    QTableWidget* m_scanTable = nullptr;
    QTableWidget* m_detectionTable = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_details = nullptr;
    QPushButton* m_export = nullptr;
    QTimer* m_watch = nullptr;
};
