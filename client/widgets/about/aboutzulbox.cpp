/*
 * Builds the about dialog at fixed pixel positions, fills its rows from the settings interface and
 * runs the identifier reset. A click on the reset link passes the state checks in
 * onResetUuidClicked. It then shows either a password box, whose answer arrives in onVerifyPasswd,
 * or a confirm box; both lead to Start_Reset. Start_Reset raises m_resetting and the process-wide
 * flag, starts the single-shot interval timer and calls onResetUuid, which runs Reset_Uuid on a
 * KY::Thread. The worker's queued sigUpdateUuid brings onUpdateUuid back on the GUI thread, while
 * onTimerOut later clears both flags; the destructor and the worker share m_quitting, m_wakeLock
 * and m_wake.
 */
#include "client/widgets/about/aboutzulbox.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/lblbtnpair.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/log.h"
#include "foundation/thread.h"

using CommonUtils::FromAString;
using CommonUtils::ToAString;

namespace {

constexpr int kTextResetting = 2027;
constexpr int kTextReset = 2028;
constexpr int kTextResetRunning = 2029;
constexpr int kTextResetScanning = 2030;
constexpr int kTextResetThreats = 2031;
constexpr int kTextResetConfirm = 2032;
constexpr int kTextResetPasswd = 2033;
constexpr int kTextResetTitle = 2034;
constexpr int kTextTitle = 4300;
constexpr int kTextServer = 4301;
constexpr int kTextLocalIp = 4302;
constexpr int kTextMac = 4303;
constexpr int kTextPhone = 4304;
constexpr int kTextUuid = 4305;
constexpr int kTextCopy = 4306;
constexpr int kTextVirusVersion = 4307;
constexpr int kTextAppVersion = 4308;
constexpr int kTextProductName = 2020;
constexpr int kTextConfirm = 5004;
constexpr int kTextButtonColor = 5024;
constexpr int kPixBanner = 2100010;
constexpr int kPixConfirm = 5002;

// Layout in pixels. Rows start at y 186, 26 apart, so the identifier row sits at 186 + 4 * 26 =
// 290 and the reset link at 186 + 5 * 26 - 4 = 312.
constexpr int kWidth = 480;
constexpr int kHeight = 396;
constexpr int kMarginX = 30;
constexpr int kRowHeight = 26;
constexpr int kFirstRowY = 186;
// Length of one wait slice in Reset_Uuid; each wake-up rechecks m_quitting and the deadline.
constexpr int kSliceMs = 100;
// A password longer than the settings library takes is wrong, never cut to fit.
constexpr int kMaxPasswordLength = 255;

constexpr int kIconWarning = 1;

}  // namespace

