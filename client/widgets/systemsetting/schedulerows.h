// The Schedule tab's rows: a quick or full scan daily or weekly at a time, and how
// often the signatures are updated (KySchedule runs both). Each control writes its one
// setting the moment it is chosen and the rows read everything back; a failed write
// puts the control back to what is stored, a failed read leaves it as it was.
//
//   ENUM_CONFIG_SCHEDULE_SCAN_KIND     the scan row: kind, day or week, weekday, time,
//                                      and when the next scan falls
//   ENUM_CONFIG_SCHEDULE_UPDATE_HOURS  the update row: off or every so many hours
#pragma once

#include <QObject>
#include <QString>

#include "client/config_interface/config_define.h"

class CSettingGuard;
class QWidget;
class QComboBox;
class QLabel;

namespace kyschedule {
struct Schedule;
}

class CScheduleRows : public QObject {
    Q_OBJECT

public:
    // The guard gives the settings the rows read and write.
    explicit CScheduleRows(CSettingGuard* guard, QObject* parent = nullptr);

    // The row of an entry naming ENUM_CONFIG_SCHEDULE_SCAN_KIND or
    // ENUM_CONFIG_SCHEDULE_UPDATE_HOURS; null for any other identifier.
    QWidget* Build_Row(__ENUM_CONFIG_INFO_INT__ id, const QString& title,
                       const QString& description, QWidget* parent);
    // Reads every control again.
    void Read();
    void Set_Enabled(bool enabled);

    // Object names of the controls.
    static const char* const KIND_NAME;
    static const char* const WEEKLY_NAME;
    static const char* const WEEKDAY_NAME;
    static const char* const HOUR_NAME;
    static const char* const MINUTE_NAME;
    static const char* const NEXT_NAME;
    static const char* const UPDATE_NAME;

    // The identifiers the tab may name.
    static bool Is_Schedule_Id(__ENUM_CONFIG_INFO_INT__ id);

signals:
    void sigConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

private slots:
    void onKindChosen(int index);
    void onWeeklyChosen(int index);
    void onWeekdayChosen(int index);
    void onTimeChosen();
    void onUpdateChosen(int index);

private:
    bool Read_Int(__ENUM_CONFIG_INFO_INT__ id, int& value) const;
    // Writes one setting after checking the schedule it makes; false (logged) when the
    // value is refused or the write fails.
    bool Write(__ENUM_CONFIG_INFO_INT__ id, int value, const kyschedule::Schedule& result);
    kyschedule::Schedule Shown() const;
    void Show_Next();
    void Follow_Kind();
    static void Choose(QComboBox* list, int value, const QString& caption);

    CSettingGuard* m_guard;
    bool m_enabled = true;
    QComboBox* m_kind = nullptr;
    QComboBox* m_weekly = nullptr;
    QComboBox* m_weekday = nullptr;
    QComboBox* m_hour = nullptr;
    QComboBox* m_minute = nullptr;
    QLabel* m_at = nullptr;
    QLabel* m_next = nullptr;
    QComboBox* m_update = nullptr;
    // Whether automatic updates are on: an interval chosen turns them on.
    bool m_autoUpdate = true;
};
