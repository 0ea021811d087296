/*
 * Keeps the threats of one scan behind one mutex, each stored with the log record built for it
 * when it is added. The list reads rows, states, checks and notes by index, and the disposal side
 * sets states and takes records. An index out of range reads as a default (empty row, THREAT_OPEN,
 * empty note, false), and a write to it does nothing. Only open, queued and failed entries count
 * as listed; the check-all and listing calls touch only those. The recorded flag keeps
 * Take_Open_Records from returning an entry twice, while Take_Record re-takes whenever asked.
 */
#include "client/widgets/virusscan/threatbook.h"

#include <algorithm>
#include <cstring>

namespace {

// Zero-filled and cut to the field; the UTF-16 units as they came (a path's lone
// surrogates name its undecodable bytes and must stay).
void CopyField(char16_t* field, std::size_t count, const QString& text) {
    // Zero-filling first leaves no stale units behind the copied text.
    std::memset(field, 0, count * sizeof(char16_t));
    // Keeps at least one trailing zero: a 600-unit path in the 520-unit field copies 519 units, so
    // field[519] stays 0.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), count - 1);
    std::memcpy(field, text.utf16(), n * sizeof(char16_t));
}

}  // namespace

void CThreatBook::Reset(int64_t scanStartTime, int32_t scanType) {
    std::lock_guard<std::mutex> guard(m_lock);
    // shrink_to_fit frees the old scan's storage as well as emptying it; the time and type set
    // next are stamped into each later Add.
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_scanStartTime = scanStartTime;
    m_scanType = scanType;
}

int CThreatBook::Add(const ThreatRow& row) {
    std::lock_guard<std::mutex> guard(m_lock);
    Entry entry;
    entry.row = row;
    // The index is the vector position, whatever the caller passed, so Row(i).index == i holds for
    // every entry.
    entry.row.index = static_cast<int>(m_entries.size());
    ScanLogDetail& d = entry.detail;
    // The whole record is zeroed, so any field not set below reads as zero.
    std::memset(&d, 0, sizeof d);
    d.nScanStartTime = m_scanStartTime;
    d.iHandleType = row.handleType;
    // The result stays 0 until Take_Record or Take_Open_Records sets the outcome.
    d.iHandleRes = 0;
    d.nScanType = m_scanType;
    d.nFlag = 1;
    d.nFileKind = row.fileKind;
    // The sizes count UTF-16 units including the terminating zero.
    CopyField(d.szFilePath, 520, row.path);
    CopyField(d.szVirusName, 50, row.name);
    CopyField(d.szVirusType, 30, row.type);
    CopyField(d.szFileSize, 33, row.fileSize);
    CopyField(d.szFileTime, 33, row.fileTime);
    m_entries.push_back(std::move(entry));
    return static_cast<int>(m_entries.size()) - 1;
}

int CThreatBook::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_entries.size());
}

ThreatRow CThreatBook::Row(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Valid(index) ? m_entries[static_cast<std::size_t>(index)].row : ThreatRow();
}

ThreatState CThreatBook::State(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // An unknown index reads as THREAT_OPEN, not as an error.
    return Valid(index) ? m_entries[static_cast<std::size_t>(index)].state : THREAT_OPEN;
}

QString CThreatBook::Note(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Valid(index) ? m_entries[static_cast<std::size_t>(index)].note : QString();
}

// Dealt and trusted threats leave the list; failed ones stay listed.
static bool Listed_State(ThreatState state) {
    return state == THREAT_OPEN || state == THREAT_QUEUED || state == THREAT_FAILED;
}

bool CThreatBook::Is_Listed(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Valid(index) && Listed_State(m_entries[static_cast<std::size_t>(index)].state);
}

bool CThreatBook::Is_Checked(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Valid(index) && m_entries[static_cast<std::size_t>(index)].checked;
}

void CThreatBook::Set_Checked(int index, bool checked) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (Valid(index)) {
        m_entries[static_cast<std::size_t>(index)].checked = checked;
    }
}

// Dealt and trusted entries keep their check; only listed ones change.
void CThreatBook::Set_All_Checked(bool checked) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& e : m_entries) {
        if (Listed_State(e.state)) {
            e.checked = checked;
        }
    }
}

QVector<int> CThreatBook::Listed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    QVector<int> out;
    for (const Entry& e : m_entries) {
        if (Listed_State(e.state)) {
            // Since row.index equals the position, the result is ascending, in detection order.
            out.append(e.row.index);
        }
    }
    return out;
}

QVector<int> CThreatBook::Checked_Listed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    QVector<int> out;
    for (const Entry& e : m_entries) {
        if (Listed_State(e.state) && e.checked) {
            out.append(e.row.index);
        }
    }
    return out;
}

// Each entry lands in exactly one of dealt, trusted or undealt, so these three add up to found;
// failed is counted again inside undealt. Example: 5 found, 2 dealt, 1 trusted, 1 failed, 1 open
// gives undealt 2, failed 1.
ThreatTally CThreatBook::Tally() const {
    std::lock_guard<std::mutex> guard(m_lock);
    ThreatTally t;
    t.found = static_cast<int>(m_entries.size());
    for (const Entry& e : m_entries) {
        switch (e.state) {
            case THREAT_DEALT:
                ++t.dealt;
                break;
            case THREAT_TRUSTED:
                ++t.trusted;
                break;
            case THREAT_FAILED:
                ++t.failed;
                ++t.undealt;
                break;
            default:
                ++t.undealt;
                break;
        }
    }
    return t;
}

void CThreatBook::Set_Note(int index, const QString& note) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (Valid(index)) {
        m_entries[static_cast<std::size_t>(index)].note = note;
    }
}

void CThreatBook::Set_State(int index, ThreatState state) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (Valid(index)) {
        m_entries[static_cast<std::size_t>(index)].state = state;
    }
}

// The recorded flag is set but not checked, so a second outcome for the same threat returns a
// fresh copy with the new handle type and result. The state is not changed here.
bool CThreatBook::Take_Record(int index, int32_t handleType, int32_t handleRes,
                              ScanLogDetail& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!Valid(index)) {
        return false;
    }
    Entry& e = m_entries[static_cast<std::size_t>(index)];
    e.detail.iHandleType = handleType;
    e.detail.iHandleRes = handleRes;
    e.recorded = true;
    out = e.detail;
    return true;
}

std::vector<ScanLogDetail> CThreatBook::Take_Open_Records() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<ScanLogDetail> out;
    for (Entry& e : m_entries) {
        // Failed, dealt and trusted entries are left out, as is anything already taken; marking
        // each one makes a second call skip it.
        if (!e.recorded && (e.state == THREAT_OPEN || e.state == THREAT_QUEUED)) {
            e.recorded = true;
            e.detail.iHandleRes = 0;
            out.push_back(e.detail);
        }
    }
    return out;
}

bool CThreatBook::Is_Recorded(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return Valid(index) && m_entries[static_cast<std::size_t>(index)].recorded;
}

// Records taken after this carry the new time; records already taken keep the old one.
void CThreatBook::Set_Scan_Start_Time(int64_t seconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_scanStartTime = seconds;
    for (Entry& e : m_entries) {
        e.detail.nScanStartTime = seconds;
    }
}

int64_t CThreatBook::Scan_Start_Time() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scanStartTime;
}

int32_t CThreatBook::Scan_Type() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scanType;
}
