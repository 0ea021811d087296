// The threats of one scan and what became of each: the rows the list shows, the
// record written for the management side, and the counts the result page shows.
//
// Every count is taken from the entries, so dealt + undealt + trusted = found holds
// by construction and no report can zero a count. Each threat gets exactly one
// record with its final outcome (a failed disposal is recorded at once; a later
// success records again and the adapter supersedes the failure).
//
// The GUI thread adds threats and reads; the page's adapter worker sets outcomes.
// Every call takes the book's lock; nothing else is done under it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/scan_dispatch_adapter.h"

struct ThreatRow {
    int index = -1;  // 0-based, order of detection
    QString path;    // an archive member is "container=>member"
    QString name;    // threat name
    QString type;    // the grouping key
    int32_t handleType = 0;
    QString threatId;  // the adapter's id (SHA-256): the trust and dispose name
    QString engineText;
    uint32_t fileKind = 0;
    QString fileSize;  // bytes, decimal
    QString fileTime;
    int64_t foundAt = 0;  // seconds since 1970
};

enum ThreatState {
    THREAT_OPEN = 0,  // listed, nothing done yet
    THREAT_QUEUED,    // handed to the disposal
    THREAT_DEALT,     // quarantined or removed
    THREAT_FAILED,    // the disposal failed; still listed
    THREAT_TRUSTED,   // the user trusted the file
};

struct ThreatTally {
    int found = 0;
    int dealt = 0;
    int trusted = 0;
    int failed = 0;   // part of undealt
    int undealt = 0;  // open, queued and failed
};

class CThreatBook {
public:
    // A new scan: everything goes.
    void Reset(int64_t scanStartTime, int32_t scanType);
    // Adds a threat and builds its record; returns its index.
    int Add(const ThreatRow& row);

    int Count() const;
    ThreatRow Row(int index) const;
    ThreatState State(int index) const;
    QString Note(int index) const;
    bool Is_Listed(int index) const;
    bool Is_Checked(int index) const;
    void Set_Checked(int index, bool checked);
    void Set_All_Checked(bool checked);
    // Listed rows, in order of detection.
    QVector<int> Listed() const;
    QVector<int> Checked_Listed() const;
    ThreatTally Tally() const;

    // For the list: a note under the row ("disposal failed", "trust failed").
    void Set_Note(int index, const QString& note);
    void Set_State(int index, ThreatState state);

    // The record of a threat with this outcome, marked as written: the caller writes
    // it. False (nothing changed) for an unknown index.
    bool Take_Record(int index, int32_t handleType, int32_t handleRes, ScanLogDetail& out);
    // The records of every threat not yet recorded (open, queued), as undealt; each
    // is marked as written.
    std::vector<ScanLogDetail> Take_Open_Records();
    bool Is_Recorded(int index) const;

    // The adapter's own start time, from its first report.
    void Set_Scan_Start_Time(int64_t seconds);
    int64_t Scan_Start_Time() const;
    int32_t Scan_Type() const;

private:
    struct Entry {
        ThreatRow row;
        ScanLogDetail detail;
        ThreatState state = THREAT_OPEN;
        bool checked = true;
        bool recorded = false;
        QString note;
    };
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_entries.size()); }

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    int64_t m_scanStartTime = 0;
    int32_t m_scanType = 0;
};
