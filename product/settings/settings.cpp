/*
 * Serves typed settings over a shared kystore::Store. Each read or write first looks up the
 * number's catalog descriptor to check kind, writability and range, then either stores the value
 * in settings_value or runs that number's special behaviour. Settings never written read as their
 * catalog default. The password is kept as a hash in settings_secret, device records in a capped
 * settings_device log, and authorizations in settings_authorization. A background thread, woken
 * through m_probeWake under m_probeMutex, probes the public cloud and keeps its result in
 * m_cloudState and in the store.
 */
#include "product/settings/settings.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/string_util.h"
#include "product/settings/catalog.h"
#include "product/settings/machine.h"
#include "product/settings/password.h"
#include "sdk/settings_interface.h"

#ifndef KY_APP_VERSION
#define KY_APP_VERSION "0.0.0"
#endif

namespace kysettings {

namespace {

const char* const kOwner = "settings";
const char* const kAdminSecret = "admin";
// RecordDevice trims settings_device so that, when ids have no gaps, only this many newest rows
// remain.
const std::size_t kDeviceRecordsKept = 1000;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The value column has no declared type, so one row can hold an integer or a text. The seed row is
// written once, when version 1 is first applied.
const std::vector<kystore::Migration> kMigrations = {
    {1,
     "CREATE TABLE settings_value(number INTEGER PRIMARY KEY, value NOT NULL,"
     " updated INTEGER NOT NULL);"
     "CREATE TABLE settings_secret(name TEXT PRIMARY KEY, hash TEXT NOT NULL,"
     " updated INTEGER NOT NULL);"
     "CREATE TABLE settings_device(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL,"
     " state INTEGER NOT NULL, volume TEXT NOT NULL, disk_id TEXT NOT NULL,"
     " record TEXT NOT NULL);"
     "CREATE TABLE settings_authorization(path TEXT PRIMARY KEY, kind INTEGER NOT NULL,"
     " time INTEGER NOT NULL);",
     [](kystore::Transaction& tx) {
         // The install time is the moment the settings were first used.
         tx.Exec("INSERT INTO settings_value(number, value, updated) VALUES(?, ?, ?)",
                 {KY_SETTING_BASIC_INSTALL_TIME, Now(), Now()});
     }},
};

// Text that may be stored: valid UTF-16 (no lone surrogate), no terminator
// inside, at most KY_SETTING_TEXT_MAX units.
Status CheckText(const std::u16string& text) {
    // Length counts UTF-16 units, so a surrogate pair uses two units of the limit.
    if (text.size() > static_cast<std::size_t>(KY_SETTING_TEXT_MAX)) {
        return Status::TooLong;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == 0) {
            return Status::BadValue;
        }
        // A high surrogate must be followed by a low one, which is then skipped. 0xD83D followed
        // by 0xDE00 passes as one pair, while 0xD83D at the end or before 0x0041 is BadValue.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return Status::BadValue;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return Status::BadValue;
        }
    }
    return Status::Ok;
}

Status ReturnText(const std::string& utf8, std::u16string& out) {
    // The limit is checked again after conversion, because a stored or computed UTF-8 text can
    // convert to more units than allowed.
    std::u16string text = KY::FromUtf8(utf8);
    if (text.size() > static_cast<std::size_t>(KY_SETTING_TEXT_MAX)) {
        return Status::TooLong;
    }
    out = std::move(text);
    return Status::Ok;
}

// Wipes a copy of a password when it goes out of scope.
struct Secret {
    std::string text;
    ~Secret() {
        if (!text.empty()) {
            sodium_memzero(&text[0], text.size());
        }
    }
};

}  // namespace

const char* Describe(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::Unknown:
            return "no such setting";
        case Status::WrongKind:
            return "the setting does not hold a value of this type";
        case Status::ReadOnly:
            return "the setting is read only";
        case Status::OutOfRange:
            return "value out of range";
        case Status::TooLong:
            return "text longer than 255 characters";
        case Status::BadValue:
            return "value not accepted";
        case Status::NotFound:
            return "not found";
        case Status::Failed:
            return "failed";
    }
    return "failed";
}

