/*
 * Dialog that switches the management server's address. The user picks the IPv4 or IPv6 tab and
 * enters an address and a port, and Confirm composes them with ServerAddress. A valid address then
 * goes through two worker steps against the guard's config: a test, and on success the switch.
 * Each step reports back on the GUI thread through the dialog's own signals. m_status moves from
 * idle to testing, then switching, then done or failed, and Set_Status disables the inputs while a
 * step runs and after success. On success the dialog emits the composed address and closes after
 * kCloseDelayMs.
 */
#include "client/widgets/systemsetting/serveripswitchwidget.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "client/widgets/systemsetting/ipaddredit.h"
#include "client/widgets/systemsetting/serveraddress.h"
#include "client/widgets/systemsetting/settingworkers.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

namespace {

constexpr int kTextTitle = 4030;
constexpr int kTextAddress = 4032;
constexpr int kTextPort = 4033;
constexpr int kTextConfirm = 4034;
constexpr int kTextInvalidAddress = 4035;
constexpr int kTextNoPort = 4036;
constexpr int kTextConnectFailed = 4037;
constexpr int kTextSwitching = 4038;
constexpr int kTextSwitched = 4039;
constexpr int kTextSwitchFailed = 4040;
constexpr int kTextTesting = 4041;
constexpr int kTextBadPort = 4044;
constexpr int kTextCancel = 5005;
constexpr int kTextButtonColor = 5024;
constexpr int kPixConfirm = 5002;
constexpr int kPixCancel = 5003;
constexpr int kIconWarning = 1;

constexpr int kWidth = 460;
constexpr int kHeight = 300;
// The body is inset this far on each side, giving it a width of 460 − 80 = 380.
constexpr int kMarginX = 40;
// After a switch, the dialog stays this long to show it was done.
constexpr int kCloseDelayMs = 1000;

// The value goes into the status label's "state" property for stylesheet selectors. Testing and
// switching share "busy".
const char* StatusName(CServerIpSwitchWidget::Status status) {
    switch (status) {
        case CServerIpSwitchWidget::STATUS_TESTING:
        case CServerIpSwitchWidget::STATUS_SWITCHING:
            return "busy";
        case CServerIpSwitchWidget::STATUS_FAILED:
            return "failed";
        case CServerIpSwitchWidget::STATUS_DONE:
            return "done";
        default:
            return "idle";
    }
}

}  // namespace

const char* const CServerIpSwitchWidget::TYPE_TABS_NAME = "ServerSwitchTypeTabs";
const char* const CServerIpSwitchWidget::IPV4_EDIT_NAME = "ServerSwitchIpv4";
const char* const CServerIpSwitchWidget::IPV6_EDIT_NAME = "ServerSwitchIpv6";
const char* const CServerIpSwitchWidget::PORT_EDIT_NAME = "ServerSwitchPort";
const char* const CServerIpSwitchWidget::STATUS_NAME = "ServerSwitchStatus";
const char* const CServerIpSwitchWidget::CONFIRM_NAME = "ServerSwitchConfirm";

