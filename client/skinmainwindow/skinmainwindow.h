// The program's one top-level window and its central object: it owns the settings
// interface, the tray icon, the side bar with its pages, the worker threads (tray
// retry, termination signals, cloud connection), the notice endpoint and the
// removable-volume monitor. Start-up constructs it and calls Init; it stays hidden
// until the user or a command shows it. Closing or minimising never ends the
// program: only the exit request, a forced quit or a termination signal do, each
// through Release.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "client/config_interface/config_define.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/mainpages.h"
#include "foundation/semaphore.h"

class QAction;
class QLabel;
class CCommServer;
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
    // Forwarded commands are joined with this.
    static const QString CMD_SEPARATOR;

    // What Init starts besides the window itself. Everything is on for the program;
    // tests and the screens renderer switch off what they do not look at.
    struct InitOptions {
        bool popEndpoint = true;
        bool launches = true;
        bool signalHandler = true;
        bool netThread = true;
        bool trayThread = true;
        bool deviceMonitor = true;
    };

    explicit SkinMainWindow(QWidget* parent = nullptr);
    ~SkinMainWindow() override;

    // The one window; created here when none exists (on the GUI thread only: from
    // any other thread, and while none exists, null).
    static SkinMainWindow* GetInstance();
    // Set by Release, read by every worker loop.
    static bool IsQuitting();

    // 0, or -1 at the first failing step (the settings library is required).
    int Init();
    void Set_Init_Options(const InitOptions& options) { m_options = options; }
    // The orderly teardown of every exit path; runs once.
    int Release();

    // ---- seams: where the program's pieces plug in ----
    static void Set_Page_Factory(int pageId, MainPageFactory factory);
    static void Clear_Page_Factories();
    static void Set_About_Box_Factory(AboutBoxFactory factory);
    // Receives every notice on the GUI thread (the notice windows hook in here).
    static void Set_Notice_Handler(std::function<void(const QString&)> handler);
    // The settings library Load_Config_So loads ("./ZULSettingInterface.so").
    static void Set_Config_Library_Path(const QString& path);
    // The side-bar description instead of the language folder's (tests); empty restores it.
    static void Set_Side_Bar_File(const QString& path) { s_sideBarFile = path; }
    // Replaces QCoreApplication::exit (tests); an empty function restores it.
    static void Set_Exit_Call(std::function<void(int)> call);
    // Replaces CommonUtils::startProcess (tests); an empty function restores it.
    static void Set_Start_Process_Call(std::function<bool(const QString&, const QString&)> call);

    int Load_Config_So();
    // Uses a settings interface made elsewhere instead of loading the library
    // (not owned). Before Init.
    void Set_Config_Interface(IConfigInterface* config) { m_configInterface = config; }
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

    // For tests and the screens.
    CTrayWidget* Tray() const { return m_tray; }
    STabBar* Side_Bar() const { return m_sideBar; }
    QWidget* Page(int pageId) const;
    static int Current_Page() { return s_currentPage; }
    bool Is_Widget_Shown() const { return m_bWidgetShow; }
    bool Is_Tray_Shown() const { return m_trayShown.load(); }
    QMenu* Title_Menu() const { return m_titleMenu.data(); }
    QDialog* Contact_Box() const;
    CCustomizeGifLabel* Net_Icon_Label() const { return m_netIconLabel; }
    QLabel* Net_Text_Label() const { return m_netTextLabel; }
    CCommonButton* Menu_Button() const { return m_btnMenu; }
    int Pop_Countdown() const { return m_popCountdown; }
    bool Is_Released() const { return m_released; }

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
    void Select_Page(int id);
    int Show_Info_Box(int mode, const QString& text, const QString& detail = QString(),
                      int iconKind = -1);
    void Exit_Application(int code);
    // The scan page's say in an exit: false (with its box) while a scan or a disposal
    // runs; a confirmed exit writes threats that wait as left.
    bool Scan_Allows_Exit(bool confirmed);
    bool Start_Process(const QString& name, const QString& argument);
    QString Product_Text(int textId) const;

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

    static QString s_sideBarFile;

    InitOptions m_options;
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
    static int s_currentPage;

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

    KY::Library* m_popLibrary = nullptr;
    int (*m_pfnUninitPopServer)() = nullptr;
    CCommServer* m_commServer = nullptr;
    int m_popCountdown = DEFAULT_POP_COUNTDOWN;
};
