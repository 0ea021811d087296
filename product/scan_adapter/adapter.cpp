/*
 * Adapter is one object per process, created on first use. It joins four parts: the product
 * store's records (settings, trust list, quarantine and history), a quarantine built only when
 * those records opened, a rescan cache, and an engine service. The constructor sets these up in
 * that order, then sets the engine limits and the ready callback before starting the engine. Every
 * scan goes through StartScan, which runs under m_scanMutex, retires the finished job and starts a
 * ScanJob on the engine. The threat names found by a scan are kept under m_namesMutex, and Dispose
 * later reads them. Settings fall back to defaults, are checked before they are stored and take
 * effect after. Events go to the system log as "@cee:" JSON lines.
 */
#include "product/scan_adapter/adapter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "foundation/string_util.h"
#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/text.h"
#include "product/store/store.h"
#include "sdk/settings_interface.h"

namespace kyscan {

namespace {

// Guarded by g_instanceMutex: Instance creates the object lazily and Shutdown deletes it. A
// reference returned by Instance must not be used after Shutdown; a later Instance call builds a
// fresh object.
std::mutex g_instanceMutex;
Adapter* g_instance = nullptr;

// dladdr on an address inside this code finds the shared object that holds it. realpath resolves
// links, and the normalized raw name is used when that fails. "." is returned when the object
// cannot be found at all.
std::string ModuleDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleDir), &info) == 0 ||
        info.dli_fname == nullptr) {
        return ".";
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return ParentDir(NormalizePath(info.dli_fname));
    }
    return ParentDir(resolved);
}

// The data folder comes from the store, which is given an address in this module. If that throws,
// the error is logged and "<module dir>/data" is used. KY_SIGNATURES_DIR replaces the signatures
// folder only when it is set and not empty.
AdapterPaths DefaultPaths() {
    AdapterPaths p;
    try {
        p.dataDir = kystore::DataDir(reinterpret_cast<const void*>(&ModuleDir));
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("data folder: ") + e.what());
        p.dataDir = ModuleDir() + "/data";
    }
    const char* sigs = std::getenv("KY_SIGNATURES_DIR");
    p.signaturesDir = (sigs != nullptr && *sigs != 0) ? sigs : ModuleDir() + "/signatures";
    return p;
}

// "container=>member" names a member of a container, but only when no file has the
// full name: a file may well be called "legit.txt=>x". Returns the file the path
// stands for; `member` tells whether that is the container of a named member.
std::string ReportedFile(const std::string& raw, bool* member) {
    *member = false;
    // A path that exists under its full name always wins, whatever it contains.
    std::string full = NormalizePath(raw);
    struct stat st {};
    if (LstatPath(full, &st)) {
        return full;
    }
    // Each "=>" is tried from left to right, so the shortest prefix that is a regular file is
    // taken. Example: "/a/b.zip=>doc/x.exe" with no such file returns "/a/b.zip" with *member
    // true.
    for (std::size_t arrow = raw.find("=>"); arrow != std::string::npos;
         arrow = raw.find("=>", arrow + 2)) {
        std::string container = NormalizePath(raw.substr(0, arrow));
        if (LstatPath(container, &st) && S_ISREG(st.st_mode)) {
            *member = true;
            return container;
        }
    }
    // Neither the full name nor any prefix exists: the normalized full path is returned with
    // *member false, so callers may act on a path that is gone.
    return full;
}

// For callers that only need the file, not whether it was a container.
std::string ReportedFile(const std::string& raw) {
    bool member = false;
    return ReportedFile(raw, &member);
}

// Only plain decimal digits are accepted: no sign, no spaces, not empty. The limit of 12 digits
// keeps strtoull far from overflow, since 999999999999 fits easily in 64 bits. The range is
// inclusive, and *out is left unchanged on any failure.
bool ParseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t* out) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    uint64_t v = std::strtoull(text.c_str(), nullptr, 10);
    if (v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// Every id in the inclusive range from QUARANTINE_PATH to RESCAN_CACHE_SIZE counts as a setting.
// KY_ADAPTER_STATE_ENGINE_ERROR is handled before this check in GetSetting.
bool IsKnownSetting(uint32_t id) {
    return id >= KY_ADAPTER_SETTING_QUARANTINE_PATH && id <= KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE;
}

// store_kv key: when a process last had the engine load another set (seconds).
constexpr const char* kSignatureReloadKey = "signature_reload_time";
// The engine judges with the former set until the new one is loaded; what it finds
// clean meanwhile is not remembered under the new set's name.
constexpr int64_t kReloadSettleSeconds = 300;
// The default number of rescan cache entries. It is also the value reported as the setting's
// default.
constexpr uint64_t kRescanCacheSize = 500000;

}  // namespace

// The constructor runs while the lock is held, so callers that arrive during the first call wait
// until the whole object, engine start included, is built.
Adapter& Adapter::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) {
        g_instance = new Adapter(DefaultPaths());
    }
    return *g_instance;
}

// Deleting the object stops a running scan and the engine; see the destructor.
void Adapter::Shutdown() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

