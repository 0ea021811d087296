// The window of KyUpdate (from the mirror) and offline_upgrade_ui (from a file): the
// version in force, where the update comes from, progress with cancel, and the versions
// before and after. The update runs on its own thread over the Qt-free Updater.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "programs/common/program_window.h"
#include "programs/update/update_core.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CUpdateWindow : public CProgramWindow {
    Q_OBJECT

public:
    enum Mode { MODE_MIRROR, MODE_FILE };

    // `versionInForce` as the engine reports it ("" when unknown). The updater and the
    // mirror are the caller's.
    CUpdateWindow(Mode mode, kyupdate::Updater* updater, const QString& mirror,
                  const QString& versionInForce, QWidget* parent = nullptr);
    ~CUpdateWindow() override;

    // Starts an update (the mirror's, or of the file given). False while one runs.
    bool Start(const QString& file = QString());
    bool Is_Running() const { return m_worker.joinable() && !m_finished; }
    // Shows a result as the window does when an update ends.
    void Show_Result(const kyupdate::Result& result);
    QLabel* Result_Label() const { return m_result; }
    QLabel* Version_Label() const { return m_version; }
    QProgressBar* Progress_Bar() const { return m_bar; }

    static QString Result_Text(const kyupdate::Result& result);

signals:
    // After a successful update, with the version now in force.
    void sigUpdated(const QString& version);

public slots:
    void onStartClicked();
    void onCancelClicked();
    void onTick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish(const kyupdate::Result& result);

    Mode m_mode;
    kyupdate::Updater* m_updater;
    QString m_mirror;
    QLabel* m_version = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_stage = nullptr;
    QLabel* m_result = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_tick = nullptr;
    kyupdate::Progress m_progress;
    std::thread m_worker;
    bool m_finished = false;
    kyupdate::Result m_outcome;
};
