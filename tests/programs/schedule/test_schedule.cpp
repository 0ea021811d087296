// The schedule with an injected clock: slots in local time (daylight saving included),
// missed runs caught up once at the next start, a new schedule never firing for its
// past, the update interval, a clock set back, and the settings round trip.
#include <cstdlib>
#include <ctime>
#include <map>

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include "product/schedule/schedule_model.h"
#include "sdk/settings_interface.h"

using namespace kyschedule;

namespace {

// In-memory SettingsPort backed by a map. GetInt returns false for a number never set and leaves
// *value untouched, so an empty map looks like unreadable settings. SetInt stores the value and
// counts the call in writes before it reports failWrites, so a test can tell whether any write was
// attempted even when the writes are made to fail.
class MapSettings : public SettingsPort {
public:
    bool GetInt(int32_t number, int32_t* value) override {
        auto it = values.find(number);
        if (it == values.end()) {
            return false;
        }
        *value = it->second;
        return true;
    }
    bool SetInt(int32_t number, int32_t value) override {
        ++writes;
        values[number] = value;
        return !failWrites;
    }
    std::map<int32_t, int32_t> values;
    int writes = 0;
    bool failWrites = false;
};

// StatePort kept in memory. Load always succeeds and hands back whatever was last saved, or a
// default State if nothing was. Two runners given the same MemoryState see each other's saves,
// which is how catchUpAcrossRestarts stands in for a restart.
class MemoryState : public StatePort {
public:
    bool Load(State* state) override {
        *state = saved;
        return true;
    }
    bool Save(const State& state) override {
        saved = state;
        return true;
    }
    State saved;
};

// setenv overwrites TZ, and tzset makes the new zone take effect at once for the mktime and
// localtime_r calls in At and Local.
void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// "2026-03-28 09:00" in the zone set by SetZone.
int64_t At(const char* local) {
    // Zero-initialised, so the fields strptime does not fill, such as the seconds, are 0.
    std::tm tm{};
    strptime(local, "%Y-%m-%d %H:%M", &tm);
    // -1 lets mktime decide whether daylight saving applies at that local time. With 0, a Berlin
    // time in summer would come out an hour off.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// The inverse of At: it formats epoch seconds as local "YYYY-MM-DD HH:MM" in the current TZ, so
// expected slots can be compared as text. The result is 16 characters plus the terminator, well
// within the buffer.
std::string Local(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// The settings of a schedule, as the settings page saves them.
void Configure(MapSettings& s, int kind, bool weekly, int weekday, int minute, int hours,
               bool autoUpdate = true) {
    // minute is minutes after midnight, so 9 * 60 = 540 means 09:00. Kind 1 comes back as
    // ScanKind::Quick (missedScansRunOnce checks this), and kind 0 schedules no scan.
    s.values[KY_SETTING_SCHEDULE_SCAN_KIND] = kind;
    s.values[KY_SETTING_SCHEDULE_SCAN_WEEKLY] = weekly ? 1 : 0;
    s.values[KY_SETTING_SCHEDULE_SCAN_WEEKDAY] = weekday;
    s.values[KY_SETTING_SCHEDULE_SCAN_TIME] = minute;
    s.values[KY_SETTING_SCHEDULE_UPDATE_HOURS] = hours;
    s.values[KY_SETTING_BASIC_AUTO_UPDATE] = autoUpdate ? 1 : 0;
}

}  // namespace

class ScheduleTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a Berlin row cannot leave its zone to
    // the tests that follow.
    void cleanup() { SetZone("Asia/Shanghai"); }

    // Weekdays count Monday as 1 and Sunday as 7, so 2026-05-06 is 3. The daily rows pass weekday
    // 1 but set weekly to false.
    void scanSlots_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("weekly");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("next");
        // One minute before the slot: last is yesterday's 09:00 and next is today's.
        QTest::newRow("daily, before the time")
            << "Asia/Shanghai" << false << 1 << 9 * 60 << "2026-05-06 08:59"
            << "2026-05-05 09:00"
            << "2026-05-06 09:00";
        // now equals the slot, so that slot counts as already past: last is today and next is
        // tomorrow.
        QTest::newRow("daily, at the time")
            << "Asia/Shanghai" << false << 1 << 9 * 60 << "2026-05-06 09:00"
            << "2026-05-06 09:00"
            << "2026-05-07 09:00";
        // 23:45 on 31 May is after the 23:30 slot, so next rolls over to 1 June.
        QTest::newRow("daily, over a month end")
            << "Asia/Shanghai" << false << 1 << 23 * 60 + 30 << "2026-05-31 23:45"
            << "2026-05-31 23:30"
            << "2026-06-01 23:30";
        // 2026-05-06 is a Wednesday (3).
        QTest::newRow("weekly, later this week")
            << "Asia/Shanghai" << true << 5 << 13 * 60 << "2026-05-06 10:00"
            << "2026-05-01 13:00"
            << "2026-05-08 13:00";
        // The weekday is today but the time is still ahead, so next is today at 13:00 and last is
        // the Wednesday before, 29 April.
        QTest::newRow("weekly, today, not yet")
            << "Asia/Shanghai" << true << 3 << 13 * 60 << "2026-05-06 10:00"
            << "2026-04-29 13:00"
            << "2026-05-06 13:00";
        QTest::newRow("weekly, Sunday") << "Asia/Shanghai" << true << 7 << 0 << "2026-05-06 10:00"
                                        << "2026-05-03 00:00"
                                        << "2026-05-10 00:00";
        // Daylight saving starts 2026-03-29 in Berlin: the scan stays at 09:00 local.
        QTest::newRow("over the clock change")
            << "Europe/Berlin" << false << 1 << 9 * 60 << "2026-03-29 12:00"
            << "2026-03-29 09:00"
            << "2026-03-30 09:00";
        // The next slot falls on the day Berlin moves from +01 to +02. 09:00 on the 28th is 08:00
        // UTC and 09:00 on the 29th is 07:00 UTC, only 23 hours later. Adding 86400 seconds would
        // give 10:00 local.
        QTest::newRow("before the clock change")
            << "Europe/Berlin" << false << 1 << 9 * 60 << "2026-03-28 12:00"
            << "2026-03-28 09:00"
            << "2026-03-29 09:00";
    }
    void scanSlots() {
        QFETCH(QString, zone);
        SetZone(zone.toLatin1().constData());
        Schedule s;
        s.scan = ScanKind::Quick;
        QFETCH(bool, weekly);
        s.weekly = weekly;
        QFETCH(int, weekday);
        QFETCH(int, minute);
        s.weekday = weekday;
        s.minuteOfDay = minute;
        QFETCH(QString, now);
        const int64_t t = At(now.toLatin1().constData());
        QTEST(QString::fromStdString(Local(LastScanSlot(s, t))), "last");
        QTEST(QString::fromStdString(Local(NextScanSlot(s, t))), "next");
        // With no scan kind there is no slot at all, and both functions report 0.
        s.scan = ScanKind::None;
        QCOMPARE(LastScanSlot(s, t), int64_t(0));
        QCOMPARE(NextScanSlot(s, t), int64_t(0));
    }

