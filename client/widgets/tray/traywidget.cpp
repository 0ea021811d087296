/*
 * Runs the notification-area icon and its panel, a frameless QMenu of three QWidgetActions: a top
 * row counting protected days, a middle column with a real-time state row and one CTrayStyleButton
 * per tray menu item, and a bottom row with a quit label. The constructor builds all three and
 * fills the counter. Set_Config_Interface_Handle emits sigSetConfigInterface, whose slot
 * onConfigInterfaceReady either drops the real-time row or updates it. Costly work waits for the
 * menu's Show event, when eventFilter sizes the top labels and loads the icons and the switch
 * picture; m_topFitted, m_picturesShown and m_realtimePictured keep that work from repeating
 * needlessly. Most button clicks and the quit label become signals, while the update row starts
 * the updater through m_hooks.
 */
#include "client/widgets/tray/traywidget.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "base_ui/controls/traystylebutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "foundation/log.h"

namespace {

constexpr int kPixAppIcon = 2100003;
constexpr int kPixSwitch = 3060;
constexpr int kSwitchFrames = 6;
constexpr int kTextPanelStyle = 1837;
constexpr int kTextTopStyle = 1838;
constexpr int kCtrlTitle = 920;
constexpr int kCtrlDayCount = 113;
constexpr int kCtrlDayUnit = 919;
constexpr int kTextYears = 923;
constexpr int kTextCountStyle = 1844;
constexpr int kCtrlBottom = 1839;
constexpr int kTextRealtime = 1840;
constexpr int kTextRealtimeShort = 1841;
constexpr int kTextQuit = 914;
constexpr int kTopHeight = 44;
constexpr int kBottomHeight = 36;
constexpr qint64 kSecondsPerDay = 86400;

// A null name from ConfigIdName is logged as "?".
const char* IdName(__ENUM_CONFIG_INFO_INT__ id) {
    const char* name = ConfigIdName(id);
    return name != nullptr ? name : "?";
}

// The entry's object name, text and place; its size waits for the panel to show.
void PlaceLabel(QLabel* label, int id) {
    CControlSetting::Set_Label_Text(label, id, 1);
    CControlSetting::Set_Label_Text(label, id, 0);
    label->setText(CControlSetting::Get_Text(id));
}

// One frame of the switch strip, small enough for a panel row: the row shows the
// state; changing it belongs to the protection page.
QPixmap SwitchFrame(bool on) {
    // The strip holds kSwitchFrames frames side by side: on is the first frame, off the last. For
    // example, a 240-pixel strip gives 40-pixel frames, and the off frame starts at x 200. Each
    // call reads the file again, and an unreadable strip gives an empty pixmap.
    const QPixmap strip(CControlSetting::Get_Pixmap_Path(kPixSwitch));
    if (strip.isNull()) {
        return QPixmap();
    }
    const int frameWidth = strip.width() / kSwitchFrames;
    const int frame = on ? 0 : kSwitchFrames - 1;
    const QPixmap one = strip.copy(frame * frameWidth, 0, frameWidth, strip.height());
    return one.scaledToHeight(16, Qt::SmoothTransformation);
}

}  // namespace

CTrayWidget::CTrayWidget(QObject* parent) : QSystemTrayIcon(parent) {
    // The steps run in order and && stops at the first that returns false; the actions are added,
    // top to bottom, only when every step returned true.
    bool built = Init_Action() && Init_TopWidget_Action() && Init_MiddleWidget_Action() &&
                 Init_BottomWidget_Action();
    if (built) {
        m_menu->addAction(m_topAction);
        m_menu->addAction(m_middleAction);
        m_menu->addAction(m_bottomAction);
        Init_config_Setting();
    } else {
        KYLOG_ERROR << CommonUtils::ToAString(QStringLiteral("%1 %2 :Tray init failed !")
                                                  .arg(QString::fromLatin1(__FILE__))
                                                  .arg(__LINE__));
    }
    // Set_Config_Interface_Handle emits this signal on the same object, so each new handle reruns
    // onConfigInterfaceReady.
    connect(this, &CTrayWidget::sigSetConfigInterface, this, &CTrayWidget::onConfigInterfaceReady);
}

