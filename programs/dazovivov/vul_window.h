// dazovivov's window: the pending security updates of the system with their package,
// versions and advisory; installing them through the system's package service.
#pragma once

#include <functional>
#include <thread>

#include "programs/common/program_window.h"
#include "programs/dazovivov/vul_model.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class CPackageKitInstaller;

class CVulWindow : public CProgramWindow {
    Q_OBJECT

public:
    using CheckCall = std::function<kyvul::Check()>;
    // `check` runs the simulation (on a worker); `onCounted` receives the number of a
    // successful check (the setting and the client's home page).
    CVulWindow(CheckCall check, std::function<void(int)> onCounted, QWidget* parent = nullptr);
    ~CVulWindow() override;

    // Starts a check on a worker; the list shows its result.
    void Check_Again();
    // Shows a check's result as the window does.
    void Show_Check(const kyvul::Check& check);
    int Page() const;  // 0 list, 1 none pending, 2 error, 3 checking
    QTableWidget* Table() const { return m_table; }

public slots:
    void onInstallClicked();
    void onInstallFinished(bool ok, const QString& message);

private:
    CheckCall m_check;
    std::function<void(int)> m_onCounted;
    std::thread m_worker;
    QStackedWidget* m_stack = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_recheck = nullptr;
    CPackageKitInstaller* m_installer = nullptr;
    QStringList m_packages;
};
