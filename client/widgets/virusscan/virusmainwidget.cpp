/*
 * Builds and updates the virus home page. The page has a status header (safe or at-risk icon, last
 * scan time, untreated and treated counts), four scan cards, four tool buttons and two version
 * labels. Card clicks emit sigScanWidget with a scan kind; a custom scan first asks the hooks'
 * chooser for absolute paths. Config reads run as jobs on m_worker. Their results come back
 * through the page's own signals, which are connected to its slots, so the labels change on the
 * page's thread. The page also shows the start-failure box and the restart notice. A restart
 * request ends the event loop through the hooks.
 */
#include "client/widgets/virusscan/virusmainwidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/virusscan/rebootnotice.h"
#include "client/widgets/virusscan/virusscantypes.h"
#include "foundation/log.h"

using CommonUtils::FromAString;
using CommonUtils::ToAString;

namespace {

constexpr int kTextStateSafe = 400;
constexpr int kTextStateRisk = 401;
constexpr int kTextLastScan = 402;
constexpr int kTextQuick = 403;
constexpr int kTextFull = 404;
constexpr int kTextCustom = 405;
constexpr int kTextMacro = 406;
constexpr int kTextTrustZone = 407;
constexpr int kTextQuarantine = 408;
constexpr int kTextLogs = 409;
constexpr int kTextVirusVersion = 410;
constexpr int kTextUnfixVul = 411;
constexpr int kTextAppVersion = 412;
constexpr int kTextUndealt = 413;
constexpr int kTextHandleNow = 414;
constexpr int kTextNoScanYet = 416;
constexpr int kTextQuickInfo = 420;
constexpr int kTextFullInfo = 423;
constexpr int kTextCustomInfo = 424;
constexpr int kTextMacroInfo = 425;
constexpr int kTextResetting = 418;
constexpr int kTextStartFailed = 690;
constexpr int kTextChooserTitle = 417;
constexpr int kTextDealtCount = 6042;
constexpr int kTextDateFormat = 10186;
constexpr int kPixSafe = 3001;
constexpr int kPixRisk = 3002;
constexpr int kPixQuick = 3010;
constexpr int kPixFull = 3011;
constexpr int kPixCustom = 3012;
constexpr int kPixMacro = 3013;
constexpr int kPixTrust = 3020;
constexpr int kPixQuarantine = 3021;
constexpr int kPixLog = 3022;
constexpr int kPixVul = 3023;

constexpr int kCardWidth = 148;
constexpr int kCardHeight = 150;

// Plain text, so that a label never interprets its text as markup.
QLabel* Make_Label(QWidget* parent, const char* object) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---- CScanCard ----

CScanCard::CScanCard(int pictureId, int titleId, int textId, QWidget* parent) : QWidget(parent) {
    // WA_StyledBackground makes a plain QWidget paint its style sheet background, and WA_Hover
    // lets hover styling apply.
    setObjectName(QStringLiteral("HomeScanCard"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    m_picture = new QLabel(this);
    m_picture->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    m_picture->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(pictureId)));
    m_picture->adjustSize();
    m_title = Make_Label(this, "HomeCardTitle");
    m_title->setText(CControlSetting::Get_Text(titleId));
    m_text = Make_Label(this, "HomeCardText");
    m_text->setText(CControlSetting::Get_Text(textId));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The children are laid out in resizeEvent, so this size places them.
    resize(kCardWidth, kCardHeight);
}

// Child geometry is derived from the card size. For a 148x150 card the title is 120 wide at y 58,
// and the text fills 120x58 from y 84.
void CScanCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_picture->move(16, 16);
    m_title->setGeometry(16, 58, width() - 28, 22);
    m_text->setGeometry(16, 84, width() - 28, height() - 92);
}

// Emits only when the left button is released inside the widget, so dragging out of it before
// release cancels the click.
void CScanCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- CHomeToolButton ----

