// The scan log as KyLogManager shows it: the product store's scan history and
// detections (read only), filtered by date and kind; one scan's detections; and the
// CSV form of a list, safe to open in a spreadsheet. No Qt.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kystore {
class Store;
}

namespace kylog {

// Scan kinds as the records keep them (e_ScanType); a server-dispatched scan is kind + 6.
enum Kind {
    KindCustom = 0,
    KindQuick = 1,
    KindFull = 2,
    KindMacro = 3,
    KindRealtime = 4,
    KindLeftOver = 5
};
constexpr int kServerOffset = 6;

// How a detection was dealt with.
enum Handled { HandledNone = 0, HandledDealt = 1, HandledFailed = 2, HandledTrusted = 3 };

struct ScanRow {
    int64_t id = 0;
    int kind = 0;
    bool server = false;
    int64_t start = 0;     // seconds since 1970
    int64_t duration = 0;  // seconds
    int64_t files = 0, threats = 0, dealt = 0;
    bool completed = true;
    int scanType = 0;  // as recorded
};

struct DetectionRow {
    int64_t id = 0;
    int64_t time = 0;       // when it was recorded
    int64_t scanStart = 0;  // the scan it belongs to
    int kind = 0;
    bool server = false;
    std::string path, threat, type;
    int handled = HandledNone;
};

struct Filter {
    int64_t from = 0;                                  // seconds since 1970, inclusive
    int64_t to = std::numeric_limits<int64_t>::max();  // inclusive
    int kind = -1;  // -1 every kind, else a Kind (server and user alike)
};

class LogModel {
public:
    explicit LogModel(std::string storePath);
    ~LogModel();

    // False, with `error`, when the store cannot be read. A store the scan adapter never
    // wrote to has no history: true and empty lists.
    bool Load(const Filter& filter, std::string* error);
    const std::vector<ScanRow>& Scans() const { return m_scans; }
    const std::vector<DetectionRow>& Detections() const { return m_detections; }
    // The detections of one scan.
    std::vector<DetectionRow> ScanDetections(const ScanRow& scan, std::string* error);
    bool StoreChanged();

private:
    bool Open(std::string* error);

    std::string m_storePath;
    std::shared_ptr<kystore::Store> m_store;
    int64_t m_dataVersion = -1;
    std::vector<ScanRow> m_scans;
    std::vector<DetectionRow> m_detections;
};

// One CSV cell (RFC 4180 quoting). A cell a spreadsheet would take for a formula
// (starting with = + - @, a tab or a carriage return, spaces before them or not) gets a
// leading apostrophe, so it stays text.
std::string CsvCell(const std::string& text);
std::string CsvLine(const std::vector<std::string>& cells);
// The rows as a UTF-8 CSV file (with a byte-order mark, so spreadsheets read it as
// UTF-8), written whole or not at all. False with `error`.
bool WriteCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows,
              std::string* error);

}  // namespace kylog
