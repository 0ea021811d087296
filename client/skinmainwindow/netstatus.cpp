// The cloud connection indicator, bottom left: polled once a second on a worker,
// shown on the GUI thread.
#include <QLabel>

#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/log.h"
#include "foundation/thread.h"

using CommonUtils::ToAString;

namespace {

// Shows the cloud connection state as an icon with a text beside it at the window's bottom left.
// initNetStatus makes both labels, wires sigUpdateConnect to updateConnectShow and starts
// NetThreadProc on a worker. Each pass of that worker reads the settings through Net_Status_Pass
// and emits the result, which Qt queues to the GUI thread, where updateConnectShow sets text,
// tooltip and picture. The texts the worker hands on were copied into members by initNetStatus on
// the GUI thread. The numbers below are keys into the CControlSetting pools, except the last two,
// which pace the worker.
constexpr int kPixChecking = 163;
constexpr int kPixConnected = 164;
constexpr int kPixDisconnected = 165;
constexpr int kNumX = 1854;
constexpr int kNumCheckingFrames = 1855;
constexpr int kNumCheckingEnd = 1856;
constexpr int kNumConnectedFrame = 1857;
constexpr int kNumDisconnectedFrame = 1858;
constexpr int kNumStateFrames = 1859;
constexpr int kCtrlText = 1104;
constexpr int kTextConnected = 1102;
constexpr int kTextDisconnected = 1103;
constexpr int kTextCloudOff = 1115;
constexpr int kTipCloudOff = 1116;
constexpr int kTextChecking = 1117;
// After 60 passes that each slept, one pass runs straight after the previous one and the count
// starts again at zero, so one pass in 61 has no pause before the next.
constexpr int kPassesBeforeCatchUp = 60;
constexpr int kPassMs = 1000;

}  // namespace

// Can be called again without doubling anything: each label is made only while its pointer is
// null, the connection is unique and the worker starts only once. It always returns 0; a worker
// that fails to start is only logged, and the indicator then stays on its checking text.
int SkinMainWindow::initNetStatus() {
    // The pools belong to the GUI thread: the worker gets its texts from here.
    m_textCloudConnected = CControlSetting::Get_Text(kTextConnected);
    m_textCloudDisconnected = CControlSetting::Get_Text(kTextDisconnected);
    m_textCloudOff = CControlSetting::Get_Text(kTextCloudOff);
    m_tipCloudOff = CControlSetting::Get_Text(kTipCloudOff);

    if (m_netIconLabel == nullptr) {
        m_netIconLabel =
            new CCustomizeGifLabel(CControlSetting::Get_Pixmap_Path(kPixChecking),
                                   CControlSetting::Get_Number(kNumCheckingFrames), this);
        m_netIconLabel->setObjectName(QLatin1String(NET_ICON_NAME));
        m_netIconLabel->Set_Range(0, CControlSetting::Get_Number(kNumCheckingEnd));
        m_netIconLabel->Fit_To_Frame();
        // Pinned 8 pixels above the window's bottom edge: with a 600-pixel window and a 24-pixel
        // icon it sits at y 568.
        m_netIconLabel->move(CControlSetting::Get_Number(kNumX),
                             height() - m_netIconLabel->height() - 8);
        m_shownNetStatus = NET_ICON_CHECKING;
    }
    if (m_netTextLabel == nullptr) {
        m_netTextLabel = new QLabel(this);
        CControlSetting::Set_Label_Text(m_netTextLabel, kCtrlText, 1);
        m_netTextLabel->setTextFormat(Qt::PlainText);
        // Until the first answer, within a second.
        m_netTextLabel->setText(CControlSetting::Get_Text(kTextChecking));
        // Fitted beside the icon at the first show.
        if (m_shownOnce) {
            Fit_Net_Text();
        }
    }
    // The status crosses threads through a queued connection, which needs the type registered
    // under this name.
    qRegisterMetaType<__NET_ICON_STATUS__>("__NET_ICON_STATUS__");
    connect(this, &SkinMainWindow::sigUpdateConnect, this, &SkinMainWindow::updateConnectShow,
            Qt::UniqueConnection);

    if (m_context.options.netThread && m_netThread == nullptr) {
        try {
            m_netThread = new KY::Thread();
            if (!m_netThread->Start(&SkinMainWindow::NetThreadProc, this)) {
                KYLOG_ERROR << "thread start failed.";
            }
        } catch (const KY::Exception&) {
            KYLOG_ERROR << "creat personalnet thread failed.";
        } catch (const KY::Error&) {
            KYLOG_ERROR << "creat personalnet thread failed.";
        }
    }
    return 0;
}

// Puts the text 10 pixels right of the icon and centres it on the icon's height; an icon at y 568
// with height 24 and a text 16 high gives a text y of 568 + (24 - 16) / 2 = 572. Does nothing
// until both labels exist.
void SkinMainWindow::Fit_Net_Text() {
    if (m_netIconLabel == nullptr || m_netTextLabel == nullptr) {
        return;
    }
    m_netTextLabel->adjustSize();
    m_netTextLabel->move(
        m_netIconLabel->x() + m_netIconLabel->width() + 10,
        m_netIconLabel->y() + (m_netIconLabel->height() - m_netTextLabel->height()) / 2);
}

