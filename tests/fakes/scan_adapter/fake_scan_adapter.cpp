// The scan adapter's test double; see fake_scan_adapter.h.
#include "tests/fakes/scan_adapter/fake_scan_adapter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/scan_dispatch_adapter.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Converts a UTF-16 string to UTF-8 for the call log, reading at most `max` units so that
// fixed-size fields with no terminator stay in bounds. A null pointer logs as "(null)" rather than
// failing.
std::string Narrow(const char16_t* s, std::size_t max = 1u << 20) {
    std::string out;
    if (s == nullptr) {
        return "(null)";
    }
    // Each code unit is encoded on its own; the two halves of a surrogate pair become two separate
    // three-byte sequences. For example, 0xE9 takes the two-byte branch and becomes 0xC3 0xA9.
    for (std::size_t i = 0; i < max && s[i] != 0; ++i) {
        char16_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Decodes one-, two- and three-byte UTF-8 sequences into single UTF-16 units for the files and
// script text the fake reads. For example, the bytes C3 A9 give ((0x03 << 6) | 0x29) = 0xE9.
std::u16string Wide(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if (c < 0xE0 && i + 1 < s.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
        } else if (i + 2 < s.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                                (s[i + 2] & 0x3F)));
            i += 3;
        } else {
            // A multibyte sequence cut short by the end of the string stops decoding, and the
            // incomplete tail is dropped.
            break;
        }
    }
    return out;
}

// The answer GetOneKeyClassName gives until a test or KY_FAKE_SCAN_CLASSNAMES replaces it. It is a
// JSON object whose keys map to lists of one-entry objects, each pairing a group with its
// semicolon-separated items.
const char16_t kDefaultClassNames[] =
    u"{\"一键云查杀\":[{\"System\":\"Running programs;Autostart entries;Scheduled tasks\"},"
    u"{\"User\":\"Shell profiles;Temporary folders;Downloads\"}],"
    u"\"全盘扫描\":[{\"Disk\":\"Local disks\"}],"
    u"\"自定义扫描\":[{\"Files\":\"Chosen files\"}],"
    u"\"宏病毒查杀\":[{\"Documents\":\"Office documents\"}],"
    u"\"遗留威胁扫描\":[{\"Threats\":\"Left-over threats\"}]}";

struct TrustEntry {
    std::u16string path, name;
    // `flag` is 1 when AddTrust was called with value 1, otherwise 0; FakeScan_AddTrustRecord
    // stores both fields exactly as given.
    uint32_t type, flag;
};

struct QuarantineEntry {
    std::u16string path, name, id;
    int64_t time, size;
};

// The one state shared by every export and the player thread. Each member is guarded by `mutex`,
// and `cv` serves both the player (pause and stop) and FakeScan_WaitIdle (`playing`).
struct State {
    std::mutex mutex;
    // Forced results keyed by export or operation name, or by "Dispose:PATH" or "AddTrust:PATH".
    std::map<std::string, int32_t> results;
    std::string script;
    std::u16string classNames = kDefaultClassNames;
    std::vector<TrustEntry> trust;
    std::vector<QuarantineEntry> quarantine;
    std::map<uint32_t, std::u16string> settings;
    std::string log;
    bool highMode = true;
    // What GetIpcState answers unless "GetIpcState" is forced.
    int32_t ipc = 0;
    // The fallback DllGetClassObjectFun uses when no result is forced for it. It is copied from
    // the environment's results at load and cleared by FakeScan_Reset.
    int32_t classResult = 0;

    // The script player
    std::thread player;
    std::condition_variable cv;
    // True from StartScan until Play's last step. While it is set, a new scan is refused with
    // KY_ERR_BUSY.
    bool playing = false;
    bool paused = false;
    bool stop = false;
};

State& S() {
    static State s;  // built when the library loads (see g_environment), freed when it goes
    return s;
}

// Appends one line to the log that FakeScan_CallLog hands back. Call it with `mutex` unlocked,
// because the mutex is not recursive.
void Log(const std::string& line) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log += line + "\n";
}

// A forced result for `name`, or `fallback`.
int32_t Result(const char* name, int32_t fallback) {
    // The lookup is by exact name, so "Dispose" and "Dispose:/a" are separate entries.
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.results.find(name);
    return it == s.results.end() ? fallback : it->second;
}