CAboutZulBox::CAboutZulBox(IConfigInterface* config, SystemHooks* hooks,
                           ScanStatusFunction scanStatus, QWidget* parent)
    : CSkinDialog(parent), m_config(config), m_hooks(hooks), m_scanStatus(std::move(scanStatus)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(CControlSetting::Get_Text(kTextTitle));
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(CControlSetting::Get_Text(kTextTitle), this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("AboutTitle"));
    title->adjustSize();
    // Centres the title vertically in the title bar, 15 px from the left edge.
    title->move(15, (TITLE_BAR_HEIGHT - title->height()) / 2);
    CCommonButton* close = Create_Close_Button();
    connect(close, &CCommonButton::clicked, this, &QDialog::reject);

    auto* banner = new QLabel(this);
    banner->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(kPixBanner)));
    banner->adjustSize();
    banner->move(kMarginX, TITLE_BAR_HEIGHT + 18);

    m_productLabel = new QLabel(this);
    m_productLabel->setObjectName(QStringLiteral("AboutProduct"));
    m_productLabel->setTextFormat(Qt::PlainText);
    const QString product = CommonUtils::GetProductName();
    // An empty product name from the common utilities falls back to the text table's name.
    m_productLabel->setText(product.isEmpty() ? CControlSetting::Get_Text(kTextProductName)
                                              : product);
    m_productLabel->setGeometry(kMarginX, 124, kWidth - 2 * kMarginX, 22);
    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("AboutVersion"));
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setGeometry(kMarginX, 146, kWidth - 2 * kMarginX, 20);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("AboutSeparator"));
    line->setGeometry(kMarginX, 174, kWidth - 2 * kMarginX, 1);

    // Captions share one column, as wide as the widest in this language.
    for (int id : {kTextServer, kTextLocalIp, kTextMac, kTextPhone, kTextUuid}) {
        // Each caption is measured in this dialog's font, plus 8 px of gap. Example: the widest
        // caption at 72 px gives an 80 px column, so values start at x 30 + 80 = 110.
        m_captionWidth = qMax(m_captionWidth,
                              fontMetrics().horizontalAdvance(CControlSetting::Get_Text(id)) + 8);
    }
    m_serverLabel = Add_Row(kTextServer, "AboutServer", kFirstRowY);
    m_localIpLabel = Add_Row(kTextLocalIp, "AboutLocalIp", kFirstRowY + kRowHeight);
    m_macLabel = Add_Row(kTextMac, "AboutMac", kFirstRowY + 2 * kRowHeight);
    m_phoneLabel = Add_Row(kTextPhone, "AboutPhone", kFirstRowY + 3 * kRowHeight);
    m_uuidLabel = Add_Row(kTextUuid, "AboutUuid", kFirstRowY + 4 * kRowHeight);

    auto makeLink = [this](const char* name, int textId, int y) {
        auto* link = new CLblBtnPair(QString(), CControlSetting::Get_Text(textId), this);
        link->setObjectName(QLatin1String(name));
        link->adjustSize();
        // Right-aligns the link so its right edge sits at 480 - 30 = 450.
        link->move(kWidth - kMarginX - link->width(), y);
        return link;
    };
    m_copyIp = makeLink("AboutCopyIp", kTextCopy, kFirstRowY + kRowHeight);
    m_copyMac = makeLink("AboutCopyMac", kTextCopy, kFirstRowY + 2 * kRowHeight);
    connect(m_copyIp, &CLblBtnPair::clicked, this, &CAboutZulBox::onIPCpyClic);
    connect(m_copyMac, &CLblBtnPair::clicked, this, &CAboutZulBox::onMacCpyClic);
    // The values leave room for the copy links.
    const int valueX = kMarginX + m_captionWidth;
    for (CSkinLabel* value : {m_localIpLabel, m_macLabel}) {
        // Both rows use the IP link's x; the MAC link has the same text, so it has the same width
        // and x. Example: a 40 px link sits at x 410, so with values at x 110 each value is 410 -
        // 8 - 110 = 292 px wide.
        value->resize(m_copyIp->x() - 8 - valueX, value->height());
    }

    m_resetLink = new CLblBtnPair(QString(), CControlSetting::Get_Text(kTextReset), this);
    m_resetLink->setObjectName(QStringLiteral("AboutResetLink"));
    m_resetLink->move(valueX, kFirstRowY + 5 * kRowHeight - 4);
    // The reset link spans from the value column to the right margin, one row high.
    m_resetLink->resize(kWidth - kMarginX - valueX, kRowHeight);
    connect(m_resetLink, &CLblBtnPair::clicked, this, &CAboutZulBox::onResetUuidClicked);

    m_confirmButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixConfirm), 4, this);
    m_confirmButton->setText(CControlSetting::Get_Text(kTextConfirm));
    m_confirmButton->setTextColor(Pool_Color(kTextButtonColor, "#FFFFFF"));
    // Places the button in the bottom-right corner with a 20 px margin on both sides.
    m_confirmButton->move(width() - 20 - m_confirmButton->width(),
                          height() - 20 - m_confirmButton->height());
    connect(m_confirmButton, &CCommonButton::clicked, this, &QDialog::accept);

    m_intervalTimer = new QTimer(this);
    // Single-shot, so each reset opens exactly one interval window, which onTimerOut closes.
    m_intervalTimer->setSingleShot(true);
    connect(m_intervalTimer, &QTimer::timeout, this, &CAboutZulBox::onTimerOut);
    // The worker's end, on the GUI thread.
    connect(this, &CAboutZulBox::sigUpdateUuid, this, &CAboutZulBox::onUpdateUuid,
            Qt::QueuedConnection);

    // The constructor fills every row once. showEvent and a changed settings interface refill them
    // later.
    Set_Virus_Version(CommonUtils::GetVirusVersion());
    setVersionInfor();
    GetUuid();
}