    // Off for three days: one scan at the next start, not three; then the usual pace.
    void missedScansRunOnce() {
        SetZone("Asia/Shanghai");
        MapSettings settings;
        MemoryState state;
        Configure(settings, 1, false, 1, 9 * 60, 0);
        int64_t now = At("2026-05-01 08:00");
        int scans = 0;
        ScanKind started = ScanKind::None;
        Runner runner([&] { return now; }, settings, state,
                      Actions{[&](ScanKind k) {
                                  ++scans;
                                  started = k;
                                  return true;
                              },
                              nullptr});
        // At 08:00 the first 09:00 slot is still ahead, so this tick records when the schedule
        // began and runs nothing.
        runner.Tick();  // the schedule takes effect now
        QCOMPARE(scans, 0);
        now = At("2026-05-01 09:00");
        QVERIFY(runner.Tick().scan);
        QCOMPARE(started, ScanKind::Quick);
        // Switched off after the scan, on again three days later at noon.
        now = At("2026-05-04 12:00");
        // The 09:00 slots of 2, 3 and 4 May all passed while the runner was off, yet only one scan
        // runs; the count goes from 1 to 2, not to 5.
        QVERIFY(runner.Tick().scan);
        QCOMPARE(scans, 2);
        now = At("2026-05-04 12:05");
        // The catch-up scan covers today's 09:00 slot too, so five minutes later nothing is due.
        QVERIFY(!runner.Tick().scan);
        now = At("2026-05-05 08:59");
        QVERIFY(!runner.Tick().scan);
        // At 08:59 the next slot is 60 seconds away, which is less than the 3600 passed in. As
        // updateInterval shows, the argument is what comes back when nothing nearer is due.
        QCOMPARE(runner.SecondsToNext(3600), int64_t(60));
        now = At("2026-05-05 09:00");
        QVERIFY(runner.Tick().scan);
        QCOMPARE(scans, 3);
        // The runner saves the time of the slot it ran through the StatePort.
        QCOMPARE(state.saved.lastScan, At("2026-05-05 09:00"));
    }

