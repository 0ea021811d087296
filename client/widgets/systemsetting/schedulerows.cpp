/*
 * Builds and drives the Schedule tab's two setting rows: the scan row (kind, daily or weekly,
 * weekday, hour, minute and a next-scan line) and the update row (an interval list). Build_Row
 * creates one row's controls and connects each list's activated signal to a slot. Each slot passes
 * one setting to Write, which first checks the whole schedule from Shown() with
 * kyschedule::Validate and then stores it. The slot then calls Read, which reloads every control
 * from the config, so a refused or failed write snaps the list back to the stored value. Read ends
 * in Follow_Kind, which sets enabled and visible states and refreshes the next-scan text.
 */
#include "client/widgets/systemsetting/schedulerows.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "foundation/log.h"
#include "product/schedule/schedule_model.h"

namespace {

constexpr int kTextOff = 4051;
constexpr int kTextQuick = 4052;
constexpr int kTextFull = 4053;
constexpr int kTextEveryDay = 4054;
constexpr int kTextEveryWeek = 4055;
constexpr int kTextAt = 4056;
constexpr int kTextMonday = 4057;  // ... 4063 Sunday
constexpr int kTextNextScan = 4064;
constexpr int kTextScansOff = 4065;
constexpr int kTextEveryHour = 4066;
constexpr int kTextEveryHours = 4067;

// Left inset in pixels for the lines under a row's title (the time line, the next-scan text and
// the description), so they sit beneath the title.
constexpr int kIndent = 26;
// The update intervals offered, in hours; one set elsewhere is shown in its place.
constexpr int kUpdateHours[] = {1, 2, 4, 6, 12, 24, 168};
// The minute list offers 0, 5, … 55, which is twelve entries. A stored minute off this step is
// inserted by Choose when Read runs.
constexpr int kMinuteStep = 5;

// Returns the off text for 0 and a fixed caption for 1, 24 and 168. Any other count fills the
// plural text's %1, so 6 gives kTextEveryHours with 6.
QString Hours_Caption(int hours) {
    switch (hours) {
        case 0:
            return CControlSetting::Get_Text(kTextOff);
        case 1:
            return CControlSetting::Get_Text(kTextEveryHour);
        case 24:
            return CControlSetting::Get_Text(kTextEveryDay);
        case 168:
            return CControlSetting::Get_Text(kTextEveryWeek);
        default:
            return CControlSetting::Get_Text(kTextEveryHours).arg(hours);
    }
}

// Pads to two digits with '0', so 7 gives "07" and 30 stays "30". The hour and minute captions use
// it.
QString Two_Digits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A combo box carrying the object name used for styling and lookup, widened to fit its longest
// item.
QComboBox* List(const char* name, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setCursor(Qt::PointingHandCursor);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

// Plain-text format keeps captions from being read as rich text.
QLabel* Text_Label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Returns the current entry's data as an int. It returns fallback when the list was never built
// (its row does not exist) or has no current entry (index -1), so Shown works with only one row
// present.
int Data_At(const QComboBox* list, int fallback) {
    return list != nullptr && list->currentIndex() >= 0 ? list->currentData().toInt() : fallback;
}

}  // namespace

const char* const CScheduleRows::KIND_NAME = "ScheduleScanKind";
const char* const CScheduleRows::WEEKLY_NAME = "ScheduleScanWeekly";
const char* const CScheduleRows::WEEKDAY_NAME = "ScheduleScanWeekday";
const char* const CScheduleRows::HOUR_NAME = "ScheduleScanHour";
const char* const CScheduleRows::MINUTE_NAME = "ScheduleScanMinute";
const char* const CScheduleRows::NEXT_NAME = "ScheduleNextScan";
const char* const CScheduleRows::UPDATE_NAME = "ScheduleUpdateHours";

CScheduleRows::CScheduleRows(CSettingGuard* guard, QObject* parent)
    : QObject(parent), m_guard(guard) {}

// Only the two row identifiers are accepted. Weekly, weekday and time are edited inside the scan
// row and have no rows of their own.
bool CScheduleRows::Is_Schedule_Id(__ENUM_CONFIG_INFO_INT__ id) {
    return id == ENUM_CONFIG_SCHEDULE_SCAN_KIND || id == ENUM_CONFIG_SCHEDULE_UPDATE_HOURS;
}

// A call with the scan-kind id assigns m_kind through m_next, and a call with the update id
// assigns m_update. Later reads and writes use whichever row was built last for each id.
QWidget* CScheduleRows::Build_Row(__ENUM_CONFIG_INFO_INT__ id, const QString& title,
                                  const QString& description, QWidget* parent) {
    if (!Is_Schedule_Id(id)) {
        return nullptr;
    }
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(Text_Label(title, "SettingItemTitle", row));
    if (id == ENUM_CONFIG_SCHEDULE_SCAN_KIND) {
        m_kind = List(KIND_NAME, row);
        // Each item's data is the ScanKind as an int, so Read can find it with findData and Shown
        // can cast it back.
        m_kind->addItem(CControlSetting::Get_Text(kTextOff), int(kyschedule::ScanKind::None));
        m_kind->addItem(CControlSetting::Get_Text(kTextQuick), int(kyschedule::ScanKind::Quick));
        m_kind->addItem(CControlSetting::Get_Text(kTextFull), int(kyschedule::ScanKind::Full));
        line->addWidget(m_kind);
        line->addStretch(1);
        column->addLayout(line);

        auto* when = new QHBoxLayout;
        when->setContentsMargins(kIndent, 0, 0, 0);
        when->setSpacing(8);
        m_weekly = List(WEEKLY_NAME, row);
        // Data 0 means daily and 1 means weekly. Read maps any nonzero stored value to 1.
        m_weekly->addItem(CControlSetting::Get_Text(kTextEveryDay), 0);
        m_weekly->addItem(CControlSetting::Get_Text(kTextEveryWeek), 1);
        when->addWidget(m_weekly);
        m_weekday = List(WEEKDAY_NAME, row);
        // Data runs from 1 (Monday) to 7, matching QDate::dayOfWeek, which Show_Next uses with the
        // same kTextMonday offset for its weekday name.
        for (int day = 1; day <= 7; ++day) {
            m_weekday->addItem(CControlSetting::Get_Text(kTextMonday + day - 1), day);
        }
        when->addWidget(m_weekday);
        m_at = Text_Label(CControlSetting::Get_Text(kTextAt), "SettingItemCaption", row);
        m_at->setWordWrap(false);
        when->addWidget(m_at);
        m_hour = List(HOUR_NAME, row);
        for (int hour = 0; hour < 24; ++hour) {
            m_hour->addItem(Two_Digits(hour), hour);
        }
        when->addWidget(m_hour);
        auto* colon = Text_Label(QStringLiteral(":"), "SettingItemCaption", row);
        colon->setWordWrap(false);
        when->addWidget(colon);
        m_minute = List(MINUTE_NAME, row);
        for (int minute = 0; minute < 60; minute += kMinuteStep) {
            m_minute->addItem(Two_Digits(minute), minute);
        }
        when->addWidget(m_minute);
        when->addStretch(1);
        column->addLayout(when);

        m_next = Text_Label(QString(), NEXT_NAME, row);
        m_next->setContentsMargins(kIndent, 0, 0, 0);
        column->addWidget(m_next);

        // QComboBox emits activated only on a user's choice, so the setCurrentIndex calls made by
        // Read do not loop back into writes.
        connect(m_kind, qOverload<int>(&QComboBox::activated), this, &CScheduleRows::onKindChosen);
        connect(m_weekly, qOverload<int>(&QComboBox::activated), this,
                &CScheduleRows::onWeeklyChosen);
        connect(m_weekday, qOverload<int>(&QComboBox::activated), this,
                &CScheduleRows::onWeekdayChosen);
        // Hour and minute share one slot, which stores the two lists combined as minutes of the
        // day.
        connect(m_hour, qOverload<int>(&QComboBox::activated), this, &CScheduleRows::onTimeChosen);
        connect(m_minute, qOverload<int>(&QComboBox::activated), this,
                &CScheduleRows::onTimeChosen);
    } else {
        m_update = List(UPDATE_NAME, row);
        // Off (0) comes first and the intervals follow in ascending order. Choose's ordered
        // insertion of an unlisted interval depends on the data ascending.
        m_update->addItem(Hours_Caption(0), 0);
        for (int hours : kUpdateHours) {
            m_update->addItem(Hours_Caption(hours), hours);
        }
        line->addWidget(m_update);
        line->addStretch(1);
        column->addLayout(line);
        connect(m_update, qOverload<int>(&QComboBox::activated), this,
                &CScheduleRows::onUpdateChosen);
    }
    auto* about = Text_Label(description, "SettingItemDescription", row);
    about->setContentsMargins(kIndent, 0, 0, 0);
    // An empty description hides its label so the row leaves no blank gap.
    about->setVisible(!description.isEmpty());
    column->addWidget(about);
    return row;
}

// ---- reading ----

bool CScheduleRows::Read_Int(__ENUM_CONFIG_INFO_INT__ id, int& value) const {
    // A missing guard or config counts as a failure. The failure is logged and false is returned,
    // so the caller leaves its control untouched.
    IConfigInterface* config = m_guard != nullptr ? m_guard->Config() : nullptr;
    if (config == nullptr || !config->GetConfigInfo(id, value)) {
        KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(id) << " fails.";
        return false;
    }
    return true;
}

void CScheduleRows::Choose(QComboBox* list, int value, const QString& caption) {
    // An exact match is selected. With no match and no caption, index stays -1 and the list shows
    // no selection. With a caption, the value is inserted before the first larger entry: with
    // minutes 0, 5, 10, 15, 20, the value 17 is inserted as "17" at index 4, ahead of 20. Later
    // reads then find it with findData.
    int index = list->findData(value);
    if (index < 0 && !caption.isEmpty()) {
        // A value set elsewhere is shown as it is, in its place in the list.
        index = 0;
        while (index < list->count() && list->itemData(index).toInt() < value) {
            ++index;
        }
        list->insertItem(index, caption, value);
    }
    list->setCurrentIndex(index);
}

void CScheduleRows::Read() {
    int value = 0;
    if (m_kind != nullptr) {
        if (Read_Int(ENUM_CONFIG_SCHEDULE_SCAN_KIND, value)) {
            Choose(m_kind, value, QString());
        }
        if (Read_Int(ENUM_CONFIG_SCHEDULE_SCAN_WEEKLY, value)) {
            // Any nonzero stored value shows the weekly item.
            Choose(m_weekly, value != 0 ? 1 : 0, QString());
        }
        if (Read_Int(ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY, value)) {
            Choose(m_weekday, value, QString());
        }
        // The time is stored as minutes since midnight, and values outside 0 to 1439 are ignored.
        // For example, 497 shows hour 8 and minute 17, and the 17 is inserted into the minute list
        // because it is not a multiple of 5.
        if (Read_Int(ENUM_CONFIG_SCHEDULE_SCAN_TIME, value) && value >= 0 && value < 24 * 60) {
            Choose(m_hour, value / 60, QString());
            Choose(m_minute, value % 60, Two_Digits(value % 60));
        }
    }
    if (m_update != nullptr) {
        int hours = 0;
        // If the auto-update read fails, m_autoUpdate keeps its previous value and the update list
        // is left alone.
        int automatic = 1;
        const bool readHours = Read_Int(ENUM_CONFIG_SCHEDULE_UPDATE_HOURS, hours);
        const bool readAuto = Read_Int(ENUM_CONFIG_BASIC_AUTO_UPDATE, automatic);
        if (readAuto) {
            m_autoUpdate = automatic != 0;
        }
        if (readHours && readAuto) {
            // With automatic updates off, the list shows Off whatever interval is stored. With
            // them on, an unlisted interval such as 3 is inserted between 2 and 4 under its
            // Hours_Caption text.
            const int shown = m_autoUpdate ? hours : 0;
            Choose(m_update, shown, shown > 0 ? Hours_Caption(shown) : QString());
        }
    }
    // Runs on every Read, so the enabled states and the next-scan text follow the stored values
    // after each write.
    Follow_Kind();
}

// Builds the schedule from the lists' current entries, using Schedule's own defaults where a list
// is missing or empty. minuteOfDay is hour × 60 + minute, so 14 and 30 give 870. A slot calls this
// after the user's pick has become current, so Validate checks the schedule as it would be.
kyschedule::Schedule CScheduleRows::Shown() const {
    kyschedule::Schedule schedule;
    schedule.scan = static_cast<kyschedule::ScanKind>(Data_At(m_kind, 0));
    schedule.weekly = Data_At(m_weekly, 0) != 0;
    schedule.weekday = Data_At(m_weekday, schedule.weekday);
    schedule.minuteOfDay = Data_At(m_hour, schedule.minuteOfDay / 60) * 60 + Data_At(m_minute, 0);
    schedule.updateHours = Data_At(m_update, schedule.updateHours);
    schedule.autoUpdate = m_autoUpdate;
    return schedule;
}

// With no scan row, only the update list follows m_enabled. With a scan row, the time lists are
// enabled only when m_enabled is set and the kind is not None. The weekday list is shown only for
// weekly scans, whatever the enabled state.
void CScheduleRows::Follow_Kind() {
    if (m_kind == nullptr) {
        if (m_update != nullptr) {
            m_update->setEnabled(m_enabled);
        }
        return;
    }
    const bool scans = Data_At(m_kind, 0) != int(kyschedule::ScanKind::None);
    m_kind->setEnabled(m_enabled);
    for (QWidget* part : {static_cast<QWidget*>(m_weekly), static_cast<QWidget*>(m_weekday),
                          static_cast<QWidget*>(m_hour), static_cast<QWidget*>(m_minute)}) {
        part->setEnabled(m_enabled && scans);
    }
    m_weekday->setVisible(Data_At(m_weekly, 0) != 0);
    if (m_update != nullptr) {
        m_update->setEnabled(m_enabled);
    }
    Show_Next();
}

// NextScanSlot returning 0 shows the no-scans text. Any other value is epoch seconds, shown in
// local time as the weekday name, the date and the time in kTextNextScan's three placeholders.
void CScheduleRows::Show_Next() {
    const kyschedule::Schedule schedule = Shown();
    const int64_t next = kyschedule::NextScanSlot(schedule, QDateTime::currentSecsSinceEpoch());
    if (next == 0) {
        m_next->setText(CControlSetting::Get_Text(kTextScansOff));
        return;
    }
    const QDateTime at = QDateTime::fromSecsSinceEpoch(next);
    m_next->setText(CControlSetting::Get_Text(kTextNextScan)
                        .arg(CControlSetting::Get_Text(kTextMonday + at.date().dayOfWeek() - 1),
                             at.toString(QStringLiteral("yyyy-MM-dd")),
                             at.toString(QStringLiteral("HH:mm"))));
}

// The flag is kept, so later Read calls keep the same enabled state.
void CScheduleRows::Set_Enabled(bool enabled) {
    m_enabled = enabled;
    Follow_Kind();
}

// ---- writing ----

bool CScheduleRows::Write(__ENUM_CONFIG_INFO_INT__ id, int value,
                          const kyschedule::Schedule& result) {
    // Validate returns an empty string for an acceptable schedule and the reason otherwise. A
    // refused value is logged and nothing is stored.
    const std::string why = kyschedule::Validate(result);
    if (!why.empty()) {
        KYLOG_ERROR << "schedule refused, " << why << ": " << ConfigIdName(id) << " " << value;
        return false;
    }
    IConfigInterface* config = m_guard != nullptr ? m_guard->Config() : nullptr;
    if (config == nullptr || !config->SetConfigInfo(id, value)) {
        KYLOG_ERROR << "SetConfigInfo " << ConfigIdName(id) << " fails.";
        return false;
    }
    KYLOG_TRACE << "set config id:" << int(id) << " value:" << value;
    // Emitted only after the value has been stored.
    emit sigConfigChanged(id);
    return true;
}

// The result is ignored because Read follows either way: it shows the new value after a success,
// or restores the stored one after a failure.
void CScheduleRows::onKindChosen(int index) {
    (void)Write(ENUM_CONFIG_SCHEDULE_SCAN_KIND, m_kind->itemData(index).toInt(), Shown());
    Read();
}

void CScheduleRows::onWeeklyChosen(int index) {
    (void)Write(ENUM_CONFIG_SCHEDULE_SCAN_WEEKLY, m_weekly->itemData(index).toInt(), Shown());
    Read();
}

void CScheduleRows::onWeekdayChosen(int index) {
    (void)Write(ENUM_CONFIG_SCHEDULE_SCAN_WEEKDAY, m_weekday->itemData(index).toInt(), Shown());
    Read();
}

void CScheduleRows::onTimeChosen() {
    // Both lists are read together, so changing either one stores the full minute of the day.
    const kyschedule::Schedule schedule = Shown();
    (void)Write(ENUM_CONFIG_SCHEDULE_SCAN_TIME, schedule.minuteOfDay, schedule);
    Read();
}

void CScheduleRows::onUpdateChosen(int index) {
    const int hours = m_update->itemData(index).toInt();
    kyschedule::Schedule schedule = Shown();
    // Off keeps automatic updates as they are; an interval means updates are wanted.
    if (Write(ENUM_CONFIG_SCHEDULE_UPDATE_HOURS, hours, schedule) && hours > 0 && !m_autoUpdate) {
        schedule.autoUpdate = true;
        (void)Write(ENUM_CONFIG_BASIC_AUTO_UPDATE, 1, schedule);
    }
    Read();
}