// Runs once from g_environment's constructor, before any export can be called, so it writes the
// state without taking the lock.
void LoadEnvironment() {
    State& s = S();
    // The whole file becomes the script. A file that cannot be opened leaves the script empty,
    // which makes a scan play the built-in default.
    if (const char* path = std::getenv("KY_FAKE_SCAN_SCRIPT")) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        s.script = ss.str();
    }
    if (const char* results = std::getenv("KY_FAKE_SCAN_RESULTS")) {
        std::stringstream ss(results);
        // "Dispose=13,OneKeyScan=-2" sets results["Dispose"] = 13 and results["OneKeyScan"] = -2.
        // Items without '=' are skipped, and a value atoi cannot read becomes 0.
        for (std::string pair; std::getline(ss, pair, ',');) {
            std::size_t eq = pair.find('=');
            if (eq != std::string::npos) {
                s.results[pair.substr(0, eq)] = std::atoi(pair.substr(eq + 1).c_str());
            }
        }
        // Kept apart from `results` so that DllGetClassObjectFun falls back to it.
        auto it = s.results.find("DllGetClassObjectFun");
        if (it != s.results.end()) {
            s.classResult = it->second;
        }
    }
    if (const char* path = std::getenv("KY_FAKE_SCAN_CLASSNAMES")) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        // The file is read as UTF-8 and stored as UTF-16, because GetOneKeyClassName copies it out
        // as is.
        s.classNames = Wide(ss.str());
    }
    // atoi makes a non-numeric value 0.
    if (const char* ipc = std::getenv("KY_FAKE_SCAN_IPC")) {
        s.ipc = std::atoi(ipc);
    }
}

// A namespace-scope object, so its constructor loads the environment while the library
// initialises. This also builds S() first, before g_unloader exists.
struct EnvironmentLoader {
    EnvironmentLoader() { LoadEnvironment(); }
} g_environment;

// The adapter's words for a reason of "not scanned".
const char16_t* Reason_Words(uint32_t reason) {
    // Gives the text placed in pReasonText for a "not scanned" report.
    switch (reason) {
        case KY_NOT_SCANNED_TOO_LARGE:
            return u"too large";
        case KY_NOT_SCANNED_UNREADABLE:
            return u"cannot be read: Permission denied";
        case KY_NOT_SCANNED_CHANGED:
            return u"gone";
        case KY_NOT_SCANNED_LIMIT:
            return u"nested too deep";
        case KY_NOT_SCANNED_ENGINE:
            return u"the engine could not scan it: fake error";
        // Any other reason, including the 0 that file and threat reports pass, gives an empty
        // text.
        default:
            return u"";
    }
}

// Builds one report and hands it to the callback on the calling (player) thread. Every string and
// struct lives on this frame, so the pointers in the report are valid only until pfnCallback
// returns.
void Deliver(SCAN_CALLBACK_STRUCT cb, uint32_t type, uint32_t module, uint32_t sub,
             uint32_t progress, uint32_t count, uint32_t state, int32_t handle,
             const std::string& path, const std::string& name, const std::string& virusType,
             uint32_t reason = 0, uint32_t notScanned = 0) {
    // Zero-initialised so that fields this fake never sets reach the client as 0.
    ScanStateInfo st{};
    st.nNotScannedCnt = notScanned;
    st.nMsgType = type;
    st.nModule = module;
    st.nSubModule = sub;
    st.nScanProgress = progress;
    st.nScanFileCnt = count;
    st.nScanStartTime = 1700000000;
    // The item id is "id-" followed by the threat name, so a threat named Foo reports id "id-Foo".
    std::u16string wpath = Wide(path), wname = Wide(name), wtype = Wide(virusType),
                   id = u"id-" + wname;
    std::u16string size = u"1536", time = u"2024-01-01 00:00:00", engine = u"fake engine";
    ScanFileInfo file{};
    file.pFilePath = wpath.c_str();
    file.pFileSize = size.c_str();
    file.pFileTime = time.c_str();
    file.nFileState = state;
    file.nReason = reason;
    file.pReasonText = Reason_Words(reason);
    // Aggregate order has to follow ScanVirusInfo's field order.
    ScanVirusInfo virus{wname.c_str(), engine.c_str(), wtype.c_str(), handle, id.c_str()};
    ScanReport report{&st, &file, &virus, cb.pContext};
    // Called with `mutex` unlocked, so the callback may call back into ScanControl or any other
    // export without deadlock.
    cb.pfnCallback(&report);
}

