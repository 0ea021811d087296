// KyRecycle's window: the quarantine list with restore, restore and trust, and delete
// for good, over the Qt-free QuarantineModel.
#pragma once

#include <memory>
#include <vector>

#include "programs/common/program_window.h"
#include "programs/recycle/recycle_model.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

class CRecycleWindow : public CProgramWindow {
    Q_OBJECT

public:
    // The model is the caller's and outlives the window.
    explicit CRecycleWindow(kyrecycle::QuarantineModel* model, QWidget* parent = nullptr);

    // Reads the list again and shows it (or the empty or error state).
    void Reload();
    QTableWidget* Table() const { return m_table; }
    int Page() const;  // 0 list, 1 empty, 2 error
    std::vector<std::string> Selected_Ids() const;

public slots:
    void onRestoreClicked();
    void onRestoreTrustClicked();
    void onDeleteClicked();
    void onWatchTimer();
    void onSelectionChanged();

private:
    void Restore(bool trust);
    // The box after an action: how many succeeded, and why the others did not.
    void Report(const std::vector<kyrecycle::Outcome>& outcomes, int doneTextId);

    kyrecycle::QuarantineModel* m_model;
    QStackedWidget* m_stack = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_restoreTrust = nullptr;
    QPushButton* m_delete = nullptr;
    QTimer* m_watch = nullptr;
};