QDialog* CAboutZulBox::Create(const MainPageEnv& env) {
    QPointer<QWidget> window = env.parent;
    // The QPointer turns a destroyed main window into null. No window or no virus page yields -1,
    // which matches no scan state.
    auto scanStatus = [window]() {
        auto* main = qobject_cast<SkinMainWindow*>(window.data());
        auto* page =
            main != nullptr ? dynamic_cast<IVirusKillPage*>(main->Page(PAGE_VIRUS)) : nullptr;
        return page != nullptr ? page->Get_Widget_Status() : -1;
    };
    return new CAboutZulBox(env.config, env.context.hooks, scanStatus, env.parent);
}

CAboutZulBox::~CAboutZulBox() {
    // Raising the flag and then briefly taking the lock means the worker has either not yet
    // checked m_quitting before waiting or is already waiting and receives the notify. The wake-up
    // cannot be lost between its check and its wait.
    m_quitting.store(true);
    { std::lock_guard<std::mutex> lock(m_wakeLock); }
    m_wake.notify_all();
    // The join comes before the flag reset below, so a worker still running cannot emit into a box
    // being destroyed.
    if (m_resetThread) {
        m_resetThread->Join();
    }
    // The interval timer may not have fired yet; the process-wide flag must not stay raised after
    // the box is gone.
    if (m_resetting) {
        CommonUtils::SetIdentityResetting(false);
    }
}

void CAboutZulBox::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // The box is kept between openings: show what the settings say now.
    setVersionInfor();
    GetUuid();
}

CSkinLabel* CAboutZulBox::Add_Row(int captionId, const char* objectName, int y) {
    auto* caption = new QLabel(CControlSetting::Get_Text(captionId), this);
    caption->setObjectName(QStringLiteral("AboutCaption"));
    caption->setTextFormat(Qt::PlainText);
    // Captions and values are 22 px high (kRowHeight - 4), leaving 4 px between rows.
    caption->setGeometry(kMarginX, y, m_captionWidth, kRowHeight - 4);
    // Values come from the settings: plain text, cut in the middle when too long with
    // the whole value as tool tip, selectable for copying.
    auto* value = new CSkinLabel(this);
    value->setObjectName(QLatin1String(objectName));
    value->setTextFormat(Qt::PlainText);
    value->setElideMode(Qt::ElideMiddle);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Values take the rest of the row: 480 - 60 - m_captionWidth wide. The two copy rows are
    // narrowed again afterwards.
    value->setGeometry(kMarginX + m_captionWidth, y, kWidth - 2 * kMarginX - m_captionWidth,
                       kRowHeight - 4);
    return value;
}

void CAboutZulBox::Set_Config_Interface_Handle(IConfigInterface* config) {
    // The same handle again triggers no rereads.
    if (config == m_config) {
        return;
    }
    m_config = config;
    setVersionInfor();
    GetUuid();
}

void CAboutZulBox::Set_Virus_Version(const QString& version) {
    m_virusVersion = version;
    // Example: with both versions known, the text is the program version caption and version, four
    // spaces, then the virus caption and version. An empty virus version leaves out the second
    // part.
    QString text = CControlSetting::Get_Text(kTextAppVersion) + CommonUtils::GetAppVersion();
    if (!m_virusVersion.isEmpty()) {
        text +=
            QStringLiteral("    ") + CControlSetting::Get_Text(kTextVirusVersion) + m_virusVersion;
    }
    m_versionLabel->setText(text);
}

void CAboutZulBox::setVersionInfor() {
    // Without an interface the four address rows are blanked, so values from an earlier opening do
    // not remain. The identifier row is left to GetUuid.
    if (m_config == nullptr) {
        KYLOG_ERROR << "interface is nullptr.";
        for (CSkinLabel* label : {m_serverLabel, m_localIpLabel, m_macLabel, m_phoneLabel}) {
            label->setText(QString());
        }
        return;
    }
    struct Field {
        __ENUM_CONFIG_INFO_STRING__ id;
        CSkinLabel* label;
        const char* failure;
        const char* trace;
    };
    const Field fields[] = {
        {ENUM_CONFIG_BASIC_CLOUD_IP, m_serverLabel, "get ENUM_CONFIG_BASIC_CLOUD_IP fail.",
         "cloud ip:"},
        {ENUM_CONFIG_ABOUT_LOCALIP, m_localIpLabel, "get ENUM_CONFIG_ABOUT_LOCALIP fail.",
         "local ip:"},
        {ENUM_CONFIG_ABOUT_MAC, m_macLabel, "get ENUM_CONFIG_ABOUT_MAC fail.", "server mac:"},
        {ENUM_CONFIG_ABOUT_SERVERPHONE, m_phoneLabel, "get ENUM_CONFIG_ABOUT_SERVERPHONE fail.",
         "server phone:"},
    };
    // Each field is read on its own, and a failed read blanks only its label.
    for (const Field& field : fields) {
        AString value;
        if (!m_config->GetConfigInfo(field.id, value)) {
            KYLOG_ERROR << field.failure;
            field.label->setText(QString());
            continue;
        }
        KYLOG_TRACE << field.trace << value;
        field.label->setText(FromAString(value));
    }
}

