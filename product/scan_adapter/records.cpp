/*
 * Keeps the adapter's data in the product store through SQL on kystore::Store: numbered settings,
 * a trust list of paths, quarantine items, threat reports and scan summaries. The constructor
 * migrates the owner's schema, creating all five tables and the threats path index that every
 * other method assumes. Quarantine reads go through kItemColumns and ItemFromRow, which share one
 * column order. Threat writes and SupersedeThreats work in a transaction that ends with
 * RefreshThreatCounts before Commit, so the undealt and dealt counters in the key-value area
 * follow the rows.
 */
#include "product/scan_adapter/records.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/string_util.h"
#include "product/scan_adapter/fault.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/text.h"
#include "product/store/store.h"

namespace kyscan {

namespace {

// Every migration and key-value entry of this file goes under this one owner.
const char* const kOwner = kystore::kScanAdapterOwner;

// Reads by position: indexes 0 to 12 follow kItemColumns, so a column added or moved there must
// change here too.
QuarantineItem ItemFromRow(const kystore::Row& r) {
    QuarantineItem q;
    q.id = r.Text(0);
    q.itemPath = r.Text(1);
    q.originalPath = r.Text(2);
    q.uid = static_cast<uint32_t>(r.Int(3));
    q.gid = static_cast<uint32_t>(r.Int(4));
    q.mode = static_cast<uint32_t>(r.Int(5));
    q.size = r.Int(6);
    q.mtime = r.Int(7);
    q.sha256 = r.Text(8);
    q.threatName = r.Text(9);
    q.disposeType = static_cast<int32_t>(r.Int(10));
    q.time = r.Int(11);
    q.state = static_cast<int>(r.Int(12));
    return q;
}

// Shared by the insert, GetQuarantine and ListQuarantine, so their column order cannot drift
// apart.
const char* const kItemColumns =
    "id, item_path, original_path, uid, gid, mode, size, mtime, sha256, threat, dispose_type, "
    "quarantined_at, state";

}  // namespace

AdapterRecords::AdapterRecords(std::shared_ptr<kystore::Store> store) : m_store(std::move(store)) {
    // A single step, numbered 1, creates every table and the index on threat paths that the path
    // lookups in AddThreatRecord and RefreshThreatCounts use.
    m_store->Migrate(
        kOwner,
        {{1,
          "CREATE TABLE scan_adapter_settings(id INTEGER PRIMARY KEY, value TEXT NOT NULL);"
          "CREATE TABLE scan_adapter_trust(path TEXT PRIMARY KEY, name TEXT NOT NULL,"
          " value INTEGER NOT NULL, added INTEGER NOT NULL);"
          "CREATE TABLE scan_adapter_quarantine(id TEXT PRIMARY KEY, item_path TEXT NOT NULL,"
          " original_path TEXT NOT NULL, uid INTEGER, gid INTEGER, mode INTEGER, size INTEGER,"
          " mtime INTEGER, sha256 TEXT NOT NULL, threat TEXT, dispose_type INTEGER,"
          " quarantined_at INTEGER, state INTEGER NOT NULL);"
          "CREATE TABLE scan_adapter_threats(row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " scan_start INTEGER, handle_type INTEGER, handle_res INTEGER, scan_type INTEGER,"
          " flag INTEGER, file_kind INTEGER, path TEXT, virus_name TEXT, virus_type TEXT,"
          " file_size TEXT, file_time TEXT, recorded_at INTEGER, superseded INTEGER DEFAULT 0);"
          "CREATE INDEX scan_adapter_threats_path ON scan_adapter_threats(path);"
          "CREATE TABLE scan_adapter_scans(row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " finished INTEGER, files INTEGER, threats INTEGER, dealt INTEGER, duration INTEGER,"
          " start_time INTEGER, scan_type INTEGER, recorded_at INTEGER);",
          nullptr}});
}

std::optional<std::string> AdapterRecords::GetSetting(uint32_t id) {
    // No row means the setting was never stored or was cleared by SetSetting.
    auto row = m_store->QueryRow("SELECT value FROM scan_adapter_settings WHERE id = ?", {id});
    if (!row) {
        return std::nullopt;
    }
    return row->Text(0);
}

void AdapterRecords::SetSetting(uint32_t id, const std::string& value) {
    // An empty value deletes the row, so GetSetting then reports none; any other value is inserted
    // or overwritten in one statement.
    if (value.empty()) {
        m_store->Exec("DELETE FROM scan_adapter_settings WHERE id = ?", {id});
    } else {
        m_store->Exec(
            "INSERT INTO scan_adapter_settings(id, value) VALUES(?, ?)"
            " ON CONFLICT(id) DO UPDATE SET value = excluded.value",
            {id, value});
    }
}

int32_t AdapterRecords::AddTrust(const std::string& path, const std::string& name, int32_t value) {
    kystore::Transaction tx(*m_store);
    // Checked and inserted in one transaction, so two adds of one path cannot both pass; the early
    // return never reaches Commit.
    if (tx.QueryRow("SELECT 1 FROM scan_adapter_trust WHERE path = ?", {path})) {
        return KY_ERR_ALREADY_TRUSTED;
    }
    tx.Exec("INSERT INTO scan_adapter_trust(path, name, value, added) VALUES(?, ?, ?, ?)",
            {path, name, value, static_cast<long long>(NowSeconds())});
    tx.Commit();
    return 0;
}

int32_t AdapterRecords::RemoveTrust(const std::string& path) {
    // Exec's count of changed rows tells whether the path was listed: 0 gives KY_ERR_NOT_TRUSTED.
    int changed = m_store->Exec("DELETE FROM scan_adapter_trust WHERE path = ?", {path});
    return changed > 0 ? 0 : KY_ERR_NOT_TRUSTED;
}

bool AdapterRecords::IsTrusted(const std::string& path) {
    // The whole list is read on each call, then the path and its ancestors are looked up in it.
    std::unordered_set<std::string> set = TrustSet();
    // With ParentDir giving the folder above, "/a/b/c" is checked as "/a/b/c", "/a/b", "/a" and
    // "/"; stopping at "/" ends the walk even if the parent of "/" is "/" again.
    for (std::string p = path; !p.empty(); p = ParentDir(p)) {
        if (set.count(p) != 0) {
            return true;
        }
        if (p == "/") {
            break;
        }
    }
    return false;
}

std::vector<TrustEntry> AdapterRecords::ListTrust() {
    std::vector<TrustEntry> out;
    for (const kystore::Row& r : m_store->Query(
             "SELECT path, name, value, added FROM scan_adapter_trust ORDER BY added, path")) {
        out.push_back(TrustEntry{r.Text(0), r.Text(1), static_cast<int32_t>(r.Int(2)), r.Int(3)});
    }
    return out;
}

std::unordered_set<std::string> AdapterRecords::TrustSet() {
    std::unordered_set<std::string> out;
    for (const kystore::Row& r : m_store->Query("SELECT path FROM scan_adapter_trust")) {
        out.insert(r.Text(0));
    }
    return out;
}

void AdapterRecords::InsertQuarantine(const QuarantineItem& q) {
    kystore::Transaction tx(*m_store);
    // The row carries the item's state as given, Pending from Add; a duplicate id breaks the
    // primary key.
    tx.Exec(std::string("INSERT INTO scan_adapter_quarantine(") + kItemColumns +
                ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {q.id, q.itemPath, q.originalPath, q.uid, q.gid, q.mode, static_cast<long long>(q.size),
             static_cast<long long>(q.mtime), q.sha256, q.threatName, q.disposeType,
             static_cast<long long>(q.time), q.state});
    tx.Commit();
}

void AdapterRecords::SetQuarantineState(const std::string& id, int state) {
    // An unknown id changes no row and reports nothing.
    m_store->Exec("UPDATE scan_adapter_quarantine SET state = ? WHERE id = ?", {state, id});
}

void AdapterRecords::DeleteQuarantine(const std::string& id) {
    m_store->Exec("DELETE FROM scan_adapter_quarantine WHERE id = ?", {id});
}

std::optional<QuarantineItem> AdapterRecords::GetQuarantine(const std::string& id) {
    auto row = m_store->QueryRow(
        std::string("SELECT ") + kItemColumns + " FROM scan_adapter_quarantine WHERE id = ?", {id});
    if (!row) {
        return std::nullopt;
    }
    return ItemFromRow(*row);
}

std::vector<QuarantineItem> AdapterRecords::ListQuarantine() {
    std::vector<QuarantineItem> out;
    // Ordered by quarantine time with the id breaking ties, so recovery settles the oldest items
    // first.
    for (const kystore::Row& r : m_store->Query(std::string("SELECT ") + kItemColumns +
                                                " FROM scan_adapter_quarantine"
                                                " ORDER BY quarantined_at, id")) {
        out.push_back(ItemFromRow(r));
    }
    return out;
}

void AdapterRecords::AddThreatRecord(const ScanLogDetail& d) {
    // The record and the counters the home page shows change together or not at all.
    kystore::Transaction tx(*m_store);
    // Each text field of the record is read within its fixed size and escaped to UTF-8 before
    // storing; the path is also kept for the update below.
    const std::string path = KY::ToUtf8Escaped(KY::FromField(d.szFilePath, 520));
    tx.Exec(
        "INSERT INTO scan_adapter_threats(scan_start, handle_type, handle_res, scan_type, flag,"
        " file_kind, path, virus_name, virus_type, file_size, file_time, recorded_at)"
        " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {static_cast<long long>(d.nScanStartTime), d.iHandleType, d.iHandleRes, d.nScanType,
         d.nFlag, d.nFileKind, path, KY::ToUtf8Escaped(KY::FromField(d.szVirusName, 50)),
         KY::ToUtf8Escaped(KY::FromField(d.szVirusType, 30)),
         KY::ToUtf8Escaped(KY::FromField(d.szFileSize, 33)),
         KY::ToUtf8Escaped(KY::FromField(d.szFileTime, 33)), static_cast<long long>(NowSeconds())});
    // A threat dealt with, or trusted, is no longer an open one from earlier scans.
    if (d.iHandleRes == 3 || d.iHandleType == 20) {
        tx.Exec(
            "UPDATE scan_adapter_threats SET superseded = 1"
            " WHERE path = ? AND handle_res <> 3 AND handle_type <> 20",
            {path});
    }
    FaultPoint("records:threat-written");
    // Counted after the insert and any supersede, and before Commit.
    RefreshThreatCounts();
    tx.Commit();
}

