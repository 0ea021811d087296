// KySchedule: runs the scheduled work of the product in the user's session: scans
// (started in the client, as a user scan: /fastscan7, /fullscan8) and signature
// updates (KyUpdate --update, then dazovivov --count). One per session.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "foundation/global_mutex.h"
#include "foundation/log.h"
#include "product/schedule/schedule_model.h"
#include "product/store/store.h"
#include "programs/common/program_core.h"
#include "programs/schedule/schedule_ports.h"

namespace {

const char kUsage[] =
    "Usage: KySchedule [--once | --status]\n"
    "\n"
    "Runs the product's scheduled work: a quick or full scan daily or weekly at the set\n"
    "time (shown in the client like any scan the user starts), and a signature update\n"
    "every few hours. Work missed while the machine was off runs once at the next start.\n"
    "The schedule is in the settings (ENUM_CONFIG_SCHEDULE_*; kytray-config lists them).\n"
    "\n"
    "  --once     one pass: run what is due now, then end\n"
    "  --status   print the schedule and when its work next falls due\n"
    "  --help     show this text\n";

// 0 prints "-"; other values print as local time, such as "2024-03-05 09:30" in the form "%Y-%m-%d
// %H:%M".
std::string Local(int64_t t) {
    if (t == 0) {
        return "-";
    }
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// --help ends at once wherever it stands. Empty arguments are skipped. With both --once and
// --status, --status wins because it is checked first.
int main(int argc, char** argv) {
    bool once = false, status = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--once") == 0) {
            once = true;
        } else if (std::strcmp(argv[i], "--status") == 0) {
            status = true;
        } else if (argv[i][0] != 0) {
            std::fprintf(stderr, "KySchedule: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    const std::string dir = kyprog::ProgramDir();
    // From here relative paths such as "./log/KySchedule" resolve under the program folder.
    // Failing to change there exits 2 without a message.
    if (chdir(dir.c_str()) != 0) {
        return 2;
    }
    kyschedule::LibrarySettings settings(dir + "/ZULSettingInterface.so");
    std::string storePath;
    // Unlike KyRecycle, no store path means no run: the message is printed and the exit status is
    // 2.
    try {
        storePath = kystore::DefaultPath();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "KySchedule: %s\n", e.what());
        return 2;
    }
    kyschedule::StoreState state(storePath);

    if (status) {
        kyschedule::Schedule s;
        kyschedule::State st;
        if (!kyschedule::LoadSchedule(settings, &s)) {
            std::fprintf(stderr, "KySchedule: the settings cannot be read\n");
            return 2;
        }
        state.Load(&st);
        // Indexed by the scan kind's numeric value.
        const char* kinds[] = {"none", "quick", "full"};
        // The weekly std::string is a temporary that lives to the end of the printf call, so its
        // c_str() stays valid. A minuteOfDay of 570 prints 09:30.
        std::printf("scan: %s, %s, %02d:%02d; next %s; last %s\n", kinds[static_cast<int>(s.scan)],
                    s.weekly ? ("weekly on day " + std::to_string(s.weekday)).c_str() : "daily",
                    s.minuteOfDay / 60, s.minuteOfDay % 60,
                    Local(kyschedule::NextScanSlot(s, Now())).c_str(), Local(st.lastScan).c_str());
        std::printf("update: every %d hours%s; last %s\n", s.updateHours,
                    s.autoUpdate ? "" : " (automatic updates are off)",
                    Local(st.lastUpdate).c_str());
        return 0;
    }

    KY::Log::SetLogPath(u"./log/KySchedule");
    // One runner per session; a second start ends at once.
    KY::GlobalMutex instance(u"KySchedule_Instance_Mutex");
    // --once does not take the lock, so a single pass can run beside the long-running runner. A
    // failed Lock means another runner holds it, and this start ends with 0.
    if (!once) {
        try {
            instance.Lock();
        } catch (const KY::SystemException&) {
            return 0;
        }
    }
    kyschedule::Actions actions;
    actions.startScan = [dir](kyschedule::ScanKind kind) {
        // Through the client, so the scan shows like one the user started.
        const char* command = kind == kyschedule::ScanKind::Full ? "/fullscan8" : "/fastscan7";
        bool ok = kyprog::StartDetached(dir + "/kytray", {command});
        KYLOG_TRACE << "scheduled scan " << command << (ok ? " started" : " could not start");
        return ok;
    };
    actions.startUpdate = [dir] {
        bool ok = kyprog::StartDetached(dir + "/KyUpdate", {"--update"});
        KYLOG_TRACE << "scheduled update " << (ok ? "started" : "could not start");
        // The vulnerability count of the home page is refreshed at the same pace.
        kyprog::StartDetached(dir + "/dazovivov", {"--count"});
        // Only the KyUpdate start decides the result; the second start's result is not checked.
        return ok;
    };
    // Now is passed as the clock, so the runner reads the time through it.
    kyschedule::Runner runner(&Now, settings, state, actions);
    for (;;) {
        kyschedule::Due ran = runner.Tick();
        if (once) {
            // One Tick, and what it started is printed.
            std::printf("scan %s, update %s\n", ran.scan ? "started" : "not due",
                        ran.update ? "started" : "not due");
            return 0;
        }
        // Looks again at least once a minute: a changed schedule, a clock set forward.
        std::this_thread::sleep_for(std::chrono::seconds(runner.SecondsToNext(60)));
    }
}