CTrayWidget::~CTrayWidget() {
    // The menu has no parent (a tray icon is no widget): it goes with us. The
    // events of its own destruction are no longer ours to see: by then it is no
    // QMenu any more, and our filter would look at it as one.
    QMenu* menu = m_menu.data();
    if (menu != nullptr) {
        menu->removeEventFilter(this);
    }
    delete menu;
}

bool CTrayWidget::Init_Action() {
    KYLOG_INFO << "Init Action";
    setIcon(QIcon(CControlSetting::Get_Pixmap_Path(kPixAppIcon)));
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("TrayPanel"));
    m_menu->resize(PANEL_WIDTH, PANEL_HEIGHT);
    m_menu->setStyleSheet(CControlSetting::Get_Text(kTextPanelStyle));
    // Rounded corners need a translucent top level.
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    m_menu->setWindowFlags(m_menu->windowFlags() | Qt::FramelessWindowHint |
                           Qt::NoDropShadowWindowHint);
    setContextMenu(m_menu);
    // What only an open panel needs waits for it to open.
    m_menu->installEventFilter(this);
    return true;
}

bool CTrayWidget::Init_TopWidget_Action() {
    KYLOG_INFO << "Init TopWidget";
    m_topWidget = new QWidget();
    m_topWidget->setAttribute(Qt::WA_StyledBackground);
    m_topWidget->setStyleSheet(CControlSetting::Get_Text(kTextTopStyle));
    m_topWidget->setFixedSize(PANEL_WIDTH, kTopHeight);

    // Placed here, fitted to their texts when the panel shows (Fit_Top_Row).
    m_titleLabel = new QLabel(m_topWidget);
    PlaceLabel(m_titleLabel, kCtrlTitle);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_dayCountLabel = new QLabel(m_topWidget);
    PlaceLabel(m_dayCountLabel, kCtrlDayCount);
    m_dayUnitLabel = new QLabel(m_topWidget);
    PlaceLabel(m_dayUnitLabel, kCtrlDayUnit);

    // The action is parented to this icon, and setDefaultWidget hands it the top widget.
    m_topAction = new QWidgetAction(this);
    m_topAction->setDefaultWidget(m_topWidget);
    return true;
}

