// kytray-scan: scans paths through the same adapter and wrapper as the client.
// Exit status as the engine's own scanners: 0 clean, 1 threats found, 2 error (or a
// file that could not be scanned, when no threat was found).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/scan_interface/scan_interface.h"
#include "foundation/string_util.h"

namespace {

// Shown on stdout for --help, and after the usage text on stderr for bad options or a missing
// target.
const char kUsage[] =
    "Usage: kytray-scan [OPTIONS] PATH...\n"
    "       kytray-scan --list-quarantine [--json]\n"
    "       kytray-scan --restore ID\n"
    "       kytray-scan --version\n"
    "\n"
    "Scans files and folders with the product's scan engine.\n"
    "\n"
    "  --quarantine       move every file with a threat into the quarantine\n"
    "  --json             print the result as one JSON document\n"
    "  --standard         standard mode: one file at a time (default: the product's mode)\n"
    "  --no-cache         scan every file, also those unchanged since a clean scan\n"
    "  --list-quarantine  list the quarantine\n"
    "  --restore ID       put a quarantined file back where it was\n"
    "  --version          print the version of the signatures in force\n"
    "  --help             show this text\n"
    "\n"
    "Names are printed with control characters escaped (\\n, \\x1b, ...) and a\n"
    "backslash doubled; in JSON a byte that is not UTF-8 is \\udcXX (U+DC80 + byte).\n"
    "\n"
    "Exit status: 0 no threat found, 1 threats found, 2 an error occurred or a file\n"
    "could not be scanned.\n";

// A text as a terminal may show it: nothing in a name can start a new line, move
// the cursor, recolour or reorder the output. Control characters, bidirectional
// marks and line separators are escaped, a byte that is not UTF-8 as \xHH, and a
// backslash doubled so that every escape reads one way.
std::string Shown(const AString& text) {
    std::string out;
    char escape[16];
    // The text is walked as UTF-16 units. Bytes that are not UTF-8 arrive as the units DC80–DCFF,
    // following the mapping the usage text describes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is a single character above U+FFFF. For example,
        // U+1F600 arrives as D83D DE00 and is copied whole.
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        // Named escapes are tried first. Because a backslash is doubled, a literal "\x41" in a
        // name prints as "\\x41" and cannot pass for an escape.
        const char* named = c == u'\\'   ? "\\\\"
                            : c == u'\n' ? "\\n"
                            : c == u'\r' ? "\\r"
                            : c == u'\t' ? "\\t"
                                         : nullptr;
        if (named != nullptr) {
            out += named;
        } else if (pair) {
            // The i++ skips the low surrogate just consumed, and the loop's ++i moves past it.
            out += KY::ToUtf8(text.substr(i++, 2));
        } else if (c < 0x20 || c == 0x7F || (c >= 0xDC80 && c <= 0xDCFF)) {
            // A control character, or a byte that is not UTF-8.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c & 0xFF));
            // Every value reaching this branch fits in its low byte. U+DC9F, which stands for byte
            // 0x9F, prints as \x9f; a tab has a name, but 0x1B prints as \x1b.
            out += escape;
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
                   (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
                   c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            // Any other unit is copied one at a time as UTF-8.
            out += KY::ToUtf8(text.substr(i, 1));
        }
    }
    return out;
}

std::string Shown(const std::string& bytes) {
    // Bytes are decoded with FromUtf8Escaped, so invalid bytes reach the overload above as
    // DC80–DCFF and print as \xHH.
    return Shown(KY::FromUtf8Escaped(bytes));
}

// A small JSON writer: objects and arrays of already written values.
std::string JsonObject(const std::vector<std::pair<const char*, std::string>>& fields, int indent) {
    // Each value must already be JSON text. Keys are wrapped in quotes but never escaped, so they
    // must be plain literals.
    if (fields.empty()) {
        return "{}";
    }
    // indent is the column of the closing brace, and members sit two columns further in. Each
    // threat object uses 4 because it sits in an array at 2, which sits in the root at 0.
    std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
    std::string out = "{\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += pad + "\"" + fields[i].first + "\": " + fields[i].second;
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    return out + std::string(static_cast<std::size_t>(indent), ' ') + "}";
}

std::string JsonArray(const std::vector<std::string>& items, int indent) {
    // An empty array is written "[]" on one line, with no padding.
    if (items.empty()) {
        return "[]";
    }
    std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += pad + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + std::string(static_cast<std::size_t>(indent), ' ') + "]";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string ProgramDir() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so only the returned length n is used. The result is "."
    // when the link cannot be read.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

std::string Describe(const KY::SystemException& e) {
    // Exception text is escaped like every other string before it is printed.
    return Shown(KY::DescribeException(e));
}

// Holds owned copies of the report's strings, so nothing points back into a report after OnReport
// returns. handleType is handed back for disposal, and disposeResult stays -1 unless --quarantine
// tries one.
struct Threat {
    AString path;
    AString name;
    AString type;
    AString threatId;
    int32_t handleType = 0;
    uint32_t fileKind = 0;
    AString size, time;
    bool quarantined = false;
    int32_t disposeResult = -1;
};

// reason is the numeric code and text is its wording; JSON output carries both.
struct NotScanned {
    AString path;
    uint32_t reason = 0;
    AString text;
};

// Shared by OnReport and main. main waits on done until finished is true, and reads the results
// only after that. json is set before the scan starts.
struct Session {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    uint32_t endProgress = 0;
    uint32_t files = 0;
    int64_t startTime = 0;
    std::vector<Threat> threats;
    std::vector<NotScanned> notScanned;
    bool json = false;
};

void OnReport(ScanReport* report) {
    // pContext is the Session placed in the callback struct by main.
    Session& s = *static_cast<Session*>(report->pContext);
    const ScanStateInfo& st = *report->pState;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.startTime = st.nScanStartTime;
    // finished is set and done notified while the lock is held, so main's predicate cannot miss
    // the end.
    if (st.nMsgType == KY_SCAN_MSG_END) {
        s.finished = true;
        s.endProgress = st.nScanProgress;
        s.files = st.nScanFileCnt;
        s.done.notify_all();
        return;
    }
    // State messages carry only the start time kept above. The per-file fields below are read only
    // for the other message types.
    if (st.nMsgType == KY_SCAN_MSG_STATE) {
        return;
    }
    s.files = st.nScanFileCnt;
    const ScanFileInfo& file = *report->pFile;
    if (file.nFileState == KY_FILE_NOT_SCANNED) {
        NotScanned n{KY::FromWide(file.pFilePath), file.nReason, KY::FromWide(file.pReasonText)};
        // In text mode each line is printed and flushed as the report arrives, so output follows
        // the scan. In JSON mode everything waits for the final document.
        if (!s.json) {
            std::printf("%s: not scanned: %s\n", Shown(n.path).c_str(), Shown(n.text).c_str());
            std::fflush(stdout);
        }
        s.notScanned.push_back(std::move(n));
        return;
    }
    // Reports that are neither not-scanned nor threats are dropped. Those files are still counted
    // through nScanFileCnt.
    if (file.nFileState != KY_FILE_THREAT) {
        return;
    }
    Threat t;
    t.path = KY::FromWide(file.pFilePath);
    // pVirus is read only for a threat report.
    t.name = KY::FromWide(report->pVirus->pVirusName);
    t.type = KY::FromWide(report->pVirus->pVirusType);
    t.threatId = KY::FromWide(report->pVirus->pThreatId);
    t.handleType = report->pVirus->iHandleType;
    t.fileKind = file.nFileKind;
    t.size = KY::FromWide(file.pFileSize);
    t.time = KY::FromWide(file.pFileTime);
    if (!s.json) {
        std::printf("%s: %s FOUND\n", Shown(t.path).c_str(), Shown(t.name).c_str());
        std::fflush(stdout);
    }
    s.threats.push_back(std::move(t));
}

// The quarantine as the adapter lists it: whole paths, whatever their length.
class QuarantineLister : public IReadOneVirFileCallBack {
public:
    struct Item {
        AString id, path, virus;
        int64_t time = 0, size = 0;
    };
    std::vector<Item> items;
    // ReadQuarantine calls this once per record. Null records are skipped, and items keep call
    // order.
    int32_t ReadOneVirFile(const QuarantineRecord* r) override {
        if (r != nullptr) {
            items.push_back({KY::FromWide(r->pItemId), KY::FromWide(r->pFilePath),
                             KY::FromWide(r->pVirusName), r->nTime, r->nSize});
        }
        return 0;
    }
};

std::string AbsolutePath(const std::string& path) {
    // A relative path gets the working folder in front, without normalising: "a/../b" run from
    // /home/u becomes /home/u/a/../b. If getcwd fails, the path stays relative.
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return path;
    }
    return std::string(cwd) + "/" + path;
}

// The adapter passes over a target it cannot reach; a user who named it hears why.
bool Reachable(const std::string& shown, const std::string& path) {
    struct stat st {};
    // stat follows symlinks. Regular files and folders must also open read-only, and the
    // descriptor is closed at once. Other file types pass on stat alone. On failure, errno comes
    // from whichever call failed, and the name is shown as the user typed it.
    int rc = stat(path.c_str(), &st);
    if (rc == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        rc = fd < 0 ? -1 : close(fd);
    }
    if (rc != 0) {
        std::fprintf(stderr, "kytray-scan: %s: %s\n", Shown(shown).c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

int ListQuarantine(IAdapterInterface* adapter, bool json) {
    QuarantineLister lister;
    // A non-zero return from ReadQuarantine gives status 2. An empty quarantine prints "[]" in
    // JSON and nothing in text.
    if (adapter->vtbl->ReadQuarantine(adapter, &lister) != 0) {
        std::fprintf(stderr, "kytray-scan: the quarantine cannot be read\n");
        return 2;
    }
    if (json) {
        std::vector<std::string> items;
        for (const QuarantineLister::Item& item : lister.items) {
            items.push_back(JsonObject({{"id", KY::JsonQuote(item.id)},
                                        {"path", KY::JsonQuote(item.path)},
                                        {"virus", KY::JsonQuote(item.virus)},
                                        {"time", std::to_string(item.time)},
                                        {"size", std::to_string(item.size)}},
                                       2));
        }
        std::printf("%s\n", JsonArray(items, 0).c_str());
    } else {
        for (const QuarantineLister::Item& item : lister.items) {
            // Each text line holds the id, the virus name and the path, separated by two spaces.
            // The id is what --restore takes.
            std::printf("%s  %s  %s\n", Shown(item.id).c_str(), Shown(item.virus).c_str(),
                        Shown(item.path).c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quarantine = false, json = false, standard = false, noCache = false;
    bool listQuarantine = false;
    bool version = false;
    std::string restoreId;
    std::vector<std::string> paths;
    // Options may sit anywhere among the paths. After "--", every argument is a path, even one
    // starting with "-". A lone "-" is rejected as an unknown option.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--quarantine") {
            quarantine = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--standard") {
            standard = true;
        } else if (a == "--no-cache") {
            noCache = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--list-quarantine") {
            listQuarantine = true;
        } else if (a == "--restore") {
            // The next argument becomes the ID as is, even if it looks like an option.
            if (i + 1 == argc) {
                std::fprintf(stderr, "kytray-scan: --restore needs an ID\n%s", kUsage);
                return 2;
            }
            restoreId = argv[++i];
        } else if (a == "--") {
            for (++i; i < argc; ++i) {
                paths.push_back(argv[i]);
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kytray-scan: unknown option %s\n%s", Shown(a).c_str(), kUsage);
            return 2;
        } else {
            paths.push_back(a);
        }
    }
    // Paths may come with another mode, but then they are ignored. The order of precedence below
    // is --version, then --list-quarantine, then --restore, then the scan.
    if (paths.empty() && !listQuarantine && restoreId.empty() && !version) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool unreachable = false;
    std::vector<AString> widePaths;
    // Paths are checked only when scanning. Each unreachable path prints its reason and later
    // forces status 2. If none remain, the run ends before the adapter is loaded.
    if (!listQuarantine && restoreId.empty() && !version) {
        for (const std::string& p : paths) {
            std::string absolute = AbsolutePath(p);
            if (Reachable(p, absolute)) {
                widePaths.push_back(KY::FromUtf8Escaped(absolute));
            } else {
                unreachable = true;
            }
        }
        if (widePaths.empty()) {
            return 2;
        }
    }

    const char* libEnv = std::getenv("KY_SCAN_ADAPTER");
    // A non-empty KY_SCAN_ADAPTER names the library. Otherwise ScanDispatchAdapter.so beside the
    // executable is used.
    std::string library = libEnv != nullptr && *libEnv != 0
                              ? std::string(libEnv)
                              : ProgramDir() + "/ScanDispatchAdapter.so";
    std::unique_ptr<ScanInterface> scan;
    try {
        // Loading fails with a SystemException, which gives status 2 before any adapter call.
        scan = std::make_unique<ScanInterface>(KY::FromUtf8Escaped(library).c_str());
    } catch (const KY::SystemException& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Describe(e).c_str());
        return 2;
    }
    IAdapterInterface* adapter = scan->Sdk().GetAdapterInterface();

    if (version) {
        // The engine reports the set it loaded: a moment for one that is coming up, none
        // for one that cannot be reached (the version last recorded is printed then).
        for (int waited = 0; waited < 60000 && !scan->Is_Ipc_Ready() &&
                             scan->Get_Engine_Status(KY_STATUS_ENGINE) != 2;
             waited += 100) {
            // Polls every 100 ms, up to 60000 ms (600 passes). It stops early once IPC is ready or
            // Get_Engine_Status reports 2.
            usleep(100000);
        }
        // The buffer is zeroed, so a success that writes nothing leaves buffer[0] at 0 and still
        // counts as unknown.
        char16_t buffer[256] = {};
        if (adapter->vtbl->GetSignatureVersion(adapter, buffer, 256) != 0 || buffer[0] == 0) {
            std::fprintf(stderr, "kytray-scan: the signature version is not known\n");
            return 2;
        }
        std::printf("%s\n", Shown(AString(buffer)).c_str());
        return 0;
    }
    if (listQuarantine) {
        return ListQuarantine(adapter, json);
    }
    if (!restoreId.empty()) {
        int32_t rc =
            adapter->vtbl->RestoreQuarantine(adapter, KY::FromUtf8Escaped(restoreId).c_str());
        // Three known codes get their own wording; any other non-zero code gets the generic text.
        const char* why = rc == KY_ERR_TARGET_EXISTS  ? "a file already stands at the original path"
                          : rc == KY_ERR_HASH_CHANGED ? "the quarantined copy changed"
                          : rc == KY_ERR_NOT_FOUND    ? "no such item"
                                                      : "restore failed";
        if (rc != 0) {
            std::fprintf(stderr, "kytray-scan: %s: %s\n", Shown(restoreId).c_str(), why);
            return 2;
        }
        std::printf("%s: restored\n", Shown(restoreId).c_str());
        return 0;
    }

    Session session;
    session.json = json;
    // OnReport receives &session as pContext. session lives on main's stack until main returns.
    SCAN_CALLBACK_STRUCT callback{&OnReport, &session};
    auto started = std::chrono::steady_clock::now();
    try {
        // The callback is registered before Custom_Scan, so reports from the start of the scan
        // reach OnReport.
        scan->Set_Scan_Result_Callback(&callback);
        // This command's mode is its own: the product's setting is left alone.
        uint32_t options = (standard ? uint32_t{KY_FILE_SCAN_STANDARD_MODE} : 0u) |
                           (noCache ? uint32_t{KY_FILE_SCAN_NO_CACHE} : 0u);
        // Both flags off gives 0, which leaves the engine's default mode and cache in place.
        scan->Custom_Scan(widePaths, options);
    } catch (const KY::SystemException& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Describe(e).c_str());
        return 2;
    } catch (const KY::Error& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Shown(KY::FromWide(e.GetMessage())).c_str());
        return 2;
    }
    {
        std::unique_lock<std::mutex> lock(session.mutex);
        // The predicate form copes with END arriving before the wait begins, and with spurious
        // wake-ups.
        session.done.wait(lock, [&] { return session.finished; });
    }
    try {
        // A failing Stop is ignored, because every result has already been collected.
        scan->Stop();
    } catch (const KY::SystemException&) {
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // An aborted end makes the final status 2, even when threats were found.
    bool aborted = session.endProgress == KY_SCAN_PROGRESS_ABORTED;
    std::string engineError;
    if (aborted) {
        // The engine's own reason, when it could not start.
        char16_t reason[2048] = {};
        // The engine's reason is read only after an abort; FromWide is bounded by the buffer's
        // 2048 units.
        if (adapter->vtbl->GetSetting(adapter, KY_ADAPTER_STATE_ENGINE_ERROR, reason, 2048) == 0) {
            engineError = Shown(KY::FromWide(reason, 2048));
        }
    }

    // Records for the history, as the client writes them: each threat, then the summary.
    uint32_t quarantined = 0;
    for (std::size_t i = 0; i < session.threats.size(); ++i) {
        Threat& t = session.threats[i];
        if (quarantine) {
            __ST_MALWARE_INFO__ info{t.handleType, t.path.c_str(), t.name.c_str(), true};
            try {
                // 0 means moved. Any other return value, or the errno of a thrown SystemException,
                // counts as a failure.
                t.disposeResult = scan->Dispose_Malware(info);
            } catch (const KY::SystemException& e) {
                t.disposeResult = static_cast<int32_t>(e.GetErrNum());
            }
            t.quarantined = t.disposeResult == 0;
            quarantined += t.quarantined ? 1 : 0;
            if (!json) {
                std::printf("%s: %s\n", Shown(t.path).c_str(),
                            t.quarantined ? "moved to quarantine" : "quarantine failed");
            }
        }
        ScanLogDetail d;
        // Zeroing clears every field that is not set below.
        std::memset(&d, 0, sizeof d);
        d.nScanStartTime = session.startTime;
        d.iHandleType = t.handleType;
        // Writes 3 when the file was quarantined, 1 when quarantine was tried and failed, and 0
        // without --quarantine.
        d.iHandleRes = quarantine ? (t.quarantined ? 3 : 1) : 0;
        d.nScanType = 0;
        d.nFlag = 1;
        d.nFileKind = t.fileKind;
        KY::CopyToField(d.szFilePath, 520, t.path);
        KY::CopyToField(d.szVirusName, 50, t.name);
        KY::CopyToField(d.szVirusType, 30, t.type);
        KY::CopyToField(d.szFileSize, 33, t.size);
        KY::CopyToField(d.szFileTime, 33, t.time);
        scan->Set_Log_Detail_Info(&d);
    }
    ScanSummary summary{};
    summary.nScanFileCnt = session.files;
    summary.nVirusCnt = static_cast<uint32_t>(session.threats.size());
    summary.nDealCnt = quarantined;
    // Time is rounded to the nearest second (2.5 s gives 3, 2.4 s gives 2). The end time is the
    // engine's start time plus that figure.
    summary.nScanTime = static_cast<int64_t>(seconds + 0.5);
    summary.nStartTime = session.startTime;
    summary.nEndTime = session.startTime + summary.nScanTime;
    summary.nScanType = 0;
    // The completed flag is !aborted. The count of quarantined files goes in nDealCnt.
    scan->Set_Scan_Finished(!aborted, &summary);

    if (json) {
        std::vector<std::string> threats, notScanned;
        for (const Threat& t : session.threats) {
            std::vector<std::pair<const char*, std::string>> fields = {
                {"path", KY::JsonQuote(t.path)},
                {"name", KY::JsonQuote(t.name)},
                {"type", KY::JsonQuote(t.type)},
                {"sha256", KY::JsonQuote(t.threatId)}};
            if (quarantine) {
                fields.emplace_back("quarantined", JsonBool(t.quarantined));
            }
            threats.push_back(JsonObject(fields, 4));
        }
        for (const NotScanned& n : session.notScanned) {
            notScanned.push_back(JsonObject({{"path", KY::JsonQuote(n.path)},
                                             {"reason", KY::JsonQuote(n.text)},
                                             {"code", std::to_string(n.reason)}},
                                            4));
        }
        char secondsText[32];
        // Three decimals match the text summary. The value goes out unquoted, as a JSON number.
        std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
        std::vector<std::pair<const char*, std::string>> root = {
            {"threats", JsonArray(threats, 2)},
            {"not_scanned", JsonArray(notScanned, 2)},
            {"scanned_files", std::to_string(session.files)},
            {"infected_files", std::to_string(session.threats.size())},
            {"not_scanned_files", std::to_string(session.notScanned.size())},
            {"seconds", secondsText},
            {"completed", JsonBool(!aborted)}};
        if (quarantine) {
            root.emplace_back("quarantined_files", std::to_string(quarantined));
        }
        std::printf("%s\n", JsonObject(root, 0).c_str());
    } else {
        std::printf("\n----------- SCAN SUMMARY -----------\n");
        std::printf("Scanned files: %u\n", session.files);
        std::printf("Infected files: %zu\n", session.threats.size());
        std::printf("Not scanned files: %zu\n", session.notScanned.size());
        if (quarantine) {
            std::printf("Quarantined files: %u\n", quarantined);
        }
        std::printf("Time: %.3f sec\n", seconds);
    }
    std::fflush(stdout);
    // Status precedence is: aborted gives 2, then any threat gives 1, then an unreachable or
    // unscanned file gives 2, else 0. A threat plus an unreadable file therefore gives 1.
    if (aborted) {
        if (engineError.empty()) {
            std::fprintf(stderr, "kytray-scan: the scan engine was lost; the scan is incomplete\n");
        } else {
            std::fprintf(stderr, "kytray-scan: the scan is incomplete: %s\n", engineError.c_str());
        }
        return 2;
    }
    if (!session.threats.empty()) {
        return 1;
    }
    return unreachable || !session.notScanned.empty() ? 2 : 0;
}
