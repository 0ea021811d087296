#include "client/skinmainwindow/skinmainwindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <malloc.h>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/guard/guardsupervisor.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/volumemonitor.h"
#include "client/widgets/tray/traywidget.h"
#include "foundation/library.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "gui_communication/comm_server.h"

using CommonUtils::FromAString;
using CommonUtils::ToAString;

namespace {

// Pictures.
constexpr int kPixBackground = 10066;
constexpr int kPixAppIcon = 2100003;
constexpr int kPixLogo = 2100002;
constexpr int kPixClose = 100;
constexpr int kPixMin = 102;
constexpr int kPixMenu = 103;
constexpr int kPixUser = 1044;
// String-pool entries.
constexpr int kTextProductName = 2020;
constexpr int kCtrlCaption = 436;
constexpr int kCtrlEdition = 442;
constexpr int kCtrlBtnClose = 1860;
constexpr int kCtrlBtnMin = 1861;
constexpr int kCtrlBtnMenu = 1862;
constexpr int kCtrlBtnUser = 1863;
constexpr int kCtrlLogo = 1864;
constexpr int kNumTitleFrames = 1865;
constexpr int kNumLogoWidth = 1833;
constexpr int kNumLogoHeight = 1834;

}  // namespace

const char* const SkinMainWindow::SIDE_BAR_NAME = "MainSideBar";
const char* const SkinMainWindow::TRAY_NAME = "MainTrayIcon";
const char* const SkinMainWindow::NET_ICON_NAME = "NetStatusIcon";