// Runs on the player thread with its own copies of the callback struct and script, taken at
// StartScan. A script set later affects only the next scan.
void Play(SCAN_CALLBACK_STRUCT cb, std::string script) {
    State& s = S();
    // An empty script plays the default: state 0, one clean file at /fake/scanned.txt, then end
    // 999.
    if (script.empty()) {
        script = "state 0\nfile 101 0 500 1 /fake/scanned.txt\nend 999\n";
    }
    std::stringstream lines(script);
    bool ended = false;
    // Counts the skip lines played so far; each skip report carries the running total, 1, 2, 3 and
    // so on.
    uint32_t notScanned = 0;
    // Lines after an `end` command are never read.
    for (std::string line; !ended && std::getline(lines, line);) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            // The pause check runs between lines. A line already started finishes, and stop breaks
            // the wait even while paused.
            s.cv.wait(lock, [&] { return !s.paused || s.stop; });
            // A stopped script still gets the closing end report from the check after the loop.
            if (s.stop) {
                break;
            }
        }
        std::stringstream in(line);
        std::string cmd;
        in >> cmd;
        // Blank lines and lines whose first word starts with '#' are skipped. Unknown commands
        // fall through all branches and are ignored.
        if (cmd.empty() || cmd[0] == '#') {
            continue;
        }
        if (cmd == "state") {
            uint32_t progress = 0;
            in >> progress;
            Deliver(cb, KY_SCAN_MSG_STATE, 0, 0, progress, 0, 0, 0, "", "", "");
        } else if (cmd == "file" || cmd == "threat") {
            // A missing or unreadable number leaves its field 0.
            uint32_t module = 0, sub = 0, progress = 0, count = 0;
            int32_t handle = 0;
            std::string name, type, path;
            in >> module >> sub >> progress >> count;
            // The threat name and type are single words. The path is the rest of the line, so it
            // may contain spaces.
            if (cmd == "threat") {
                in >> handle >> name >> type;
            }
            // For example, "threat 1 2 40 7 3 Foo Bad /a b" gives module 1, sub 2, progress 40,
            // count 7, handle 3, name Foo, type Bad and path "/a b".
            std::getline(in >> std::ws, path);
            Deliver(cb, KY_SCAN_MSG_FILE, module, sub, progress, count,
                    cmd == "threat" ? KY_FILE_THREAT : KY_FILE_CLEAN, handle, path, name, type);
        } else if (cmd == "skip") {
            // For example, "skip 1 0 50 9 2 /x" reports /x as not scanned with reason 2 and, as
            // the first skip, a not-scanned count of 1.
            uint32_t module = 0, sub = 0, progress = 0, count = 0, reason = 0;
            std::string path;
            in >> module >> sub >> progress >> count >> reason;
            std::getline(in >> std::ws, path);
            // Skip reports have handle 0 and no threat name or type.
            Deliver(cb, KY_SCAN_MSG_FILE, module, sub, progress, count, KY_FILE_NOT_SCANNED, 0,
                    path, "", "", reason, ++notScanned);
        } else if (cmd == "sleep") {
            // The sleep ends early on stop, but not on pause; pause takes effect at the next line.
            int ms = 0;
            in >> ms;
            std::unique_lock<std::mutex> lock(s.mutex);
            s.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.stop; });
        } else if (cmd == "end") {
            // "end" with no number reports KY_SCAN_PROGRESS_DONE.
            uint32_t progress = KY_SCAN_PROGRESS_DONE;
            in >> progress;
            Deliver(cb, KY_SCAN_MSG_END, 0, 0, progress, 0, 0, 0, "", "", "");
            ended = true;
        }
    }
    // Adds the end report when the script has none or was stopped, so every scan ends with exactly
    // one end message.
    if (!ended) {
        Deliver(cb, KY_SCAN_MSG_END, 0, 0, KY_SCAN_PROGRESS_DONE, 0, 0, 0, "", "", "");
    }
    // Clearing `playing` under the lock and notifying wakes FakeScan_WaitIdle and lets the next
    // StartScan proceed.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.playing = false;
    s.cv.notify_all();
}