// If the store cannot be opened, m_records stays empty. Every method that checks m_records then
// declines or skips its records, and no quarantine is built.
Adapter::Adapter(const AdapterPaths& paths) : m_paths(paths) {
    try {
        m_store = kystore::Store::Open(m_paths.dataDir + "/product.db");
        m_records = std::make_unique<AdapterRecords>(m_store);
    } catch (const std::exception& e) {
        // Scanning still works; the trust list, quarantine and history do not.
        Diag(Severity::Error, std::string("product store unavailable: ") + e.what());
        m_records.reset();
    }
    // At this point the quarantine path is the stored value, or dataDir + "/quarantine" when
    // nothing is stored.
    std::string value;
    GetSetting(KY_ADAPTER_SETTING_QUARANTINE_PATH, &value);
    if (m_records) {
        // The quarantine lock file lives in the data folder. The quarantine is kept even when
        // SetDir refuses the folder; the failure is only logged.
        m_quarantine =
            std::make_unique<Quarantine>(*m_records, value, m_paths.dataDir + "/quarantine.lock");
        if (!m_quarantine->SetDir(value)) {
            Diag(Severity::Error, "quarantine folder unusable: " + value);
        }
        m_quarantine->Recover();
    }
    GetSetting(KY_ADAPTER_SETTING_SCAN_MODE, &value);
    // Any value but "0" means high mode, so the default "1" turns it on.
    m_highMode = value != "0";
    // The cache is built even without a store. Its size comes from the setting, checked by
    // RescanCacheSize.
    m_cache = std::make_unique<ScanCache>(m_paths.dataDir + "/scan_cache.db", RescanCacheSize());

    EngineService::Config config;
    config.dataDir = m_paths.dataDir;
    config.signaturesDir = m_paths.signaturesDir;
    // The environment variable overrides the stored setting when it is set and not empty.
    const char* socket = std::getenv("KY_CLAMD_SOCKET");
    if (socket != nullptr && *socket != 0) {
        config.configuredSocket = socket;
    } else if (GetSetting(KY_ADAPTER_SETTING_ENGINE_SOCKET, &value) == 0) {
        config.configuredSocket = value;
    }
    // Limits reads m_records, which is why the store is opened first.
    config.limits = Limits();
    m_engine = std::make_unique<EngineService>(config);
    // Runs each time the engine reports it is ready. It records the signature version, the engine
    // text and the engine's reload time.
    m_engine->SetOnReady([this](const std::string& engine, const std::string& sigs) {
        std::string version = sigs;
        if (version.empty()) {
            // Another engine's own databases: "ClamAV 1.4.6/27480/date"
            std::size_t slash = engine.find('/');
            // Example: "ClamAV 1.4.6/27480/date" has its first slash after "1.4.6". The text up to
            // the next slash gives "27480". With only one slash, the length overflows and substr
            // takes the rest of the text. With no slash, the version is "0".
            version = slash == std::string::npos
                          ? "0"
                          : engine.substr(slash + 1, engine.find('/', slash + 1) - slash - 1);
        }
        // Failures to record are logged and ignored, so a store error never stops the engine from
        // reporting ready.
        if (m_records) {
            try {
                m_records->PutInfo(kystore::kSignatureVersionKey, version);
                m_records->PutInfo("engine_version", engine);
                if (m_engine->ReloadedAt() != 0) {
                    m_records->PutInfo(kSignatureReloadKey, std::to_string(m_engine->ReloadedAt()));
                }
            } catch (const std::exception& e) {
                Diag(Severity::Error,
                     std::string("cannot record the signature version: ") + e.what());
            }
        }
    });
    // The ready callback is installed before Start.
    m_engine->Start();
}

// The jobs hold a reference to *m_engine, so they are stopped and destroyed before the engine
// stops.
Adapter::~Adapter() {
    {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        if (m_job) {
            m_job->Control(KY_SCAN_STOP);
            m_job.reset();
        }
        m_retired.clear();
    }
    m_engine->Stop();
}

// Ready maps to 0; any other state is passed on as its numeric value.
int32_t Adapter::IpcState() const {
    return m_engine->GetState() == EngineService::State::Ready
               ? 0
               : static_cast<int32_t>(m_engine->GetState());
}

// Reports the raw engine state, the scan status (0 when no job exists) or KY_ERR_FAILED for any
// other query.
int32_t Adapter::EngineStatus(uint32_t query) const {
    if (query == KY_STATUS_ENGINE) {
        return static_cast<int32_t>(m_engine->GetState());
    }
    if (query == KY_STATUS_SCAN) {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        return m_job ? m_job->Status() : 0;
    }
    return KY_ERR_FAILED;
}

// The numeric defaults follow the product's settings page through ProductLimits. Ids without a
// case, such as the socket, trust and log paths, default to "". GetSetting reports that as not
// found, so those features stay off until set.
std::string Adapter::DefaultSetting(uint32_t id) {
    EngineLimits product = ProductLimits();
    switch (id) {
        case KY_ADAPTER_SETTING_QUARANTINE_PATH:
            return m_paths.dataDir + "/quarantine";
        case KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB:
            return std::to_string(product.maxFileSizeMb);
        case KY_ADAPTER_SETTING_MAX_SCAN_SIZE_MB:
            return std::to_string(product.maxScanSizeMb);
        case KY_ADAPTER_SETTING_MAX_RECURSION:
            return std::to_string(product.maxRecursion);
        case KY_ADAPTER_SETTING_MAX_FILES:
            return std::to_string(product.maxFiles);
        case KY_ADAPTER_SETTING_SCAN_MODE:
        case KY_ADAPTER_SETTING_RESCAN_CACHE:
            return "1";
        case KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE:
            return std::to_string(kRescanCacheSize);
        default:
            return "";
    }
}

// Starts from EngineLimits' own defaults and returns them unchanged without a store. maxFileSizeMb
// and maxFiles are never touched here.
EngineLimits Adapter::ProductLimits() {
    EngineLimits l;
    if (!m_records) {
        return l;
    }
    // The settings page's scan options; the defaults are the settings library's.
    auto product = [&](int32_t number, int64_t fallback, int64_t min, int64_t max) {
        int64_t v = m_records->ProductSetting(number).value_or(fallback);
        // Clamps to [min, max]. Example: a stored scan layer of 0 becomes 1, and 250 becomes 100.
        return v < min ? min : v > max ? max : v;
    };
    l.scanArchives = product(KY_SETTING_SCAN_PACKAGE, 1, 0, 1) != 0;
    l.maxRecursion = static_cast<uint32_t>(product(KY_SETTING_MALWARE_SCAN_LAYER, 10, 1, 100));
    // The archive size limit replaces the default only while the skip-large-archives option is on
    // (not 0).
    if (product(KY_SETTING_SCAN_SKIP_PACKAGE, 1, 0, 1) != 0) {
        // Archives larger than this are not opened whole: the engine stops there.
        l.maxScanSizeMb =
            static_cast<uint64_t>(product(KY_SETTING_SCAN_PACKAGE_SIZE, 100, 1, 4000));
    }
    return l;
}