SkinMainWindow::SkinMainWindow(const MainWindowContext& context, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_context(context) {
    qRegisterMetaType<__NET_ICON_STATUS__>("__NET_ICON_STATUS__");
}

SkinMainWindow::~SkinMainWindow() {
    // Threads and callbacks reach us through our own pointer: none may outlive us.
    Release();
    // The handler stays installed; with no semaphore it only stores the number.
    KY::Semaphore* ours = &m_signalSemaphore;
    s_signalSemaphore.compare_exchange_strong(ours, nullptr);
    if (m_pfnUninitPopServer != nullptr) {
        m_pfnUninitPopServer();
    }
    delete m_popLibrary;
    if (m_ownsConfig) {
        delete m_configInterface;
    }
    delete m_dragOffset;
}

void SkinMainWindow::Exit_Application(int code) {
    m_context.hooks->Exit_Loop(code);
}

void SkinMainWindow::Start_Process(const QString& name, const QString& argument) {
    // A product program that is not installed is logged where it failed; the window
    // goes on without it.
    (void)m_context.hooks->Start_Program(name, argument);
}

int SkinMainWindow::Exec_Modal(QDialog& dialog) {
    return m_context.hooks->Exec_Modal(dialog);
}

int SkinMainWindow::Init() {
    KYLOG_TRACE << "This is MainWindow init .";
    // Every exit path and every program start goes through them.
    if (m_context.hooks == nullptr) {
        KYLOG_FATAL << "no system hooks in the window's context.";
        return -1;
    }
    if (m_context.options.popEndpoint && initPop() != 0) {
        return -1;
    }
    if (Load_Config_So() != 0) {
        return -1;
    }
    initConfig();
    if (Build_Window() != 0) {
        return -1;
    }
    // Connected before the signal thread can emit, so an early signal is not lost.
    connect(this, &SkinMainWindow::sigForceQuit, this, &SkinMainWindow::onForceQuitSignal,
            Qt::QueuedConnection);
    if (m_context.options.signalHandler) {
        Init_Signal();
    }
    if (initNetStatus() != 0) {
        return -1;
    }
    if (m_context.options.deviceMonitor) {
        Start_Device_Monitor();
    }
    // Runs once the event loop does: start-up is over from the user's point of view.
    QTimer::singleShot(0, this, [this]() {
        KYLOG_TRACE << "Event loop running, tray shown:" << m_trayShown.load();
        // The description files parsed at start-up are freed: give their pages back,
        // the client lives in the tray for days.
        malloc_trim(0);
    });
    if (m_context.options.launches) {
        // Started programs do not hold up the icon: they go once the loop runs.
        QTimer::singleShot(0, this, &SkinMainWindow::Start_Launches);
    }
    if (!m_context.guardProgram.isEmpty()) {
        QTimer::singleShot(0, this, &SkinMainWindow::Start_Guard_Supervisor);
    }
    return 0;
}

int SkinMainWindow::Load_Config_So() {
    if (m_configInterface != nullptr) {
        return 0;
    }
    if (m_context.configInterface != nullptr) {
        m_configInterface = m_context.configInterface;
        return 0;
    }
    try {
        m_configInterface = new ConfigInterface(ToAString(m_context.settingsLibrary).c_str());
        m_ownsConfig = true;
    } catch (const KY::SystemException& e) {
        KYLOG_FATAL << "Load config so failed:" << e;
        return -1;
    } catch (const KY::Exception& e) {
        KYLOG_FATAL << "Load config so failed:" << e;
        return -1;
    } catch (const KY::Error& e) {
        KYLOG_FATAL << "Load config so failed:" << e;
        return -1;
    }
    if (m_configInterface == nullptr) {
        KYLOG_FATAL << "m_config_interface is null.";
        return -1;
    }
    return 0;
}

void SkinMainWindow::initConfig() {
    if (m_configInterface == nullptr) {
        return;
    }
    QString productName = CControlSetting::Get_Text(kTextProductName);
    AString configured;
    if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_PRODUCT_NAME, configured)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_PRODUCT_NAME fails.";
    } else if (!configured.empty()) {
        productName = FromAString(configured);
    }
    CommonUtils::SetProductName(productName);

    KYLOG_DEBUG << "set install time.time:"
                << static_cast<long long>(CommonUtils::GetInstallTime());
    if (CommonUtils::GetInstallTime() == 0) {
        int installTime = 0;
        if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_INSTALL_TIME, installTime)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_INSTALL_TIME fails.";
        } else {
            KYLOG_DEBUG << "INSTALL_TIME  is : " << installTime;
            CommonUtils::SetInstallTime(installTime);
        }
    }

    // Each write is a durable commit of the store: made beside start-up, not in its
    // way. Nothing in the client reads them back.
    Start_Worker(m_configWriteThread, &SkinMainWindow::ConfigWriteThreadProc);
}

unsigned int SkinMainWindow::ConfigWriteThreadProc(void* arg) {
    IConfigInterface* config = static_cast<SkinMainWindow*>(arg)->m_configInterface;
    if (!config->SetConfigInfo(ENUM_CONFIG_BASIC_AD_DOMAIN, 0)) {
        KYLOG_ERROR << "set ad do main failt.";
    }
    if (!config->SetConfigInfo(ENUM_CONFIG_BASIC_REFRESH_MEMORY, 1)) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_BASIC_REFRESH_MEMORY fails.";
    }
    if (!config->SetConfigInfo(ENUM_CONFIG_BASIC_UPDATE, 1)) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_BASIC_UPDATE fails.";
    }
    return 0;
}

int SkinMainWindow::Build_Window() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(CommonUtils::GetProductName());
    setWindowIcon(QIcon(CControlSetting::Get_Pixmap_Path(kPixAppIcon)));
    // The size from the picture's header: the picture itself is made at the first
    // paint, so a client that stays in the tray does not hold it.
    m_backgroundSize = QImageReader(CControlSetting::Get_Pixmap_Path(kPixBackground)).size();
    resize(m_backgroundSize);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_dragOffset == nullptr) {
        m_dragOffset = new QPoint();
    }
    // Never shown yet: the first show comes up in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // The tray panel and the title menu are made from the menu items.
    if (MenuPool::Items().isEmpty() &&
        !MenuPool::LoadXml(CommonUtils::GetXmlPath() + QStringLiteral("menu.xml"))) {
        KYLOG_ERROR << "load menu.xml items fails.";
    }
    if (initTray() != 0 || Init_Title_Bar() != 0 || Init_Side_Bar() != 0) {
        return -1;
    }
    return 0;
}

