// Scheduled work: a quick or full scan daily or weekly at a set time, and a signature
// update every few hours. Runs missed while the machine was off (or the runner was not
// running) run once at the next start, not once per missed slot.
//
// The schedule lives in the product's settings (KY_SETTING_SCHEDULE_*, and
// KY_SETTING_BASIC_AUTO_UPDATE which also has to be on for updates); the runner's own
// bookkeeping (last runs) in the product store. No Qt; the clock is injected.
//
// Used by KySchedule (programs/schedule) and by the Schedule tab of the system settings
// page (client/widgets/systemsetting/schedulerows.h), for instance:
//   kyschedule::Schedule s;
//   kyschedule::LoadSchedule(port, &s);        // port: the settings, see SettingsPort
//   s.scan = kyschedule::ScanKind::Quick; s.weekly = true; s.weekday = 5; s.minuteOfDay = 13 * 60;
//   std::string why = kyschedule::Validate(s);  // "" when it can be saved
//   kyschedule::SaveSchedule(port, s);           // false when a value was refused
//   int64_t next = kyschedule::NextScanSlot(s, time(nullptr));  // to show "next scan at"
// The runner (KySchedule) reads the settings again at least once a minute, so a saved
// schedule takes effect without restarting anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kyschedule {

enum class ScanKind { None = 0, Quick = 1, Full = 2 };

struct Schedule {
    ScanKind scan = ScanKind::None;
    bool weekly = false;    // false: every day
    int weekday = 1;        // 1 Monday ... 7 Sunday, for weekly scans
    int minuteOfDay = 720;  // local time, 0 ... 1439
    int updateHours = 4;    // 1 ... 168; 0: no scheduled update
    bool autoUpdate = true;
};

// "" when every value is in range; otherwise what is wrong (for the log).
std::string Validate(const Schedule& schedule);

// Integer settings by library number (sdk/settings_interface.h).
class SettingsPort {
public:
    virtual ~SettingsPort() = default;
    virtual bool GetInt(int32_t number, int32_t* value) = 0;
    virtual bool SetInt(int32_t number, int32_t value) = 0;
};

// Missing or unreadable values keep the defaults of Schedule. False when nothing could
// be read at all.
bool LoadSchedule(SettingsPort& settings, Schedule* out);
// Validates first; false (nothing written) when a value is out of range or a write failed.
bool SaveSchedule(SettingsPort& settings, const Schedule& schedule);

// The latest scan slot at or before `now`, 0 when scans are not scheduled. Seconds since
// 1970; the slot is the set local time (TZ applies), on the set weekday for weekly scans.
int64_t LastScanSlot(const Schedule& schedule, int64_t now);
// The first scan slot after `now`, 0 when scans are not scheduled.
int64_t NextScanSlot(const Schedule& schedule, int64_t now);

// What the runner keeps between its runs.
struct State {
    int64_t lastScan = 0;    // when a scheduled scan was last started
    int64_t lastUpdate = 0;  // when a scheduled update was last started
    int64_t since = 0;       // when this schedule took effect: nothing before it was missed
    std::string key;         // the schedule it took effect for
};

class StatePort {
public:
    virtual ~StatePort() = default;
    virtual bool Load(State* state) = 0;
    virtual bool Save(const State& state) = 0;
};

// A schedule's identity: a changed schedule starts afresh (its past slots were not missed).
std::string ScheduleKey(const Schedule& schedule);

struct Due {
    bool scan = false;
    bool update = false;
};
Due WhatIsDue(const Schedule& schedule, const State& state, int64_t now);
// When something next falls due (seconds since 1970), 0 when nothing is scheduled.
int64_t NextDue(const Schedule& schedule, const State& state, int64_t now);

struct Actions {
    std::function<bool(ScanKind)> startScan;  // a user scan shown by the client
    std::function<bool()> startUpdate;
};

class Runner {
public:
    Runner(std::function<int64_t()> clock, SettingsPort& settings, StatePort& state,
           Actions actions);
    // One pass: reads the schedule, runs what is due (each at most once), records it.
    // Returns what ran.
    Due Tick();
    // Seconds to wait before the next pass (at most maxWait, so schedule changes are seen).
    int64_t SecondsToNext(int64_t maxWait) const;

private:
    std::function<int64_t()> m_clock;
    SettingsPort& m_settings;
    StatePort& m_statePort;
    Actions m_actions;
    Schedule m_schedule;
    State m_state;
};

}  // namespace kyschedule