// The adapter's own stored settings override the product's, each only when it parses within its
// range. Missing, invalid or unreadable values leave the product value.
EngineLimits Adapter::Limits() {
    EngineLimits l = ProductLimits();
    if (!m_records) {
        return l;
    }
    auto own = [&](uint32_t id, uint64_t min, uint64_t max, uint64_t* out) {
        uint64_t n = 0;
        try {
            std::optional<std::string> v = m_records->GetSetting(id);
            if (v && ParseNumber(*v, min, max, &n)) {
                *out = n;
            }
        } catch (const std::exception&) {
        }
    };
    // These are uint32 fields but own writes uint64, so they go through 64-bit copies and are
    // narrowed after. Their ranges fit in 32 bits.
    uint64_t recursion = l.maxRecursion, files = l.maxFiles;
    own(KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB, 1, 4000, &l.maxFileSizeMb);
    own(KY_ADAPTER_SETTING_MAX_SCAN_SIZE_MB, 1, 4000, &l.maxScanSizeMb);
    own(KY_ADAPTER_SETTING_MAX_RECURSION, 1, 100, &recursion);
    own(KY_ADAPTER_SETTING_MAX_FILES, 1, 1000000, &files);
    l.maxRecursion = static_cast<uint32_t>(recursion);
    l.maxFiles = static_cast<uint32_t>(files);
    // Example: a stored 4000 MB is cut down to kEngineMaxFileSizeMb whenever that cap is lower.
    l.maxFileSizeMb = std::min(l.maxFileSizeMb, kEngineMaxFileSizeMb);
    return l;
}

int32_t Adapter::StartScan(int32_t scanType, std::vector<ScanTarget> targets,
                           PSCAN_CALLBACK_STRUCT cb, std::function<void(bool)> onFinished,
                           bool standardMode, bool useCache) {
    // Checked before taking the lock, so a bad callback never retires the finished job.
    if (cb == nullptr || cb->pfnCallback == nullptr) {
        return KY_ERR_FAILED;
    }
    std::lock_guard<std::mutex> lock(m_scanMutex);
    if (m_job && !m_job->IsFinished()) {
        return KY_ERR_BUSY;
    }
    // A finished job is kept in m_retired, not destroyed at once. The loop below frees only the
    // jobs whose ThreadsDone is true.
    if (m_job) {
        m_retired.push_back(std::move(m_job));
    }
    // The product's scan settings may have changed since the engine started: a
    // private engine starts again with them when no process scans, and this scan
    // waits for it.
    EngineLimits limits = Limits();
    // Limits are read again at every scan, so settings changed since the last scan apply to this
    // one.
    m_engine->SetLimits(limits);
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        it = (*it)->ThreadsDone() ? m_retired.erase(it) : it + 1;
    }
    ScanRequest request;
    request.scanType = scanType;
    request.targets = std::move(targets);
    if (m_records) {
        try {
            // If the trust list cannot be read, the scan still runs with no trusted paths.
            request.filter.trusted = m_records->TrustSet();
        } catch (const std::exception& e) {
            Diag(Severity::Error, std::string("trust list unreadable: ") + e.what());
        }
    }
    // Our own folders hold quarantined threats and the engine's databases.
    request.filter.skipped = {NormalizePath(m_paths.dataDir)};
    if (m_quarantine) {
        request.filter.skipped.push_back(m_quarantine->Dir());
    }
    // The callback struct is copied, so the caller's struct need not outlive this call.
    request.callback = *cb;
    // High mode needs both the adapter's mode and a caller that did not ask for standard mode.
    request.highMode = m_highMode && !standardMode;
    request.scanId = m_nextScanId++;
    request.startTime = NowSeconds();
    request.engineText = m_engine->EngineVersion() + "; signatures " + SignatureVersion();
    const int64_t started = request.startTime;
    // Logs the detection and remembers the threat name under its path and its sha256. A later
    // finding with the same key overwrites the earlier one. KnownThreatName and
    // MayDisposeContainer read these maps.
    request.onThreat = [this, scanType, started](const ThreatFound& t) {
        SystemLog(Severity::Warning,
                  "@cee: {\"event\":\"detection\",\"scan_start\":" + std::to_string(started) +
                      ",\"scan_type\":" + std::to_string(scanType) +
                      ",\"path\":" + JsonQuote(t.path) + ",\"virus\":" + JsonQuote(t.virusName) +
                      ",\"sha256\":\"" + t.sha256 + "\"}");
        std::lock_guard<std::mutex> names(m_namesMutex);
        m_threatNames[t.path] = t.virusName;
        m_threatIds[t.sha256] = t.virusName;
    };
    request.onFinished = std::move(onFinished);
    // A private engine may take minutes to load large databases; a configured one
    // that does not answer is not coming soon.
    request.engineWaitMs = m_engine->IsPrivate() ? 300000 : 60000;
    // Megabytes to bytes: 100 MB << 20 = 104857600.
    request.maxFileBytes = limits.maxFileSizeMb << 20;
    std::string cacheSetting;
    // The cache is used only when the caller allows it and the setting is not "0"; the default is
    // "1". OpenCache runs later, when the job calls openCache, with a copy of these limits.
    if (useCache && GetSetting(KY_ADAPTER_SETTING_RESCAN_CACHE, &cacheSetting) == 0 &&
        cacheSetting != "0") {
        request.openCache = [this, limits, maxBytes = request.maxFileBytes] {
            return OpenCache(limits, maxBytes);
        };
    }
    const char* wait = std::getenv("KY_ENGINE_WAIT_MS");
    if (wait != nullptr && *wait != 0) {
        // The environment wins over both defaults. atoi turns text that is not a number into 0.
        request.engineWaitMs = std::atoi(wait);
    }
    SystemLog(Severity::Notice,
              "@cee: {\"event\":\"scan_start\",\"scan_start\":" + std::to_string(started) +
                  ",\"scan_type\":" + std::to_string(scanType) +
                  ",\"targets\":" + std::to_string(request.targets.size()) + "}");
    // m_job is replaced only under m_scanMutex, so Control and EngineStatus never see a job half
    // set up.
    m_job = std::make_unique<ScanJob>(*m_engine, std::move(request));
    m_job->Start();
    return 0;
}

