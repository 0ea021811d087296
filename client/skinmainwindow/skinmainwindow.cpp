#include "client/skinmainwindow/skinmainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <malloc.h>

#include <map>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/contactbox.h"
#include "client/skinmainwindow/mainwindow_internal.h"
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
constexpr int kNumSideBarTop = 1832;
constexpr int kTextSideBarAccent = 3220;
constexpr int kTextSideBarNormal = 3221;
constexpr int kTextRealtimeRefused = 3226;
constexpr int kTextUserInfo = 775;
constexpr int kTextExitScanning = 518;
constexpr int kTextExitDealing = 691;
constexpr int kTextExitDetail = 695;
constexpr int kTextExitConfirm = 421;
constexpr int kTextExitPasswd = 431;
constexpr int kTextPasswdTitle = 422;
constexpr int kTextPasswdPlaceholder = 419;
constexpr int kTextMenuFolder = 1835;
constexpr int kTextRootItem = 2100;
constexpr int kObjTitleMenu = 2106;

constexpr int kIconWarning = 1;

constexpr int kSideBarWidth = 165;
constexpr int kSideBarSpacing = 15;
constexpr int kSideBarButtonHeight = 48;
constexpr int kPageX = 166;
constexpr int kPageY = 30;

std::atomic<bool> g_quit{false};
std::mutex g_instanceLock;
SkinMainWindow* g_instance = nullptr;

std::map<int, MainPageFactory>& PageFactories() {
    static std::map<int, MainPageFactory> factories;
    return factories;
}
AboutBoxFactory g_aboutFactory;
std::function<void(const QString&)> g_noticeHandler;
QString g_configLibraryPath = QStringLiteral("./ZULSettingInterface.so");
std::function<void(int)> g_exitCall;
std::function<bool(const QString&, const QString&)> g_startProcessCall;

}  // namespace

namespace MainWindowInternal {

std::mutex& InstanceLock() {
    return g_instanceLock;
}
SkinMainWindow*& InstancePointer() {
    return g_instance;
}
const std::function<void(const QString&)>& NoticeHandler() {
    return g_noticeHandler;
}

}  // namespace MainWindowInternal

const QString SkinMainWindow::CMD_SEPARATOR = QStringLiteral(" /.../ ");
int SkinMainWindow::s_currentPage = PAGE_VIRUS;
QString SkinMainWindow::s_sideBarFile;

SkinMainWindow::SkinMainWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        g_instance = this;
    }
    // A new window is a new life: the flag of an earlier one (tests make several)
    // must not stop this one's workers.
    g_quit.store(false);
    s_currentPage = PAGE_VIRUS;
    qRegisterMetaType<__NET_ICON_STATUS__>("__NET_ICON_STATUS__");
}

SkinMainWindow::~SkinMainWindow() {
    // Threads and callbacks reach us through the pointer: none may outlive us.
    Release();
    MainWindowInternal::Attach_Signal_Semaphore(nullptr);
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        if (g_instance == this) {
            g_instance = nullptr;
        }
    }
    if (m_pfnUninitPopServer != nullptr) {
        m_pfnUninitPopServer();
    }
    delete m_popLibrary;
    if (m_ownsConfig) {
        delete m_configInterface;
    }
    delete m_dragOffset;
}

SkinMainWindow* SkinMainWindow::GetInstance() {
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        if (g_instance != nullptr) {
            return g_instance;
        }
    }
    // Widgets are made on the GUI thread only.
    if (QCoreApplication::instance() != nullptr &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        return new SkinMainWindow();
    }
    return nullptr;
}

bool SkinMainWindow::IsQuitting() {
    return g_quit.load();
}

void SkinMainWindow::Set_Page_Factory(int pageId, MainPageFactory factory) {
    if (factory) {
        PageFactories()[pageId] = std::move(factory);
    } else {
        PageFactories().erase(pageId);
    }
}

void SkinMainWindow::Clear_Page_Factories() {
    PageFactories().clear();
}

void SkinMainWindow::Set_About_Box_Factory(AboutBoxFactory factory) {
    g_aboutFactory = std::move(factory);
}

void SkinMainWindow::Set_Notice_Handler(std::function<void(const QString&)> handler) {
    g_noticeHandler = std::move(handler);
}

void SkinMainWindow::Set_Config_Library_Path(const QString& path) {
    g_configLibraryPath = path;
}

void SkinMainWindow::Set_Exit_Call(std::function<void(int)> call) {
    g_exitCall = std::move(call);
}