    // A runner that starts again over its saved state catches up the same way.
    void catchUpAcrossRestarts() {
        SetZone("Asia/Shanghai");
        MapSettings settings;
        MemoryState state;
        // Kind 2, weekly on weekday 1 (Monday) at 20:00. 2026-05-04 is a Monday, and 19:00 is
        // before its slot.
        Configure(settings, 2, true, 1, 20 * 60, 0);  // full scan, Mondays 20:00
        int64_t now = At("2026-05-04 19:00");         // a Monday
        int scans = 0;
        Actions actions{[&](ScanKind) {
                            ++scans;
                            return true;
                        },
                        nullptr};
        {
            // The scope destroys the first runner before the second is built, and the second
            // starts from the state the first saved in the shared MemoryState.
            Runner first([&] { return now; }, settings, state, actions);
            first.Tick();
        }
        now = At("2026-05-20 10:00");  // two Mondays missed
        Runner second([&] { return now; }, settings, state, actions);
        QVERIFY(second.Tick().scan);
        // A second tick at the same moment finds nothing due; the single catch-up covered every
        // Monday slot that was passed.
        QVERIFY(!second.Tick().scan);
        QCOMPARE(scans, 1);
    }

    // A new or changed schedule never fires for a time already past.
    void newScheduleHasNoPast() {
        SetZone("Asia/Shanghai");
        MapSettings settings;
        MemoryState state;
        Configure(settings, 1, false, 1, 14 * 60, 0);
        int64_t now = At("2026-05-06 15:00");
        int scans = 0;
        Runner runner([&] { return now; }, settings, state,
                      Actions{[&](ScanKind) {
                                  ++scans;
                                  return true;
                              },
                              nullptr});
        // At 15:00 the day's 14:00 slot lies before the moment the schedule took effect, so it
        // does not fire.
        QVERIFY(!runner.Tick().scan);
        // Moving the time counts as a changed schedule. Its 10:00 slot today lies before the
        // change, so the 15:10 tick runs nothing either.
        settings.values[KY_SETTING_SCHEDULE_SCAN_TIME] = 10 * 60;  // moved to the morning
        now = At("2026-05-06 15:10");
        QVERIFY(!runner.Tick().scan);
        now = At("2026-05-07 10:00");
        QVERIFY(runner.Tick().scan);
        // Kind 0 switches scans off, so the 10:00 slots of 8 and 9 May pass without a scan.
        settings.values[KY_SETTING_SCHEDULE_SCAN_KIND] = 0;
        now = At("2026-05-09 10:00");
        QVERIFY(!runner.Tick().scan);
        QCOMPARE(scans, 1);
    }

    // Scans are off (kind 0) and updates run every 4 hours, so only the update action is given.
    void updateInterval() {
        SetZone("Asia/Shanghai");
        MapSettings settings;
        MemoryState state;
        Configure(settings, 0, false, 1, 0, 4);
        int64_t now = At("2026-05-06 08:00");
        int updates = 0;
        Runner runner([&] { return now; }, settings, state, Actions{nullptr, [&] {
                                                                        ++updates;
                                                                        return true;
                                                                    }});
        // No update has been recorded yet, so the first tick runs one at once.
        QVERIFY(runner.Tick().update);  // never updated: now
        now += 3 * 3600;
        QVERIFY(!runner.Tick().update);
        // At 11:00, three of the four hours have passed, so the next update is 3600 seconds away,
        // less than the 24-hour bound passed in.
        QCOMPARE(runner.SecondsToNext(24 * 3600), int64_t(3600));
        now += 3600;
        QVERIFY(runner.Tick().update);
        now += 3 * 86400;  // off for three days
        // Three days off produce one update, not eighteen. The next tick at the same moment runs
        // none, which leaves the total at 3.
        QVERIFY(runner.Tick().update);
        QVERIFY(!runner.Tick().update);
        QCOMPARE(updates, 3);
        // Automatic updates off: none, whatever the interval.
        settings.values[KY_SETTING_BASIC_AUTO_UPDATE] = 0;
        now += 10 * 3600;
        QVERIFY(!runner.Tick().update);
        // With auto update off and scans off nothing is scheduled, so SecondsToNext returns the 60
        // it was given.
        QCOMPARE(runner.SecondsToNext(60), int64_t(60));
    }