int32_t Adapter::StartQuick(PSCAN_CALLBACK_STRUCT cb, uint32_t classMask) {
    // The low six bits are the quick-scan classes, in the order used by ClassDescription. A mask
    // with none of them is refused.
    if ((classMask & 63u) == 0) {
        return KY_ERR_FAILED;  // no item selected
    }
    return StartScan(1, QuickScanTargets(classMask), cb);
}

int32_t Adapter::StartFull(PSCAN_CALLBACK_STRUCT cb, bool officeOnly) {
    // Scan type 3 scans office documents only; type 2 is a full scan.
    return StartScan(officeOnly ? 3 : 2, FullScanTargets(officeOnly), cb);
}

int32_t Adapter::StartCustom(PSCAN_CALLBACK_STRUCT cb, const std::vector<std::string>& paths,
                             uint32_t options) {
    // Any option bit other than standard mode and no-cache is refused.
    if ((options & ~(KY_FILE_SCAN_STANDARD_MODE | KY_FILE_SCAN_NO_CACHE)) != 0) {
        return KY_ERR_FAILED;
    }
    std::vector<ScanTarget> targets;
    for (const std::string& p : paths) {
        if (p.empty()) {
            continue;
        }
        ScanTarget t;
        // A path naming an archive member is scanned as its container. A list with only empty
        // paths still starts a scan with no targets.
        t.path = ReportedFile(p);
        t.followTop = true;
        t.module = 101;
        t.subModule = 0;
        targets.push_back(t);
    }
    return StartScan(0, std::move(targets), cb, nullptr,
                     (options & KY_FILE_SCAN_STANDARD_MODE) != 0,
                     (options & KY_FILE_SCAN_NO_CACHE) == 0);
}

int32_t Adapter::StartLeftOver(PSCAN_CALLBACK_STRUCT cb) {
    std::vector<ScanTarget> targets;
    std::vector<int64_t> rows;
    if (m_records) {
        try {
            std::set<std::string> seen;
            // Every undealt row is collected, even when its file is gone or listed twice. All of
            // them are then superseded, but only existing, distinct files are scanned.
            for (auto& [row, path] : m_records->UndealtThreats()) {
                rows.push_back(row);
                std::string p = ReportedFile(path);
                struct stat st {};
                if (!seen.insert(p).second || lstat(p.c_str(), &st) != 0) {
                    continue;  // gone since: nothing left to look at
                }
                ScanTarget t;
                t.path = p;
                t.module = 200;
                t.subModule = 11;
                targets.push_back(t);
            }
        } catch (const std::exception& e) {
            Diag(Severity::Error, std::string("scan history unreadable: ") + e.what());
        }
    }
    // The row ids are captured by value because the callback runs when the job finishes, after
    // this call returns.
    return StartScan(5, std::move(targets), cb, [this, rows](bool completed) {
        // Looked at again: a threat still there is reported anew by this scan.
        if (completed && m_records) {
            try {
                m_records->SupersedeThreats(rows);
            } catch (const std::exception& e) {
                Diag(Severity::Error, std::string("scan history not updated: ") + e.what());
            }
        }
    });
}

int32_t Adapter::Control(uint32_t action) {
    // Relies on KY_SCAN_STOP being the highest action value.
    if (action > KY_SCAN_STOP) {
        return KY_ERR_FAILED;
    }
    std::lock_guard<std::mutex> lock(m_scanMutex);
    if (!m_job) {
        // The client also stops after the end report.
        return action == KY_SCAN_STOP ? 0 : KY_ERR_NOT_READY;
    }
    return m_job->Control(action);
}

int32_t Adapter::SetScanMode(bool high) {
    // The flag changes even when storing it fails. Without a store, the call reports 0 although
    // the mode is not kept.
    m_highMode = high;  // takes effect at the next scan
    return SetSetting(KY_ADAPTER_SETTING_SCAN_MODE, high ? "1" : "0") == 0 || !m_records
               ? 0
               : KY_ERR_FAILED;
}

bool Adapter::HighMode() {
    return m_highMode;
}

// Bits 0 to 2 are system classes and bits 3 to 5 are user classes; the names in each group are
// joined with ";". Example: mask 13 (bits 0, 2, 3) gives {"System":"Running programs;Scheduled
// tasks"},{"User":"Shell profiles"}. With none of these bits, the first array is empty; the other
// four categories are fixed.
std::string Adapter::ClassNamesJson(uint32_t mask) const {
    static const char* const system[] = {"Running programs", "Autostart entries",
                                         "Scheduled tasks"};
    static const char* const user[] = {"Shell profiles", "Temporary folders", "Downloads"};
    auto join = [&](const char* const* names, unsigned firstBit) {
        std::string out;
        for (unsigned i = 0; i < 3; ++i) {
            if (mask & (1u << (firstBit + i))) {
                out += out.empty() ? "" : ";";
                out += names[i];
            }
        }
        return out;
    };
    std::string quick;
    std::string s = join(system, 0), u = join(user, 3);
    if (!s.empty()) {
        quick += "{\"System\":" + JsonQuote(s) + "}";
    }
    if (!u.empty()) {
        quick += std::string(quick.empty() ? "" : ",") + "{\"User\":" + JsonQuote(u) + "}";
    }
    return std::string("{") + "\"一键云查杀\":[" + quick + "]," +
           "\"全盘扫描\":[{\"Disk\":\"Local disks\"}]," +
           "\"自定义扫描\":[{\"Files\":\"Chosen files\"}]," +
           "\"宏病毒查杀\":[{\"Documents\":\"Office documents\"}]," +
           "\"遗留威胁扫描\":[{\"Threats\":\"Left-over threats\"}]}";
}