// Runs on the worker and fills status, text and toolTip. It returns false only when the cloud
// switch cannot be read. lastPublicStatus belongs to the worker's loop and serves only to trace
// changes.
bool SkinMainWindow::Net_Status_Pass(int& lastPublicStatus, __NET_ICON_STATUS__& status,
                                     QString& text, QString& toolTip) {
    int cloud = 0;
    if (m_configInterface == nullptr ||
        !m_configInterface->GetConfigInfo(ENUM_CONFIG_SCAN_PUBLIC_CLOUD, cloud)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SCAN_PUBLIC_CLOUD fails.";
        return false;
    }
    // Cloud off is shown as disconnected, with its own text and tooltip.
    if (cloud == 0) {
        status = NET_ICON_DISCONNECTED;
        text = m_textCloudOff;
        toolTip = m_tipCloudOff;
        return true;
    }
    int connected = 0;
    if (!m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_ISCONNECTED_PUBLIC_CLOUD, connected)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_ISCONNECTED_PUBLIC_CLOUD fails.";
        // An unreadable connection state counts as not connected.
        connected = 0;
    }
    if (connected != lastPublicStatus) {
        KYLOG_TRACE << "public status:" << connected;
        lastPublicStatus = connected;
    }
    // Only 1 counts as connected; any other value shows as disconnected.
    if (connected == 1) {
        status = NET_ICON_CONNECTED;
        text = m_textCloudConnected;
    } else {
        status = NET_ICON_DISCONNECTED;
        text = m_textCloudDisconnected;
    }
    toolTip.clear();
    return true;
}

unsigned int SkinMainWindow::NetThreadProc(void* arg) {
    auto* window = static_cast<SkinMainWindow*>(arg);
    int passes = 0;
    int lastPublicStatus = 0;
    for (;;) {
        if (window->Is_Quitting()) {
            break;
        }
        if (window->m_configInterface == nullptr) {
            // Not there yet: look again soon, without spinning.
            if (window->Sleep_Unless_Quit(kPassMs)) {
                break;
            }
            continue;
        }
        __NET_ICON_STATUS__ status = NET_ICON_CHECKING;
        QString text;
        QString toolTip;
        if (!window->Net_Status_Pass(lastPublicStatus, status, text, toolTip)) {
            break;  // the indicator keeps its last state
        }
        // The window lives on the GUI thread, so this emit from the worker is delivered there
        // through a queued connection.
        emit window->sigUpdateConnect(status, text, toolTip);
        if (passes < kPassesBeforeCatchUp) {
            ++passes;
            // Returns true as soon as Release sets the quit flag and wakes the workers, so
            // shutdown does not wait out the second.
            if (window->Sleep_Unless_Quit(kPassMs)) {
                break;
            }
        } else {
            passes = 0;
        }
    }
    return 0;
}

// The GUI-thread end of the poll. The m_last* members only keep repeated passes out of the trace;
// the labels are written on every call, and the text is refitted only after the first show, which
// does its own fitting.
void SkinMainWindow::updateConnectShow(__NET_ICON_STATUS__ status, QString strText,
                                       QString strTooltip) {
    if (status != m_lastNetStatus || strText != m_lastNetText || strTooltip != m_lastNetTooltip) {
        KYLOG_TRACE << "update connect show icon status:" << static_cast<int>(status)
                    << " text:" << ToAString(strText) << " tool tip:" << ToAString(strTooltip);
        m_lastNetStatus = status;
        m_lastNetText = strText;
        m_lastNetTooltip = strTooltip;
    }
    if (m_netIconLabel == nullptr || m_netTextLabel == nullptr) {
        return;
    }
    m_netTextLabel->setText(strText);
    m_netTextLabel->setToolTip(strTooltip);
    if (m_shownOnce) {
        Fit_Net_Text();
    }

    // The picture is loaded again only when the state changes.
    const bool changed = status != m_shownNetStatus;
    // Checking restarts the animation over its frame range; connected and disconnected each show
    // one still frame of a shared picture.
    switch (status) {
        case NET_ICON_CHECKING:
            if (changed) {
                m_netIconLabel->Set_Picture(CControlSetting::Get_Pixmap_Path(kPixChecking),
                                            CControlSetting::Get_Number(kNumCheckingFrames));
                m_netIconLabel->Set_Range(0, CControlSetting::Get_Number(kNumCheckingEnd));
            }
            if (!m_netIconLabel->Is_Running()) {
                m_netIconLabel->Start();
            }
            break;
        case NET_ICON_CONNECTED:
        case NET_ICON_DISCONNECTED: {
            if (changed) {
                m_netIconLabel->Set_Picture(
                    CControlSetting::Get_Pixmap_Path(
                        status == NET_ICON_CONNECTED ? kPixConnected : kPixDisconnected),
                    CControlSetting::Get_Number(kNumStateFrames));
            }
            m_netIconLabel->Set_Frame(CControlSetting::Get_Number(
                status == NET_ICON_CONNECTED ? kNumConnectedFrame : kNumDisconnectedFrame));
            break;
        }
        default:
            return;  // other values change the text only
    }
    m_shownNetStatus = status;
}
