/*
 * Works out scan slots in local time and decides what the scheduler starts and when. Validate
 * gates the rest: a schedule with any out-of-range value has no scans, and SaveSchedule writes
 * nothing unless it passes. LoadSchedule reads each setting on its own and keeps Schedule's
 * defaults for missing or out-of-range values. Runner::Tick reloads the settings, restarts
 * State.since when ScheduleKey changes, asks WhatIsDue, records the attempts and saves the state.
 * SecondsToNext uses the schedule and state that Tick left behind, so Tick has to run first.
 */
#include "product/schedule/schedule_model.h"

#include <ctime>

#include "sdk/settings_interface.h"

namespace kyschedule {

namespace {

// The slot of the day `day` days after the day of `now`, at the set time (local).
int64_t SlotOn(const Schedule& s, int64_t now, int day) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The day may run past the month's end or below 1; mktime normalizes it, e.g. the 30th plus 3
    // in a 30-day month becomes the 3rd of the next month.
    tm.tm_mday += day;
    tm.tm_hour = s.minuteOfDay / 60;
    tm.tm_min = s.minuteOfDay % 60;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;  // the day's own daylight saving rule
    return static_cast<int64_t>(std::mktime(&tm));
}

int WeekdayOf(int64_t now) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_wday counts Sunday as 0; Sunday becomes 7 to match Schedule.weekday.
    return tm.tm_wday == 0 ? 7 : tm.tm_wday;  // 1 Monday ... 7 Sunday
}

bool Scans(const Schedule& s) {
    // The whole schedule must be valid, so a bad update interval also stops scans.
    return s.scan != ScanKind::None && Validate(s).empty();
}

bool Updates(const Schedule& s) {
    return s.autoUpdate && s.updateHours > 0 && s.updateHours <= 168;
}

}  // namespace

std::string Validate(const Schedule& s) {
    if (s.scan != ScanKind::None && s.scan != ScanKind::Quick && s.scan != ScanKind::Full) {
        return "scan kind";
    }
    if (s.weekday < 1 || s.weekday > 7) {
        return "weekday";
    }
    if (s.minuteOfDay < 0 || s.minuteOfDay > 1439) {
        return "time of day";
    }
    if (s.updateHours < 0 || s.updateHours > 168) {
        return "update interval";
    }
    return {};
}

bool LoadSchedule(SettingsPort& settings, Schedule* out) {
    Schedule s;
    int32_t v = 0;
    int read = 0;
    // The ++read in each condition is always true and counts a value as read even when the range
    // check below then refuses it.
    if (settings.GetInt(KY_SETTING_SCHEDULE_SCAN_KIND, &v) && ++read) {
        // Any stored number other than 1 or 2 reads as no scan.
        s.scan = v == 1 ? ScanKind::Quick : v == 2 ? ScanKind::Full : ScanKind::None;
    }
    if (settings.GetInt(KY_SETTING_SCHEDULE_SCAN_WEEKLY, &v) && ++read) {
        s.weekly = v != 0;
    }
    if (settings.GetInt(KY_SETTING_SCHEDULE_SCAN_WEEKDAY, &v) && ++read && v >= 1 && v <= 7) {
        s.weekday = v;
    }
    if (settings.GetInt(KY_SETTING_SCHEDULE_SCAN_TIME, &v) && ++read && v >= 0 && v <= 1439) {
        s.minuteOfDay = v;
    }
    if (settings.GetInt(KY_SETTING_SCHEDULE_UPDATE_HOURS, &v) && ++read && v >= 0 && v <= 168) {
        s.updateHours = v;
    }
    if (settings.GetInt(KY_SETTING_BASIC_AUTO_UPDATE, &v) && ++read) {
        s.autoUpdate = v != 0;
    }
    *out = s;
    return read > 0;
}

bool SaveSchedule(SettingsPort& settings, const Schedule& s) {
    if (!Validate(s).empty()) {
        return false;
    }
    // The cast writes 0, 1 or 2, the numbers LoadSchedule maps back. The && chain stops at the
    // first write that fails.
    return settings.SetInt(KY_SETTING_SCHEDULE_SCAN_KIND, static_cast<int32_t>(s.scan)) &&
           settings.SetInt(KY_SETTING_SCHEDULE_SCAN_WEEKLY, s.weekly ? 1 : 0) &&
           settings.SetInt(KY_SETTING_SCHEDULE_SCAN_WEEKDAY, s.weekday) &&
           settings.SetInt(KY_SETTING_SCHEDULE_SCAN_TIME, s.minuteOfDay) &&
           settings.SetInt(KY_SETTING_SCHEDULE_UPDATE_HOURS, s.updateHours) &&
           settings.SetInt(KY_SETTING_BASIC_AUTO_UPDATE, s.autoUpdate ? 1 : 0);
}