// Same bit order as ClassNamesJson, with descriptions joined by "; ". Bits above 5 are ignored.
std::string Adapter::ClassDescription(uint32_t mask) const {
    static const char* const what[] = {
        "executables of the running programs",
        "autostart entries, service units and the programs they start",
        "cron tables and timers",
        "shell start-up files and loader settings",
        "/tmp, /var/tmp, /dev/shm",
        "the download folder and the desktop"};
    std::string out;
    for (unsigned i = 0; i < 6; ++i) {
        if (mask & (1u << i)) {
            out += out.empty() ? "" : "; ";
            out += what[i];
        }
    }
    return out;
}

// `given` is first looked up as a sha256 from this process's detections; if it matches, the name
// found for that hash wins. Otherwise a non-empty `given` is returned as it is. Otherwise the name
// found for the path is used, or "" if there is none.
std::string Adapter::KnownThreatName(const std::string& path, const std::string& given) {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    auto byId = m_threatIds.find(given);
    if (byId != m_threatIds.end()) {
        return byId->second;
    }
    if (!given.empty()) {
        return given;
    }
    auto byPath = m_threatNames.find(path);
    return byPath == m_threatNames.end() ? std::string() : byPath->second;
}

// Returns false without opening anything when the full name was itself reported by this process.
// Otherwise it returns true only for archive disposal of a container that opens and looks like an
// archive.
bool Adapter::MayDisposeContainer(const std::string& full, const std::string& container,
                                  int32_t disposeType) {
    // A threat inside a container is disposed of with its container; a file this
    // process reported as a threat in its own right never stands for another.
    {
        std::lock_guard<std::mutex> lock(m_namesMutex);
        if (m_threatNames.count(full) != 0) {
            return false;
        }
    }
    UniqueFd fd(OpenForScan(container, false));
    return disposeType == KY_HANDLE_ARCHIVE && fd.IsValid() && LooksLikeArchive(fd.Get());
}

int32_t Adapter::Dispose(int32_t disposeType, const std::string& rawPath, const std::string& name,
                         bool quarantine) {
    if (rawPath.empty()) {
        return KY_ERR_FAILED;
    }
    bool member = false;
    std::string path = ReportedFile(rawPath, &member);
    std::string threat = KnownThreatName(path, name);
    int32_t rc = KY_ERR_DISPOSE_FAILED;
    std::string id;
    // Only member paths are checked. A path that exists under its full name, or names nothing,
    // goes on to quarantine or removal as it is.
    if (member && !MayDisposeContainer(NormalizePath(rawPath), path, disposeType)) {
        // The file reported is gone; its name must not lead to another file.
        Diag(Severity::Error, "not disposed of: " + NormalizePath(rawPath) + " is gone");
    } else if (quarantine) {
        if (m_quarantine) {
            // Without a quarantine, rc stays KY_ERR_DISPOSE_FAILED and the failure is logged.
            rc = m_quarantine->Add(path, threat, disposeType, &id);
        }
    } else {
        // Removal needs no store or quarantine.
        rc = Quarantine::RemoveFile(path);
    }
    std::ostringstream line;
    line << "@cee: {\"event\":\"dispose\",\"action\":\"" << (quarantine ? "quarantine" : "remove")
         << "\",\"path\":" << JsonQuote(path) << ",\"virus\":" << JsonQuote(threat)
         << ",\"dispose_type\":" << disposeType << ",\"result\":" << rc;
    if (!id.empty()) {
        line << ",\"item\":\"" << id << "\"";
    }
    line << "}";
    SystemLog(rc == 0 ? Severity::Notice : Severity::Error, line.str());
    return rc;
}

int32_t Adapter::AddTrust(const std::string& rawPath, int32_t value, const std::string& name) {
    if (rawPath.empty() || !m_records) {
        return KY_ERR_FAILED;
    }
    std::string path = ReportedFile(rawPath);
    // The length is counted in the 16-bit units of the converted text, the same form EnumTrust
    // copies into the record.
    if (KY::FromUtf8Escaped(path).size() >= 260) {  // a TrustRecord's field holds 259 characters
        return KY_ERR_TOO_LONG;
    }
    int32_t rc;
    try {
        rc = m_records->AddTrust(path, name, value);
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("trust list: ") + e.what());
        return KY_ERR_FAILED;
    }
    if (rc == 0) {
        SystemLog(Severity::Notice, "@cee: {\"event\":\"trust_added\",\"path\":" + JsonQuote(path) +
                                        ",\"name\":" + JsonQuote(name) + "}");
        // The mirror file is rewritten only after a change that succeeded.
        MirrorTrust();
    }
    return rc;
}

int32_t Adapter::RemoveTrust(const std::string& rawPath) {
    if (rawPath.empty() || !m_records) {
        return KY_ERR_FAILED;
    }
    std::string path = ReportedFile(rawPath);
    int32_t rc;
    try {
        rc = m_records->RemoveTrust(path);
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("trust list: ") + e.what());
        return KY_ERR_FAILED;
    }
    if (rc == 0) {
        SystemLog(Severity::Notice,
                  "@cee: {\"event\":\"trust_removed\",\"path\":" + JsonQuote(path) + "}");
        MirrorTrust();
    }
    return rc;
}