int SkinMainWindow::Init_Title_Bar() {
    const int frames = qMax(1, CControlSetting::Get_Number(kNumTitleFrames));
    struct TitleButton {
        CCommonButton** button;
        int picture;
        int control;
        void (SkinMainWindow::*slot)();
    };
    const TitleButton buttons[] = {
        {&m_btnClose, kPixClose, kCtrlBtnClose, &SkinMainWindow::onWindowCloseBtnClicked},
        {&m_btnMin, kPixMin, kCtrlBtnMin, &SkinMainWindow::onBtnMin},
        {&m_btnMenu, kPixMenu, kCtrlBtnMenu, &SkinMainWindow::onConfigWindowShow},
        {&m_btnUser, kPixUser, kCtrlBtnUser, &SkinMainWindow::onUserClicked},
    };
    for (const TitleButton& entry : buttons) {
        auto* button =
            new CCommonButton(CControlSetting::Get_Pixmap_Path(entry.picture), frames, this);
        button->setObjectName(CControlSetting::Get_Object_Name(entry.control));
        const QPoint pos = CControlSetting::Get_Text_Pos(entry.control);
        if (pos.x() != -1 && pos.y() != -1) {
            button->move(pos);
        }
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &CCommonButton::clicked, this, entry.slot);
        *entry.button = button;
    }

    // Placed now, fitted to their texts at the first show (Prepare_First_Show).
    m_captionLabel = new QLabel(this);
    CControlSetting::Set_Label_Text(m_captionLabel, kCtrlCaption, 1);
    CControlSetting::Set_Label_Text(m_captionLabel, kCtrlCaption, 0);
    m_captionLabel->setTextFormat(Qt::PlainText);
    m_captionLabel->setText(CommonUtils::GetProductName());
    m_editionLabel = new QLabel(this);
    CControlSetting::Set_Label_Text(m_editionLabel, kCtrlEdition, 1);
    CControlSetting::Set_Label_Text(m_editionLabel, kCtrlEdition, 0);
    m_editionLabel->setText(CControlSetting::Get_Text(kCtrlEdition));

    const QSize logoBox(CControlSetting::Get_Number(kNumLogoWidth),
                        CControlSetting::Get_Number(kNumLogoHeight));
    m_logoLabel = new QLabel(this);
    m_logoLabel->setObjectName(CControlSetting::Get_Object_Name(kCtrlLogo));
    m_logoLabel->setAlignment(Qt::AlignCenter);
    m_logoLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    m_logoLabel->resize(logoBox);
    const QPoint logoPos = CControlSetting::Get_Text_Pos(kCtrlLogo);
    if (logoPos.x() != -1 && logoPos.y() != -1) {
        m_logoLabel->move(logoPos);
    }
    QPixmap logo(CControlSetting::Get_Pixmap_Path(kPixLogo));
    AString logoPath;
    if (m_configInterface != nullptr &&
        m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_LOGO_PATH, logoPath) &&
        !logoPath.empty()) {
        const QPixmap custom(FromAString(logoPath));
        if (!custom.isNull()) {
            logo = custom;
        }
    }
    if (!logo.isNull() && !logoBox.isEmpty()) {
        m_logoLabel->setPixmap(logo.scaled(logoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return 0;
}

void SkinMainWindow::Start_Launches() {
    // No removable-media scan without a volume here: it would open the volume chooser at
    // every log-in. Volumes are scanned as they arrive (deviceChange).

    // Scheduled scans and updates run beside the client in its session; work missed
    // while the machine was off runs now. A second start hands over and ends.
    Start_Process(QStringLiteral("KySchedule.exe"), QString());
    Run_Safe_Doc();
}

void SkinMainWindow::Run_Safe_Doc() {
    KYLOG_TRACE << "Security tools safe doc run!";
    if (m_configInterface == nullptr) {
        return;
    }
    int show = 0;
    if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_SHOW, show)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_SHOW fails.";
        return;
    }
    int enabled = 0;
    if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_AUTOSAFEDOC_ENABLE, enabled)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_AUTOSAFEDOC_ENABLE fails.";
        return;
    }
    if (show == 0 || enabled == 0) {
        return;
    }
    const bool written =
        m_configInterface->SetConfigInfo(ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_RUN, 1);
    if (!written) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_RUN fails.";
    }
    KYLOG_TRACE << "Run doc status:" << written;
}