void SkinMainWindow::Set_Start_Process_Call(
    std::function<bool(const QString&, const QString&)> call) {
    g_startProcessCall = std::move(call);
}

void SkinMainWindow::Exit_Application(int code) {
    if (g_exitCall) {
        g_exitCall(code);
    } else {
        QCoreApplication::exit(code);
    }
}

bool SkinMainWindow::Start_Process(const QString& name, const QString& argument) {
    if (g_startProcessCall) {
        return g_startProcessCall(name, argument);
    }
    return CommonUtils::startProcess(name, argument);
}

// ---- start-up ----

int SkinMainWindow::Init() {
    KYLOG_TRACE << "This is MainWindow init .";
    if (m_options.popEndpoint && initPop() != 0) {
        return -1;
    }
    if (m_configInterface == nullptr && Load_Config_So() != 0) {
        return -1;
    }
    initConfig();
    if (Build_Window() != 0) {
        return -1;
    }
    // Connected before the signal thread can emit, so an early signal is not lost.
    connect(this, &SkinMainWindow::sigForceQuit, this, &SkinMainWindow::onForceQuitSignal,
            Qt::QueuedConnection);
    if (m_options.signalHandler) {
        Init_Signal();
    }
    if (initNetStatus() != 0) {
        return -1;
    }
    if (m_options.deviceMonitor) {
        Start_Device_Monitor();
    }
    // Runs once the event loop does: start-up is over from the user's point of view.
    QTimer::singleShot(0, this, [this]() {
        KYLOG_TRACE << "Event loop running, tray shown:" << m_trayShown.load();
        // The description files parsed at start-up are freed: give their pages back,
        // the client lives in the tray for days.
        malloc_trim(0);
    });
    if (m_options.launches) {
        // Started programs do not hold up the icon: they go once the loop runs.
        QTimer::singleShot(0, this, &SkinMainWindow::Start_Launches);
    }
    return 0;
}