    // A clock set back does not hold the schedule off until it catches up again.
    void clockSetBack() {
        SetZone("Asia/Shanghai");
        MapSettings settings;
        MemoryState state;
        Configure(settings, 1, false, 1, 9 * 60, 4);
        // The saved key matches the configured schedule, in the field order scan, weekly, weekday,
        // minuteOfDay, updateHours, autoUpdate. The runner therefore treats the schedule as
        // unchanged and keeps since at 1 January rather than starting afresh.
        state.saved.key = ScheduleKey(Schedule{ScanKind::Quick, false, 1, 9 * 60, 4, true});
        state.saved.since = At("2026-01-01 00:00");
        // The recorded runs lie after now. A scan and an update are still expected at 10:00, after
        // the 09:00 slot.
        state.saved.lastScan = At("2027-06-01 09:00");  // recorded under a wrong clock
        state.saved.lastUpdate = At("2027-06-01 09:00");
        int64_t now = At("2026-05-06 10:00");
        Runner runner([&] { return now; }, settings, state,
                      Actions{[](ScanKind) { return true; }, [] { return true; }});
        Due ran = runner.Tick();
        QVERIFY(ran.scan);
        QVERIFY(ran.update);
    }

    // Without readable settings nothing runs.
    void noSettingsNoRuns() {
        // The map is empty, so every GetInt fails. Both actions increment calls, so any run at all
        // would show in the count.
        MapSettings settings;
        MemoryState state;
        int calls = 0;
        Runner runner([] { return At("2026-05-06 10:00"); }, settings, state,
                      Actions{[&](ScanKind) { return ++calls > 0; }, [&] { return ++calls > 0; }});
        Due ran = runner.Tick();
        QVERIFY(!ran.scan && !ran.update);
        QCOMPARE(calls, 0);
    }

    // The rejected rows are those with a weekday outside 1..7, a minute outside 0..1439, or an
    // interval above 168 hours, which is one week. Kind 0 with interval 0 is still a valid
    // schedule.
    void saveAndLoad_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("saved");
        QTest::newRow("weekly full") << 2 << 5 << 13 * 60 + 30 << 6 << true;
        QTest::newRow("nothing scheduled") << 0 << 1 << 0 << 0 << true;
        QTest::newRow("weekday 0") << 1 << 0 << 60 << 4 << false;
        QTest::newRow("weekday 8") << 1 << 8 << 60 << 4 << false;
        QTest::newRow("minute 1440") << 1 << 1 << 1440 << 4 << false;
        QTest::newRow("negative minute") << 1 << 1 << -1 << 4 << false;
        QTest::newRow("a week and more") << 1 << 1 << 60 << 169 << false;
    }
    void saveAndLoad() {
        QFETCH(int, kind);
        QFETCH(int, weekday);
        QFETCH(int, minute);
        QFETCH(int, hours);
        QFETCH(bool, saved);
        MapSettings settings;
        // Aggregate order is scan, weekly, weekday, minuteOfDay, updateHours, autoUpdate; weekly
        // and autoUpdate are always true here.
        Schedule s{static_cast<ScanKind>(kind), true, weekday, minute, hours, true};
        QCOMPARE(Validate(s).empty(), saved);
        QCOMPARE(SaveSchedule(settings, s), saved);
        // writes counts even failed writes, so an invalid schedule must be refused before any
        // setting is touched.
        QCOMPARE(settings.writes > 0, saved);
        if (saved) {
            Schedule back;
            QVERIFY(LoadSchedule(settings, &back));
            QCOMPARE(static_cast<int>(back.scan), kind);
            QCOMPARE(back.weekday, weekday);
            QCOMPARE(back.minuteOfDay, minute);
            QCOMPARE(back.updateHours, hours);
            QVERIFY(back.weekly && back.autoUpdate);
        }
    }
};

QTEST_GUILESS_MAIN(ScheduleTest)
#include "test_schedule.moc"
