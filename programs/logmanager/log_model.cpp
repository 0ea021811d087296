/*
 * Reads scan and detection records from the product store and writes CSV exports. LogModel opens
 * the store lazily, once, through Open. Load then fills m_scans and m_detections for a time range
 * and an optional kind, and ScanDetections reads the detections of one scan. StoreChanged compares
 * SQLite's data_version with the value from the last call, and Load refreshes that value each
 * time. Both readers return empty results when the owner's schema version is 0. CsvCell, CsvLine
 * and WriteCsv build the export text and replace the target file in one rename.
 */
#include "programs/logmanager/log_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "product/store/store.h"

namespace kylog {

namespace {

constexpr const char* kOwner = "scan_adapter";

// A handle_type of 20 always counts as trusted; otherwise handle_res 3 is dealt, 1 is failed, and
// any other value is none.
int HandledOf(int64_t handleType, int64_t handleRes) {
    if (handleType == 20) {
        return HandledTrusted;
    }
    return handleRes == 3 ? HandledDealt : handleRes == 1 ? HandledFailed : HandledNone;
}

// Column indices follow kDetectionColumns. Scan types at or above kServerOffset are server scans,
// whose kind is the type minus the offset.
DetectionRow DetectionFrom(const kystore::Row& r) {
    DetectionRow d;
    d.id = r.Int(0);
    d.time = r.Int(1);
    d.scanStart = r.Int(2);
    int type = static_cast<int>(r.Int(3));
    d.server = type >= kServerOffset;
    d.kind = d.server ? type - kServerOffset : type;
    d.path = r.Text(4);
    d.threat = r.Text(5);
    d.type = r.Text(6);
    d.handled = HandledOf(r.Int(7), r.Int(8));
    return d;
}

const char* const kDetectionColumns =
    "row_id, recorded_at, scan_start, scan_type, path, virus_name, virus_type, handle_type,"
    " handle_res";

}  // namespace

LogModel::LogModel(std::string storePath) : m_storePath(std::move(storePath)) {}

LogModel::~LogModel() = default;

// The store is opened on first use and kept; a failed open returns false with the exception text,
// when `error` is given.
bool LogModel::Open(std::string* error) {
    try {
        if (!m_store) {
            m_store = kystore::Store::Open(m_storePath);
        }
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return false;
    }
}

bool LogModel::Load(const Filter& f, std::string* error) {
    // Cleared first, so every failure path leaves both lists empty.
    m_scans.clear();
    m_detections.clear();
    if (!Open(error)) {
        return false;
    }
    try {
        // Refreshes the remembered data_version, so a later StoreChanged reports only commits made
        // after this load.
        StoreChanged();
        if (m_store->SchemaVersion(kOwner) == 0) {
            return true;  // nothing was ever scanned with this store
        }
        // The kind matches user and server scans alike.
        const std::string kindClause =
            f.kind < 0 ? std::string() : " AND (scan_type = ?3 OR scan_type = ?3 + 6)";
        // ?1 and ?2 are the inclusive time range; ?3, the kind, is bound only when the kind clause
        // uses it.
        kystore::Params params = {static_cast<long long>(f.from), static_cast<long long>(f.to)};
        if (f.kind >= 0) {
            params.emplace_back(f.kind);
        }
        // Newest scans first; row_id breaks ties between equal start times.
        for (const kystore::Row& r : m_store->Query(
                 "SELECT row_id, scan_type, start_time, duration, files, threats, dealt, finished"
                 " FROM scan_adapter_scans WHERE start_time BETWEEN ?1 AND ?2" +
                     kindClause + " ORDER BY start_time DESC, row_id DESC",
                 params)) {
            ScanRow s;
            s.id = r.Int(0);
            s.scanType = static_cast<int>(r.Int(1));
            s.server = s.scanType >= kServerOffset;
            s.kind = s.server ? s.scanType - kServerOffset : s.scanType;
            s.start = r.Int(2);
            s.duration = r.Int(3);
            s.files = r.Int(4);
            s.threats = r.Int(5);
            s.dealt = r.Int(6);
            s.completed = r.Int(7) != 0;
            m_scans.push_back(s);
        }
        for (const kystore::Row& r :
             m_store->Query(std::string("SELECT ") + kDetectionColumns +
                                " FROM scan_adapter_threats WHERE recorded_at BETWEEN ?1 AND ?2" +
                                kindClause + " ORDER BY recorded_at DESC, row_id DESC",
                            params)) {
            m_detections.push_back(DetectionFrom(r));
        }
        return true;
    } catch (const std::exception& e) {
        // A failure in either query clears both lists, so scans are never shown without their
        // detections.
        m_scans.clear();
        m_detections.clear();
        if (error != nullptr) {
            *error = e.what();
        }
        return false;
    }
}

// Matches the scan's exact start time and full type, including the server offset, in insertion
// order.
std::vector<DetectionRow> LogModel::ScanDetections(const ScanRow& scan, std::string* error) {
    std::vector<DetectionRow> out;
    if (!Open(error)) {
        return out;
    }
    try {
        if (m_store->SchemaVersion(kOwner) == 0) {
            return out;
        }
        for (const kystore::Row& r :
             m_store->Query(std::string("SELECT ") + kDetectionColumns +
                                " FROM scan_adapter_threats WHERE scan_start = ? AND scan_type = ?"
                                " ORDER BY row_id",
                            {static_cast<long long>(scan.start), scan.scanType})) {
            out.push_back(DetectionFrom(r));
        }
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return out;
}

bool LogModel::StoreChanged() {
    try {
        if (!Open(nullptr)) {
            return false;
        }
        // SQLite's data_version changes when another connection commits. With no row the value is
        // -1.
        auto row = m_store->QueryRow("PRAGMA data_version");
        int64_t v = row ? row->Int(0) : -1;
        bool changed = v != m_dataVersion;
        m_dataVersion = v;
        return changed;
    } catch (const std::exception&) {
        // A failing store is dropped, so the next Open opens it again.
        m_store.reset();
        return false;
    }
}

// A cell whose first non-space character is a formula sign gets a leading `'`. Example: " =1"
// becomes "' =1", and since it changed it is also quoted, giving "\"' =1\"".
std::string CsvCell(const std::string& text) {
    std::string cell = text;
    // Spaces before the sign do not stop every spreadsheet from reading a formula.
    std::size_t first = cell.find_first_not_of(' ');
    if (first != std::string::npos && std::strchr("=+-@\t\r", cell[first]) != nullptr &&
        cell[first] != 0) {
        cell.insert(0, "'");
    }
    // Cells without a comma, quote or line break, and not prefixed, stay unquoted.
    if (cell.find_first_of(",\"\r\n") == std::string::npos && cell == text) {
        return cell;
    }
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') {
            out += "\"\"";
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

// Cells joined by commas; each line ends in CRLF.
std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += (i == 0 ? "" : ",") + CsvCell(cells[i]);
    }
    return line + "\r\n";
}

bool WriteCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows,
              std::string* error) {
    std::string text = "\xEF\xBB\xBF";
    for (const std::vector<std::string>& row : rows) {
        text += CsvLine(row);
    }
    // Written beside the target and renamed over it: a failed export leaves no half file.
    std::string temp = path + ".kytmp-" + std::to_string(getpid());
    // O_EXCL and O_NOFOLLOW keep the open from reusing an existing file or following a link at the
    // temporary name.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Closes the descriptor if open, removes the temporary file and reports `err`.
    auto fail = [&](int err) {
        if (error != nullptr) {
            *error = std::strerror(err);
        }
        if (fd >= 0) {
            close(fd);
        }
        unlink(temp.c_str());
        return false;
    };
    if (fd < 0) {
        return fail(errno);
    }
    // Short writes continue from where they stopped; interrupted writes are retried; a zero-byte
    // write counts as EIO.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename makes it the target.
    if (fsync(fd) != 0) {
        return fail(errno);
    }
    close(fd);
    fd = -1;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    return true;
}

}  // namespace kylog