bool CTrayWidget::Init_MiddleWidget_Action() {
    KYLOG_INFO << "Init MiddleWidget";
    m_middleWidget = new QWidget();
    m_middleWidget->setObjectName(QStringLiteral("TrayPanelMiddle"));
    m_middleWidget->setAttribute(Qt::WA_StyledBackground);
    m_middleWidget->setStyleSheet(QStringLiteral("QWidget#TrayPanelMiddle{background:#ffffff;}"));
    m_middleLayout = new QVBoxLayout(m_middleWidget);
    m_middleLayout->setSpacing(0);
    m_middleLayout->setContentsMargins(0, 0, 0, 0);

    // The real-time row: the protection state, at a glance.
    auto* row = new QWidget(m_middleWidget);
    row->setFixedSize(PANEL_WIDTH, ROW_HEIGHT);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(20, 0, 12, 0);
    rowLayout->setSpacing(6);
    // The short caption leaves room for the switch; the long one is the tooltip.
    auto* caption = new QLabel(CControlSetting::Get_Text(kTextRealtimeShort), row);
    caption->setToolTip(CControlSetting::Get_Text(kTextRealtime));
    caption->setStyleSheet(
        QStringLiteral("QLabel{background:transparent;color:#615a83;font-size:9pt;}"));
    auto* state = new QLabel(row);
    state->setObjectName(QStringLiteral("TrayRealtimeState"));
    state->setStyleSheet(QStringLiteral("background:transparent;"));
    rowLayout->addWidget(caption, 1);
    rowLayout->addWidget(state, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_rtRow = row;
    m_middleLayout->addWidget(row);

    // Rows come in the order of the pool's "tray" items; each item's img serves both as the icon
    // name and as the click key.
    const QList<MenuItem> items = MenuPool::GetItemsByType(QStringLiteral("tray"));
    const QString folder = CControlSetting::Get_Text(1835);
    for (const MenuItem& item : items) {
        // The icon is read when the panel first opens.
        auto* button = new CTrayStyleButton(m_middleWidget);
        button->setText(item.text);
        // Icon paths go into m_buttonIcons at the same index as the button in m_buttons, which
        // Show_Pictures relies on to pair them. For example, img "scan" gives the folder followed
        // by png/icons/tray_pix/pix_tray_scan.png.
        m_buttonIcons.append(folder + QStringLiteral("png/icons/tray_pix/pix_tray_") + item.img +
                             QStringLiteral(".png"));
        button->setNormalColors(QColor(QStringLiteral("#ffffff")),
                                QColor(QStringLiteral("#ffffff")));
        button->setHoverColors(QColor(QStringLiteral("#ddf4ff")),
                               QColor(QStringLiteral("#ddf4ff")));
        button->setTextColor(QColor(QStringLiteral("#615a83")));
        button->setTextPointSize(9);
        button->setFixedSize(PANEL_WIDTH, ROW_HEIGHT);
        const QString key = item.img;
        // The key is captured by value, and the panel hides before any signal is emitted; a key
        // other than the four listed only hides the panel.
        connect(button, &CTrayStyleButton::clicked, this, [this, key]() {
            m_menu->hide();
            if (key == QLatin1String("open")) {
                emit openWindowClicked();
            } else if (key == QLatin1String("scan")) {
                emit scanVirusClicked();
            } else if (key == QLatin1String("setting")) {
                emit sysSettingClicked();
            } else if (key == QLatin1String("update")) {
                onUpdate();
            }
        });
        m_middleLayout->addWidget(button);
        m_buttons.append(button);
    }
    // Every row, the real-time one included, keeps its full height.
    m_middleWidget->setFixedSize(PANEL_WIDTH, ROW_HEIGHT * (m_buttons.size() + 1));

    m_middleAction = new QWidgetAction(this);
    m_middleAction->setDefaultWidget(m_middleWidget);
    return true;
}

bool CTrayWidget::Init_BottomWidget_Action() {
    KYLOG_INFO << "Init BottomWidget";
    m_bottomWidget = new QWidget();
    m_bottomWidget->setFixedSize(PANEL_WIDTH, kBottomHeight);
    m_bottomLabel = new QLabel(m_bottomWidget);
    CControlSetting::Set_Label_Text(m_bottomLabel, kCtrlBottom, 1);
    m_bottomLabel->setGeometry(0, 0, PANEL_WIDTH, kBottomHeight);

    m_quitLabel = new QLabel(m_bottomWidget);
    m_quitLabel->setObjectName(QStringLiteral("TrayQuitLabel"));
    m_quitLabel->setText(QStringLiteral("     %1").arg(CControlSetting::Get_Text(kTextQuit)));
    m_quitLabel->setStyleSheet(
        QStringLiteral("QLabel{background:transparent;color:#615a83;font-size:9pt;}"
                       "QLabel:hover{color:#1F6FEB;}"));
    m_quitLabel->setGeometry(95, 10, 65, 15);
    m_quitLabel->setCursor(Qt::PointingHandCursor);
    // Clicks on the label reach eventFilter, which turns a left-button release into
    // onQuitBtnClicked.
    m_quitLabel->installEventFilter(this);

    m_bottomAction = new QWidgetAction(this);
    m_bottomAction->setDefaultWidget(m_bottomWidget);
    return true;
}

bool CTrayWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_menu && event->type() == QEvent::Show) {
        // Before the panel is mapped: it opens as if made whole at start.
        Fit_Top_Row();
        Show_Pictures();
        // Returning false lets the menu go on with its own show handling.
        return false;
    }
    if (watched == m_quitLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_menu->hide();
        onQuitBtnClicked();
        // The release is consumed after the menu hides and sigAppQuit goes out.
        return true;
    }
    return QSystemTrayIcon::eventFilter(watched, event);
}

