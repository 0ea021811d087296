// The scan page: owns the scan adapter, starts each scan kind, shows progress,
// elapsed time, the item being scanned and the threats found, pauses, resumes and
// stops, disposes of threats by the rule read at the start (or the user's choice),
// and writes every threat's record and the scan summary back through the adapter
// before the result page is shown.
//
// Threads: the adapter is loaded on a loader thread; every other adapter call runs on
// the page's adapter worker, in order, so the GUI thread never waits on the adapter
// or the store; the adapter's reports come through the scan gate as queued calls.
// The destructor joins them all before the adapter goes.
//
// Status: 10 scanning (or waiting to start), 11 threats wait for the user, 12 the
// disposal runs, 13 done. A scan that cannot start ends at once (the page goes back
// to the home page with a box for the user); reports of a scan the page no longer
// follows are dropped by their scan's ticket.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base_ui/dialogs/infomessagebox.h"
#include "client/scan_interface/scan_interface.h"
#include "client/widgets/virusscan/jobthread.h"
#include "client/widgets/virusscan/threatbook.h"
#include "client/widgets/virusscan/virushooks.h"
#include "client/widgets/virusscan/virusscantypes.h"

class QLabel;
class QTimer;
class CBeautyProgressBar;
class CCommonButton;
class CCustomizeGifLabel;
class CModeSelectBtn;
class CScanGate;
class CScanItemWidget;
class CScanVirusListWidget;
class CSkinLabel;

namespace KY {
class Thread;
}

class VirusScanWidget : public QWidget {
    Q_OBJECT

public:
    explicit VirusScanWidget(const VirusPageContext& context, QWidget* parent = nullptr);
    ~VirusScanWidget() override;

    void Set_Config_Interface_Handle(IConfigInterface* config);

    // Starts loading the adapter on the loader thread (once).
    void Load_Scan_Sdk();
    bool Is_Sdk_Ready() const { return m_scan != nullptr; }
    bool Is_Sdk_Failed() const { return m_sdkFailed; }
    // Whether a start may go ahead: 0 (also while the adapter is still loading: the
    // start waits for it), -1 the client identifier is being reset, -2 the adapter
    // could not be loaded.
    int Is_Scan_Ready();
    // Starts a scan of this kind (kinds 4 and 10 start nothing). Paths only for a
    // custom scan.
    void Start_Scan_Type(int type, const QStringList& paths);
    // Whether another scan may start now; answers the user with a box when not, and
    // closes a scan whose threats wait (their results are written).
    bool Ipc_Scan_Interface(bool serverRequest);

    void Set_Scan_Type(int type) { m_scanType = type; }
    int Scan_Type() const { return m_scanType; }
    // The next start was asked for by the management server: no boxes, and the
    // server's disposal rule.
    void Set_Server_Scan(bool server) { m_serverFlag = server; }
    bool Is_Server_Scan() const { return m_serverFlag; }
    bool Is_Server_Started() const { return m_serverRun; }

    int Get_Widget_Status() const;
    void Set_Widget_Status(int status);
    // The program quits: stop what runs and write what was found.
    void Force_Quit_Scan_Deal();

    // For tests, screens and the container.
    CThreatBook& Book() { return m_book; }
    CScanItemWidget* Item_Widget() const { return m_itemWidget; }
    CScanVirusListWidget* Virus_List() const;
    CJobThread& Adapter_Worker() { return m_worker; }
    CScanGate* Gate() const { return m_gate; }
    QLabel* Title_Label() const { return m_title; }
    QLabel* Files_Label() const { return m_filesLabel; }
    QLabel* Time_Label() const { return m_timeLabel; }
    QLabel* Threat_Label() const { return m_threatLabel; }
    CSkinLabel* File_Label() const { return m_fileLabel; }
    QLabel* Deal_Label() const { return m_dealLabel; }
    CBeautyProgressBar* Progress_Bar() const { return m_progress; }
    CCommonButton* Suspend_Button() const { return m_btnSuspend; }
    CCommonButton* Cancel_Button() const { return m_btnCancel; }
    CCommonButton* Deal_Button() const { return m_btnDeal; }
    CCommonButton* No_Deal_Button() const { return m_btnNoDeal; }
    CModeSelectBtn* Mode_Button() const { return m_modeButton; }
    bool Is_Paused() const { return m_paused; }
    bool Is_Deal_Paused() const { return m_dealPaused; }
    int Deal_Type() const { return m_dealType; }
    int Quar_State() const { return m_quarState; }
    qint64 Elapsed_Seconds() const;
    uint32_t Files_Scanned() const { return m_filesScanned; }
    int Deal_Selected() const { return m_dealSelected; }
    int Deal_Done() const { return m_dealDone; }
    uint64_t Generation() const { return m_generation; }
    // The box the last refusal showed (start refused, busy), if still open.
    CInfoMessageBox* Busy_Box() const { return m_busyBox.data(); }
    // Runs the report road without an adapter (screens).
    void Deliver_For_Test(const queryScanResult& record);
    void Set_Elapsed_For_Test(qint64 seconds);