// Shared by all five scan exports: it logs first, so a refused or forced scan still shows in the
// call log, then starts Play on a new thread and returns at once.
int32_t StartScan(const char* name, const std::string& logLine, PSCAN_CALLBACK_STRUCT cb) {
    Log(logLine);
    // A forced nonzero result is returned without starting a scan; forcing 0 behaves the same as
    // forcing nothing.
    int32_t forced = Result(name, 0);
    if (forced != 0) {
        return forced;
    }
    // A missing callback fails without starting a scan.
    if (cb == nullptr || cb->pfnCallback == nullptr) {
        return KY_ERR_FAILED;
    }
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only one script plays at a time.
    if (s.playing) {
        return KY_ERR_BUSY;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the finished
    // thread of the previous scan must be joined first.
    if (s.player.joinable()) {
        s.player.join();  // ended: its last line has run
    }
    s.playing = true;
    s.paused = false;
    s.stop = false;
    // The callback struct is copied, so the caller's struct need not outlive this call.
    s.player = std::thread(Play, *cb, s.script);
    return 0;
}

// ---- the interface object ----

int32_t IfGetVersion(IAdapterInterface*) {
    // The version constant from the SDK header is returned unchanged, with no log entry.
    return KY_ADAPTER_INTERFACE_VERSION;
}

// Adds a trust record unless a result is forced. Here 1 means "not forced", so a forced 0 returns
// 0 without storing anything.
int32_t IfAddTrust(IAdapterInterface*, const char16_t* path, int32_t value, const char16_t* name) {
    Log("AddTrust path=" + Narrow(path) + " value=" + std::to_string(value) +
        " name=" + Narrow(name));
    // A result forced for this exact path takes precedence over the general "AddTrust" one. Both
    // lookups finish before the state lock is taken below.
    int32_t forced = Result(("AddTrust:" + Narrow(path)).c_str(), Result("AddTrust", 1));
    if (forced != 1) {
        return forced;
    }
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null path never matches, so null paths are always added, stored as empty strings.
    for (const TrustEntry& e : s.trust) {
        if (path != nullptr && e.path == path) {
            return KY_ERR_ALREADY_TRUSTED;
        }
    }
    // Records added here always have type KY_TRUST_FILE.
    s.trust.push_back({path ? path : u"", name ? name : u"", KY_TRUST_FILE, value == 1 ? 1u : 0u});
    return 0;
}

// Removes the first record with this path. Only the general "RemoveTrust" result can be forced,
// again with 1 meaning "not forced".
int32_t IfRemoveTrust(IAdapterInterface*, const char16_t* path) {
    Log("RemoveTrust path=" + Narrow(path));
    int32_t forced = Result("RemoveTrust", 1);
    if (forced != 1) {
        return forced;
    }
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returning right after erase means the invalidated iterator is never advanced.
    for (auto it = s.trust.begin(); it != s.trust.end(); ++it) {
        if (path != nullptr && it->path == path) {
            s.trust.erase(it);
            return 0;
        }
    }
    return KY_ERR_NOT_TRUSTED;
}

// Answers 1 or 0 from the stored records only; no result can be forced.
int32_t IfIsTrusted(IAdapterInterface*, const char16_t* path) {
    Log("IsTrusted path=" + Narrow(path));
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const TrustEntry& e : s.trust) {
        if (path != nullptr && e.path == path) {
            return 1;
        }
    }
    return 0;
}

// Hands each record to the handler in insertion order, then returns the forced result, 0 by
// default. Records are delivered even when a failure is forced.
int32_t IfEnumTrust(IAdapterInterface*, PFN_TRUST_RECORD_HANDLER handler, void* context) {
    Log("EnumTrust");
    // The handler runs on a copy, outside the lock, so it may call AddTrust or other exports while
    // enumerating.
    std::vector<TrustEntry> copy;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        copy = s.trust;
    }
    for (const TrustEntry& e : copy) {
        TrustRecord r;
        std::memset(&r, 0, sizeof r);
        // At most 259 units are copied, and the memset leaves every unit after them zero; the
        // factor 2 is sizeof(char16_t).
        std::memcpy(r.szPath, e.path.data(), std::min<std::size_t>(e.path.size(), 259) * 2);
        std::memcpy(r.szName, e.name.data(), std::min<std::size_t>(e.name.size(), 259) * 2);
        r.nType = e.type;
        r.nFlag = e.flag;
        // The record lives on this frame and is reused for the next entry, so its contents are
        // valid only during the handler call.
        handler(&r, context);
    }
    return Result("EnumTrust", 0);
}

// Only logged; nothing is stored.
int32_t IfSetTrustPath(IAdapterInterface*, const char16_t* path) {
    Log("SetTrustPath path=" + Narrow(path));
    return Result("SetTrustPath", 0);
}

// Only logged. It adds no quarantine record, so ReadQuarantine shows only records added by
// FakeScan_AddQuarantineRecord.
int32_t IfQuarantineFile(IAdapterInterface*, const char16_t* path, const char16_t* name,
                         int32_t mode) {
    Log("QuarantineFile path=" + Narrow(path) + " name=" + Narrow(name) +
        " mode=" + std::to_string(mode));
    return Result("QuarantineFile", 0);
}

int32_t IfRestoreQuarantine(IAdapterInterface*, const char16_t* id) {
    Log("RestoreQuarantine id=" + Narrow(id));
    return Result("RestoreQuarantine", 0);
}

