// The privacy tool's widget: which programs hold the camera or the microphone open,
// refreshed every two seconds on its own thread while it is shown. The probe itself
// (privacy_probe.h) knows no Qt; this is only its face.
//
// The worker starts at the first show, probes at once and then every
// POLL_INTERVAL_MS while the widget is visible, and sleeps while it is hidden. The
// destructor ends and joins it, so nothing of it runs once the widget is gone (the
// host unloads the library after deleting its widgets).
#pragma once

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "product/privacy_monitor/privacy_probe.h"
#include "sdk/antivirus_monitor.h"

class QLabel;
class QTreeWidget;

class CPrivacyMonitorWidget : public IAntivirusMonitorWidget {
    Q_OBJECT

public:
    static constexpr int POLL_INTERVAL_MS = 2000;
    // Object names of the parts, for the style sheet and tests.
    static const char* const STATUS_NAME;
    static const char* const CHECKED_NAME;
    static const char* const LIST_NAME;
    static const char* const EMPTY_NAME;
    static const char* const NOTE_NAME;

    explicit CPrivacyMonitorWidget(const kyprivacy::ProbeOptions& options = {},
                                   QWidget* parent = nullptr);
    ~CPrivacyMonitorWidget() override;

    void Init_Monitor() override;
    void Set_Parent_Widget(QWidget* parent) override;

    // Shows one probe's result, taken at `when`. The worker's results arrive here.
    void Show_Report(const kyprivacy::ProbeReport& report, const QDateTime& when);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load_Texts();
    void Lay_Out();
    void Worker_Loop();

    kyprivacy::ProbeOptions m_options;
    bool m_built = false;
    QLabel* m_statusDot = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_checkedLabel = nullptr;
    QTreeWidget* m_list = nullptr;
    QWidget* m_emptyBox = nullptr;
    QLabel* m_emptyPicture = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_noteLabel = nullptr;

    std::thread m_worker;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_shown = false;     // guarded by m_lock
    bool m_stopping = false;  // guarded by m_lock
};