CServerIpSwitchWidget::CServerIpSwitchWidget(CSettingGuard* guard, CSettingWorkers* workers,
                                             QWidget* parent)
    : CSkinDialog(parent), m_guard(guard), m_workers(workers) {
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(CControlSetting::Get_Text(kTextTitle), this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("DialogTitle"));
    title->adjustSize();
    // Centres the title vertically within the title bar.
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);
    m_closeButton = Create_Close_Button();
    connect(m_closeButton, &CCommonButton::clicked, this,
            &CServerIpSwitchWidget::onBtnCloseClicked);

    auto* body = new QWidget(this);
    body->setGeometry(kMarginX, TITLE_BAR_HEIGHT + 14, kWidth - 2 * kMarginX, 170);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);

    m_typeTabs = new QTabBar(body);
    m_typeTabs->setObjectName(QLatin1String(TYPE_TABS_NAME));
    m_typeTabs->setDrawBase(false);
    m_typeTabs->setExpanding(false);
    // One index drives both the tabs and the address stack (see onChangeIPTypeClicked and
    // Set_Current_Address). The tab order here and the page order of the addWidget calls must stay
    // the same.
    m_typeTabs->addTab(QStringLiteral("IPv4"));
    m_typeTabs->addTab(QStringLiteral("IPv6"));
    m_typeTabs->setCursor(Qt::PointingHandCursor);
    grid->addWidget(m_typeTabs, 0, 0, 1, 2, Qt::AlignLeft);
    connect(m_typeTabs, &QTabBar::currentChanged, this,
            &CServerIpSwitchWidget::onChangeIPTypeClicked);

    auto* addressCaption = new QLabel(CControlSetting::Get_Text(kTextAddress), body);
    addressCaption->setObjectName(QStringLiteral("DialogFieldCaption"));
    grid->addWidget(addressCaption, 1, 0);
    m_addressStack = new QStackedWidget(body);
    m_ipv4Edit = new IpAddrEdit(m_addressStack);
    m_ipv4Edit->setObjectName(QLatin1String(IPV4_EDIT_NAME));
    m_ipv6Edit = new QLineEdit(m_addressStack);
    m_ipv6Edit->setObjectName(QLatin1String(IPV6_EDIT_NAME));
    m_ipv6Edit->setPlaceholderText(QStringLiteral("fe80::1"));
    // Allows only hex digits and colons, up to 39 characters: eight groups of four plus seven
    // colons, the length of a fully written IPv6 address.
    m_ipv6Edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(ServerAddress::IPV6_INPUT_PATTERN)), m_ipv6Edit));
    m_ipv6Edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_addressStack->addWidget(m_ipv4Edit);
    m_addressStack->addWidget(m_ipv6Edit);
    m_addressStack->setFixedHeight(32);
    grid->addWidget(m_addressStack, 1, 1);

    auto* portCaption = new QLabel(CControlSetting::Get_Text(kTextPort), body);
    portCaption->setObjectName(QStringLiteral("DialogFieldCaption"));
    grid->addWidget(portCaption, 2, 0);
    m_portEdit = new QLineEdit(body);
    m_portEdit->setObjectName(QLatin1String(PORT_EDIT_NAME));
    m_portEdit->setFixedWidth(100);
    m_portEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_portEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(ServerAddress::PORT_INPUT_PATTERN)), m_portEdit));
    grid->addWidget(m_portEdit, 2, 1, Qt::AlignLeft);
    // Enter in the port field or the IPv6 field acts as Confirm.
    connect(m_portEdit, &QLineEdit::returnPressed, this,
            &CServerIpSwitchWidget::onBtnConfirmSwitchClicked);
    connect(m_ipv6Edit, &QLineEdit::returnPressed, this,
            &CServerIpSwitchWidget::onBtnConfirmSwitchClicked);

    m_statusLabel = new QLabel(body);
    m_statusLabel->setObjectName(QLatin1String(STATUS_NAME));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    grid->addWidget(m_statusLabel, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    const QColor captionColor = Pool_Color(kTextButtonColor, "#FFFFFF");
    m_confirmButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirmButton->setObjectName(QLatin1String(CONFIRM_NAME));
    m_confirmButton->setText(CControlSetting::Get_Text(kTextConfirm));
    m_confirmButton->setTextColor(captionColor);
    m_confirmButton->setCursor(Qt::PointingHandCursor);
    // The buttons are anchored at the bottom right, with Cancel 10 pixels left of Confirm.
    m_confirmButton->move(width() - 20 - m_confirmButton->width(), height() - 46);
    connect(m_confirmButton, &CCommonButton::clicked, this,
            &CServerIpSwitchWidget::onBtnConfirmSwitchClicked);
    m_cancelButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixCancel), 4, this);
    m_cancelButton->setText(CControlSetting::Get_Text(kTextCancel));
    m_cancelButton->setTextColor(captionColor);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->move(m_confirmButton->x() - 10 - m_cancelButton->width(), height() - 46);
    connect(m_cancelButton, &CCommonButton::clicked, this,
            &CServerIpSwitchWidget::onBtnCloseClicked);

    // Results reach the GUI thread through these signals, which are emitted from the queued call
    // in Start_Step.
    connect(this, &CServerIpSwitchWidget::sigNetworkConnectResult, this,
            &CServerIpSwitchWidget::onShowNetworkConnectResult);
    connect(this, &CServerIpSwitchWidget::sigServerSwitchResult, this,
            &CServerIpSwitchWidget::onShowServerSwitchResult);
    // Starts with an empty status and enabled inputs.
    Set_Status(STATUS_IDLE, 0);
    m_ipv4Edit->setFocus();
}