int32_t IfDeleteQuarantine(IAdapterInterface*, const char16_t* id) {
    Log("DeleteQuarantine id=" + Narrow(id));
    return Result("DeleteQuarantine", 0);
}

// Returns the value last stored by SetSetting for this id. Nothing is logged.
int32_t IfGetSetting(IAdapterInterface*, uint32_t id, char16_t* buffer, uint32_t capacity) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // operator[] inserts an empty value for an unknown id, so an unknown id answers an empty
    // string.
    std::u16string v = s.settings[id];
    // `capacity` counts units including the terminator, so "abc" needs a capacity of 4.
    if (buffer == nullptr || v.size() + 1 > capacity) {
        return KY_ERR_TOO_LONG;
    }
    std::memcpy(buffer, v.c_str(), (v.size() + 1) * 2);
    return 0;
}

// Always answers "0.fake", which needs a capacity of at least 7. GetDefenseData and GetClassDesc
// use this same answer.
int32_t IfGetSignatureVersion(IAdapterInterface*, char16_t* buffer, uint32_t capacity) {
    const std::u16string v = u"0.fake";
    if (buffer == nullptr || v.size() + 1 > capacity) {
        return KY_ERR_TOO_LONG;
    }
    std::memcpy(buffer, v.c_str(), (v.size() + 1) * 2);
    return 0;
}

// Delivers the stored quarantine records in insertion order, numbering them from 0, then returns
// the forced result, 0 by default.
int32_t IfReadQuarantine(IAdapterInterface*, IReadOneVirFileCallBack* callback) {
    Log("ReadQuarantine");
    std::vector<QuarantineEntry> copy;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        copy = s.quarantine;
    }
    uint32_t index = 0;
    for (const QuarantineEntry& e : copy) {
        // Its string pointers point into the copy, so they stay valid only for the callback call
        // that receives them.
        QuarantineRecord r{};
        r.nIndex = index++;
        r.nTime = e.time;
        r.nSize = e.size;
        r.pFilePath = e.path.c_str();
        r.pVirusName = e.name.c_str();
        r.pItemId = e.id.c_str();
        r.pSha256 = u"";
        // A nonzero answer from the callback stops the enumeration and is logged, but it does not
        // change the return value.
        if (callback->ReadOneVirFile(&r) != 0) {
            Log("ReadQuarantine stopped");
            break;
        }
    }
    return Result("ReadQuarantine", 0);
}

int32_t IfSetSetting(IAdapterInterface*, AdapterSetting setting) {
    // The whole 260-unit field, so that a test sees it was zero-filled.
    std::size_t used = 0;
    // `used` is the length up to the first zero, capped at 260. For example, "ab" followed by
    // zeros gives 2.
    while (used < 260 && setting.szValue[used] != 0) {
        ++used;
    }
    bool zeroFilled = true;
    // Any nonzero unit after the first zero logs zero-filled=0.
    for (std::size_t i = used; i < 260; ++i) {
        zeroFilled = zeroFilled && setting.szValue[i] == 0;
    }
    Log("SetSetting id=" + std::to_string(setting.nId) + " value=" + Narrow(setting.szValue, 260) +
        " zero-filled=" + (zeroFilled ? "1" : "0"));
    // The value is stored only when no result is forced, so a forced failure leaves the earlier
    // value in place.
    int32_t forced = Result("SetSetting", 0);
    if (forced == 0) {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Stores the first `used` units, which GetSetting and GetProfileData then return.
        s.settings[setting.nId] = std::u16string(setting.szValue, used);
    }
    return forced;
}

int32_t IfSetReadLogPath(IAdapterInterface*, const char16_t* path) {
    Log("SetReadLogPath path=" + Narrow(path));
    return Result("SetReadLogPath", 0);
}

int32_t IfRestoreQuarantineTo(IAdapterInterface*, const char16_t* id, const char16_t* target) {
    Log("RestoreQuarantineTo id=" + Narrow(id) + " target=" + Narrow(target));
    return Result("RestoreQuarantineTo", 0);
}

// Empties the caller's buffer when there is room for a terminator, then returns the forced result.
int32_t IfReloadSignatures(IAdapterInterface*, char16_t* buffer, uint32_t capacity) {
    Log("ReloadSignatures");
    if (buffer != nullptr && capacity > 0) {
        buffer[0] = 0;
    }
    return Result("ReloadSignatures", 0);
}