Settings::Settings(std::shared_ptr<kystore::Store> store) : m_store(std::move(store)) {
    // Migrate runs first so the tables exist. The last stored probe result then seeds
    // m_cloudState, so a read made while the probe is starting reports the last known state
    // instead of 0.
    m_store->Migrate(kOwner, kMigrations);
    auto last = Stored(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD);
    if (last) {
        m_cloudState = static_cast<int>(last->AsInt());
    }
    // How long a write waits for another writer is the administrator's to choose.
    m_store->SetBusyTimeout(IntOrDefault(KY_SETTING_BASIC_STORE_BUSY_TIMEOUT));
}

Settings::~Settings() {
    // Joins the probe thread before the members it uses are destroyed.
    StopCloudProbe();
}

std::optional<kystore::Value> Settings::Stored(std::int32_t number) {
    auto row = m_store->QueryRow("SELECT value FROM settings_value WHERE number = ?", {number});
    if (!row) {
        return std::nullopt;
    }
    return (*row)[0];
}

void Settings::Put(std::int32_t number, const kystore::Value& value) {
    // Upsert keyed by setting number; each write also stamps updated with the current time.
    m_store->Exec(
        "INSERT INTO settings_value(number, value, updated) VALUES(?, ?, ?)"
        " ON CONFLICT(number) DO UPDATE SET value = excluded.value, updated = excluded.updated",
        {number, value, Now()});
}

std::int32_t Settings::IntOrDefault(std::int32_t number) {
    auto v = Stored(number);
    if (v) {
        return static_cast<std::int32_t>(v->AsInt());
    }
    // Falls back to the catalog default, and to 0 for a number the catalog does not know.
    const Descriptor* d = FindByNumber(number);
    return d ? d->def : 0;
}

std::string Settings::TextOrDefault(std::int32_t number) {
    auto v = Stored(number);
    if (v) {
        return v->AsText();
    }
    const Descriptor* d = FindByNumber(number);
    return d ? d->textDef : "";
}

std::string Settings::Uuid(bool renew) {
    // Without renew, a stored identity is returned and a new one is generated only when none
    // exists.
    if (!renew) {
        auto v = Stored(KY_SETTING_OTHER_UUID);
        if (v) {
            return v->AsText();
        }
    }
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // These two bytes carry the version and variant bits: 0xA7 becomes 0x47 and 0xFF becomes 0xBF,
    // whatever the random bits were.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    if (renew) {
        Put(KY_SETTING_OTHER_UUID, std::string(text));
        return text;
    }
    // Two first readers at once must end with one identity.
    kystore::Transaction tx(*m_store);
    // DO NOTHING keeps an identity already inserted by another writer. The read in the same
    // transaction returns whichever value won, not necessarily the one generated here.
    tx.Exec(
        "INSERT INTO settings_value(number, value, updated) VALUES(?, ?, ?)"
        " ON CONFLICT(number) DO NOTHING",
        {KY_SETTING_OTHER_UUID, std::string(text), Now()});
    auto row =
        tx.QueryRow("SELECT value FROM settings_value WHERE number = ?", {KY_SETTING_OTHER_UUID});
    tx.Commit();
    return row->Text(0);
}

Status Settings::GetInt(std::int32_t number, std::int32_t& value) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    // IntAction numbers are read through GetInt too. Reading one can carry out its action, as
    // RESET_UUID does.
    if (d->kind != Kind::Int && d->kind != Kind::IntAction) {
        return Status::WrongKind;
    }
    try {
        switch (number) {
            // While the probe thread runs, the in-memory result is returned. Otherwise it is the
            // last stored probe result or the catalog default.
            case KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD:
                // Never waits for the network: the probe runs in the background.
                value = m_probing ? m_cloudState.load() : IntOrDefault(number);
                return Status::Ok;
            case KY_SETTING_BASIC_RESET_UUID:
                Uuid(true);
                value = 1;
                return Status::Ok;
            case KY_SETTING_NOT_HANDLE_NUMBER:
            case KY_SETTING_HANDLE_NUMBER: {
                // Threat counts are kept by the scan adapter under its own owner; an absent key
                // reads as 0.
                auto v = m_store->GetValue(kystore::kScanAdapterOwner,
                                           number == KY_SETTING_NOT_HANDLE_NUMBER
                                               ? kystore::kUndealtThreatsKey
                                               : kystore::kDealtThreatsKey);
                value = v ? static_cast<std::int32_t>(v->AsInt()) : 0;
                return Status::Ok;
            }
            default:
                value = IntOrDefault(number);
                return Status::Ok;
        }
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
}