CServerIpSwitchWidget::~CServerIpSwitchWidget() = default;

// If the stored text cannot be split, the fields stay as they are. For example, "[fe80::1]:443"
// selects the IPv6 tab and fills "fe80::1" and "443". Changing the tab index fires currentChanged,
// which switches the stack page.
void CServerIpSwitchWidget::Set_Current_Address(const QString& stored) {
    QString host;
    QString port;
    bool ipv6 = false;
    if (!ServerAddress::Split(stored, host, port, ipv6)) {
        return;
    }
    m_typeTabs->setCurrentIndex(ipv6 ? TYPE_IPV6 : TYPE_IPV4);
    if (ipv6) {
        m_ipv6Edit->setText(host);
    } else {
        m_ipv4Edit->setText(host);
    }
    m_portEdit->setText(port);
}

void CServerIpSwitchWidget::onChangeIPTypeClicked(int type) {
    // Any index other than TYPE_IPV6 shows the IPv4 page.
    m_addressStack->setCurrentIndex(type == TYPE_IPV6 ? TYPE_IPV6 : TYPE_IPV4);
    m_addressStack->currentWidget()->setFocus();
}

void CServerIpSwitchWidget::onBtnCloseClicked() {
    // Whatever still runs reports to nobody: a test that ends now switches nothing.
    reject();
}

// Unpolish then polish makes the style re-evaluate the changed "state" property. Inputs are
// enabled again for idle and failed, so the user can retry after a failure.
void CServerIpSwitchWidget::Set_Status(Status status, int textId) {
    m_status = status;
    m_statusLabel->setText(textId != 0 ? CControlSetting::Get_Text(textId) : QString());
    m_statusLabel->setProperty("state", QLatin1String(StatusName(status)));
    m_statusLabel->style()->unpolish(m_statusLabel);
    m_statusLabel->style()->polish(m_statusLabel);
    Set_Inputs_Enabled(!Is_Busy() && status != STATUS_DONE);
}

void CServerIpSwitchWidget::Set_Inputs_Enabled(bool enabled) {
    m_typeTabs->setEnabled(enabled);
    m_addressStack->setEnabled(enabled);
    m_portEdit->setEnabled(enabled);
    m_confirmButton->setDisabledState(!enabled);
}