int32_t Adapter::IsTrusted(const std::string& rawPath) {
    if (rawPath.empty() || !m_records) {
        return 0;
    }
    try {
        // Store errors and a missing store read as "not trusted" (0).
        return m_records->IsTrusted(ReportedFile(rawPath)) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t Adapter::EnumTrust(PFN_TRUST_RECORD_HANDLER handler, void* context) {
    if (handler == nullptr || !m_records) {
        return KY_ERR_FAILED;
    }
    std::vector<TrustEntry> entries;
    try {
        entries = m_records->ListTrust();
    } catch (const std::exception&) {
        return KY_ERR_FAILED;
    }
    for (const TrustEntry& e : entries) {
        TrustRecord r{};
        KY::CopyToField(r.szPath, 260, KY::FromUtf8Escaped(e.path));
        KY::CopyToField(r.szName, 260, KY::FromUtf8Escaped(e.name));
        struct stat st {};
        // The type is found at listing time. lstat does not follow links, so a link to a folder
        // counts as a file, and an entry whose path is gone is reported as missing.
        r.nType = lstat(e.path.c_str(), &st) != 0 ? KY_TRUST_MISSING
                  : S_ISDIR(st.st_mode)           ? KY_TRUST_FOLDER
                                                  : KY_TRUST_FILE;
        // Only a stored value of exactly 1 sets the flag.
        r.nFlag = e.value == 1 ? 1 : 0;
        // The handler is called once per entry, in the store's order, and its result is ignored.
        handler(&r, context);
    }
    return 0;
}

int32_t Adapter::ReadQuarantine(IReadOneVirFileCallBack* callback) {
    if (callback == nullptr || !m_quarantine) {
        return KY_ERR_FAILED;
    }
    uint32_t index = 0;
    for (const QuarantineItem& q : m_quarantine->List()) {
        // Skipped items do not use an index, so nIndex counts only the reported items, from 0
        // upward.
        if (q.state == QuarantineItem::Pending) {
            continue;  // not moved yet (or being moved by another process)
        }
        // These strings live only for one loop pass. The pointers put in r are valid only during
        // the ReadOneVirFile call.
        std::u16string path = KY::FromUtf8Escaped(q.originalPath),
                       name = KY::FromUtf8Escaped(q.threatName), id = KY::FromUtf8Escaped(q.id),
                       sha = KY::FromUtf8Escaped(q.sha256);
        QuarantineRecord r{};
        r.nIndex = index++;
        r.nMode = q.mode;
        r.nUid = q.uid;
        r.nGid = q.gid;
        r.nDisposeType = q.disposeType;
        r.nTime = q.time;
        r.nSize = q.size;
        r.pFilePath = path.c_str();
        r.pVirusName = name.c_str();
        r.pItemId = id.c_str();
        r.pSha256 = sha.c_str();
        // A non-zero answer from the callback stops the listing; the call still returns 0.
        if (callback->ReadOneVirFile(&r) != 0) {
            break;
        }
    }
    return 0;
}

int32_t Adapter::RestoreQuarantine(const std::string& id, const std::string& target) {
    if (!m_quarantine) {
        return KY_ERR_FAILED;
    }
    // An empty target keeps "" and the item goes back to its original place, which is the path
    // then logged.
    std::string to = target.empty() ? target : NormalizePath(target);
    if (!to.empty()) {
        // A file put back among our own data would escape every scan; links count where
        // they lead.
        char real[PATH_MAX];
        // The parent folder is resolved through links, and it is "" when the folder cannot be
        // resolved.
        std::string parent = realpath(ParentDir(to).c_str(), real) != nullptr ? real : "";
        auto inside = [&](const std::string& dir) {
            char buf[PATH_MAX];
            std::string d = realpath(dir.c_str(), buf) != nullptr ? buf : NormalizePath(dir);
            // Matches the folder itself or anything under "d/". Example: with d "/var/lib/x",
            // "/var/lib/x/q" matches but "/var/lib/xy" does not.
            return parent == d || parent.compare(0, d.size() + 1, d + "/") == 0;
        };
        if (to[0] != '/' ||
            (!parent.empty() && (inside(m_paths.dataDir) || inside(m_quarantine->Dir())))) {
            return KY_ERR_REFUSED;
        }
    }
    std::optional<QuarantineItem> item;
    try {
        // m_quarantine exists only when m_records does, so m_records is set here. The item is read
        // before Restore so the log can name its path and threat; a failed lookup leaves those
        // empty.
        item = m_records->GetQuarantine(id);
    } catch (const std::exception&) {
    }
    int32_t rc = m_quarantine->Restore(id, to);
    SystemLog(rc == 0 ? Severity::Notice : Severity::Warning,
              "@cee: {\"event\":\"restore\",\"item\":" + JsonQuote(id) +
                  ",\"path\":" + JsonQuote(to.empty() && item ? item->originalPath : to) +
                  ",\"virus\":" + JsonQuote(item ? item->threatName : "") +
                  ",\"result\":" + std::to_string(rc) + "}");
    return rc;
}

int32_t Adapter::DeleteQuarantine(const std::string& id) {
    if (!m_quarantine) {
        return KY_ERR_FAILED;
    }
    std::optional<QuarantineItem> item;
    try {
        // Read before Delete so the log line can still name the deleted item's path and threat.
        item = m_records->GetQuarantine(id);
    } catch (const std::exception&) {
    }
    int32_t rc = m_quarantine->Delete(id);
    SystemLog(rc == 0 ? Severity::Notice : Severity::Warning,
              "@cee: {\"event\":\"quarantine_delete\",\"item\":" + JsonQuote(id) +
                  ",\"path\":" + JsonQuote(item ? item->originalPath : "") +
                  ",\"virus\":" + JsonQuote(item ? item->threatName : "") +
                  ",\"result\":" + std::to_string(rc) + "}");
    return rc;
}

int32_t Adapter::ReloadSignatures(std::string* version) {
    // Scans of other processes stop remembering files before the new set is in place.
    RecordReload();
    int32_t rc = m_engine->ReloadSignatures(version);
    RecordReload();
    if (rc == 0 && m_records) {
        try {
            m_records->PutInfo(kystore::kSignatureVersionKey, *version);
        } catch (const std::exception& e) {
            Diag(Severity::Error, std::string("cannot record the signature version: ") + e.what());
        }
    }
    SystemLog(rc == 0 ? Severity::Notice : Severity::Error,
              "@cee: {\"event\":\"signature_reload\",\"version\":" + JsonQuote(*version) +
                  ",\"result\":" + std::to_string(rc) + "}");
    return rc;
}

// Stores the current time under kSignatureReloadKey; without a store nothing is kept.
void Adapter::RecordReload() {
    if (!m_records) {
        return;
    }
    try {
        m_records->PutInfo(kSignatureReloadKey, std::to_string(NowSeconds()));
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("cannot record the signature reload: ") + e.what());
    }
}

std::size_t Adapter::RescanCacheSize() {
    std::string value;
    uint64_t n = kRescanCacheSize;
    if (GetSetting(KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE, &value) != 0 ||
        !ParseNumber(value, 1000, 10000000, &n)) {
        n = kRescanCacheSize;
    }
    return static_cast<std::size_t>(n);
}

std::unique_ptr<ScanCache::Session> Adapter::OpenCache(const EngineLimits& limits,
                                                       uint64_t maxFileBytes) {
    // What judged a file: the engine as it answers now (its own databases' versions
    // included), our signature set as this process and the store know it, and the
    // limits. Without a known set nothing is looked up.
    std::string engine;
    // The engine is asked for its version with a 5000 timeout. With no answer there is no cache
    // session and the scan runs without one.
    if (!EngineConnection::Command(m_engine->SocketPath(), "VERSION", &engine, 5000) ||
        engine.empty()) {
        return nullptr;
    }
    std::string recorded, reloadText;
    if (m_records) {
        try {
            recorded = m_records->GetInfo(kystore::kSignatureVersionKey).value_or("");
            reloadText = m_records->GetInfo(kSignatureReloadKey).value_or("");
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    const std::string known = m_engine->SignatureVersion();
    // With neither this process's nor the stored signature version, nothing is looked up.
    if (known.empty() && recorded.empty()) {
        return nullptr;
    }
    // One key=value line for each thing that shapes a verdict. Any change among them gives a
    // different stamp.
    std::ostringstream stamp;
    stamp << "socket=" << m_engine->SocketPath() << "\nengine=" << engine
          << "\nsignatures=" << known << "\nrecorded=" << recorded
          << "\narchives=" << limits.scanArchives << "\nmax_file=" << maxFileBytes
          << "\nmax_scan=" << limits.maxScanSizeMb << "\nrecursion=" << limits.maxRecursion
          << "\nfiles=" << limits.maxFiles;
    // Empty or unreadable text gives 0, so without a stored time only the engine's own reload time
    // counts.
    const int64_t reloaded = std::strtoll(reloadText.c_str(), nullptr, 10);
    const int64_t sinceReload = NowSeconds() - std::max(reloaded, m_engine->ReloadedAt());
    // llabs makes a reload time in the future count as recent too. Example: a reload 100 s ago
    // gives 100 < 300, so results are not remembered. At 300 s or more they are.
    const bool remember = std::llabs(sinceReload) >= kReloadSettleSeconds;
    return m_cache->Begin(stamp.str(), StableDevices(), remember);
}

// A pseudo-setting: the engine's last error, with not-found when there is none. m_engine is
// checked because the constructor calls GetSetting before the engine exists.
int32_t Adapter::GetSetting(uint32_t id, std::string* value) {
    if (id == KY_ADAPTER_STATE_ENGINE_ERROR) {
        *value = m_engine ? m_engine->LastError() : std::string();
        return value->empty() ? KY_ERR_NOT_FOUND : 0;
    }
    if (!IsKnownSetting(id)) {
        return KY_ERR_FAILED;
    }
    *value = DefaultSetting(id);
    if (m_records) {
        try {
            if (auto stored = m_records->GetSetting(id)) {
                *value = *stored;
            }
        } catch (const std::exception&) {
        }
    }
    // A stored empty value also replaces the default, so this reports not found.
    return value->empty() ? KY_ERR_NOT_FOUND : 0;
}

// A value is checked first, stored next and applied last, so a refused value changes nothing. For
// numeric settings an empty value is accepted and clears the override, since Limits then ignores
// it.
int32_t Adapter::SetSetting(uint32_t id, const std::string& value) {
    if (!IsKnownSetting(id) || !m_records) {
        return KY_ERR_FAILED;
    }
    uint64_t n = 0;
    switch (id) {
        case KY_ADAPTER_SETTING_QUARANTINE_PATH: {
            // An empty value means the default folder. SetDir must accept the folder before
            // anything is stored.
            std::string dir = value.empty() ? DefaultSetting(id) : value;
            if (dir[0] != '/' || !m_quarantine || !m_quarantine->SetDir(dir)) {
                return KY_ERR_FAILED;
            }
            break;
        }
        case KY_ADAPTER_SETTING_ENGINE_SOCKET:
        case KY_ADAPTER_SETTING_TRUST_PATH:
        case KY_ADAPTER_SETTING_LOG_PATH:
            if (!value.empty() && value[0] != '/') {
                return KY_ERR_FAILED;
            }
            break;
        case KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB:
        case KY_ADAPTER_SETTING_MAX_SCAN_SIZE_MB:
            if (!value.empty() && !ParseNumber(value, 1, 4000, &n)) {
                return KY_ERR_FAILED;
            }
            break;
        case KY_ADAPTER_SETTING_MAX_RECURSION:
            if (!value.empty() && !ParseNumber(value, 1, 100, &n)) {
                return KY_ERR_FAILED;
            }
            break;
        case KY_ADAPTER_SETTING_MAX_FILES:
            if (!value.empty() && !ParseNumber(value, 1, 1000000, &n)) {
                return KY_ERR_FAILED;
            }
            break;
        case KY_ADAPTER_SETTING_SCAN_MODE:
        case KY_ADAPTER_SETTING_RESCAN_CACHE:
            if (value != "0" && value != "1" && !value.empty()) {
                return KY_ERR_FAILED;
            }
            break;
        case KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE:
            if (!value.empty() && !ParseNumber(value, 1000, 10000000, &n)) {
                return KY_ERR_FAILED;
            }
            break;
        default:
            // Ids in range with no case are stored as given.
            break;
    }
    try {
        m_records->SetSetting(id, value);
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("setting not stored: ") + e.what());
        return KY_ERR_FAILED;
    }
    switch (id) {
        case KY_ADAPTER_SETTING_ENGINE_SOCKET:
            // While KY_CLAMD_SOCKET is set, the stored socket is only kept, not applied.
            if (std::getenv("KY_CLAMD_SOCKET") == nullptr) {
                m_engine->SetConfiguredSocket(value);
            }
            break;
        case KY_ADAPTER_SETTING_MAX_FILE_SIZE_MB:
        case KY_ADAPTER_SETTING_MAX_SCAN_SIZE_MB:
        case KY_ADAPTER_SETTING_MAX_RECURSION:
        case KY_ADAPTER_SETTING_MAX_FILES:
            // The new limits are passed to the engine now, and StartScan sets them again at every
            // scan.
            m_engine->SetLimits(Limits());
            break;
        case KY_ADAPTER_SETTING_SCAN_MODE:
            m_highMode = value != "0";
            break;
        case KY_ADAPTER_SETTING_RESCAN_CACHE_SIZE:
            m_cache->SetMaxEntries(RescanCacheSize());
            break;
        case KY_ADAPTER_SETTING_TRUST_PATH:
            MirrorTrust();
            break;
        default:
            break;
    }
    return 0;
}

// Rewrites the whole list as one JSON object per line, with file mode 0600. Nothing is written
// when no trust path is set or the list cannot be read.
void Adapter::MirrorTrust() {
    std::string target;
    if (GetSetting(KY_ADAPTER_SETTING_TRUST_PATH, &target) != 0 || !m_records) {
        return;
    }
    std::string text;
    try {
        for (const TrustEntry& e : m_records->ListTrust()) {
            text += "{\"path\":" + JsonQuote(e.path) + ",\"name\":" + JsonQuote(e.name) +
                    ",\"added\":" + std::to_string(e.added) + "}\n";
        }
    } catch (const std::exception&) {
        return;
    }
    if (!WriteFileAtomic(target, text, 0600)) {
        Diag(Severity::Warning, "cannot write the trust list to " + target);
    }
}

void Adapter::MirrorRecord(const std::string& json) {
    std::string target;
    if (GetSetting(KY_ADAPTER_SETTING_LOG_PATH, &target) != 0) {
        return;
    }
    // O_NOFOLLOW refuses a link as the last path part, and O_APPEND adds each record at the end. A
    // file that cannot be opened is skipped without a message.
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    std::string line = json + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        Diag(Severity::Warning, "cannot append to " + target);
    }
    close(fd);
}

int32_t Adapter::SetLogDetail(const ScanLogDetail& d) {
    // Each text field is read from its fixed-size record field with its own length: 520, 50, 30
    // and 33.
    std::string path = KY::ToUtf8Escaped(KY::FromField(d.szFilePath, 520));
    std::ostringstream json;
    json << "{\"event\":\"threat\",\"scan_start\":" << d.nScanStartTime
         << ",\"scan_type\":" << d.nScanType << ",\"path\":" << JsonQuote(path)
         << ",\"virus\":" << JsonQuote(KY::ToUtf8Escaped(KY::FromField(d.szVirusName, 50)))
         << ",\"virus_type\":" << JsonQuote(KY::ToUtf8Escaped(KY::FromField(d.szVirusType, 30)))
         << ",\"handle_type\":" << d.iHandleType << ",\"handle_res\":" << d.iHandleRes
         << ",\"file_kind\":" << d.nFileKind
         << ",\"file_size\":" << JsonQuote(KY::ToUtf8Escaped(KY::FromField(d.szFileSize, 33)))
         << "}";
    // The record is logged and mirrored before it is stored, so it appears there even when there
    // is no store and the call returns KY_ERR_FAILED.
    SystemLog(Severity::Notice, "@cee: " + json.str());
    MirrorRecord(json.str());
    if (!m_records) {
        return KY_ERR_FAILED;
    }
    try {
        m_records->AddThreatRecord(d);
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("threat record not stored: ") + e.what());
        return KY_ERR_FAILED;
    }
    return 0;
}

