// The program's one top-level window and its central object: it owns the settings
// interface, the tray icon, the side bar with its pages, the worker threads (tray
// retry, termination signals, cloud connection), the notice endpoint and the
// removable-volume monitor. Start-up builds its context (mainwindowcontext.h),
// constructs it and calls Init; it stays hidden until the user or a command shows
// it. Closing or minimising never ends the program: only the exit request, a forced
// quit or a termination signal do, each through Release and then the hooks'
// Exit_Loop. All of its state is its own; only the termination-signal handler's
// state is process-wide, as signals are.
//
// Where the methods live:
//   skinmainwindow.cpp   construction, Init and its steps (settings library, window,
//                        title bar, launches, volume monitor), window behaviour,
//                        removable volumes, workers, Release
//   sidebarpages.cpp     the side bar and its pages: Init_Side_Bar, initPage,
//                        onChangeTabPageClicked, compatibility mode
//   exitrequest.cpp      the window's boxes, the exit request and its password,
//                        the title menu, the about and contact boxes
//   commanddispatch.cpp  receiveIpcMessage and its command table, termination signals
//   traycontrol.cpp      the tray icon: creation, retry thread, clicks, tooltip
//   netstatus.cpp        the cloud connection indicator and its thread
//   popendpoint.cpp      the notice endpoint: pop-up server library, countdown,
//                        notices to the context's handler
#pragma once

#include <QDialog>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "client/config_interface/config_define.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/mainpages.h"
#include "client/skinmainwindow/mainwindowcontext.h"
#include "foundation/semaphore.h"

class QAction;
class QLabel;
class CCommServer;
class CGuardSupervisor;
class CCommonButton;
class CInfoMessageBox;
class CCustomizeGifLabel;
class CTrayWidget;
class CVolumeMonitor;
class IConfigInterface;
class SChangeButtonIcon;
class STabBar;

namespace KY {
class Library;
class Thread;
}  // namespace KY

// The connection indicator's state.
enum __NET_ICON_STATUS__ {
    NET_ICON_CHECKING = 0,
    NET_ICON_CONNECTED = 1,
    NET_ICON_DISCONNECTED = 2,  // or cloud use switched off
};
Q_DECLARE_METATYPE(__NET_ICON_STATUS__)

class SkinMainWindow : public QWidget {
    Q_OBJECT

public:
    // Removable-volume events, as the device notifications number them.
    static constexpr int DBT_DEVICEARRIVAL = 0x8000;
    static constexpr int DBT_DEVICEREMOVECOMPLETE = 0x8004;
    static constexpr int DEFAULT_POP_COUNTDOWN = 20;

    explicit SkinMainWindow(const MainWindowContext& context, QWidget* parent = nullptr);
    ~SkinMainWindow() override;

    // 0, or -1 at the first failing step (the hooks and the settings library are
    // required).
    [[nodiscard]] int Init();
    // The orderly teardown of every exit path; runs once. Always 0.
    int Release();
    // Set by Release; every worker of this window ends on it.
    bool Is_Quitting() const { return m_quitting.load(); }

    const MainWindowContext& Context() const { return m_context; }

    // The context's settings interface, or the settings library loaded from the
    // context's path. 0 or -1 (logged).
    [[nodiscard]] int Load_Config_So();
    IConfigInterface* Get_Config_Interface() const { return m_configInterface; }
    void initConfig();
    int initPop();
    int initTray();
    int Init_Side_Bar();
    int Init_Signal();
    int initNetStatus();
    void Run_Safe_Doc();

    // Removable volumes: `event` is DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE,
    // `volume` the volume's name (e.g. "sdb1").
    void deviceChange(int event, const QString& volume);
    void updateUSBData(const QString& volume, bool arrival);

    // Item 200 of the side bar (compatibility mode hides it).
    void Set_Realtime_Item_Visible(bool visible);

    // One pass of the connection thread's decision; false ends the thread.
    bool Net_Status_Pass(int& lastPublicStatus, __NET_ICON_STATUS__& status, QString& text,
                         QString& toolTip);

    // The look every information box of the window gets: a notice keeps one button;
    // an icon kind of 0 to 3 replaces the default icon.
    static void Prepare_Info_Box(CInfoMessageBox* box, int iconKind = -1);

    // The page of a side-bar id, null when none was made.
    QWidget* Page(int pageId) const;
    // The side-bar page shown (100 until another is chosen).
    int Current_Page() const { return m_currentPage; }
    // Selects a side-bar page as a click on its button does.
    void Select_Page(int id);
    bool Is_Widget_Shown() const { return m_bWidgetShow; }
    bool Is_Released() const { return m_released; }