void SkinMainWindow::Start_Guard_Supervisor() {
    if (m_guardSupervisor != nullptr || m_released) {
        return;
    }
    CGuardSupervisor::Options options;
    options.program = m_context.guardProgram;
    m_guardSupervisor = new CGuardSupervisor(options, m_configInterface, this);
    m_guardSupervisor->Start();
}

void SkinMainWindow::onPageConfigChanged(__ENUM_CONFIG_INFO_INT__ id) {
    if (id == ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE && m_configInterface != nullptr) {
        int compatibility = 0;
        if (m_configInterface->GetConfigInfo(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
                                             compatibility)) {
            Set_Realtime_Item_Visible(compatibility == 0);
        } else {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE fails.";
        }
    }
    if (m_guardSupervisor != nullptr) {
        m_guardSupervisor->Refresh();
    }
}

void SkinMainWindow::Start_Device_Monitor() {
    if (m_volumeMonitor != nullptr) {
        return;
    }
    m_volumeMonitor = new CVolumeMonitor(this);
    connect(m_volumeMonitor, &CVolumeMonitor::sigVolumeChanged, this,
            &SkinMainWindow::deviceChange);
    if (!m_volumeMonitor->Start()) {
        KYLOG_ERROR << "volume monitor start failed.";
    }
}

// ---- window behaviour ----

void SkinMainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_dragOffset != nullptr) {
        *m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        if (!isActiveWindow()) {
            activateWindow();
        }
        raise();
        setFocus();
        show();
    }
    QWidget::mousePressEvent(event);
}

void SkinMainWindow::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && m_dragOffset != nullptr) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void SkinMainWindow::showEvent(QShowEvent* event) {
    // Before the window is mapped: the first show looks as if fitted all along.
    Prepare_First_Show();
    QWidget::showEvent(event);
}

void SkinMainWindow::Prepare_First_Show() {
    // Measuring text loads the font, pictures are decoded: a client that stays in the
    // tray needs neither.
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    Show_Side_Bar_Pictures();
    if (m_captionLabel != nullptr && m_editionLabel != nullptr) {
        m_captionLabel->adjustSize();
        m_editionLabel->adjustSize();
        // A configured product name may be longer than the default: keep the edition
        // badge clear of it.
        const int editionX = m_captionLabel->x() + m_captionLabel->width() + 8;
        if (m_editionLabel->x() < editionX) {
            m_editionLabel->move(editionX, m_editionLabel->y());
        }
    }
    Fit_Net_Text();
}

void SkinMainWindow::Show_Side_Bar_Pictures() {
    for (const SideBarPictures& entry : m_sideBarPictures) {
        if (!entry.button.isNull()) {
            entry.button->Set_Pixmap_Paths(entry.normal, entry.selected);
        }
    }
    m_sideBarPictures.clear();
}