Status Settings::GetText(std::int32_t number, std::u16string& value) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    if (d->kind != Kind::Text && d->kind != Kind::KeyedText) {
        return Status::WrongKind;
    }
    try {
        switch (number) {
            case KY_SETTING_ABOUT_LOCALIP:
            case KY_SETTING_ABOUT_MAC: {
                auto id = LocalNetworkIdentity();
                if (!id) {
                    return Status::NotFound;
                }
                const std::string& text =
                    number == KY_SETTING_ABOUT_LOCALIP ? id->address : id->mac;
                if (text.empty()) {
                    return Status::NotFound;
                }
                return ReturnText(text, value);
            }
            case KY_SETTING_OTHER_UUID:
                return ReturnText(Uuid(false), value);
            case KY_SETTING_SYMBOL_TO_DISKID:
            case KY_SETTING_DISKID_TO_SYMBOL: {
                // The caller's key is validated like stored text before it is converted and looked
                // up. On NotFound, value still holds the key.
                if (CheckText(value) != Status::Ok) {
                    return Status::BadValue;
                }
                const std::string key = KY::ToUtf8(value);
                auto found = number == KY_SETTING_SYMBOL_TO_DISKID ? DiskIdOfVolume(key)
                                                                   : VolumeOfDiskId(key);
                if (!found) {
                    return Status::NotFound;
                }
                return ReturnText(*found, value);
            }
            case KY_SETTING_UPDATE_USBINFO: {
                // The highest id is the most recent record; an empty log reads as an empty text.
                auto row = m_store->QueryRow("SELECT record FROM settings_device ORDER BY id DESC");
                return ReturnText(row ? row->Text(0) : std::string(), value);
            }
            case KY_SETTING_BASIC_VIRUS_VERSION: {
                auto v =
                    m_store->GetValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey);
                return ReturnText(v ? v->AsText() : std::string(), value);
            }
            case KY_SETTING_BASIC_APP_VERSION:
                return ReturnText(KY_APP_VERSION, value);
            default:
                return ReturnText(TextOrDefault(number), value);
        }
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
}

Status Settings::SetInt(std::int32_t number, std::int32_t value) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    if (d->kind != Kind::Int && d->kind != Kind::IntAction) {
        return Status::WrongKind;
    }
    // Checks run in order: known number, kind, writability, range. The first failure is returned.
    if (!d->writable) {
        return Status::ReadOnly;
    }
    if (value < d->min || value > d->max) {
        return Status::OutOfRange;
    }
    try {
        Put(number, value);
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
    // Side effects follow only a successful store. A changed cloud switch or port wakes the probe
    // so the new target is tested now.
    if (number == KY_SETTING_SCAN_PUBLIC_CLOUD || number == KY_SETTING_BASIC_PUBLIC_CLOUD_PORT) {
        WakeProbe();
    }
    if (number == KY_SETTING_BASIC_STORE_BUSY_TIMEOUT) {
        // The new busy timeout applies to this connection at once. Other connections read it when
        // their Settings is constructed.
        m_store->SetBusyTimeout(value);
    }
    return Status::Ok;
}

Status Settings::SetText(std::int32_t number, const std::u16string& value) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    if (d->kind != Kind::Text && d->kind != Kind::TextAction) {
        return Status::WrongKind;
    }
    if (!d->writable) {
        return Status::ReadOnly;
    }
    // Validation runs on the UTF-16 form before conversion, so TooLong and BadValue are reported
    // before the store is touched.
    Status check = CheckText(value);
    if (check != Status::Ok) {
        return check;
    }
    const std::string text = KY::ToUtf8(value);
    try {
        switch (number) {
            case KY_SETTING_BASIC_TEST_SERVER: {
                // A test only tries a TCP connection within the configured timeout and stores
                // nothing. The call blocks for up to that timeout.
                auto target = ParseHostPort(text);
                if (!target) {
                    return Status::BadValue;
                }
                return TcpConnect(target->host, target->port,
                                  IntOrDefault(KY_SETTING_BASIC_CONNECT_TIMEOUT))
                           ? Status::Ok
                           : Status::Failed;
            }
            case KY_SETTING_BASIC_SWITCH_SERVER:
                if (!ParseHostPort(text)) {
                    return Status::BadValue;
                }
                // The accepted address is stored under CLOUD_IP, not under SWITCH_SERVER's own
                // number.
                Put(KY_SETTING_BASIC_CLOUD_IP, text);
                return Status::Ok;
            case KY_SETTING_UPDATE_USBINFO:
                return RecordDevice(value);
            default:
                Put(number, text);
                if (number == KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR) {
                    WakeProbe();
                }
                return Status::Ok;
        }
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
}