void CAboutZulBox::GetUuid() {
    AString uuid;
    // A missing interface or a failed read blanks the identifier row rather than keeping an old
    // identifier.
    if (m_config == nullptr || !m_config->GetConfigInfo(ENUM_CONFIG_OTHER_UUID, uuid)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_OTHER_UUID fails.";
        KYLOG_ERROR << "About page get uuid failed .";
        m_uuidLabel->setText(QString());
        return;
    }
    KYLOG_TRACE << "UUID: " << uuid;
    m_uuidLabel->setText(FromAString(uuid));
}

void CAboutZulBox::onIPCpyClic() {
    QGuiApplication::clipboard()->setText(m_localIpLabel->fullText());
}

void CAboutZulBox::onMacCpyClic() {
    QGuiApplication::clipboard()->setText(m_macLabel->fullText());
}

void CAboutZulBox::Center_Over(CInfoMessageBox& box) {
    // The message box is centred over the about box when that is showing, otherwise over its
    // parent. With neither, it stays where it was created.
    QWidget* over = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
    if (over != nullptr) {
        box.Move_To_Center(over);
    }
}

int CAboutZulBox::Show_Box(int mode, const QString& text, const QString& title) {
    CInfoMessageBox box(mode, text, QString(), this);
    if (!title.isEmpty()) {
        box.Set_Title_Text(title);
    }
    if (mode == CInfoMessageBox::MODE_NOTICE) {
        box.Hide_Cancel_Button();
        box.Set_Icon_Kind(kIconWarning);
    }
    Center_Over(box);
    // Without hooks no box is shown and Rejected is returned, so the confirm path never starts a
    // reset.
    return m_hooks != nullptr ? m_hooks->Exec_Modal(box) : int(QDialog::Rejected);
}

void CAboutZulBox::onResetUuidClicked() {
    // The checks run in order: a reset already in its window, then a running scan, then results
    // waiting or being handled, then the password.
    if (m_resetting) {
        Show_Box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextResetRunning));
        return;
    }
    // Without a status function, -1 matches none of the scan states and the reset is allowed.
    const int status = m_scanStatus ? m_scanStatus() : -1;
    if (status == SCAN_STATUS_SCANNING) {
        Show_Box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextResetScanning));
        return;
    }
    if (status == SCAN_STATUS_RESULT || status == SCAN_STATUS_DEALING) {
        Show_Box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextResetThreats));
        return;
    }
    int needPassword = 0;
    if (m_config == nullptr ||
        !m_config->GetConfigInfo(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID, needPassword)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID fails.";
        // Whether the administrator guards the reset is unknown: guard it.
        needPassword = 1;
    }
    // On the password path the reset starts from onVerifyPasswd, not here. The box emits
    // sigPasswdString and receives the verdict through sigPasswdIsRight; both connections end when
    // the box leaves scope.
    if (needPassword != 0) {
        CInfoMessageBox box(CInfoMessageBox::MODE_PASSWORD,
                            CControlSetting::Get_Text(kTextResetPasswd), QString(), this);
        box.Set_Title_Text(CControlSetting::Get_Text(kTextResetTitle));
        Center_Over(box);
        connect(&box, &CInfoMessageBox::sigPasswdString, this, &CAboutZulBox::onVerifyPasswd);
        connect(this, &CAboutZulBox::sigPasswdIsRight, &box, &CInfoMessageBox::onPasswdIsRight);
        if (m_hooks != nullptr) {
            m_hooks->Exec_Modal(box);
        }
        return;
    }
    if (Show_Box(CInfoMessageBox::MODE_CONFIRM, CControlSetting::Get_Text(kTextResetConfirm),
                 CControlSetting::Get_Text(kTextResetTitle)) == QDialog::Accepted) {
        Start_Reset();
    }
}