// Whole days come from integer division of the difference in seconds by 86400. For example, a span
// of 40 days gives "40" with the day unit, 364 days still gives "364", and 800 days gives 800 /
// 365 = "2" with the year unit. An install time of 0 yields "0" days, and a clock behind the
// install time clamps to 0.
void CTrayWidget::Compute_Day_Count(qint64 installTime, qint64 now, QString& count,
                                    int& unitTextId) {
    count = QStringLiteral("0");
    unitTextId = kCtrlDayUnit;
    if (installTime == 0) {
        return;
    }
    qint64 days = (now - installTime) / kSecondsPerDay;
    if (days < 0) {
        days = 0;
    }
    if (days / 365 >= 1) {
        count = QString::number(days / 365);
        unitTextId = kTextYears;
    } else {
        count = QString::number(days);
    }
}

void CTrayWidget::Init_config_Setting() {
    KYLOG_INFO << "Init config Setting";
    QString count;
    int unitId = kCtrlDayUnit;
    Compute_Day_Count(CommonUtils::GetInstallTime(), QDateTime::currentSecsSinceEpoch(), count,
                      unitId);
    const QString unit = CControlSetting::Get_Text(unitId);
    if (m_dayUnitLabel->text() != unit) {
        m_dayUnitLabel->setText(unit);
    }
    m_dayCountLabel->setText(count);
    m_dayCountLabel->setStyleSheet(CControlSetting::Get_Text(kTextCountStyle));
    // The new texts may have a different width, so the next Show refits; a panel already open is
    // refitted at once, because no Show event will come for it.
    m_topFitted = false;
    if (m_menu != nullptr && m_menu->isVisible()) {
        Fit_Top_Row();
    }
}

void CTrayWidget::Fit_Top_Row() {
    // Measuring text loads the font: a panel never opened needs none of it.
    if (m_topFitted || m_titleLabel == nullptr) {
        return;
    }
    m_topFitted = true;
    // The title is as wide as its text, so the number follows it, the unit the number.
    m_titleLabel->adjustSize();
    m_titleLabel->resize(m_titleLabel->width(), ROW_HEIGHT);
    m_dayCountLabel->adjustSize();
    m_dayCountLabel->move(m_titleLabel->x() + m_titleLabel->width() + 5, m_titleLabel->y());
    m_dayCountLabel->resize(m_dayCountLabel->width(), ROW_HEIGHT);
    m_dayCountLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_dayUnitLabel->adjustSize();
    m_dayUnitLabel->move(m_dayCountLabel->x() + m_dayCountLabel->width() + 3, m_titleLabel->y());
    m_dayUnitLabel->resize(m_dayUnitLabel->width(), ROW_HEIGHT);
    m_dayUnitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CTrayWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    KYLOG_INFO << "CTrayWidget::Set_Config_Interface_Handle";
    m_config = config;
    emit sigSetConfigInterface();
}

void CTrayWidget::Update_Config_Setting() {
    KYLOG_INFO << "Update config setting.";
    // m_menu is a QPointer and becomes null once the menu is deleted; if either pointer is null,
    // nothing is refreshed.
    if (m_menu == nullptr || m_dayCountLabel == nullptr) {
        return;
    }
    Init_config_Setting();
    Update_Realtime_State();
}

int CTrayWidget::Get_Config_State(__ENUM_CONFIG_INFO_INT__ id) {
    int value = 0;
    // A missing handle and a failed read both give -1; onConfigInterfaceReady treats -1 as a
    // failure and leaves the row as it is.
    if (m_config == nullptr || !m_config->GetConfigInfo(id, value)) {
        KYLOG_ERROR << "GetConfigInfo " << IdName(id) << " fails.";
        return -1;
    }
    return value;
}