void CServerIpSwitchWidget::onBtnConfirmSwitchClicked() {
    KYLOG_TRACE << "confirm switch clicked.";
    // Ignores Confirm while a step runs or after a success, so a second test-and-switch cannot
    // start.
    if (Is_Busy() || m_status == STATUS_DONE) {
        return;
    }
    QString composed;
    const ServerAddress::Result result =
        m_typeTabs->currentIndex() == TYPE_IPV6
            ? ServerAddress::Compose_Ipv6(m_ipv6Edit->text(), m_portEdit->text(), composed)
            : ServerAddress::Compose_Ipv4(m_ipv4Edit->text(), m_portEdit->text(), composed);
    // refusal stays 0 only for ADDRESS_OK.
    int refusal = 0;
    switch (result) {
        case ServerAddress::ADDRESS_INVALID:
            refusal = kTextInvalidAddress;
            break;
        case ServerAddress::PORT_EMPTY:
            refusal = kTextNoPort;
            break;
        case ServerAddress::PORT_INVALID:
            refusal = kTextBadPort;
            break;
        case ServerAddress::ADDRESS_OK:
            break;
    }
    if (refusal != 0) {
        // Resetting to idle clears any failure text from an earlier attempt. The refusal itself
        // appears as a notice from the guard, not in the status label.
        Set_Status(STATUS_IDLE, 0);
        if (m_guard != nullptr) {
            m_guard->Notice(CControlSetting::Get_Text(refusal), kIconWarning);
        }
        return;
    }
    // Kept so the switch step and the final signal use exactly the address that passed the test.
    m_address = composed;
    ServerAddress::getIPAddrType(m_address);
    Set_Status(STATUS_TESTING, kTextTesting);
    KYLOG_TRACE << "***start networkConnect.";
    // If the test cannot be started, the dialog returns to idle so Confirm can be used again.
    if (!Start_Step(true)) {
        Set_Status(STATUS_IDLE, 0);
    }
}

// The config pointer and the address are captured by value, so the job does not read the dialog's
// members from the worker thread. The QPointer lets the reply detect that the dialog is gone. test
// chooses between the test and switch settings.
bool CServerIpSwitchWidget::Start_Step(bool test) {
    if (m_workers == nullptr || m_guard == nullptr) {
        return false;
    }
    IConfigInterface* config = m_guard->Config();
    const AString address = ToAString(m_address);
    QPointer<CServerIpSwitchWidget> self(this);
    return m_workers->Run([config, address, test, self = std::move(self)]() mutable {
        KYLOG_TRACE << (test ? "***begin net connect." : "***begin server switch.");
        const bool ok =
            config != nullptr &&
            config->SetConfigInfo(
                test ? ENUM_CONFIG_BASIC_TEST_SERVER : ENUM_CONFIG_BASIC_SWITCH_SERVER, address);
        if (test) {
            KYLOG_TRACE << "set ip:" << address << " result:" << int(ok);
        }
        // Back on the dialog's thread, if the dialog is still there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), test, ok]() {
                if (self.isNull()) {
                    return;
                }
                if (test) {
                    emit self->sigNetworkConnectResult(ok);
                } else {
                    emit self->sigServerSwitchResult(ok);
                }
            },
            Qt::QueuedConnection);
        KYLOG_TRACE << (test ? "***end net connect." : "***end server switch.");
    });
}

void CServerIpSwitchWidget::onShowNetworkConnectResult(bool ok) {
    // A reply arriving in any other state (for instance after a refusal reset the status) is
    // dropped.
    if (m_status != STATUS_TESTING) {
        return;
    }
    if (!ok) {
        KYLOG_TRACE << "Test IP: " << ToAString(m_address) << " connect fail.";
        Set_Status(STATUS_FAILED, kTextConnectFailed);
        return;
    }
    KYLOG_TRACE << "Test IP: " << ToAString(m_address) << " connect success.";
    Set_Status(STATUS_SWITCHING, kTextSwitching);
    KYLOG_TRACE << "***start serverSwitch.";
    if (!Start_Step(false)) {
        // A switch step that cannot be started is shown as a failed switch.
        Set_Status(STATUS_FAILED, kTextSwitchFailed);
    }
}

void CServerIpSwitchWidget::onShowServerSwitchResult(bool ok) {
    if (m_status != STATUS_SWITCHING) {
        return;
    }
    if (!ok) {
        KYLOG_ERROR << "Server IP Switch: " << ToAString(m_address) << " failed.";
        Set_Status(STATUS_FAILED, kTextSwitchFailed);
        return;
    }
    KYLOG_TRACE << "Server IP Switch: " << ToAString(m_address) << " success.";
    Set_Status(STATUS_DONE, kTextSwitched);
    emit sigServerIpSwitchResult(m_address);
    // The timer uses this dialog as its context, so it does not fire if the dialog is deleted
    // first.
    QTimer::singleShot(kCloseDelayMs, this, &QDialog::accept);
}