void SkinMainWindow::paintEvent(QPaintEvent*) {
    // The background carries the side bar's separator at its edge; a second one
    // inside the 165-pixel bar would cut through its buttons.
    if (m_background.isNull()) {
        m_background = QPixmap(CControlSetting::Get_Pixmap_Path(kPixBackground));
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

void SkinMainWindow::moveEvent(QMoveEvent* event) {
    m_savedGeometry = geometry();
    QWidget::moveEvent(event);
}

void SkinMainWindow::resizeEvent(QResizeEvent* event) {
    m_savedGeometry = geometry();
    QWidget::resizeEvent(event);
}

void SkinMainWindow::closeEvent(QCloseEvent* event) {
    KYLOG_TRACE << "close Event";
    m_bWidgetShow = false;
    hide();
    event->ignore();
}

void SkinMainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (windowState() & Qt::WindowMinimized) {
            // The system's minimise acts like a tray click on a shown window.
            m_bWidgetShow = false;
        } else if (windowState() & Qt::WindowMaximized) {
            // Never maximised: the skin has one size.
            QTimer::singleShot(0, this, [this]() { showNormal(); });
        } else {
            if (change->oldState() & Qt::WindowMinimized) {
                m_bWidgetShow = true;
            }
            update();
        }
    }
    QWidget::changeEvent(event);
}

void SkinMainWindow::onWindowCloseBtnClicked() {
    m_bWidgetShow = false;
    hide();
}

void SkinMainWindow::onBtnMin() {
    m_bWidgetShow = false;
    showMinimized();
}

void SkinMainWindow::onShowWidget() {
    KYLOG_TRACE << "Show main widget";
    if (!m_savedGeometry.isNull()) {
        move(m_savedGeometry.topLeft());
    }
    showNormal();
    CommonUtils::BringToFront(this);
    m_bWidgetShow = true;
}

void SkinMainWindow::onVirusScanClicked() {
    onShowWidget();
    Select_Page(PAGE_VIRUS);
    if (m_virusPage == nullptr) {
        KYLOG_TRACE << "no virus page, quick scan not started.";
        return;
    }
    if (m_virusPage->Is_Scan_Condition(false)) {
        m_virusPage->Ipc_Call_Custom_Scan(SCAN_TYPE_QUICK, QString());
    }
}

void SkinMainWindow::onSysSettingClicked() {
    onShowWidget();
    Select_Page(PAGE_SYSTEM_SETTING);
}

void SkinMainWindow::receiveDesktopResize(int) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect desktop = screen->geometry();
    KYLOG_TRACE << "receiveDesktopResize Desktop(w:" << desktop.width() << ",h:" << desktop.height()
                << "),  MainWindow(w:" << width() << ",h:" << height() << ")";
    if (desktop.width() > width() || desktop.height() > height()) {
        resize(m_backgroundSize);
    }
}

// ---- removable volumes ----

void SkinMainWindow::deviceChange(int event, const QString& volume) {
    if (volume.isEmpty() || m_configInterface == nullptr) {
        return;
    }
    if (event == DBT_DEVICEARRIVAL) {
        int scan = 0;
        if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_PROTECT_SAVEDEVICE, scan)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_PROTECT_SAVEDEVICE fails.";
            return;
        }
        // With a real-time monitor (KyGuard) it scans each volume as it is mounted.
        if (scan != 0 && m_context.guardProgram.isEmpty()) {
            Start_Process(QStringLiteral("KyUsbScan.exe"), volume);
        }
        updateUSBData(volume, true);
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        updateUSBData(volume, false);
    }
}

void SkinMainWindow::updateUSBData(const QString& volume, bool arrival) {
    if (m_configInterface == nullptr) {
        return;
    }
    const QString separator = QStringLiteral("||||||");
    QString record = (arrival ? QStringLiteral("1") : QStringLiteral("0")) + separator +
                     QString::number(volume.size()) + separator + volume + separator;
    if (arrival) {
        AString diskId = ToAString(volume);
        if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_SYMBOL_TO_DISKID, diskId)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SYMBOL_TO_DISKID fails.";
            return;
        }
        record += FromAString(diskId);
    }
    if (!m_configInterface->SetConfigInfo(ENUM_CONFIG_UPDATE_USBINFO, ToAString(record))) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_UPDATE_USBINFO fails.";
    }
}