void CTrayWidget::Set_Config_State(__ENUM_CONFIG_INFO_INT__ id, int value) {
    // Failures, including a handle that was never set, are only logged, and the caller gets no
    // result.
    if (m_config == nullptr || !m_config->SetConfigInfo(id, value)) {
        KYLOG_ERROR << "setConfigInfo " << IdName(id) << value << " fails.";
    }
}

void CTrayWidget::Update_Realtime_State() {
    // The row is gone once onConfigInterfaceReady has removed it for a show flag of 0; a failed
    // read keeps the last state shown.
    if (m_rtRow.isNull() || m_config == nullptr) {
        return;
    }
    int on = 0;
    if (!m_config->GetConfigInfo(ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, on)) {
        return;
    }
    if (auto* state = m_rtRow->findChild<QLabel*>(QStringLiteral("TrayRealtimeState"))) {
        m_realtimeOn = on != 0;
        // The state is stored as a dynamic property on the label as well as in m_realtimeOn; the
        // picture follows only once the panel has opened.
        state->setProperty("realtimeOn", m_realtimeOn);
        Show_Realtime_Picture();
    }
}

void CTrayWidget::Show_Pictures() {
    if (!m_picturesShown) {
        m_picturesShown = true;
        // Both bounds are checked, so buttons and paths are paired by index up to the shorter
        // list.
        for (int i = 0; i < m_buttons.size() && i < m_buttonIcons.size(); ++i) {
            m_buttons.at(i)->setIcon(m_buttonIcons.at(i));
        }
    }
    Show_Realtime_Picture();
}

void CTrayWidget::Show_Realtime_Picture() {
    // The strip is read again only when the state shown changes.
    if (!m_picturesShown || m_rtRow.isNull() || m_realtimePictured == int(m_realtimeOn)) {
        return;
    }
    if (auto* state = m_rtRow->findChild<QLabel*>(QStringLiteral("TrayRealtimeState"))) {
        state->setPixmap(SwitchFrame(m_realtimeOn));
        m_realtimePictured = int(m_realtimeOn);
    }
}

void CTrayWidget::onConfigInterfaceReady() {
    const int show = Get_Config_State(ENUM_CONFIG_DEFEND_REAL_TIME_SHOW);
    if (show == -1) {
        KYLOG_ERROR << "Get config ENUM_CONFIG_DEFEND_REAL_TIME_SHOW failed !";
        return;
    }
    // A show flag of 0 removes the real-time row for good: deleteLater frees it after this event,
    // clear() makes every later isNull() check skip it, and the middle column loses one row of
    // height.
    if (show == 0) {
        if (!m_rtRow.isNull()) {
            m_middleLayout->removeWidget(m_rtRow);
            m_rtRow->close();
            m_rtRow->deleteLater();
            m_rtRow.clear();
            m_middleWidget->setFixedSize(PANEL_WIDTH, ROW_HEIGHT * m_buttons.size());
        }
        return;
    }
    // Any nonzero flag keeps the row and reads the protection state into it.
    Update_Realtime_State();
}

void CTrayWidget::onQuitBtnClicked() {
    KYLOG_TRACE << "Click Button - CTrayWidget::onQuitBtnClicked";
    // Only emits; eventFilter has already hidden the panel.
    emit sigAppQuit();
}

void CTrayWidget::onVerifyPasswd(QString) {
    // Nothing in the panel asks for a password; the exit request runs in the main
    // window, which answers its own prompt.
}

void CTrayWidget::onUpdate() {
    // m_hooks is null until Set_System_Hooks is called; until then the update row only logs.
    if (m_hooks == nullptr) {
        KYLOG_ERROR << "no system hooks, the updater is not started.";
        return;
    }
    // An updater that is not installed is logged where it failed; the panel goes on.
    (void)m_hooks->Start_Program(QStringLiteral("KyUpdate.exe"), QString());
}
