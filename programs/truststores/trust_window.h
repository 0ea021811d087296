// KyTrustStores' window: the trust list with why each entry is there; add files and
// folders (refused with the reason where they would blind the scans), remove.
#pragma once

#include <string>
#include <vector>

#include "programs/common/program_window.h"
#include "programs/truststores/trust_model.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

class CTrustWindow : public CProgramWindow {
    Q_OBJECT

public:
    CTrustWindow(kytrust::TrustModel* model, std::string user, QWidget* parent = nullptr);

    void Reload();
    int Page() const;
    QTableWidget* Table() const { return m_table; }
    // Adds the paths and tells the user what was refused and why.
    void Add_Paths(const QStringList& paths);
    // The text a refusal shows for a path.
    static QString Refusal_Text(kytrust::Refusal refusal, const QString& path);
    static QString Why_Text(const std::string& name);

public slots:
    void onAddFilesClicked();
    void onAddFolderClicked();
    void onRemoveClicked();
    void onWatchTimer();
    void onSelectionChanged();

private:
    kytrust::TrustModel* m_model;
    std::string m_user;
    QStackedWidget* m_stack = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_addFiles = nullptr;
    QPushButton* m_addFolder = nullptr;
    QPushButton* m_remove = nullptr;
    QTimer* m_watch = nullptr;
};