int SkinMainWindow::Load_Config_So() {
    try {
        m_configInterface = new ConfigInterface(ToAString(g_configLibraryPath).c_str());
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

int SkinMainWindow::Init_Side_Bar() {
    KYLOG_TRACE << "This is Init Side Bar";
    m_sideBar = new STabBar(this);
    m_sideBar->setHorizontal(false);
    m_sideBar->setSpacing(kSideBarSpacing);
    m_sideBar->setCheckable(true);
    m_sideBar->setTransparent(true);
    m_sideBar->setGeometry(0, CControlSetting::Get_Number(kNumSideBarTop), kSideBarWidth,
                           height() - 86);

    CKySideBarPool pool;
    const QString file = s_sideBarFile.isEmpty() ? CommonUtils::GetXmlPath() +
                                                       QStringLiteral("vemo_client_side_bar.xml")
                                                 : s_sideBarFile;
    if (pool.LoadXml(file) < 0) {
        KYLOG_ERROR << "load vemo_client_side_bar.xml fails.";
        return -1;
    }
    if (pool.Items().empty()) {
        KYLOG_FATAL << "Get side bar pool failed.";
        return -1;
    }
    for (const SideBarItem& item : pool.Items()) {
        if (CKyUiResources::Is_Platform_Item(QString::fromUtf8(item.system))) {
            initPage(item.id, item.object, item.pixmap, item.text);
        }
    }
    m_sideBar->updateLayout();
    connect(m_sideBar, &STabBar::sigSelectChanged, this, &SkinMainWindow::onChangeTabPageClicked);
    m_sideBar->setSelected(PAGE_VIRUS);

    int compatibility = 0;
    if (m_configInterface != nullptr &&
        m_configInterface->GetConfigInfo(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
                                         compatibility)) {
        Set_Realtime_Item_Visible(compatibility == 0);
    }
    return 0;
}

void SkinMainWindow::initPage(int id, const QByteArray& object, const QByteArray& pixmap,
                              const QByteArray& text) {
    auto* button =
        new SChangeButtonIcon(static_cast<size_t>(id), QString::fromUtf8(text), m_sideBar);
    button->resize(kSideBarWidth, kSideBarButtonHeight);
    button->Set_Font_Pixel_Size(14);
    button->Set_Colors(QColor(CControlSetting::Get_Text(kTextSideBarAccent)),
                       QColor(CControlSetting::Get_Text(kTextSideBarNormal)));
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QString::fromUtf8(object));
    const QStringList pictures = QString::fromUtf8(pixmap).split(QLatin1Char(','));
    // Read at the first show (Prepare_First_Show): a window that stays hidden needs none.
    m_sideBarPictures.append({button, pictures.value(0).trimmed(), pictures.value(1).trimmed()});
    if (m_shownOnce) {
        Show_Side_Bar_Pictures();
    }

    auto makePage = [this](int pageId) -> QWidget* {
        const auto found = PageFactories().find(pageId);
        if (found == PageFactories().end() || !found->second) {
            return nullptr;
        }
        return found->second(this);
    };

    QWidget* page = nullptr;
    bool hidden = false;
    switch (id) {
        case PAGE_VIRUS:
            page = makePage(id);
            m_virusPage = dynamic_cast<IVirusKillPage*>(page);
            m_virusWidget = page;
            if (page != nullptr &&
                page->metaObject()->indexOfSignal("sigSetVirusVersion(QString)") >= 0) {
                connect(page, SIGNAL(sigSetVirusVersion(QString)), this,
                        SLOT(onUpdateSystemTrayTooltip(QString)));
            }
            if (m_virusPage != nullptr) {
                m_virusPage->Set_Config_Interface_Handle(m_configInterface);
                m_virusPage->Load_Scan_Sdk();
            }
            break;
        case PAGE_REALTIME: {
            int show = 0;
            const bool read =
                m_configInterface != nullptr &&
                m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW, show);
            if (!read) {
                KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW fails.";
            }
            m_realtimeAllowed = read && show != 0;
            if (!m_realtimeAllowed) {
                hidden = true;
                break;
            }
            page = makePage(id);
            m_realtimePage = dynamic_cast<IRealtimeProtectPage*>(page);
            if (m_realtimePage != nullptr) {
                m_realtimePage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        }
        case PAGE_SAFE_TOOLS:
            page = makePage(id);
            m_safeToolsPage = dynamic_cast<ISafeToolsPage*>(page);
            if (m_safeToolsPage != nullptr) {
                m_safeToolsPage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        case PAGE_SYSTEM_SETTING:
            page = makePage(id);
            m_settingPage = dynamic_cast<ISystemSettingPage*>(page);
            if (m_settingPage != nullptr) {
                m_settingPage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        case PAGE_PRIVACY:
            page = makePage(id);
            m_privacyPage = dynamic_cast<IPrivacyControlPage*>(page);
            break;
        default:
            KYLOG_WARN << "unknown side bar page:" << id;
            break;
    }
    if (page != nullptr) {
        page->setParent(this);
        page->move(kPageX, kPageY);
        page->hide();
        m_pages.insert(id, page);
    }
    m_sideBar->insert_data(button, page);
    if (hidden) {
        m_sideBar->setItemVisible(static_cast<size_t>(id), false);
    }
}

QWidget* SkinMainWindow::Page(int pageId) const {
    return m_pages.value(pageId, nullptr);
}

QDialog* SkinMainWindow::Contact_Box() const {
    return m_contactBox.data();
}

void SkinMainWindow::Select_Page(int id) {
    if (m_sideBar != nullptr) {
        m_sideBar->setSelected(static_cast<size_t>(id));
    }
}

void SkinMainWindow::Set_Realtime_Item_Visible(bool visible) {
    if (m_sideBar == nullptr) {
        return;
    }
    // Compatibility mode only ever hides the item; it never shows one the page-show
    // setting keeps out.
    const bool shown = visible && m_realtimeAllowed;
    m_sideBar->setItemVisible(PAGE_REALTIME, shown);
    m_sideBar->updateLayout();
    if (!shown && s_currentPage == PAGE_REALTIME) {
        Select_Page(PAGE_VIRUS);
    }
    if (m_settingPage != nullptr) {
        m_settingPage->Set_Realtime_Visible(visible);
    }
}

void SkinMainWindow::onChangeTabPageClicked(int id) {
    if (id == s_currentPage) {
        return;
    }
    KYLOG_TRACE << "change page,index:" << id;
    switch (id) {
        case PAGE_VIRUS:
            if (m_virusPage != nullptr) {
                m_virusPage->Update_Page_Show();
            }
            break;
        case PAGE_SAFE_TOOLS:
            if (m_safeToolsPage != nullptr) {
                m_safeToolsPage->Reload_Safe_Tools();
            }
            break;
        case PAGE_SYSTEM_SETTING:
            if (m_configInterface == nullptr) {
                KYLOG_ERROR << "m_config_interfac is null !";
            } else if (m_settingPage != nullptr) {
                if (!m_settingVisited) {
                    m_settingVisited = true;
                    m_settingPage->Init_Page();
                }
                m_settingPage->Refresh_Page();
            }
            break;
        case PAGE_PRIVACY:
            if (m_privacyPage != nullptr && !m_privacyVisited) {
                m_privacyVisited = true;
                m_privacyPage->Init_Page();
            }
            break;
        case PAGE_REALTIME:
            // Protection is the administrator's: the page is never entered.
            Select_Page(s_currentPage);
            Show_Info_Box(CInfoMessageBox::MODE_NOTICE,
                          CControlSetting::Get_Text(kTextRealtimeRefused));
            return;
        default:
            break;
    }
    s_currentPage = id;
}

void SkinMainWindow::Start_Launches() {
    Start_Process(QStringLiteral("KyUsbScan.exe"), QString());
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

// ---- boxes, exit, password ----

QString SkinMainWindow::Product_Text(int textId) const {
    QString text = CControlSetting::Get_Text(textId);
    const QString placeholder = CControlSetting::Get_Text(kTextProductName);
    if (!placeholder.isEmpty()) {
        text.replace(placeholder, CommonUtils::GetProductName());
    }
    return text;
}

void SkinMainWindow::Prepare_Info_Box(CInfoMessageBox* box, int iconKind) {
    // A notice only informs: one button to close it.
    if (box->Mode() == CInfoMessageBox::MODE_NOTICE) {
        box->Hide_Cancel_Button();
    }
    if (iconKind >= 0) {
        box->Set_Icon_Kind(iconKind);
    }
}

int SkinMainWindow::Show_Info_Box(int mode, const QString& text, const QString& detail,
                                  int iconKind) {
    // Over the window when it is up, else in the middle of the screen.
    CInfoMessageBox box(mode, text, detail, isVisible() ? this : nullptr);
    Prepare_Info_Box(&box, iconKind);
    if (isVisible()) {
        box.Move_To_Center(this);
    }
    return box.exec();
}

void SkinMainWindow::onUserClicked() {
    CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextUserInfo));
    Prepare_Info_Box(&box);
    box.exec();
}

bool SkinMainWindow::Scan_Allows_Exit(bool confirmed) {
    if (m_virusPage == nullptr) {
        return true;
    }
    switch (m_virusPage->Get_Widget_Status()) {
        case SCAN_STATUS_SCANNING:
            KYLOG_WARN << "This is scanning, cannot exit!";
            Show_Info_Box(CInfoMessageBox::MODE_NOTICE,
                          CControlSetting::Get_Text(kTextExitScanning),
                          CControlSetting::Get_Text(kTextExitDetail), kIconWarning);
            return false;
        case SCAN_STATUS_DEALING:
            KYLOG_WARN << "This is dealing with virus, cannot exit!";
            Show_Info_Box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextExitDealing),
                          CControlSetting::Get_Text(kTextExitDetail), kIconWarning);
            return false;
        case SCAN_STATUS_RESULT:
            // Threats wait for the user: written as left, once the exit is certain.
            if (confirmed) {
                m_virusPage->Force_Quit_Scan_Deal();
            }
            return true;
        default:
            return true;
    }
}

