// The tray icon's side of the main window: creation, the retry thread, clicks and
// the tooltip.
#include <QStringList>

#include <chrono>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/tray/traywidget.h"
#include "foundation/log.h"

namespace {

constexpr int kTextVersion = 432;
constexpr int kTextVirusVersion = 433;
constexpr unsigned kFastPasses = 100;
constexpr int kFastPauseMs = 2;
constexpr int kSlowPauseSteps = 5;
constexpr int kSlowStepMs = 1000;

}  // namespace

int SkinMainWindow::initTray() {
    m_tray = new CTrayWidget(this);
    m_tray->setObjectName(QLatin1String(TRAY_NAME));
    m_tray->Set_System_Hooks(m_context.hooks);
    connect(m_tray, &CTrayWidget::scanVirusClicked, this, &SkinMainWindow::onVirusScanClicked);
    connect(m_tray, &CTrayWidget::sysSettingClicked, this, &SkinMainWindow::onSysSettingClicked);
    connect(m_tray, &CTrayWidget::openWindowClicked, this, &SkinMainWindow::onShowWidget);
    connect(m_tray, &CTrayWidget::RtSwitchChanged, this, &SkinMainWindow::onRtSwitchClicked);
    connect(m_tray, &CTrayWidget::sigAppQuit, this, &SkinMainWindow::onBtnClose);
    connect(m_tray, &QSystemTrayIcon::activated, this, &SkinMainWindow::iconIsActived);
    // Queued, and the thread waits for the answer itself: a blocking connection
    // would dead-lock with Release joining the thread.
    connect(this, &SkinMainWindow::sigShowSystemTray, this, &SkinMainWindow::onShowSystemTray,
            Qt::QueuedConnection);

    m_tray->Set_Config_Interface_Handle(m_configInterface);
    onUpdateSystemTrayTooltip(CommonUtils::GetVirusVersion());
    onShowSystemTray();

    if (m_context.options.trayThread) {
        Start_Worker(m_trayThread, &SkinMainWindow::TrayThreadProc);
    }
    return 0;
}

unsigned int SkinMainWindow::TrayThreadProc(void* arg) {
    auto* window = static_cast<SkinMainWindow*>(arg);
    for (unsigned pass = 0;; ++pass) {
        if (window->m_trayShown.load() || window->Is_Quitting()) {
            break;
        }
        const unsigned served = window->m_trayShowServed.load();
        emit window->sigShowSystemTray();
        {
            // Until the GUI thread has run onShowSystemTray (the event loop may not
            // run yet), or the program quits.
            std::unique_lock<std::mutex> lock(window->m_wakeLock);
            while (window->m_trayShowServed.load() == served && !window->Is_Quitting()) {
                window->m_wakeCondition.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        if (window->m_trayShown.load() || window->Is_Quitting()) {
            break;
        }
        if (pass < kFastPasses) {
            if (window->Sleep_Unless_Quit(kFastPauseMs)) {
                break;
            }
            continue;
        }
        for (int step = 0; step < kSlowPauseSteps && !window->m_trayShown.load(); ++step) {
            if (window->Sleep_Unless_Quit(kSlowStepMs)) {
                return 0;
            }
        }
    }
    return 0;
}

void SkinMainWindow::onShowSystemTray() {
    if (m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        m_trayShown.store(true);
        KYLOG_TRACE << "Show system tray.TRAY TOPLEFT Y: " << m_tray->geometry().y();
    }
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_trayShowServed.fetch_add(1);
    }
    m_wakeCondition.notify_all();
}

void SkinMainWindow::iconIsActived(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            // Qt opens the panel right after: refresh what it shows.
            if (m_tray != nullptr) {
                m_tray->Update_Config_Setting();
            }
            break;
        case QSystemTrayIcon::Trigger:
            if (!m_bWidgetShow) {
                show();
                onShowWidget();
                m_bWidgetShow = true;
            } else {
                showMinimized();
                m_bWidgetShow = false;
            }
            break;
        default:
            break;
    }
}

void SkinMainWindow::onUpdateSystemTrayTooltip(QString virusVersion) {
    if (!m_aboutBox.isNull()) {
        if (auto* about = dynamic_cast<IAboutBox*>(m_aboutBox.data())) {
            about->Set_Virus_Version(virusVersion);
        }
    }
    if (m_tray == nullptr) {
        return;
    }
    // A version not known yet leaves its line out rather than show a bare label.
    QStringList lines{CommonUtils::GetProductName()};
    if (!CommonUtils::GetAppVersion().isEmpty()) {
        lines << CControlSetting::Get_Text(kTextVersion) + CommonUtils::GetAppVersion();
    }
    if (!CommonUtils::GetVirusVersion().isEmpty()) {
        lines << CControlSetting::Get_Text(kTextVirusVersion) + CommonUtils::GetVirusVersion();
    }
    m_tray->setToolTip(lines.join(QLatin1Char('\n')));
}

void SkinMainWindow::onRtSwitchClicked(bool on) {
    // The panel's real-time row shows the state only; nothing emits this yet.
    KYLOG_TRACE << "real-time switch in the tray panel:" << on;
}