// "state||||||length||||||volume||||||disk id", the disk id only on arrival.
Status Settings::RecordDevice(const std::u16string& record) {
    // Splits on every separator, so n separators give n + 1 fields, empty fields included.
    const std::u16string sep = u"||||||";
    std::vector<std::u16string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = record.find(sep, start);
        fields.push_back(record.substr(start, at == std::u16string::npos ? at : at - start));
        if (at == std::u16string::npos) {
            break;
        }
        start = at + sep.size();
    }
    // 1||||||4||||||sdb1||||||ABC gives the fields 1, 4, sdb1 and ABC. The length field must equal
    // the volume's UTF-16 unit count, here 4, written exactly as std::to_string writes it.
    if (fields.size() != 4 || (fields[0] != u"0" && fields[0] != u"1") || fields[2].empty()) {
        return Status::BadValue;
    }
    if (KY::ToUtf8(fields[1]) != std::to_string(fields[2].size())) {
        return Status::BadValue;
    }
    kystore::Transaction tx(*m_store);
    // The whole record text is kept next to its parsed fields, and that text is what
    // UPDATE_USBINFO reads back.
    tx.Exec(
        "INSERT INTO settings_device(time, state, volume, disk_id, record) VALUES(?, ?, ?, ?, ?)",
        {Now(), fields[0] == u"1" ? 1 : 0, KY::ToUtf8(fields[2]), KY::ToUtf8(fields[3]),
         KY::ToUtf8(record)});
    // Trimming in the same transaction keeps the log bounded. After insert id 1500, ids up to 500
    // are removed, leaving 1000 rows when ids have no gaps.
    tx.Exec("DELETE FROM settings_device WHERE id <= ?",
            {tx.LastInsertId() - static_cast<std::int64_t>(kDeviceRecordsKept)});
    tx.Commit();
    return Status::Ok;
}

Status Settings::SetIntText(std::int32_t number, std::int32_t value, const std::u16string& text) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    if (d->kind != Kind::IntTextAction) {
        return Status::WrongKind;
    }
    Status check = CheckText(text);
    if (check != Status::Ok) {
        return check;
    }
    if (text.empty()) {
        return Status::BadValue;
    }
    try {
        // One row per path: authorizing the same path again replaces its kind and time.
        m_store->Exec(
            "INSERT INTO settings_authorization(path, kind, time) VALUES(?, ?, ?)"
            " ON CONFLICT(path) DO UPDATE SET kind = excluded.kind, time = excluded.time",
            {KY::ToUtf8(text), value, Now()});
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
    return Status::Ok;
}

Status Settings::Check(std::int32_t number, const std::u16string& password) {
    const Descriptor* d = FindByNumber(number);
    if (!d) {
        return Status::Unknown;
    }
    if (d->kind != Kind::Check) {
        return Status::WrongKind;
    }
    Status check = CheckText(password);
    if (check != Status::Ok) {
        return check;
    }
    try {
        // Every kind guards with the one administrator password.
        auto row =
            m_store->QueryRow("SELECT hash FROM settings_secret WHERE name = ?", {kAdminSecret});
        // With no stored password, every check fails.
        if (!row) {
            return Status::Failed;
        }
        Secret secret{KY::ToUtf8(password)};
        // The UTF-8 copy is wiped when secret leaves scope, whatever the result.
        return VerifyPassword(row->Text(0), secret.text) ? Status::Ok : Status::Failed;
    } catch (const kystore::Error&) {
        return Status::Failed;
    }
}