void SkinMainWindow::onBtnClose() {
    KYLOG_TRACE << "Application will exit.";
    if (m_released) {
        return;
    }
    if (!Scan_Allows_Exit(false)) {
        return;
    }
    // The confirmation and the administrator's password stand whether or not the
    // virus page exists.
    int needPassword = 0;
    const bool read =
        m_configInterface != nullptr &&
        m_configInterface->GetConfigInfo(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_EXIT, needPassword);
    if (!read || needPassword == 0) {
        if (Show_Info_Box(CInfoMessageBox::MODE_CONFIRM, Product_Text(kTextExitConfirm)) ==
            QDialog::Accepted) {
            // A scan may have been forwarded while the box was open.
            if (m_released || !Scan_Allows_Exit(true)) {
                return;
            }
            Release();
            Exit_Application(0);
        }
        return;
    }
    CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD, Product_Text(kTextExitPasswd), QString(),
                        isVisible() ? this : nullptr);
    box.Set_Title_Text(CControlSetting::Get_Text(kTextPasswdTitle));
    if (box.Passwd_Edit() != nullptr) {
        box.Passwd_Edit()->setPlaceholderText(CControlSetting::Get_Text(kTextPasswdPlaceholder));
    }
    if (isVisible()) {
        box.Move_To_Center(this);
    }
    connect(&box, &CInfoMessageBox::sigPasswdString, this, &SkinMainWindow::onVerifyPasswd);
    connect(this, &SkinMainWindow::sigPasswdIsRight, &box, &CInfoMessageBox::onPasswdIsRight);
    box.exec();
}