void CAboutZulBox::onVerifyPasswd(QString password) {
    // The password itself never reaches the log. Empty or longer than the library
    // takes is wrong; with no settings interface nothing is right.
    bool right = false;
    // The length is counted in QString units. An over-long password is never handed to the
    // library.
    if (m_config != nullptr && !password.isEmpty() && password.size() <= kMaxPasswordLength) {
        try {
            // A library exception counts as a wrong password.
            right = m_config->CheckPasswd(ENUM_CONFIG_PASSWD_EXIT, ToAString(password));
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << "Exception!" << e.GetMessage() << ";errno:" << e.GetErrNum();
            right = false;
        }
    }
    if (!right) {
        KYLOG_ERROR << "check passwd is failed .";
        emit sigPasswdIsRight(false);
        return;
    }
    KYLOG_TRACE << "The passwd is right!";
    emit sigPasswdIsRight(true);
    Start_Reset();
}

void CAboutZulBox::Start_Reset() {
    // The flags are raised before the timer starts. Example: with an interval of 60000 and a wait
    // of 20000, the link becomes active again after 20 s, but clicks get the "running" notice
    // until 60 s.
    m_resetting = true;
    CommonUtils::SetIdentityResetting(true);
    int interval = DEFAULT_RESET_INTERVAL_MS;
    if (m_config == nullptr ||
        !m_config->GetConfigInfo(ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL, interval)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL fails.";
        interval = DEFAULT_RESET_INTERVAL_MS;
    }
    // A negative interval is clamped to 0, so the window closes at the next timer pass.
    m_intervalTimer->start(qMax(0, interval));
    onResetUuid();
}

void CAboutZulBox::Set_Link_Active(bool active) {
    m_resetLink->setButtonText(CControlSetting::Get_Text(active ? kTextReset : kTextResetting));
    m_resetLink->setButtonEnabled(active);
}

void CAboutZulBox::onResetUuid() {
    KYLOG_TRACE << "Thread start reset uuid.";
    Set_Link_Active(false);
    // The previous worker has ended (its end re-enabled the link); a thread runs once.
    if (m_resetThread) {
        m_resetThread->Join();
    }
    m_resetThread = std::make_unique<KY::Thread>();
    bool started = false;
    try {
        started = m_resetThread->Start(&CAboutZulBox::ResetThreadProc, this);
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << "thread start failed." << e;
    }
    if (!started) {
        KYLOG_ERROR << "Thread start reset uuid failed!";
        // Dropping the thread object means neither the next reset nor the destructor joins a
        // thread that never started.
        m_resetThread.reset();
        // Nothing runs: the link is usable again once the interval allows.
        Set_Link_Active(true);
    }
}

unsigned int CAboutZulBox::ResetThreadProc(void* arg) {
    // Runs on the worker thread and touches no widgets; only the queued signal reaches the GUI.
    static_cast<CAboutZulBox*>(arg)->Reset_Uuid();
    return 0;
}

void CAboutZulBox::Reset_Uuid() {
    KYLOG_TRACE << "Reset uuid.";
    int done = 0;
    // A failed reset request is only logged. The wait and sigUpdateUuid still follow, so the link
    // becomes active again anyway.
    if (m_config == nullptr || !m_config->GetConfigInfo(ENUM_CONFIG_BASIC_RESET_UUID, done)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_RESET_UUID fails.";
        KYLOG_ERROR << "Reset uuid failed."
                    << ";errno:" << errno;
    }
    // The management side takes a while to see the new identifier. The box going
    // away ends the wait at once.
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // The deadline is fixed once. With the default 20000 ms and 100 ms slices, the loop wakes at
    // most about 200 times unless notified sooner.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_resetWaitMs);
    while (!m_quitting.load() && std::chrono::steady_clock::now() < end) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kSliceMs));
    }
    // Suppressed when quitting, since the destructor is about to join this thread.
    if (!m_quitting.load()) {
        emit sigUpdateUuid();
    }
}

void CAboutZulBox::onUpdateUuid() {
    KYLOG_TRACE << "Update uuid.";
    // m_resetting is untouched here and stays raised until the interval timer fires.
    Set_Link_Active(true);
    GetUuid();
}

void CAboutZulBox::onTimerOut() {
    // Closes the window opened by Start_Reset, so a new reset is accepted and the virus page may
    // scan again.
    m_resetting = false;
    CommonUtils::SetIdentityResetting(false);
}