    // The (module, sub-module) of a report to the scan-item pool's id; 0 for none.
    static int Check_Scan_Item(uint32_t module, uint32_t subModule);
    // "%02d:%02d:%02d"
    static QString Format_Time(qint64 seconds);

signals:
    void sigSetScanSuspendBtnEnabled(bool enabled);
    void sigSingleVirusDealed(bool quit);
    void sigScanFinish();
    void sigAbnormalScanStop();
    void sigDoneWidget(ResultWidgetStruct result);
    void sigDoneClick();
    void sigDealOneVirus(int index, int outcome);
    // The adapter is loaded (or could not be: `ok` false).
    void sigSdkLoaded(bool ok);
    // The start failed before anything ran; the container goes home. Codes as
    // Is_Scan_Ready, -3 the adapter refused the start.
    void sigStartRefused(int code, bool server);
    // Records and summary are written: the home page's counts are stale.
    void sigSetUndealBugNum();
    void sigRestart();
    // The threat whose details the user asked for.
    void sigShowDetail(int index);

public slots:
    void onBtnScanSuspendClicked();
    void onBtnScanCancelClicked();
    void onTrustBtnClicked(int index);
    void onModeSelectClicked(bool high);
    void slt_SetScanSuspend_BtnEnabled(bool enabled);
    void slt_Update_AlreadPass_Time();
    void slt_Scan_Finish();
    void onNoDealThreadClicked();
    void onNowDealThreadClicked();
    void slt_Abnormal_Scan_Stop();
    void slt_Finished_Deal();
    void slt_Single_Virus_Dealed(bool quit);
    void DealVirusFinish(int index, int outcome);
    void slt_ScanAnimation();
    void onShowDetail(int index);
    void onShowFolder(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class ScanEnd { Completed, Stopped, Aborted };

    void Build_Widgets();
    void Place_Widgets();
    void Init_Before_Scan_State();
    void Get_Virus_Deal_Type();
    void Post_Start(const QStringList& paths);
    void onSdkLoaded();
    void onStartResult(uint64_t generation, int result, std::vector<ScanItem> items, bool high,
                       bool modeKnown);
    void onScanGlobalMessage(std::shared_ptr<queryScanResult> record);
    void Refresh_Display();
    void Schedule_Display();
    void Place_Info_Line();
    void Show_Threat_Count();
    void Note_Not_Scanned(const queryScanResult& record);
    void Show_Deal_Progress();
    void Finish_Scan(ScanEnd end);
    void Enter_Threat_Review();
    void Feed_Disposal();
    void Start_Disposal(bool automatic);
    void End_Disposal_Run();
    void onTrustResult(int index, bool trusted);
    void Deal_Done_Widget_Show();
    void Write_DealDone_Log(bool showResult);
    void Show_Notice(int textId, bool startRefused);
    int Ask(int textId);
    bool Is_Server_Run() const { return m_serverRun; }
    void Set_Buttons_For_Status();
    void Start_Clock();
    void Stop_Clock();
    void Post_Adapter(std::function<void(IScanDispatch*)> job);
    QString Restart_Marker() const;

    static unsigned int LoadThreadProc(void* arg);

    VirusPageContext m_context;
    IConfigInterface* m_config = nullptr;

    // The adapter: made on the loader thread, handed over under m_loadLock.
    std::unique_ptr<KY::Thread> m_loader;
    std::mutex m_loadLock;
    IScanDispatch* m_loaded = nullptr;
    bool m_loadDone = false;
    IScanDispatch* m_scan = nullptr;
    bool m_sdkFailed = false;
    CJobThread m_worker;
    CScanGate* m_gate;

    CThreatBook m_book;
    int m_status = Enum_KillNone;
    int m_scanType = e_QuickScan;
    bool m_serverFlag = false;
    bool m_serverRun = false;
    uint64_t m_generation = 0;
    bool m_pendingStart = false;
    QStringList m_pendingPaths;
    bool m_started = false;
    bool m_firstReport = false;
    bool m_finished = false;
    bool m_paused = false;
    bool m_stopping = false;
    bool m_completed = true;
    int m_dealType = 0;
    int m_quarState = 1;
    uint32_t m_filesScanned = 0;
    // Files the engine could not judge: all counted, the first kNotScannedKept kept.
    uint32_t m_notScannedCount = 0;
    QVector<NotScannedFile> m_notScanned;
    uint32_t m_progressValue = 0;
    uint32_t m_currentModule = UINT32_MAX;
    uint32_t m_currentSubModule = UINT32_MAX;
    QString m_currentFile;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
    QTimer* m_timer;
    QTimer* m_displayTimer;

    // The disposal run: rows waiting, the one at the adapter, and the run's counts.
    QVector<int> m_dealQueue;
    int m_dealInFlight = -1;
    int m_dealSelected = 0;
    int m_dealDone = 0;
    bool m_dealPaused = false;
    bool m_finishAfterDeal = false;
    QElapsedTimer m_dealClock;
    qint64 m_dealElapsedMs = 0;
    // Set when the program quits: the worker skips the disposals not yet made.
    std::shared_ptr<std::atomic<bool>> m_dealQuit;

    CCustomizeGifLabel* m_scanAnimation;
    QLabel* m_title;
    QLabel* m_filesLabel;
    QLabel* m_timeLabel;
    QLabel* m_threatLabel;
    QLabel* m_notScannedLabel;
    CSkinLabel* m_fileLabel;
    CBeautyProgressBar* m_progress;
    CCommonButton* m_btnSuspend;
    CCommonButton* m_btnCancel;
    CModeSelectBtn* m_modeButton;
    CScanItemWidget* m_itemWidget;
    QWidget* m_actionBar;
    QLabel* m_dealLabel;
    QLabel* m_adviceLabel;
    CCommonButton* m_btnDeal;
    CCommonButton* m_btnNoDeal;
    QPointer<CInfoMessageBox> m_busyBox;
};
