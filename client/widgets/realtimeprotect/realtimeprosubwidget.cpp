/*
 * Builds one category's column: notices, an all-off bar, a card of switch rows and a tip, and
 * keeps them in step with the settings reached through the guard. Refresh reads the user limit,
 * each switch's value and the category's management lock into m_state and m_locked. Apply_State
 * turns those two fields into switch enablement and notice visibility. Row clicks and the reset
 * button write each change at once and then call Apply_State again, so the all-off bar follows the
 * rows' current positions.
 */
#include "client/widgets/realtimeprotect/realtimeprosubwidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/realtimeprotect/realtimeprotectitem.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "foundation/log.h"

namespace {

constexpr int kTextUnavailable = 4103;
constexpr int kTextLimited = 4104;
constexpr int kTextAllOff = 4105;
constexpr int kTextReset = 4106;
constexpr int kTextManaged = 4107;
constexpr int kTextPasswordOff = 4008;

// A notice line, hidden until its state comes.
QLabel* Notice_Label(int textId, const char* name, QWidget* parent) {
    auto* label = new QLabel(CControlSetting::Get_Text(textId), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->hide();
    return label;
}

}  // namespace

const char* const CRealTimeProSubWiget::UNAVAILABLE_NOTICE_NAME = "RealtimeUnavailableNotice";
const char* const CRealTimeProSubWiget::LIMITED_NOTICE_NAME = "RealtimeLimitedNotice";
const char* const CRealTimeProSubWiget::MANAGED_NOTICE_NAME = "RealtimeManagedNotice";
const char* const CRealTimeProSubWiget::ALL_OFF_NAME = "RealtimeAllOffBar";
const char* const CRealTimeProSubWiget::RESET_BUTTON_NAME = "RealtimeResetButton";
const char* const CRealTimeProSubWiget::TIP_NAME = "RealtimeTip";

CRealTimeProSubWiget::CRealTimeProSubWiget(int pageType, const RealtimeClassInfo& info,
                                           CSettingGuard* guard, QWidget* parent)
    : QWidget(parent), m_pageType(pageType), m_guard(guard) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 12, 24, 16);
    page->setSpacing(10);

    // All three notices start hidden; Apply_State later shows at most one of them.
    m_unavailableNotice = Notice_Label(kTextUnavailable, UNAVAILABLE_NOTICE_NAME, this);
    m_limitedNotice = Notice_Label(kTextLimited, LIMITED_NOTICE_NAME, this);
    m_managedNotice = Notice_Label(kTextManaged, MANAGED_NOTICE_NAME, this);
    page->addWidget(m_unavailableNotice);
    page->addWidget(m_limitedNotice);
    page->addWidget(m_managedNotice);

    m_allOffBar = new QWidget(this);
    m_allOffBar->setObjectName(QLatin1String(ALL_OFF_NAME));
    auto* allOff = new QHBoxLayout(m_allOffBar);
    allOff->setContentsMargins(0, 0, 0, 0);
    allOff->setSpacing(12);
    m_allOffLabel = Notice_Label(kTextAllOff, "RealtimeAllOffText", m_allOffBar);
    // The label inside the bar is shown here; the bar itself stays hidden until Apply_State
    // decides.
    m_allOffLabel->show();
    allOff->addWidget(m_allOffLabel, 1);
    m_resetButton = new QPushButton(CControlSetting::Get_Text(kTextReset), m_allOffBar);
    m_resetButton->setObjectName(QLatin1String(RESET_BUTTON_NAME));
    m_resetButton->setCursor(Qt::PointingHandCursor);
    allOff->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    connect(m_resetButton, &QPushButton::clicked, this, &CRealTimeProSubWiget::onBtnResetClick);
    m_allOffBar->hide();
    page->addWidget(m_allOffBar);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("SettingCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 6, 20, 6);
    rows->setSpacing(0);
    for (const RealtimeItem& item : info.items) {
        // isShowItem reads the settings during construction, so the guard needs its config before
        // this point, or the two flagged rows are left out.
        if (item.hasId && !isShowItem(item.configId)) {
            continue;
        }
        // A separator goes before every row except the first, so n rows get n - 1 lines.
        if (!m_items.isEmpty()) {
            auto* line = new QFrame(card);
            line->setObjectName(QStringLiteral("SettingSeparator"));
            line->setFixedHeight(1);
            rows->addWidget(line);
        }
        auto* row = new CRealtimeProtectItem(item, card);
        rows->addWidget(row);
        m_items.append(row);
        connect(row, &CRealtimeProtectItem::sigClickSwitch, this,
                &CRealTimeProSubWiget::onBtnTrunStateClick);
    }
    card->setVisible(!m_items.isEmpty());
    page->addWidget(card);

    // tipWithData is used only when tip is empty; when both are empty the label is hidden.
    const QString tip = info.tip.isEmpty() ? info.tipWithData : info.tip;
    m_tip = new QLabel(tip, this);
    m_tip->setObjectName(QLatin1String(TIP_NAME));
    m_tip->setTextFormat(Qt::PlainText);
    m_tip->setWordWrap(true);
    m_tip->setVisible(!tip.isEmpty());
    page->addWidget(m_tip);
    page->addStretch(1);
}

