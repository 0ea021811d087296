// Records for the log pipelines fleets already run: every scan's start and end with
// its counts, every detection and every disposal, as one structured record.
//
// Where the system journal runs, a record is one journal entry with named fields
// (EVENT, SCAN_ID, PATH, THREAT, ACTION, RESULT, USER, then the record's other
// values); journald forwarding and journal readers pick the fields up as they are.
// Where no journal runs, the record is one syslog line of KEY=value pairs, with
// values quoted and escaped so that no value can forge another field or a line.
// $KY_SYSLOG_SOCKET names a syslog datagram socket to use instead of both (a capture).
//
// No Qt. Safe from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kyfleet {

struct Event {
    std::string event;   // scan_start, scan_finished, detection, threat, dispose, restore, ...
    std::string scanId;  // "<start time>-<pid>" of the scan, empty outside a scan
    std::string path;
    std::string threat;
    std::string action;
    std::string result;
    std::string user;  // empty: the user this process runs as
    // Further values, KEY in capitals, digits and '_' (other characters become '_').
    std::vector<std::pair<std::string, std::string>> extra;
    int severity = 5;  // syslog severity: 3 error, 4 warning, 5 notice, 6 info
};

// The id of a scan in the records: its start time and the process that ran it.
std::string ScanId(long long startTime, int pid);
std::string ScanId(long long startTime);

// Writes one record under `identifier` (SYSLOG_IDENTIFIER, the syslog tag).
// False when no log took it.
bool Write(const Event& event, const std::string& identifier);

// The syslog message: "EVENT=... SCAN_ID=... PATH=... THREAT=... ACTION=... RESULT=...
// USER=..." and the extra values.
std::string KeyValueText(const Event& event);
// One value as KeyValueText writes it: bare when it is plain, else between double
// quotes, with a backslash before a quote or a backslash, \n \r \t for those, and \xHH
// for other control bytes and for bytes that are not UTF-8.
std::string QuoteValue(const std::string& value);

// The event of one structured record of the scan adapter ("@cee: " and a flat JSON
// object); false when the text is not one.
bool FromCee(const std::string& message, Event* out);

// The structured record writer of a library: the records it gives are written with
// Write under `identifier`; anything else is left to the caller (false).
bool WriteIfRecord(int severity, const std::string& identifier, const std::string& message);

}  // namespace kyfleet