void AdapterRecords::AddScanRecord(bool finished, const ScanFinishedInfo& s) {
    m_store->Exec(
        "INSERT INTO scan_adapter_scans(finished, files, threats, dealt, duration, start_time,"
        " scan_type, recorded_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
        {finished, s.nScanFileCnt, s.nVirusCnt, s.nDealCnt, static_cast<long long>(s.nScanTime),
         static_cast<long long>(s.nStartTime), s.nScanType, static_cast<long long>(NowSeconds())});
}

std::vector<std::pair<int64_t, std::string>> AdapterRecords::UndealtThreats() {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const kystore::Row& r : m_store->Query(
             "SELECT row_id, path FROM scan_adapter_threats"
             " WHERE handle_res <> 3 AND handle_type <> 20 AND superseded = 0 ORDER BY row_id")) {
        out.emplace_back(r.Int(0), r.Text(1));
    }
    return out;
}

void AdapterRecords::SupersedeThreats(const std::vector<int64_t>& rowIds) {
    kystore::Transaction tx(*m_store);
    // One update per row id; ids that match no row change nothing, and an empty list only
    // refreshes the counters.
    for (int64_t id : rowIds) {
        tx.Exec("UPDATE scan_adapter_threats SET superseded = 1 WHERE row_id = ?",
                {static_cast<long long>(id)});
    }
    RefreshThreatCounts();
    tx.Commit();
}