    // Object names of the parts a test or the screens reach with findChild. The
    // title-bar buttons, the caption, the logo, the connection text (1104) and the
    // title menu (2106) take theirs from the string pool.
    static const char* const SIDE_BAR_NAME;
    static const char* const TRAY_NAME;
    static const char* const NET_ICON_NAME;

signals:
    void sigPasswdIsRight(bool right);
    void sigShowSystemTray();
    void sigPopMsg(QString message);
    void sigForceQuit(int signalNumber);
    void sigUpdateConnect(__NET_ICON_STATUS__ status, QString strText, QString strTooltip);

public slots:
    void onBtnClose();
    void onBtnMin();
    void onWindowCloseBtnClicked();
    void onConfigWindowShow();
    void triggerTitleAction(QAction* action);
    void onUserClicked();
    void onShowWidget();
    void onVirusScanClicked();
    void onSysSettingClicked();
    void onChangeTabPageClicked(int id);
    void onVerifyPasswd(QString password);
    void receiveDesktopResize(int screen);

    // Command dispatch.
    void receiveIpcMessage(QString message);
    void onForceQuitSignal(int signalNumber);
    void receiveQuitSignal();

    // Tray.
    void iconIsActived(QSystemTrayIcon::ActivationReason reason);
    void onShowSystemTray();
    void onUpdateSystemTrayTooltip(QString virusVersion);
    void onRtSwitchClicked(bool on);

    // Connection indicator.
    void updateConnectShow(__NET_ICON_STATUS__ status, QString strText, QString strTooltip);

    // Notices.
    void onPopMsg(QString message);

    // A page wrote a setting: compatibility mode moves item 200, the real-time
    // monitor follows its switches.
    void onPageConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int Build_Window();
    int Init_Title_Bar();
    // What only a shown window needs, done once, at its first show: the labels sized
    // to their texts, the side bar's pictures.
    void Prepare_First_Show();
    void Fit_Net_Text();
    void Show_Side_Bar_Pictures();
    void initPage(int id, const QByteArray& object, const QByteArray& pixmap,
                  const QByteArray& text);
    void Start_Launches();
    void Start_Device_Monitor();
    void Start_Guard_Supervisor();
    int Show_Info_Box(int mode, const QString& text, const QString& detail = QString(),
                      int iconKind = -1);
    QString Product_Text(int textId) const;
    // Through the context's hooks.
    void Exit_Application(int code);
    // The scan page's say in an exit: false (with its box) while a scan or a disposal
    // runs; a confirmed exit writes threats that wait as left.
    bool Scan_Allows_Exit(bool confirmed);
    void Start_Process(const QString& name, const QString& argument);
    int Exec_Modal(QDialog& dialog);

    // Command dispatch: one handler per command; each gets the tokens and its own
    // index and returns how many tokens after it it used.
    using CommandHandler = int (SkinMainWindow::*)(const QStringList& tokens, int index);
    struct CommandEntry {
        QLatin1String token;
        CommandHandler handler;
    };
    static const CommandEntry s_commands[];
    int Cmd_Show_Main(const QStringList& tokens, int index);
    int Cmd_Update_Rix(const QStringList& tokens, int index);
    int Cmd_Update_Log_Level(const QStringList& tokens, int index);
    int Cmd_Force_Quit(const QStringList& tokens, int index);
    int Cmd_Tray_Quit(const QStringList& tokens, int index);
    int Cmd_Fast_Scan(const QStringList& tokens, int index);
    int Cmd_Full_Scan(const QStringList& tokens, int index);
    int Cmd_Custom_Scan(const QStringList& tokens, int index);
    int Cmd_Custom_Scan_File(const QStringList& tokens, int index);
    int Cmd_Hide_Window(const QStringList& tokens, int index);
    int Cmd_Update_Unfix_Vul(const QStringList& tokens, int index);
    int Cmd_Show(const QStringList& tokens, int index);
    int Cmd_Compatibility_Start(const QStringList& tokens, int index);
    int Cmd_Compatibility_Stop(const QStringList& tokens, int index);
    int Cmd_Server_Update(const QStringList& tokens, int index);
    // The server-dispatched quick and full scans.
    int Server_Scan(const QStringList& tokens, int index, int localType, int serverType);
    // The custom scans; fromFile: the path token names a file holding the paths.
    int Custom_Scan(const QStringList& tokens, int index, bool fromFile);