IConfigInterface* CRealTimeProSubWiget::Config() const {
    return m_guard != nullptr ? m_guard->Config() : nullptr;
}

CRealtimeProtectItem* CRealTimeProSubWiget::Row(int configId) const {
    for (CRealtimeProtectItem* row : m_items) {
        // Only rows with an id can match, and the first match wins.
        if (row->Item().hasId && static_cast<int>(row->Item().configId) == configId) {
            return row;
        }
    }
    return nullptr;
}

int CRealTimeProSubWiget::Off_Count() const {
    int off = 0;
    for (const CRealtimeProtectItem* row : m_items) {
        // Rows without a switch count as on, so they never add to the count.
        if (row->Is_Switchable() && !row->Is_On()) {
            ++off;
        }
    }
    return off;
}

bool CRealTimeProSubWiget::isShowItem(__ENUM_CONFIG_INFO_INT__ id) {
    __ENUM_CONFIG_INFO_INT__ flag;
    // Only these two settings have a show flag; rows with any other id are always shown.
    if (id == ENUM_CONFIG_PROTECT_APP) {
        flag = ENUM_CONFIG_PROTECT_APP_SHOW;
    } else if (id == ENUM_CONFIG_PROTECT_STRENTH) {
        flag = ENUM_CONFIG_PROTECT_STRENTH_SHOW;
    } else {
        return true;
    }
    int value = 0;
    // A missing config or a failed read hides the row.
    if (Config() == nullptr || !Config()->GetConfigInfo(flag, value)) {
        KYLOG_ERROR << "GetConfigInfo fails,config id:" << int(flag);
        return false;
    }
    KYLOG_TRACE << "check id:" << int(flag) << " status: " << value;
    return value != 0;
}

int CRealTimeProSubWiget::isRealtimeProtectEffect() {
    if (Config() == nullptr) {
        KYLOG_ERROR << "m_config_interface is NULL.";
        return STATE_UNAVAILABLE;
    }
    int limit = 0;
    if (!Config()->GetConfigInfo(ENUM_CONFIG_SCAN_USER_LIMIT_STATE, limit)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SCAN_USER_LIMIT_STATE fails.";
        return STATE_UNAVAILABLE;
    }
    // Only a stored 1 limits the user; any other value that was read counts as normal.
    return limit == 1 ? STATE_LIMITED : STATE_NORMAL;
}

int CRealTimeProSubWiget::getOneItemState(__ENUM_CONFIG_INFO_INT__ id) {
    int value = 0;
    if (Config() == nullptr || !Config()->GetConfigInfo(id, value)) {
        KYLOG_ERROR << "GetConfigInfo " << int(id) << " fails";
        return -1;
    }
    KYLOG_TRACE << "get " << int(id) << " status: " << value;
    return value;
}

bool CRealTimeProSubWiget::configOneButton(__ENUM_CONFIG_INFO_INT__ id, bool state) {
    KYLOG_TRACE << "set type:" << int(id) << " state is:" << int(state);
    if (Config() == nullptr || !Config()->SetConfigInfo(id, state ? 1 : 0)) {
        KYLOG_ERROR << "SetConfigInfo fails, type:" << int(id);
        return false;
    }
    return true;
}

int CRealTimeProSubWiget::updateItemStatus() {
    int result = 0;
    for (CRealtimeProtectItem* row : m_items) {
        if (!row->Is_Switchable()) {
            continue;
        }
        // A row that fails to read keeps its current position; the remaining rows are still read,
        // and the result becomes -1.
        const int value = getOneItemState(row->Item().configId);
        if (value >= 0) {
            row->Set_State(value != 0);
        } else {
            KYLOG_ERROR << "GetConfigInfo:" << int(row->Item().configId) << "  failed";
            result = -1;
        }
    }
    return result;
}

