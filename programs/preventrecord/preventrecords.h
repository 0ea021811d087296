// The threats the product handled without asking anyone: those the real-time monitor
// (KyGuard) met and those of scans the management server ran, as the scan adapter
// recorded them in the product store. Read only; no Qt.
//
//   auto store = kystore::Store::Open(kystore::DefaultPath());
//   for (const kyrecords::Record& r : kyrecords::Read_Records(*store)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kystore {
class Store;
}  // namespace kystore

namespace kyrecords {

enum class Source {
    RealTime,    // the real-time monitor
    ServerScan,  // a scan the management server ran
};

struct Record {
    std::int64_t time = 0;  // seconds since 1970, when it was recorded
    std::string path;
    std::string threat;      // the threat's name
    std::string threatType;  // its kind as the engine names it
    Source source = Source::RealTime;
    int handleType = 0;  // the handling class, 0..3
    int result = 0;      // 3 handled, 1 failed, 0 not handled
};

// Newest first, at most `limit`. A store without the adapter's records gives none.
// Throws kystore::Error when the store cannot be read.
std::vector<Record> Read_Records(kystore::Store& store, std::size_t limit = 20000);

struct Filter {
    std::string text;  // part of the path or the threat name, ASCII letters in any case
    int source = -1;   // a Source, or -1 for both
    int result = -1;   // 3 handled, 1 failed, 0 not handled, -1 any
};
bool Matches(const Record& record, const Filter& filter);

}  // namespace kyrecords