CHomeToolButton::CHomeToolButton(int pictureId, const QString& caption, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("HomeToolButton"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    m_picture = new QLabel(this);
    m_picture->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    const QPixmap pixmap(CControlSetting::Get_Pixmap_Path(pictureId));
    m_picture->setPixmap(pixmap.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_picture->setGeometry(12, 10, 24, 24);
    m_caption = Make_Label(this, "HomeToolCaption");
    Set_Caption(caption);
}

// The caption sits after the 24-pixel icon at x 44, centred in the 44-pixel height. The button
// width follows the caption: an 80-pixel caption gives 44+80+14 = 138.
void CHomeToolButton::Set_Caption(const QString& caption) {
    m_caption->setText(caption);
    m_caption->adjustSize();
    m_caption->move(44, (44 - m_caption->height()) / 2);
    resize(44 + m_caption->width() + 14, 44);
}

void CHomeToolButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- VirusMainWidget ----

VirusMainWidget::VirusMainWidget(const VirusPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_config(context.config), m_worker("virus home") {
    // The page's signals are connected to its own slots, so jobs emitting from m_worker's thread
    // have their slots run on the page's thread.
    resize(674, 530);
    Build_Widgets();
    connect(this, &VirusMainWidget::sigSetUndealBugNum, this, &VirusMainWidget::Set_Undeal_Bug_Num);
    connect(this, &VirusMainWidget::sigRestart, this, &VirusMainWidget::slt_restartWidget);
    connect(this, &VirusMainWidget::sigSetVirusVersion, this,
            &VirusMainWidget::slt_setVirusVersion);
    connect(this, &VirusMainWidget::sigSetUnfixVulNum, this, &VirusMainWidget::slt_setUnfixVulNum);
    connect(this, &VirusMainWidget::sigThreatCounts, this, &VirusMainWidget::onThreatCounts);
    connect(this, &VirusMainWidget::sigAppVersion, this, [this](QString version) {
        CommonUtils::SetAppVersion(version);
        m_appVersionLabel->setText(CControlSetting::Get_Text(kTextAppVersion) + version);
        m_appVersionLabel->adjustSize();
    });
    // Started last, after every connection its jobs emit through.
    m_worker.Start();
}

VirusMainWidget::~VirusMainWidget() {
    // The readers are done before the page goes.
    m_worker.Stop();
    m_worker.Join();
    // The restart notice has no parent, so it is deleted here if it is still open.
    delete m_rebootNotice.data();
}

void VirusMainWidget::Build_Widgets() {
    m_stateIcon = new QLabel(this);
    m_stateIcon->setGeometry(40, 28, 120, 120);
    m_stateIcon->setAlignment(Qt::AlignCenter);
    m_stateTitle = Make_Label(this, "HomeStateTitle");
    m_stateTitle->setGeometry(184, 40, 470, 30);
    m_lastScan = Make_Label(this, "HomeInfoLabel");
    m_lastScan->move(184, 80);
    m_undealtLabel = Make_Label(this, "HomeInfoLabel");
    m_undealtLabel->move(184, 104);
    m_undealtLink = new QPushButton(this);
    m_undealtLink->setObjectName(QStringLiteral("HomeLinkButton"));
    m_undealtLink->setText(CControlSetting::Get_Text(kTextHandleNow));
    m_undealtLink->setCursor(Qt::PointingHandCursor);
    m_undealtLink->adjustSize();
    connect(m_undealtLink, &QPushButton::clicked, this, &VirusMainWidget::slt_UndealClick);
    m_dealtLabel = Make_Label(this, "HomeInfoLabel");
    m_dealtLabel->move(184, 126);

    // Card(kind) indexes this order: quick, full, custom, macro.
    const struct {
        int picture;
        int title;
        int text;
        void (VirusMainWidget::*slot)();
    } cards[] = {
        {kPixQuick, kTextQuick, kTextQuickInfo, &VirusMainWidget::onQuickScanBtnClicked},
        {kPixFull, kTextFull, kTextFullInfo, &VirusMainWidget::onAllScanBtnClicked},
        {kPixCustom, kTextCustom, kTextCustomInfo, &VirusMainWidget::onSpecifyScanBtnClicked},
        {kPixMacro, kTextMacro, kTextMacroInfo, &VirusMainWidget::onMacroVirusScanBtnClicked},
    };
    const int gap = 12;
    // Four 148-pixel cards with three 12-pixel gaps make 628 pixels. The 674-pixel page therefore
    // starts them at x 23.
    const int total = 4 * kCardWidth + 3 * gap;
    int x = (width() - total) / 2;
    for (const auto& card : cards) {
        auto* widget = new CScanCard(card.picture, card.title, card.text, this);
        widget->setGeometry(x, 176, kCardWidth, kCardHeight);
        connect(widget, &CScanCard::clicked, this, card.slot);
        m_cards.append(widget);
        x += kCardWidth + gap;
    }

    m_trustButton = new CHomeToolButton(kPixTrust, CControlSetting::Get_Text(kTextTrustZone), this);
    m_quarantineButton =
        new CHomeToolButton(kPixQuarantine, CControlSetting::Get_Text(kTextQuarantine), this);
    m_logButton = new CHomeToolButton(kPixLog, CControlSetting::Get_Text(kTextLogs), this);
    m_vulButton = new CHomeToolButton(
        kPixVul, CControlSetting::Get_Text(kTextUnfixVul) + QStringLiteral("0"), this);
    connect(m_trustButton, &CHomeToolButton::clicked, this,
            &VirusMainWidget::onTrustZoneBtnClicked);
    connect(m_quarantineButton, &CHomeToolButton::clicked, this,
            &VirusMainWidget::onInsulateBtnClicked);
    connect(m_logButton, &CHomeToolButton::clicked, this, &VirusMainWidget::onKillLogBtnClicked);
    connect(m_vulButton, &CHomeToolButton::clicked, this, &VirusMainWidget::onUnDealVulNumClicked);
    // The tool row starts at the first card's left edge, and each button follows the previous
    // one's width plus 12.
    x = m_cards.first()->x();
    for (CHomeToolButton* tool : {m_trustButton, m_quarantineButton, m_logButton, m_vulButton}) {
        tool->move(x, 356);
        x += tool->width() + 12;
    }

    m_versionLabel = Make_Label(this, "HomeInfoLabel");
    m_versionLabel->move(m_cards.first()->x(), 480);
    m_appVersionLabel = Make_Label(this, "HomeInfoLabel");
    m_appVersionLabel->setText(CControlSetting::Get_Text(kTextAppVersion) +
                               CommonUtils::GetAppVersion());
    m_appVersionLabel->adjustSize();
    // The labels start from the stored versions and show no scan yet, until the config and the ini
    // file are read.
    slt_setVirusVersion(CommonUtils::GetVirusVersion());
    Show_State();
    Set_Scan_Time_State(0);
}

CScanCard* VirusMainWidget::Card(int kind) const {
    // Returns null for any index outside the cards built.
    return kind >= 0 && kind < m_cards.size() ? m_cards.at(kind) : nullptr;
}

void VirusMainWidget::Show_State() {
    // The page is at risk only when untreated threats are above zero.
    const bool risk = m_undealt > 0;
    m_stateIcon->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(risk ? kPixRisk : kPixSafe)));
    m_stateTitle->setText(CControlSetting::Get_Text(risk ? kTextStateRisk : kTextStateSafe));
    m_undealtLabel->setText(CControlSetting::Get_Text(kTextUndealt) + QString::number(m_undealt));
    m_undealtLabel->adjustSize();
    // The link is placed 10 pixels right of the untreated label and centred on it vertically.
    m_undealtLink->move(
        m_undealtLabel->geometry().right() + 10,
        m_undealtLabel->y() + (m_undealtLabel->height() - m_undealtLink->height()) / 2);
    m_undealtLink->setVisible(risk);
    m_dealtLabel->setText(CControlSetting::Get_Text(kTextDealtCount) + QString::number(m_dealt));
    m_dealtLabel->adjustSize();
    // Both counts stay hidden until the first successful read from config.
    m_undealtLabel->setVisible(m_countsKnown);
    m_dealtLabel->setVisible(m_countsKnown);
    if (!m_countsKnown) {
        m_undealtLink->hide();
    }
}

// A null handle is stored but nothing is read. Otherwise one job reads the vulnerability count and
// the app version. Get_Virus_Version and Set_Undeal_Bug_Num then post their own jobs.
void VirusMainWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_config = config;
    if (m_config == nullptr) {
        return;
    }
    // The handle is captured by value, so each job uses the one set when it was posted.
    m_worker.Post([this, config]() {
        int count = 0;
        if (!config->GetConfigInfo(ENUM_CONFIG_BASIC_LEAK_COUNT, count)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_LEAK_COUNT fails.";
        } else {
            KYLOG_DEBUG << "Unfix vul number is : " << count;
            emit sigSetUnfixVulNum(count);
        }
        // A failed read of the count does not skip the version read.
        AString version;
        if (!config->GetConfigInfo(ENUM_CONFIG_BASIC_APP_VERSION, version)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_SCAN_LAST_TIME fails.";
        } else {
            emit sigAppVersion(FromAString(version));
        }
    });
    Get_Virus_Version();
    Set_Undeal_Bug_Num();
}