int64_t LastScanSlot(const Schedule& s, int64_t now) {
    if (!Scans(s)) {
        return 0;
    }
    // Days back to the set weekday. For example, weekday 5 (Friday) on a Wednesday (3) gives (3 -
    // 5 + 7) % 7 = 5; on the Friday itself it gives 0.
    int back = s.weekly ? (WeekdayOf(now) - s.weekday + 7) % 7 : 0;
    int64_t slot = SlotOn(s, now, -back);
    // A slot later today is not yet past, so the one a week earlier (weekly) or a day earlier
    // (daily) is taken.
    return slot <= now ? slot : SlotOn(s, now, -back - (s.weekly ? 7 : 1));
}

int64_t NextScanSlot(const Schedule& s, int64_t now) {
    if (!Scans(s)) {
        return 0;
    }
    // Friday (5) seen from Wednesday (3) gives (5 - 3 + 7) % 7 = 2 days ahead.
    int ahead = s.weekly ? (s.weekday - WeekdayOf(now) + 7) % 7 : 0;
    int64_t slot = SlotOn(s, now, ahead);
    // The comparison is strict, so a slot exactly at now counts as the last slot, not the next.
    return slot > now ? slot : SlotOn(s, now, ahead + (s.weekly ? 7 : 1));
}

std::string ScheduleKey(const Schedule& s) {
    if (s.scan == ScanKind::None) {
        return "none";
    }
    // A quick weekly scan on Friday at 13:00 gives "1w5@780". The weekday is part of the key even
    // for daily scans, so changing it also restarts since.
    return std::to_string(static_cast<int>(s.scan)) + (s.weekly ? "w" : "d") +
           std::to_string(s.weekday) + "@" + std::to_string(s.minuteOfDay);
}

Due WhatIsDue(const Schedule& s, const State& state, int64_t now) {
    Due due;
    // A record from the future means the clock was set back: it does not hold runs off.
    auto past = [&](int64_t t) { return t > now ? 0 : t; };
    if (Scans(s)) {
        int64_t slot = LastScanSlot(s, now);
        // Only the latest slot is compared, so any number of missed slots gives one run.
        due.scan = slot > past(state.lastScan) && slot > past(state.since);
    }
    if (Updates(s)) {
        // A lastUpdate of 0 makes the update due on the first pass.
        due.update = now - past(state.lastUpdate) >= static_cast<int64_t>(s.updateHours) * 3600;
    }
    return due;
}

int64_t NextDue(const Schedule& s, const State& state, int64_t now) {
    int64_t next = 0;
    if (Scans(s)) {
        next = NextScanSlot(s, now);
    }
    if (Updates(s)) {
        int64_t last = state.lastUpdate > now ? 0 : state.lastUpdate;
        int64_t update = last + static_cast<int64_t>(s.updateHours) * 3600;
        // An update already overdue falls due now, never in the past.
        update = update < now ? now : update;
        // The earlier of the scan slot and the update time wins.
        next = next == 0 || update < next ? update : next;
    }
    return next;
}

Runner::Runner(std::function<int64_t()> clock, SettingsPort& settings, StatePort& state,
               Actions actions)
    : m_clock(std::move(clock)),
      m_settings(settings),
      m_statePort(state),
      m_actions(std::move(actions)) {}

Due Runner::Tick() {
    const int64_t now = m_clock();
    Due ran;
    if (!LoadSchedule(m_settings, &m_schedule)) {
        // The stored schedule is cleared so that SecondsToNext sees nothing due.
        m_schedule = Schedule{};
        m_schedule.scan = ScanKind::None;
        m_schedule.updateHours = 0;  // without the settings nothing is run
        return ran;
    }
    State state;
    if (!m_statePort.Load(&state)) {
        // With an empty state the key differs, so since becomes now and no past slot runs.
        // lastUpdate stays 0, so an update is due at once.
        state = State{};
    }
    const std::string key = ScheduleKey(m_schedule);
    if (state.key != key) {
        // A new or changed schedule: its earlier slots were never promised.
        state.key = key;
        state.since = now;
    }
    Due due = WhatIsDue(m_schedule, state, now);
    // Recorded when tried, so a program that cannot start is not retried every minute;
    // its next slot tries again.
    if (due.scan && m_actions.startScan) {
        ran.scan = m_actions.startScan(m_schedule.scan);
        state.lastScan = now;
    }
    if (due.update && m_actions.startUpdate) {
        ran.update = m_actions.startUpdate();
        state.lastUpdate = now;
    }
    // Kept for SecondsToNext, which does not read the store.
    m_state = state;
    m_statePort.Save(state);
    return ran;
}

int64_t Runner::SecondsToNext(int64_t maxWait) const {
    const int64_t now = m_clock();
    int64_t next = NextDue(m_schedule, m_state, now);
    int64_t wait = next == 0 ? maxWait : next - now;
    // For example, a due time 30 s away with maxWait 60 waits 30. One already past waits 1.
    // Nothing scheduled waits 60.
    return wait < 1 ? 1 : wait > maxWait ? maxWait : wait;
}

}  // namespace kyschedule
