// KyUsbScan's window: a chooser of the mounted removable volumes, then the scan of the
// chosen one's mount points with progress, the threats found and their quarantine.
#pragma once

#include <memory>

#include "programs/common/program_window.h"
#include "programs/usbscan/usbvolumes.h"
#include "programs/usbscan/volumescan.h"

class IScanDispatch;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

class CUsbScanWindow : public CProgramWindow {
    Q_OBJECT

public:
    enum Page { PAGE_CHOOSER = 0, PAGE_NO_VOLUME = 1, PAGE_SCAN = 2 };

    // `scan` is the caller's and outlives the window; null when the adapter could not
    // be loaded (`adapterError` says why), and a scan then only says so.
    CUsbScanWindow(IScanDispatch* scan, const QString& adapterError,
                   const kyusb::Roots& roots = kyusb::Roots(), QWidget* parent = nullptr);
    ~CUsbScanWindow() override;

    void Refresh_Volumes();
    // Scans the volume of that block device name. False, with the text a person is
    // shown, when the name is refused or the scan cannot start.
    bool Scan_Volume(const QString& name, QString* refusal);
    int Current_Page() const;
    QTableWidget* Volume_Table() const { return m_volumes; }
    QTableWidget* Threat_Table() const { return m_threats; }
    QLabel* Scan_Status() const { return m_status; }
    QPushButton* Quarantine_Button() const { return m_quarantine; }

    static QString Refusal_Text(kyusb::Check check, const QString& name);
    static QString Volume_Title(const kyusb::Volume& volume);

public slots:
    void onScanClicked();
    void onStopClicked();
    void onQuarantineClicked();
    void onAnotherClicked();
    void onPollTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show_Threats();

    IScanDispatch* m_scanInterface;
    QString m_adapterError;
    kyusb::Roots m_roots;
    std::unique_ptr<kyusb::VolumeScan> m_scan;
    QString m_volumeTitle;
    QStackedWidget* m_stack = nullptr;
    QTableWidget* m_volumes = nullptr;
    QPushButton* m_scanButton = nullptr;
    QLabel* m_scanTitle = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_counts = nullptr;
    QTableWidget* m_threats = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_quarantine = nullptr;
    QPushButton* m_another = nullptr;
    QTimer* m_poll = nullptr;
};