void VirusMainWidget::Get_Virus_Version() {
    if (m_config == nullptr) {
        return;
    }
    IConfigInterface* config = m_config;
    m_worker.Post([this, config]() {
        AString version;
        if (!config->GetConfigInfo(ENUM_CONFIG_BASIC_VIRUS_VERSION, version)) {
            KYLOG_ERROR << "GetConfigInfo enum_flag  fails.";
            return;
        }
        emit sigSetVirusVersion(FromAString(version));
    });
}

void VirusMainWidget::slt_setVirusVersion(QString version) {
    // The version is recorded only when it changes, but the label is always redrawn.
    if (version != m_lastVersion) {
        KYLOG_TRACE << "Get Virus Version is :" << ToAString(version)
                    << " strLastVersion:" << ToAString(m_lastVersion);
        m_lastVersion = version;
        CommonUtils::SetVirusVersion(version);
    }
    m_versionLabel->setText(CControlSetting::Get_Text(kTextVirusVersion) + version);
    m_versionLabel->adjustSize();
    // The app version label is kept 32 pixels right of the virus version label, whose width
    // changes with the text.
    m_appVersionLabel->move(m_versionLabel->geometry().right() + 32, m_versionLabel->y());
}

void VirusMainWidget::Set_Undeal_Bug_Num() {
    if (m_config == nullptr) {
        return;
    }
    IConfigInterface* config = m_config;
    m_worker.Post([this, config]() {
        int undealt = 0;
        int dealt = 0;
        // Both counts must be read. A failed read emits nothing, which leaves the counts already
        // shown unchanged.
        if (!config->GetConfigInfo(ENUM_CONFIG_NOT_HANDLE_NUMBER, undealt)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_NOT_HANDLE_NUMBER fails.";
            return;
        }
        KYLOG_DEBUG << "Unfix bug number is : " << undealt;
        if (!config->GetConfigInfo(ENUM_CONFIG_HANDLE_NUMBER, dealt)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_HANDLE_NUMBER fails.";
            return;
        }
        KYLOG_DEBUG << "Fix bug number is : " << dealt;
        emit sigThreatCounts(undealt, dealt);
    });
}