void AdapterRecords::RefreshThreatCounts() {
    // Undealt: one per path, so a threat reported by several scans counts once.
    auto undealt = m_store->QueryRow(
        "SELECT COUNT(DISTINCT path) FROM scan_adapter_threats"
        " WHERE handle_res <> 3 AND handle_type <> 20 AND superseded = 0");
    // Dealt rows are counted one per row, not per path.
    auto dealt =
        m_store->QueryRow("SELECT COUNT(*) FROM scan_adapter_threats WHERE handle_res = 3");
    // A count query that returns no row stores 0.
    m_store->PutValue(kOwner, kystore::kUndealtThreatsKey,
                      static_cast<long long>(undealt ? undealt->Int(0) : 0));
    m_store->PutValue(kOwner, kystore::kDealtThreatsKey,
                      static_cast<long long>(dealt ? dealt->Int(0) : 0));
}

std::optional<int64_t> AdapterRecords::ProductSetting(int32_t number) {
    try {
        // Any store error, such as the settings table not existing yet, gives none.
        auto row = m_store->QueryRow("SELECT value FROM settings_value WHERE number = ?", {number});
        if (row) {
            return row->Int(0);
        }
    } catch (const std::exception&) {
        // no settings table yet
    }
    return std::nullopt;
}

void AdapterRecords::PutInfo(const std::string& key, const std::string& value) {
    m_store->PutValue(kOwner, key, value);
}

std::optional<std::string> AdapterRecords::GetInfo(const std::string& key) {
    auto v = m_store->GetValue(kOwner, key);
    if (!v) {
        return std::nullopt;
    }
    // The stored value comes back converted by AsText.
    return v->AsText();
}

}  // namespace kyscan