// Positional initialisation: the functions must be listed in IAdapterInterfaceVtbl's field order.
const IAdapterInterfaceVtbl g_vtbl = {
    IfGetVersion,       IfAddTrust,       IfRemoveTrust,         IfIsTrusted,
    IfEnumTrust,        IfSetTrustPath,   IfQuarantineFile,      IfRestoreQuarantine,
    IfDeleteQuarantine, IfGetSetting,     IfGetSignatureVersion, IfReadQuarantine,
    IfSetSetting,       IfSetReadLogPath, IfRestoreQuarantineTo, IfReloadSignatures,
};
// The single interface object that DllGetClassObjectFun hands out and ReleaseObject accepts.
IAdapterInterface g_interface = {&g_vtbl};

// Ends a script being played and waits for its thread.
void StopPlayer() {
    // Must be called with `mutex` unlocked: Play takes the lock in its last step, so joining while
    // holding it would deadlock.
    State& s = S();
    {
        // The one notification wakes both the pause wait and a sleep in progress.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
        s.cv.notify_all();
    }
    // After this the player is no longer joinable, so the next StartScan starts from a clean
    // state.
    if (s.player.joinable()) {
        s.player.join();
    }
}

// Defined after g_environment, so at unload it is destroyed before S()'s state. The player thread
// is then joined while the state still exists, and no joinable std::thread is left to be
// destroyed.
struct Unloader {
    ~Unloader() { StopPlayer(); }
} g_unloader;

}  // namespace

// ---- the adapter's exports ----

FAKE_EXPORT int32_t GetProfileData(uint32_t id, char16_t* buffer, uint32_t capacity) {
    // Not logged. It reads the values SetSetting stored; SetProfileData below does not store any.
    return IfGetSetting(&g_interface, id, buffer, capacity);
}

// Only logs and returns the forced result; the value is not kept.
FAKE_EXPORT int32_t SetProfileData(uint32_t id, const char16_t* value) {
    Log("SetProfileData id=" + std::to_string(id) + " value=" + Narrow(value));
    return Result("SetProfileData", 0);
}

// Shares the signature version's fixed answer.
FAKE_EXPORT int32_t GetDefenseData(char16_t* buffer, uint32_t capacity) {
    return IfGetSignatureVersion(&g_interface, buffer, capacity);
}

// The mask is only logged; it does not change the script played.
FAKE_EXPORT int32_t OneKeyScan(PSCAN_CALLBACK_STRUCT cb, uint32_t mask) {
    return StartScan("OneKeyScan", "OneKeyScan mask=" + std::to_string(mask), cb);
}

// Plays the same script as every other scan export.
FAKE_EXPORT int32_t ScanUntreated(PSCAN_CALLBACK_STRUCT cb) {
    return StartScan("ScanUntreated", "ScanUntreated", cb);
}

FAKE_EXPORT int32_t AllFixDiskScan(PSCAN_CALLBACK_STRUCT cb) {
    return StartScan("AllFixDiskScan", "AllFixDiskScan", cb);
}

FAKE_EXPORT int32_t AllFixDiskScanDoc(PSCAN_CALLBACK_STRUCT cb) {
    return StartScan("AllFixDiskScanDoc", "AllFixDiskScanDoc", cb);
}

// `block` holds `count` fixed-size slots of KY_SCAN_PATH_SLOT units each. The log line lists the
// slots' paths and records whether every slot's tail after its first zero was zero.
FAKE_EXPORT int32_t FileScan(const char16_t* block, uint32_t count, PSCAN_CALLBACK_STRUCT cb,
                             uint32_t reserved) {
    std::string line = "FileScan count=" + std::to_string(count) +
                       " reserved=" + std::to_string(reserved) + " paths=";
    bool zeroFilled = true;
    // A null block logs no paths but still starts the scan.
    for (uint32_t i = 0; block != nullptr && i < count; ++i) {
        // The size_t cast keeps the slot offset from wrapping in 32-bit arithmetic for large
        // counts.
        const char16_t* slot = block + static_cast<std::size_t>(i) * KY_SCAN_PATH_SLOT;
        std::size_t used = 0;
        while (used < KY_SCAN_PATH_SLOT && slot[used] != 0) {
            ++used;
        }
        for (std::size_t k = used; k < KY_SCAN_PATH_SLOT; ++k) {
            zeroFilled = zeroFilled && slot[k] == 0;
        }
        // Paths are joined with '|'; two slots give "paths=/a|/b".
        line += (i ? "|" : "") + Narrow(slot, KY_SCAN_PATH_SLOT);
    }
    line += std::string(" zero-filled=") + (zeroFilled ? "1" : "0");
    return StartScan("FileScan", line, cb);
}