void VirusMainWidget::onThreatCounts(int undealt, int dealt) {
    // Negative counts are shown as 0.
    m_undealt = qMax(0, undealt);
    m_dealt = qMax(0, dealt);
    m_countsKnown = true;
    Show_State();
}

void VirusMainWidget::slt_setUnfixVulNum(int count) {
    KYLOG_DEBUG << "Update unfix vul: " << count;
    m_unfixVul = qMax(0, count);
    m_vulButton->Set_Caption(CControlSetting::Get_Text(kTextUnfixVul) +
                             QString::number(m_unfixVul));
    // An arrow cursor at zero, where onUnDealVulNumClicked also ignores the click.
    m_vulButton->setCursor(m_unfixVul != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void VirusMainWidget::Update_Page_Show() {
    KYLOG_TRACE << "update page show!";
    Set_Undeal_Bug_Num();
    int time = 0;
    // A missing file or key gives 0, which shows the no-scan-yet text.
    if (!CommonUtils::ReadIniInt(m_context.programDir + QStringLiteral("/UiCommonSetting.ini"),
                                 QStringLiteral("CommonSetting"), QStringLiteral("LastScanTime"),
                                 time)) {
        time = 0;
    }
    Set_Scan_Time_State(time);
}

// The time is in seconds since the epoch, formatted with a pattern from the text table. Zero or
// less means no scan has been recorded.
void VirusMainWidget::Set_Scan_Time_State(qint64 time) {
    KYLOG_DEBUG << "set scan time state,time:" << static_cast<long long>(time);
    if (time <= 0) {
        m_lastScan->setText(CControlSetting::Get_Text(kTextNoScanYet));
    } else {
        m_lastScan->setText(CControlSetting::Get_Text(kTextLastScan) +
                            QDateTime::fromSecsSinceEpoch(time).toString(
                                CControlSetting::Get_Text(kTextDateFormat)));
    }
    m_lastScan->adjustSize();
}

void VirusMainWidget::Scan_NoReady_Msg(int code) {
    int text = kTextStartFailed;
    // Code -1 shows the resetting text. Every other code keeps the start-failed text and is only
    // logged differently.
    switch (code) {
        case -1:
            KYLOG_WARN << "reseting uuid!";
            text = kTextResetting;
            break;
        case -2:
            KYLOG_WARN << "load rix sdk fail!";
            break;
        case -4:
            KYLOG_WARN << "get scan item fail!";
            break;
        default:
            KYLOG_WARN << "scan start refused:" << code;
            break;
    }
    // A box still held from an earlier refusal is deleted first, so only one is shown.
    delete m_failureBox.data();
    // With the start-failed text the title is left as it is, because the text and the title ids
    // are the same. The resetting text gets the refused-start title.
    CInfoMessageBox* box = VirusPage::Make_Notice(text, window(), true);
    box->setWindowModality(Qt::ApplicationModal);
    m_failureBox = box;
    box->show();
}

void VirusMainWidget::Close_File_Browser() {
    // Cancels the chooser only while onSpecifyScanBtnClicked has it open.
    if (m_choosing) {
        m_context.hooks->Cancel_Choice();
    }
}

// ---- scan buttons ----

void VirusMainWidget::onQuickScanBtnClicked() {
    KYLOG_TRACE << "Click Button quickScan.";
    emit sigScanWidget(e_QuickScan, QStringList());
}

void VirusMainWidget::onAllScanBtnClicked() {
    KYLOG_TRACE << "Click Button allScan.";
    emit sigScanWidget(e_AllScan, QStringList());
}

void VirusMainWidget::onMacroVirusScanBtnClicked() {
    KYLOG_TRACE << "Click Button macroVirusScan.";
    emit sigScanWidget(e_MacroScan, QStringList());
}

void VirusMainWidget::onSpecifyScanBtnClicked() {
    KYLOG_TRACE << "Click Button specifyScan.";
    // A second click while the chooser is open does nothing.
    if (m_choosing) {
        return;
    }
    PathChoice choice;
    choice.kind = PathChoice::FILES_AND_FOLDERS;
    choice.parent = this;
    choice.title = CControlSetting::Get_Text(kTextChooserTitle);
    choice.startFolder = QDir::homePath();
    m_choosing = true;
    const QStringList chosen = m_context.hooks->Choose_Paths(choice);
    m_choosing = false;
    QStringList paths;
    for (const QString& path : chosen) {
        KYLOG_DEBUG << "Custom scan file path is :" << ToAString(path);
        // The chooser answers absolute paths; anything else is not ours to guess.
        if (path.startsWith(QLatin1Char('/'))) {
            paths.append(path);
        }
    }
    // A cancelled choice, or one with no absolute path, starts nothing.
    if (!paths.isEmpty()) {
        emit sigScanWidget(e_CustomScan, paths);
    }
}

void VirusMainWidget::slt_UndealClick() {
    emit sigScanWidget(e_UnDealScan, QStringList());
}

// ---- tools ----

void VirusMainWidget::Start_Program(const char* log, const QString& name) {
    KYLOG_TRACE << log;
    if (!m_context.hooks->Start_Program(name, QString())) {
        KYLOG_ERROR << "start program failed:" << ToAString(name);
    }
}

void VirusMainWidget::onTrustZoneBtnClicked() {
    Start_Program("Click Button - TrustZone", QStringLiteral("KyTrustStores.exe"));
}

void VirusMainWidget::onInsulateBtnClicked() {
    Start_Program("Click Button - Insulate", QStringLiteral("KyRecycle.exe"));
}

void VirusMainWidget::onKillLogBtnClicked() {
    Start_Program("Click Button - KillLog", QStringLiteral("KyLogManager.exe"));
}

void VirusMainWidget::onUnDealVulNumClicked() {
    if (m_unfixVul == 0) {
        return;
    }
    Start_Program("Click Button - UnDealVulNum", QStringLiteral("dazovivov.exe"));
}

// ---- restart ----

void VirusMainWidget::slt_restartWidget() {
    KYLOG_TRACE << "restart computer!";
    const QString marker = m_context.programDir + QStringLiteral("/reboot.evo");
    // The marker is removed each time a restart is asked for. A failed removal is logged and the
    // notice still shows.
    if (QFile::exists(marker) && !QFile::remove(marker)) {
        KYLOG_ERROR << "reboot.evo remove fail";
    }
    // A notice that is already open is raised instead of showing a second one.
    if (!m_rebootNotice.isNull()) {
        m_rebootNotice->raise();
        return;
    }
    // Parentless and deleted when it closes. The destructor deletes it if it is still open.
    auto* notice = new CRebootNotice();
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->Move_To_Corner();
    connect(notice, &CRebootNotice::Emit_RebootSystem, this, &VirusMainWidget::slt_rebootSystem);
    m_rebootNotice = notice;
    notice->show();
}

void VirusMainWidget::slt_rebootSystem() {
    KYLOG_TRACE << "reboot system requested.";
    // The machine restarts once the program has ended (its window released); the
    // notice's own click is left first.
    SystemHooks* hooks = m_context.hooks;
    // Queued so that the notice's click handler has returned first. The restart flag is set before
    // the loop ends with code 0, and only hooks is captured, not this.
    QMetaObject::invokeMethod(
        this,
        [hooks]() {
            CommonUtils::SetRestartRequested(true);
            hooks->Exit_Loop(0);
        },
        Qt::QueuedConnection);
}