int32_t Adapter::SetScanFinished(bool finished, const ScanFinishedInfo& s) {
    std::ostringstream json;
    json << "{\"event\":\"scan_finished\",\"finished\":" << (finished ? "true" : "false")
         << ",\"scan_type\":" << s.nScanType << ",\"start\":" << s.nStartTime
         << ",\"duration\":" << s.nScanTime << ",\"files\":" << s.nScanFileCnt
         << ",\"threats\":" << s.nVirusCnt << ",\"dealt\":" << s.nDealCnt << "}";
    // As in SetLogDetail, the log and mirror come first, and only the store's failure changes the
    // result.
    SystemLog(Severity::Notice, "@cee: " + json.str());
    MirrorRecord(json.str());
    if (!m_records) {
        return KY_ERR_FAILED;
    }
    try {
        m_records->AddScanRecord(finished, s);
    } catch (const std::exception& e) {
        Diag(Severity::Error, std::string("scan record not stored: ") + e.what());
        return KY_ERR_FAILED;
    }
    return 0;
}

// The engine's current version wins; the stored one is used while the engine has none.
std::string Adapter::SignatureVersion() const {
    std::string v = m_engine->SignatureVersion();
    if (v.empty() && m_records) {
        try {
            v = m_records->GetInfo(kystore::kSignatureVersionKey).value_or("");
        } catch (const std::exception&) {
        }
    }
    return v;
}

std::string Adapter::StatusJson() const {
    std::ostringstream out;
    // The engine state is given as its raw numeric value, not mapped as in IpcState.
    out << "{\"engine\":" << static_cast<int>(m_engine->GetState())
        << ",\"engine_socket\":" << JsonQuote(m_engine->SocketPath())
        << ",\"engine_version\":" << JsonQuote(m_engine->EngineVersion())
        << ",\"signature_version\":" << JsonQuote(SignatureVersion())
        << ",\"high_mode\":" << (m_highMode.load() ? "true" : "false") << "}";
    return out.str();
}

}  // namespace kyscan
