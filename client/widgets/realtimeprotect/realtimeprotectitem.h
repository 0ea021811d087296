// One row of the real-time protection page: the monitor's title, what it watches, and
// its on/off switch (a "text" row has no switch). A click on the switch is reported
// with the row's setting; the page decides whether the new position stands.
#pragma once

#include <QWidget>

#include "client/widgets/realtimeprotect/rtprolpool.h"

class CSwitchButton;
class QLabel;

class CRealtimeProtectItem : public QWidget {
    Q_OBJECT

public:
    CRealtimeProtectItem(const RealtimeItem& item, QWidget* parent = nullptr);

    const RealtimeItem& Item() const { return m_item; }
    bool Is_Switchable() const { return m_switch != nullptr; }
    // The switch's position; a row without a switch is never off.
    bool Is_On() const;
    // Moves the switch (no click is reported).
    void Set_State(bool on);
    // A switch that cannot be clicked also looks so.
    void Set_Switch_Enabled(bool enabled);
    bool Is_Switch_Enabled() const;

    // Object names (style sheet and tests).
    static const char* const TITLE_NAME;    // "RealProtectItemTitle"
    static const char* const CONTENT_NAME;  // "RealProtectItemContent"
    static const char* const SWITCH_NAME;   // "RealProtectItemSwitch"

signals:
    void sigClickSwitch(int configId, bool state);

public slots:
    void OnClicked(bool state);

private:
    RealtimeItem m_item;
    CSwitchButton* m_switch = nullptr;
};