// ---- teardown ----

bool SkinMainWindow::Sleep_Unless_Quit(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    return m_wakeCondition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this]() { return m_quitting.load(); });
}

void SkinMainWindow::Wake_Workers() {
    { std::lock_guard<std::mutex> guard(m_wakeLock); }
    m_wakeCondition.notify_all();
}

void SkinMainWindow::Start_Worker(KY::Thread*& thread, unsigned int (*proc)(void*)) {
    if (thread != nullptr) {
        return;
    }
    thread = new KY::Thread();
    // A thread the system refuses (it throws) is a failed start like any other:
    // logged, and start-up goes on without it.
    try {
        if (thread->Start(proc, this)) {
            return;
        }
        KYLOG_ERROR << "thread start failed.";
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << "thread start failed." << e;
    }
}

void SkinMainWindow::Stop_Thread(KY::Thread*& thread, const char* name) {
    if (thread == nullptr) {
        return;
    }
    try {
        thread->Join();
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << name << " thread join failed:" << e;
    }
    delete thread;
    thread = nullptr;
}

int SkinMainWindow::Release() {
    if (m_released) {
        return 0;
    }
    m_released = true;
    KYLOG_TRACE << "Release";
    m_quitting.store(true);
    Wake_Workers();
    // The real-time monitor ends with the client: its notices have nowhere to go now.
    delete m_guardSupervisor;
    m_guardSupervisor = nullptr;
    if (m_commServer != nullptr) {
        // Notices arriving from now on find no window to go to; once this returns no
        // callback runs with our pointer.
        m_commServer->SetCallback(nullptr, nullptr);
    }
    if (m_context.noticeHandler != nullptr) {
        m_context.noticeHandler->Close_All();
    }
    delete m_aboutBox.data();
    delete m_contactBox.data();
    if (!m_titleMenu.isNull()) {
        m_titleMenu->deleteLater();
        m_titleMenu.clear();
    }
    if (m_tray != nullptr) {
        // The panel may be the caller (its quit label): delete once control is back
        // in the event loop, or with the window.
        m_tray->hide();
        m_tray->disconnect(this);
        m_tray->deleteLater();
        m_tray = nullptr;
    }
    delete m_btnClose;
    delete m_btnMin;
    delete m_btnMenu;
    delete m_btnUser;
    delete m_logoLabel;
    delete m_captionLabel;
    delete m_editionLabel;
    m_btnClose = m_btnMin = m_btnMenu = m_btnUser = nullptr;
    m_logoLabel = m_captionLabel = m_editionLabel = nullptr;
    m_virusPage = nullptr;
    m_realtimePage = nullptr;
    m_safeToolsPage = nullptr;
    m_settingPage = nullptr;
    m_privacyPage = nullptr;
    m_virusWidget = nullptr;
    qDeleteAll(m_pages);
    m_pages.clear();
    m_trayShown.store(true);

    Stop_Thread(m_trayThread, "tray");
    Stop_Thread(m_netThread, "net status");
    Stop_Thread(m_configWriteThread, "settings write");
    if (m_volumeMonitor != nullptr) {
        m_volumeMonitor->Stop();
        delete m_volumeMonitor;
        m_volumeMonitor = nullptr;
    }
    if (m_signalThread != nullptr) {
        if (m_signalThread->GetState() != KY::Finished) {
            try {
                m_signalSemaphore.Notify();
            } catch (const KY::SystemException& e) {
                KYLOG_ERROR << e;
            }
        }
        Stop_Thread(m_signalThread, "signal");
    }
    delete m_netIconLabel;
    delete m_netTextLabel;
    m_netIconLabel = nullptr;
    m_netTextLabel = nullptr;
    delete m_sideBar;
    m_sideBar = nullptr;
    return 0;
}
