// One category (tab) of the real-time protection page: a switch row per monitor,
// the category's tip, and the notices of its state:
//   unavailable  no settings, or the limit cannot be read: every switch off and locked
//   limited      the administrator limits the user: switches locked, values kept
//   managed      the management server locks this category: switches locked
//   all off      every monitor of the category is off: a warning and "turn all on"
// Each click writes at once. Turning a monitor off asks for the administrator
// password when the product asks for it to exit; a refused or failed change puts the
// switch back. The count of monitors off always comes from the rows themselves.
#pragma once

#include <QList>
#include <QWidget>

#include "client/config_interface/config_define.h"
#include "client/widgets/realtimeprotect/rtprolpool.h"

class CRealtimeProtectItem;
class CSettingGuard;
class IConfigInterface;
class QLabel;
class QPushButton;

class CRealTimeProSubWiget : public QWidget {
    Q_OBJECT

public:
    // Page types: which management lock governs the category.
    enum PageType {
        PAGE_FILE = 1,     // ENUM_CONFIG_OPT_FILE_DEFEND
        PAGE_SYSTEM = 2,   // ENUM_CONFIG_OPT_SYSTEM_DEFEND
        PAGE_NETWORK = 3,  // ENUM_CONFIG_OPT_NET_DEFEND
    };
    enum ProtectState {
        STATE_NORMAL = 0,
        STATE_UNAVAILABLE = 1,
        STATE_LIMITED = 2,
    };

    // The guard (owned by the page) holds the hooks and the settings interface.
    CRealTimeProSubWiget(int pageType, const RealtimeClassInfo& info, CSettingGuard* guard,
                         QWidget* parent = nullptr);

    int Page_Type() const { return m_pageType; }
    // Reads the limit, every row and the lock again. 0, or -1 when a row could not
    // be read (it keeps its position).
    int Refresh();
    // Switch rows that are off, counted from the rows.
    int Off_Count() const;
    int Protection_State() const { return m_state; }
    bool Is_Locked() const { return m_locked; }
    QList<CRealtimeProtectItem*> Items() const { return m_items; }

    // Object names of the parts (style sheet and tests).
    static const char* const UNAVAILABLE_NOTICE_NAME;
    static const char* const LIMITED_NOTICE_NAME;
    static const char* const MANAGED_NOTICE_NAME;
    static const char* const ALL_OFF_NAME;
    static const char* const RESET_BUTTON_NAME;
    static const char* const TIP_NAME;

signals:
    // A monitor's switch was written.
    void sigConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

public slots:
    void onBtnTrunStateClick(int configId, bool state);
    void onBtnResetClick();

private:
    IConfigInterface* Config() const;
    int isRealtimeProtectEffect();
    bool isShowItem(__ENUM_CONFIG_INFO_INT__ id);
    int getOneItemState(__ENUM_CONFIG_INFO_INT__ id);
    bool configOneButton(__ENUM_CONFIG_INFO_INT__ id, bool state);
    int updateItemStatus();
    void updateRt();
    // Switches, notices, the all-off warning and the reset button after a change of
    // state, lock or switch.
    void Apply_State();
    CRealtimeProtectItem* Row(int configId) const;

    int m_pageType;
    CSettingGuard* m_guard;
    QList<CRealtimeProtectItem*> m_items;
    int m_state = STATE_UNAVAILABLE;
    bool m_locked = false;
    QLabel* m_unavailableNotice = nullptr;
    QLabel* m_limitedNotice = nullptr;
    QLabel* m_managedNotice = nullptr;
    QWidget* m_allOffBar = nullptr;
    QLabel* m_allOffLabel = nullptr;
    QPushButton* m_resetButton = nullptr;
    QLabel* m_tip = nullptr;
};