void CRealTimeProSubWiget::updateRt() {
    // Any page type other than PAGE_SYSTEM or PAGE_NETWORK, PAGE_FILE included, uses the file
    // lock.
    __ENUM_CONFIG_INFO_INT__ lock = ENUM_CONFIG_OPT_FILE_DEFEND;
    if (m_pageType == PAGE_SYSTEM) {
        lock = ENUM_CONFIG_OPT_SYSTEM_DEFEND;
    } else if (m_pageType == PAGE_NETWORK) {
        lock = ENUM_CONFIG_OPT_NET_DEFEND;
    }
    int value = 0;
    if (Config() == nullptr || !Config()->GetConfigInfo(lock, value)) {
        KYLOG_ERROR << "GetConfigInfo config fails.config id:" << int(lock);
        // On a failed read m_locked keeps its previous value, which is false before any successful
        // read.
        return;
    }
    // 1: the user may change the category; anything else: the server holds it.
    m_locked = value != 1;
    KYLOG_TRACE << "update server lock.show:" << int(m_locked);
}

int CRealTimeProSubWiget::Refresh() {
    m_state = isRealtimeProtectEffect();
    int result = 0;
    // When the state is unavailable nothing else is read; Apply_State then forces every switch
    // off.
    if (m_state != STATE_UNAVAILABLE) {
        result = updateItemStatus();
        updateRt();
    }
    Apply_State();
    return result;
}

void CRealTimeProSubWiget::Apply_State() {
    // For example, STATE_LIMITED, or STATE_NORMAL with m_locked true, disables every switch and
    // fades it.
    const bool changeable = m_state == STATE_NORMAL && !m_locked;
    for (CRealtimeProtectItem* row : m_items) {
        if (m_state == STATE_UNAVAILABLE) {
            row->Set_State(false);
        }
        row->Set_Switch_Enabled(changeable);
    }
    m_unavailableNotice->setVisible(m_state == STATE_UNAVAILABLE);
    m_limitedNotice->setVisible(m_state == STATE_LIMITED);
    m_managedNotice->setVisible(m_state == STATE_NORMAL && m_locked);
    int switches = 0;
    for (const CRealtimeProtectItem* row : m_items) {
        switches += row->Is_Switchable() ? 1 : 0;
    }
    // With three switch rows the bar shows when Off_Count() is 3 and hides when it is 2; with no
    // switch rows it never shows.
    m_allOffBar->setVisible(changeable && switches > 0 && Off_Count() == switches);
}

void CRealTimeProSubWiget::onBtnTrunStateClick(int configId, bool state) {
    CRealtimeProtectItem* row = Row(configId);
    if (row == nullptr) {
        return;
    }
    const __ENUM_CONFIG_INFO_INT__ id = row->Item().configId;
    // state is the position the click asked for, so !state restores the position shown before the
    // click.
    if (m_state != STATE_NORMAL || m_locked) {
        // A click that slipped past a lock changes nothing.
        row->Set_State(!state);
        return;
    }
    // Only turning a monitor off goes through the guard's check with the password prompt text;
    // turning one on, or having no guard, skips the check.
    if (!state && m_guard != nullptr &&
        !m_guard->Allow_Protection_Change(CControlSetting::Get_Text(kTextPasswordOff))) {
        // If the change is refused, the switch goes back on.
        row->Set_State(true);
        Apply_State();
        return;
    }
    if (!configOneButton(id, state)) {
        // What the switch shows is what is stored.
        row->Set_State(!state);
    } else {
        emit sigConfigChanged(id);
    }
    // This runs after every outcome so that the all-off bar matches the row.
    Apply_State();
}

void CRealTimeProSubWiget::onBtnResetClick() {
    if (m_state != STATE_NORMAL || m_locked) {
        return;
    }
    for (CRealtimeProtectItem* row : m_items) {
        if (!row->Is_Switchable() || row->Is_On()) {
            continue;
        }
        // Only switch rows that are off are written, and every write turns a monitor on, so no
        // password is asked. A failed write leaves its row off and emits no signal, while the
        // other rows still turn on.
        if (configOneButton(row->Item().configId, true)) {
            row->Set_State(true);
            emit sigConfigChanged(row->Item().configId);
        }
    }
    Apply_State();
}