// Sets the pause or stop flag that Play checks. The flags are set even when no scan is playing,
// and the next StartScan clears them.
FAKE_EXPORT int32_t ScanControl(uint32_t action) {
    Log("ScanControl " + std::to_string(action));
    int32_t forced = Result("ScanControl", 0);
    if (forced != 0) {
        return forced;
    }
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Any other action value fails without changing the flags.
    if (action == KY_SCAN_PAUSE) {
        s.paused = true;
    } else if (action == KY_SCAN_RESUME) {
        s.paused = false;
    } else if (action == KY_SCAN_STOP) {
        s.stop = true;
    } else {
        return KY_ERR_FAILED;
    }
    s.cv.notify_all();
    return 0;
}

// Only logs the query and returns the forced result, 0 by default.
FAKE_EXPORT int32_t GetEngineStatus(uint32_t query) {
    Log("GetEngineStatus " + std::to_string(query));
    return Result("GetEngineStatus", 0);
}

// Not logged. The stored value is read and the lock released before Result runs, because Result
// takes the same non-recursive mutex.
FAKE_EXPORT int32_t GetIpcState() {
    int32_t ipc;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        ipc = s.ipc;
    }
    return Result("GetIpcState", ipc);
}

// The class number is ignored; this gives the same fixed text as the signature version.
FAKE_EXPORT int32_t GetClassDesc(uint32_t, char16_t* buffer, uint32_t capacity) {
    return IfGetSignatureVersion(&g_interface, buffer, capacity);
}

// Only logs; the file is left alone.
FAKE_EXPORT int32_t Dispose(int32_t type, const char16_t* path, const char16_t* name,
                            bool quarantine) {
    Log("Dispose type=" + std::to_string(type) + " path=" + Narrow(path) + " name=" + Narrow(name) +
        " quarantine=" + (quarantine ? "1" : "0"));
    // A result forced for this one path ("Dispose:/the/path") goes before the general one.
    return Result(("Dispose:" + Narrow(path)).c_str(), Result("Dispose", 0));
}

// Routes to the interface's trust operations, so their forced results and call-log lines apply
// here too.
FAKE_EXPORT int32_t TrustFile(int32_t action, const char16_t* path, const char16_t* name,
                              int32_t value) {
    // Action 1 adds a record; every other action removes one.
    return action == 1 ? IfAddTrust(&g_interface, path, value, name)
                       : IfRemoveTrust(&g_interface, path);
}

// Fails by default and is not logged; only a forced "ISetCloudParam" result makes it succeed.
FAKE_EXPORT int32_t ISetCloudParam(const char16_t*) {
    return Result("ISetCloudParam", KY_ERR_FAILED);
}

// The mode is stored only when no result is forced.
FAKE_EXPORT int32_t SetScanMode(bool high) {
    Log(std::string("SetScanMode ") + (high ? "1" : "0"));
    int32_t forced = Result("SetScanMode", 0);
    if (forced == 0) {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.highMode = high;
    }
    return forced;
}