void SkinMainWindow::onVerifyPasswd(QString password) {
    // The password itself never reaches the log.
    KYLOG_TRACE << "verify exit password.";
    const bool right = m_configInterface != nullptr &&
                       m_configInterface->CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, ToAString(password));
    if (right) {
        KYLOG_TRACE << "The passwd is right!";
    }
    // The prompt closes on a right password either way; a scan forwarded while it was
    // open keeps the program running.
    const bool exit = right && !m_released && Scan_Allows_Exit(true);
    emit sigPasswdIsRight(right);
    if (exit) {
        Release();
        Exit_Application(0);
    }
}

// ---- title menu ----

void SkinMainWindow::onConfigWindowShow() {
    if (m_titleMenu.isNull()) {
        m_titleMenu = new QMenu(this);
        m_titleMenu->setObjectName(CControlSetting::Get_Object_Name(kObjTitleMenu));
        const QString folder = CControlSetting::Get_Text(kTextMenuFolder);
        const QString rootText = CControlSetting::Get_Text(kTextRootItem);
        const bool root = CommonUtils::IsRootUser();
        for (const MenuItem& item : MenuPool::Items()) {
            if (item.type != QLatin1String("menu") || !CKyUiResources::Is_Platform_Item(item.sys)) {
                continue;
            }
            if (root && item.text == rootText) {
                continue;
            }
            QAction* action = m_titleMenu->addAction(
                QIcon(folder + QStringLiteral("png/icons/menu_pix/pix_menu_") + item.img +
                      QStringLiteral(".png")),
                item.text);
            action->setIconVisibleInMenu(true);
        }
        connect(m_titleMenu, &QMenu::triggered, this, &SkinMainWindow::triggerTitleAction);
    }
    const QPoint origin =
        m_btnMenu != nullptr ? m_btnMenu->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    const int below = m_btnMenu != nullptr ? m_btnMenu->height() : 0;
    m_titleMenu->popup(QPoint(origin.x(), origin.y() + below + 10));
}

void SkinMainWindow::triggerTitleAction(QAction* action) {
    if (action == nullptr) {
        return;
    }
    KYLOG_TRACE << "Action:Trigger clicked text is :" << ToAString(action->text());
    MenuItem item;
    if (!MenuPool::GetItemByText(action->text(), item)) {
        return;
    }
    const QString& key = item.img;
    if (key == QLatin1String("set")) {
        onSysSettingClicked();
    } else if (key == QLatin1String("update")) {
        Start_Process(QStringLiteral("KyUpdate.exe"), QString());
    } else if (key == QLatin1String("offline")) {
        Start_Process(QStringLiteral("offline_upgrade_ui.exe"), QString());
    } else if (key == QLatin1String("about")) {
        if (m_aboutBox.isNull()) {
            if (!g_aboutFactory) {
                KYLOG_TRACE << "no about box yet.";
                return;
            }
            m_aboutBox = g_aboutFactory(this);
            if (m_aboutBox.isNull()) {
                return;
            }
        }
        if (auto* about = dynamic_cast<IAboutBox*>(m_aboutBox.data())) {
            about->Set_Config_Interface_Handle(m_configInterface);
        }
        m_aboutBox->move(geometry().center() - m_aboutBox->rect().center());
        m_aboutBox->setWindowModality(Qt::WindowModal);
        m_aboutBox->exec();
    } else if (key == QLatin1String("admin")) {
        delete m_contactBox.data();
        AString phone;
        AString email;
        if (m_configInterface == nullptr ||
            !m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_PHONE, phone)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_ADMININFO_PHONE fails.";
            phone.clear();
        }
        if (m_configInterface == nullptr ||
            !m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_ADMININFO_EMAIL, email)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_ADMININFO_EMAIL fails.";
            email.clear();
        }
        m_contactBox = new CContactBox(FromAString(phone), FromAString(email), this);
        m_contactBox->move(geometry().center() - m_contactBox->rect().center());
        m_contactBox->setWindowModality(Qt::WindowModal);
        m_contactBox->exec();
    }
    // "root" and anything else: nothing.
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
        if (scan != 0) {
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
                                    []() { return g_quit.load(); });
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
    g_quit.store(true);
    Wake_Workers();
    if (m_commServer != nullptr) {
        // Notices arriving from now on find no window to go to.
        m_commServer->SetCallback(nullptr, nullptr);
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