    // Workers: each waits at most this long before it looks at the quit flag again.
    bool Sleep_Unless_Quit(int milliseconds);
    void Wake_Workers();
    static unsigned int TrayThreadProc(void* arg);
    static unsigned int SignalThreadProc(void* arg);
    static unsigned int NetThreadProc(void* arg);
    static unsigned int ConfigWriteThreadProc(void* arg);
    static void PopRecvMsg(const char* data, int length, void* context);
    static void SignalHandler(int signalNumber);
    // Creates and starts a worker with this window as its argument, once.
    void Start_Worker(KY::Thread*& thread, unsigned int (*proc)(void*));
    void Stop_Thread(KY::Thread*& thread, const char* name);

    // The termination-signal handler's state: process-wide, as signals are. Lock-free,
    // so the handler may touch it. The first accepted signal, 0 while none; the
    // semaphore of the window whose Init_Signal installed the handler.
    static std::atomic<int> s_signalNumber;
    static std::atomic<KY::Semaphore*> s_signalSemaphore;

    const MainWindowContext m_context;
    std::atomic<bool> m_quitting{false};
    QSize m_backgroundSize;
    QPixmap m_background;  // made at the first paint
    IConfigInterface* m_configInterface = nullptr;
    bool m_ownsConfig = false;
    QPoint* m_dragOffset = nullptr;
    QRect m_savedGeometry;
    bool m_bWidgetShow = false;
    bool m_shownOnce = false;
    bool m_released = false;

    CTrayWidget* m_tray = nullptr;
    std::atomic<bool> m_trayShown{false};
    // Counts onShowSystemTray runs, so the tray thread knows its request was served.
    std::atomic<unsigned> m_trayShowServed{0};

    CCommonButton* m_btnClose = nullptr;
    CCommonButton* m_btnMin = nullptr;
    CCommonButton* m_btnMenu = nullptr;
    CCommonButton* m_btnUser = nullptr;
    QLabel* m_logoLabel = nullptr;
    QLabel* m_captionLabel = nullptr;
    QLabel* m_editionLabel = nullptr;

    STabBar* m_sideBar = nullptr;
    // Side-bar buttons whose pictures wait for the first show.
    struct SideBarPictures {
        QPointer<SChangeButtonIcon> button;
        QString normal;
        QString selected;
    };
    QList<SideBarPictures> m_sideBarPictures;
    QMap<int, QWidget*> m_pages;
    IVirusKillPage* m_virusPage = nullptr;
    IRealtimeProtectPage* m_realtimePage = nullptr;
    ISafeToolsPage* m_safeToolsPage = nullptr;
    ISystemSettingPage* m_settingPage = nullptr;
    IPrivacyControlPage* m_privacyPage = nullptr;
    QWidget* m_virusWidget = nullptr;
    bool m_realtimeAllowed = false;
    bool m_settingVisited = false;
    bool m_privacyVisited = false;
    int m_currentPage = PAGE_VIRUS;

    QPointer<QMenu> m_titleMenu;
    QPointer<QDialog> m_aboutBox;
    QPointer<CContactBox> m_contactBox;

    CCustomizeGifLabel* m_netIconLabel = nullptr;
    QLabel* m_netTextLabel = nullptr;
    // Last shown, for the log line only.
    __NET_ICON_STATUS__ m_lastNetStatus = NET_ICON_CONNECTED;
    QString m_lastNetText;
    QString m_lastNetTooltip;
    // What the picture shows now.
    __NET_ICON_STATUS__ m_shownNetStatus = NET_ICON_CHECKING;
    QString m_textCloudConnected;
    QString m_textCloudDisconnected;
    QString m_textCloudOff;
    QString m_tipCloudOff;

    KY::Thread* m_trayThread = nullptr;
    KY::Thread* m_signalThread = nullptr;
    KY::Thread* m_netThread = nullptr;
    KY::Thread* m_configWriteThread = nullptr;
    KY::Semaphore m_signalSemaphore;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCondition;

    CVolumeMonitor* m_volumeMonitor = nullptr;
    CGuardSupervisor* m_guardSupervisor = nullptr;

    KY::Library* m_popLibrary = nullptr;
    int (*m_pfnUninitPopServer)() = nullptr;
    CCommServer* m_commServer = nullptr;
    int m_popCountdown = DEFAULT_POP_COUNTDOWN;
};