// Answers 1 for high mode, 0 otherwise; high mode is on after load and after a reset.
FAKE_EXPORT int32_t GetScanMode() {
    State& s = S();
    // 1000 marks "not forced" here, so forcing exactly 1000 has the same effect as forcing
    // nothing.
    int32_t forced = Result("GetScanMode", 1000);
    if (forced != 1000) {
        return forced;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.highMode ? 1 : 0;
}

// The mask is only logged; every mask gets the same text.
FAKE_EXPORT int32_t GetOneKeyClassName(char16_t* buffer, uint32_t capacity, uint32_t mask) {
    Log("GetOneKeyClassName capacity=" + std::to_string(capacity) +
        " mask=" + std::to_string(mask));
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The capacity must leave room for the terminator, in units.
    if (buffer == nullptr || s.classNames.size() + 1 > capacity) {
        return KY_ERR_TOO_LONG;
    }
    std::memcpy(buffer, s.classNames.c_str(), (s.classNames.size() + 1) * 2);
    return 0;
}

// Logs the detail's fields, reading the path and name no further than 520 and 50 units. A null
// detail is logged and fails without a forced-result lookup.
FAKE_EXPORT int32_t SetLogDetailInfo(const ScanLogDetail* d) {
    if (d == nullptr) {
        Log("SetLogDetailInfo null");
        return KY_ERR_FAILED;
    }
    Log("SetLogDetailInfo path=" + Narrow(d->szFilePath, 520) +
        " name=" + Narrow(d->szVirusName, 50) + " type=" + std::to_string(d->iHandleType) +
        " res=" + std::to_string(d->iHandleRes) + " scan=" + std::to_string(d->nScanType) +
        " start=" + std::to_string(d->nScanStartTime));
    return Result("SetLogDetailInfo", 0);
}

// Logs the summary, including both pad fields so that a test can see their values. A null summary
// fails without a forced-result lookup.
FAKE_EXPORT int32_t SetScanFinished(bool finished, const ScanFinishedInfo* i) {
    if (i == nullptr) {
        Log("SetScanFinished null");
        return KY_ERR_FAILED;
    }
    Log(std::string("SetScanFinished finished=") + (finished ? "1" : "0") +
        " files=" + std::to_string(i->nScanFileCnt) + " threats=" + std::to_string(i->nVirusCnt) +
        " dealt=" + std::to_string(i->nDealCnt) + " duration=" + std::to_string(i->nScanTime) +
        " start=" + std::to_string(i->nStartTime) + " type=" + std::to_string(i->nScanType) +
        " pads=" + std::to_string(i->nPad0) + "," + std::to_string(i->nPad1));
    return Result("SetScanFinished", 0);
}

// Hands out the single interface object. A forced result, or the class result from the
// environment, is returned before any argument is checked.
FAKE_EXPORT int32_t DllGetClassObjectFun(const char16_t* name, void** object) {
    Log("DllGetClassObjectFun name=" + Narrow(name));
    State& s = S();
    int32_t forced = Result("DllGetClassObjectFun", s.classResult);
    if (forced != 0) {
        return forced;
    }
    // Only the exact name KY_ADAPTER_INTERFACE_NAME succeeds.
    if (name == nullptr || object == nullptr || std::u16string(name) != KY_ADAPTER_INTERFACE_NAME) {
        return KY_ERR_FAILED;
    }
    *object = &g_interface;
    return 0;
}

// Succeeds only for the object DllGetClassObjectFun hands out; nothing is freed.
FAKE_EXPORT int32_t ReleaseObject(void* object) {
    return object == &g_interface ? 0 : KY_ERR_FAILED;
}

// ---- control ----

FAKE_EXPORT void FakeScan_Reset() {
    // Stops and joins the player before taking the lock, because StopPlayer takes the lock itself
    // and the player needs it to finish.
    StopPlayer();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.results.clear();
    s.script.clear();
    s.classNames = kDefaultClassNames;
    s.trust.clear();
    s.quarantine.clear();
    s.settings.clear();
    s.log.clear();
    s.highMode = true;
    s.ipc = 0;
    s.classResult = 0;
    // Clearing the flags after the join lets the next StartScan start at once.
    s.playing = s.paused = s.stop = false;
}

// Replaces any earlier result for the same name.
FAKE_EXPORT void FakeScan_SetResult(const char* name, int32_t result) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.results[name] = result;
}

FAKE_EXPORT void FakeScan_SetScript(const char* script) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Null empties the script, which makes the next scan play the default one.
    s.script = script ? script : "";
}

// Null restores the built-in default.
FAKE_EXPORT void FakeScan_SetClassNames(const char16_t* json) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.classNames = json ? json : kDefaultClassNames;
}

// Adds a record directly: there is no duplicate check, forced result or log entry, and the type
// and flag are stored as given.
FAKE_EXPORT void FakeScan_AddTrustRecord(const char16_t* path, const char16_t* name, uint32_t type,
                                         uint32_t flag) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.trust.push_back({path ? path : u"", name ? name : u"", type, flag});
}

// Null strings are stored as empty ones, and records are delivered in the order they are added.
FAKE_EXPORT void FakeScan_AddQuarantineRecord(const char16_t* path, const char16_t* name,
                                              const char16_t* id, int64_t time, int64_t size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quarantine.push_back({path ? path : u"", name ? name : u"", id ? id : u"", time, size});
}

// Copies up to `capacity` bytes of the log with no terminator and returns how many were copied. A
// null buffer or a non-positive capacity returns the full length instead.
FAKE_EXPORT int32_t FakeScan_CallLog(char* buffer, int32_t capacity) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (buffer == nullptr || capacity <= 0) {
        return static_cast<int32_t>(s.log.size());
    }
    // A return equal to `capacity` may mean the log was cut short.
    std::size_t n = std::min<std::size_t>(s.log.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, s.log.data(), n);
    return static_cast<int32_t>(n);
}

// Returns 1 at once when no scan is playing, otherwise 1 if the scan ends within `timeoutMs` and 0
// if it does not.
FAKE_EXPORT int32_t FakeScan_WaitIdle(int32_t timeoutMs) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The predicate is re-checked on each wake, because pause and resume signal the same condition
    // variable.
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !s.playing; })
               ? 1
               : 0;
}