Status Settings::SetPassword(const std::u16string& password) {
    Status check = CheckText(password);
    if (check != Status::Ok) {
        return check;
    }
    if (password.empty()) {
        return Status::BadValue;
    }
    Secret secret{KY::ToUtf8(password)};
    try {
        m_store->Exec(
            "INSERT INTO settings_secret(name, hash, updated) VALUES(?, ?, ?)"
            " ON CONFLICT(name) DO UPDATE SET hash = excluded.hash, updated = excluded.updated",
            {kAdminSecret, HashPassword(secret.text), Now()});
    } catch (const std::exception&) {
        return Status::Failed;
    }
    return Status::Ok;
}

void Settings::ClearPassword() {
    m_store->Exec("DELETE FROM settings_secret WHERE name = ?", {kAdminSecret});
}

bool Settings::HasPassword() {
    return m_store->QueryRow("SELECT 1 FROM settings_secret WHERE name = ?", {kAdminSecret})
        .has_value();
}

// ---- public cloud probe ----

int Settings::ProbeCloudOnce() {
    // 2 means not reached. It stays the result when the address does not parse or the connection
    // fails.
    int state = 2;
    try {
        if (IntOrDefault(KY_SETTING_SCAN_PUBLIC_CLOUD) == 0) {
            // With probing switched off, nothing is tested and the last known state is returned
            // unchanged.
            return m_cloudState;
        }
        auto target =
            ParseHostPort(TextOrDefault(KY_SETTING_BASIC_PUBLIC_CLOUD_ADDR) + ":" +
                          std::to_string(IntOrDefault(KY_SETTING_BASIC_PUBLIC_CLOUD_PORT)));
        if (target && TcpConnect(target->host, target->port,
                                 IntOrDefault(KY_SETTING_BASIC_CONNECT_TIMEOUT), &m_probeStop)) {
            state = 1;
        }
        if (m_probeStop) {
            return m_cloudState;  // given up on the way out: nothing learnt
        }
        // The store is written only when the state changed or was never stored, so a steady result
        // does not cause a write every interval.
        if (m_cloudState.exchange(state) != state ||
            !Stored(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD)) {
            Put(KY_SETTING_BASIC_ISCONNECTED_PUBLIC_CLOUD, state);
        }
    } catch (const kystore::Error&) {
        // On a store error the in-memory state is still updated, so readers see the result while
        // probing.
        m_cloudState = state;
    }
    return state;
}

void Settings::ProbeLoop() {
    std::unique_lock<std::mutex> lock(m_probeMutex);
    while (!m_probeStop) {
        // Cleared before probing, so a wake that arrives during the probe causes another probe
        // right after it.
        m_probeAgain = false;
        // The lock is released during the probe so that WakeProbe and StopCloudProbe do not wait
        // on a slow connection.
        lock.unlock();
        ProbeCloudOnce();
        int interval = 60;
        try {
            interval = IntOrDefault(KY_SETTING_BASIC_PUBLIC_CLOUD_INTERVAL);
        } catch (const kystore::Error&) {
        }
        lock.lock();
        // The predicate ignores spurious wakeups. The wait ends on stop, on a wake request or when
        // the interval passes.
        m_probeWake.wait_for(lock, std::chrono::seconds(interval),
                             [this] { return m_probeStop || m_probeAgain; });
    }
}

void Settings::WakeProbe() {
    std::lock_guard<std::mutex> lock(m_probeMutex);
    // The flag is set under the mutex, so a notification between ProbeLoop's check and its wait is
    // not lost.
    m_probeAgain = true;
    m_probeWake.notify_all();
}

void Settings::StartCloudProbe() {
    std::lock_guard<std::mutex> lock(m_probeMutex);
    if (m_probe.joinable()) {
        return;
    }
    m_probeStop = false;
    m_probing = true;
    // m_probing is set before the thread starts, so GetInt reads m_cloudState from now on.
    m_probe = std::thread(&Settings::ProbeLoop, this);
}

void Settings::StopCloudProbe() {
    {
        std::lock_guard<std::mutex> lock(m_probeMutex);
        if (!m_probe.joinable()) {
            return;
        }
        // m_probeStop is also the cancel flag passed to TcpConnect, so an ongoing connection
        // attempt gives up too.
        m_probeStop = true;
        m_probeWake.notify_all();
    }
    // Joined outside the lock, because ProbeLoop must take the lock to leave its wait.
    m_probe.join();
    m_probing = false;
    m_probeStop = false;
}

}  // namespace kysettings
