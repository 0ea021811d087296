/*
 * Reads the threats from the scan adapter's scan_adapter_threats table in the product store, then
 * filters them in memory. Read_Records first checks that the table exists, so a store the adapter
 * never wrote to yields an empty list instead of an SQL error. The query keeps the real-time kind
 * (12) and the server kinds (6..11), leaves out trusted files (handle type 20) and returns the
 * newest rows first, capped at `limit`. Matches then applies the source, result and text filters,
 * comparing text without regard to case.
 */
#include "programs/preventrecord/preventrecords.h"

#include <algorithm>
#include <cctype>

#include "product/store/store.h"

namespace kyrecords {

namespace {

// The scan kinds of the records: 6..11 the management server's, 12 the real-time
// monitor's.
constexpr int kServerScanFirst = 6;
// With kServerScanFirst, the inclusive range 6..11 used in the BETWEEN clause.
constexpr int kServerScanLast = 11;
constexpr int kRealTimeScan = 12;
// A record of a file the user trusted: not a handling.
constexpr int kHandleTrusted = 20;

// Bytes go through unsigned char so that UTF-8 bytes above 127 are valid for tolower. Under the
// default C locale only ASCII letters change.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<Record> Read_Records(kystore::Store& store, std::size_t limit) {
    std::vector<Record> records;
    if (!store.QueryRow("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                        "'scan_adapter_threats'")) {
        return records;
    }
    const auto rows = store.Query(
        "SELECT recorded_at, path, virus_name, virus_type, scan_type, handle_type, handle_res"
        " FROM scan_adapter_threats"
        " WHERE (scan_type = ? OR scan_type BETWEEN ? AND ?) AND handle_type <> ?"
        " ORDER BY recorded_at DESC, row_id DESC LIMIT ?",
        {kRealTimeScan, kServerScanFirst, kServerScanLast, kHandleTrusted,
         static_cast<long long>(limit)});
    records.reserve(rows.size());
    for (const kystore::Row& row : rows) {
        Record record;
        record.time = row.Int(0);
        record.path = row.Text(1);
        record.threat = row.Text(2);
        record.threatType = row.Text(3);
        // The query returns only kind 12 or kinds 6..11, so any value other than 12 here is a
        // server scan.
        record.source = row.Int(4) == kRealTimeScan ? Source::RealTime : Source::ServerScan;
        record.handleType = static_cast<int>(row.Int(5));
        record.result = static_cast<int>(row.Int(6));
        records.push_back(std::move(record));
    }
    return records;
}

bool Matches(const Record& record, const Filter& filter) {
    if (filter.source >= 0 && static_cast<int>(record.source) != filter.source) {
        return false;
    }
    if (filter.result >= 0 && record.result != filter.result) {
        return false;
    }
    if (filter.text.empty()) {
        return true;
    }
    // Case-insensitive substring of the path or the threat name. For example, "TROJ" matches the
    // threat "trojan.x".
    const std::string part = Lower(filter.text);
    return Lower(record.path).find(part) != std::string::npos ||
           Lower(record.threat).find(part) != std::string::npos;
}

}  // namespace kyrecords
