/*
 * Turns an Event into one log record and sends it to exactly one destination. Write uses the
 * syslog datagram socket named by $KY_SYSLOG_SOCKET when it is set; otherwise it tries the systemd
 * journal with named fields, and falls back to /dev/log only when the journal send fails. Fields
 * builds the ordered name/value list that both the journal entry and KeyValueText (the syslog
 * text, quoted by QuoteValue) are made from. FromCee turns an "@cee: " flat JSON record into an
 * Event, filling in action and result where the record has none, and WriteIfRecord chains that
 * parse with Write. All syslog sends share one cached socket behind a mutex.
 */
#include "product/fleet_log/fleet_log.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace kyfleet {

namespace {

// Guards g_syslogFd and g_syslogPath, which SendSyslog reads and replaces together.
std::mutex g_syslogMutex;
// -1 means no socket is open yet; SendSyslog opens one on demand.
int g_syslogFd = -1;
// The path the cached socket is connected to; a call with any other path reconnects.
std::string g_syslogPath;

// An empty variable counts as unset, so Write falls back to the journal.
const char* CaptureSocket() {
    const char* p = std::getenv("KY_SYSLOG_SOCKET");
    return (p != nullptr && *p != 0) ? p : nullptr;
}

// Name of the effective user; when the lookup fails or finds no entry, the decimal uid instead,
// e.g. "1000".
std::string ProcessUser() {
    uid_t uid = geteuid();
    char buf[4096];
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 0xC3>>5 is 6 (2 bytes), 0xE2>>4 is 14 (3), 0xF0>>3 is 30 (4);
    // a continuation byte such as 0x80 matches none and gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Refuses a sequence cut off by the end of the string and the two-byte leads 0xC0 and 0xC1.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        // Every byte after the lead must have the form 10xxxxxx.
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) {
            return 0;
        }
    }
    return n;
}

// Lowercase letters become capitals, any other non-alphanumeric becomes '_': "scan-start" gives
// "SCAN_START", "2nd" gives "KY_2ND", "_x" gives "KY__X".
std::string FieldName(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else {
            out.push_back('_');
        }
    }
    // The journal keeps names starting with '_' for itself, and wants a letter first.
    if (out.empty() || !(out[0] >= 'A' && out[0] <= 'Z')) {
        out.insert(0, "KY_");
    }
    // The 64-character cap applies after the prefix, so a long key loses its tail.
    return out.substr(0, 64);
}

// The seven core fields always come first, even when empty, then the extras in their given order.
// An extra whose rewritten name matches a core field adds a second entry with that name; it does
// not replace the first.
std::vector<std::pair<std::string, std::string>> Fields(const Event& e) {
    std::vector<std::pair<std::string, std::string>> f = {
        {"EVENT", e.event},
        {"SCAN_ID", e.scanId},
        {"PATH", e.path},
        {"THREAT", e.threat},
        {"ACTION", e.action},
        {"RESULT", e.result},
        {"USER", e.user.empty() ? ProcessUser() : e.user}};
    for (const auto& [key, value] : e.extra) {
        f.emplace_back(FieldName(key), value);
    }
    return f;
}

// Reuses the connected socket and makes at most two attempts; the second happens only after a send
// error other than a full buffer. A path too long for sun_path, or a failed socket or connect,
// gives false at once.
bool SendSyslog(const std::string& socketPath, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (g_syslogFd < 0 || g_syslogPath != socketPath) {
            if (g_syslogFd >= 0) {
                close(g_syslogFd);
            }
            g_syslogFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (g_syslogFd < 0 || socketPath.size() >= sizeof addr.sun_path) {
                return false;
            }
            // addr is zero-filled, so the byte after the copied path is already the terminating
            // NUL.
            std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
            if (connect(g_syslogFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(g_syslogFd);
                g_syslogFd = -1;
                return false;
            }
            g_syslogPath = socketPath;
        }
        // Never waits: a log daemon that does not keep up loses a record rather than
        // stalling the scan that writes it.
        if (send(g_syslogFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
            return true;
        }
        // A full socket buffer drops this record without retrying or reconnecting.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;
        }
        // The daemon may have restarted: connect again once.
        close(g_syslogFd);
        // The next loop pass sees -1 and reconnects.
        g_syslogFd = -1;
    }
    // Reached only when both attempts failed to send.
    return false;
}

// Builds "<PRI>Mmm dd hh:mm:ss tag[pid]: KEY=value ...", where PRI is facility 1 times 8 plus
// severity: severity 3 gives "<11>", and an out-of-range severity becomes 5, giving "<13>".
bool WriteSyslog(const Event& e, const std::string& identifier, const std::string& socketPath) {
    // RFC 3164 as the C library writes it, facility user (1).
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // %e pads a one-digit day with a space, as syslog timestamps expect.
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
    int severity = e.severity < 0 || e.severity > 7 ? 5 : e.severity;
    char head[64];
    std::snprintf(head, sizeof head, "<%d>%s ", 8 + severity, stamp);
    std::string line = head + identifier + "[" + std::to_string(getpid()) + "]: " + KeyValueText(e);
    return SendSyslog(socketPath, line);
}

// MESSAGE carries the same key-value text as a syslog line, so readers that ignore the named
// fields still see every value.
bool WriteJournal(const Event& e, const std::string& identifier) {
    std::vector<std::string> items;
    items.push_back("MESSAGE=" + KeyValueText(e));
    items.push_back("PRIORITY=" +
                    std::to_string(e.severity < 0 || e.severity > 7 ? 5 : e.severity));
    items.push_back("SYSLOG_IDENTIFIER=" + identifier);
    for (const auto& [name, value] : Fields(e)) {
        items.push_back(name + "=" + value);
    }
    std::vector<iovec> iov;
    // The iovecs point into the strings of items, which is neither resized nor changed afterwards,
    // so they stay valid for the send.
    for (std::string& s : items) {
        iov.push_back(iovec{s.data(), s.size()});
    }
    // sd_journal_sendv returns a negative errno on failure, which makes Write try /dev/log.
    return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
}

// A flat JSON object as the adapter writes its records: strings hold raw bytes.
bool ParseFlatObject(const std::string& text, std::map<std::string, std::string>* out) {
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
    };
    // Appends the decoded string to s and leaves i just past its closing quote.
    auto parseString = [&](std::string* s) {
        if (i >= text.size() || text[i] != '"') {
            return false;
        }
        for (++i; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') {
                ++i;
                return true;
            }
            if (c != '\\') {
                s->push_back(c);
                continue;
            }
            if (++i >= text.size()) {
                return false;
            }
            switch (text[i]) {
                case 'n':
                    s->push_back('\n');
                    break;
                case 'r':
                    s->push_back('\r');
                    break;
                case 't':
                    s->push_back('\t');
                    break;
                case 'b':
                    s->push_back('\b');
                    break;
                case 'f':
                    s->push_back('\f');
                    break;
                case 'u': {
                    // All four digits, at i+1 to i+4, must lie inside the text.
                    if (i + 4 >= text.size()) {
                        return false;
                    }
                    unsigned long cp = std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16);
                    // i now rests on the last digit; the loop's ++i steps past it.
                    i += 4;
                    if (cp < 0x80) {
                        s->push_back(static_cast<char>(cp));
                    } else if (cp < 0x800) {
                        s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
                        s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    } else {
                        s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
                        s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                        s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    }
                    break;
                }
                // \", \\, \/ and any other escaped character stand for the character itself.
                default:
                    s->push_back(text[i]);
                    break;
            }
        }
        // The text ended before a closing quote.
        return false;
    };
    skip();
    if (i >= text.size() || text[i++] != '{') {
        return false;
    }
    skip();
    // The empty object "{}" parses with no entries.
    if (i < text.size() && text[i] == '}') {
        return true;
    }
    for (;;) {
        skip();
        std::string key, value;
        if (!parseString(&key)) {
            return false;
        }
        skip();
        if (i >= text.size() || text[i++] != ':') {
            return false;
        }
        skip();
        if (i < text.size() && text[i] == '"') {
            if (!parseString(&value)) {
                return false;
            }
        } else {
            // A bare value such as 12, true or null is kept as its text, e.g. "null", with
            // trailing spaces and newlines trimmed.
            std::size_t end = text.find_first_of(",}", i);
            if (end == std::string::npos) {
                return false;
            }
            value = text.substr(i, end - i);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\n')) {
                value.pop_back();
            }
            if (value.empty() || value[0] == '{' || value[0] == '[') {
                return false;  // nested values are not ours
            }
            // i is left on the ',' or '}' for the check after the value.
            i = end;
        }
        (*out)[key] = value;
        skip();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        // Anything other than ',' or '}' after a value fails the parse.
        return i < text.size() && text[i] == '}';
    }
}

// Removes the key, so that only the values not mapped to core fields remain to become extras; a
// missing key gives an empty string.
std::string Take(std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end()) {
        return {};
    }
    std::string v = std::move(it->second);
    m.erase(it);
    return v;
}

}  // namespace

// Start time 1000 and pid 42 give "1000-42".
std::string ScanId(long long startTime, int pid) {
    return std::to_string(startTime) + "-" + std::to_string(pid);
}

// Uses this process's pid.
std::string ScanId(long long startTime) {
    return ScanId(startTime, static_cast<int>(getpid()));
}

// A value counts as plain only when it is non-empty and has no space, control byte, byte 0x7F or
// above, quote, backslash or '='. So "" becomes "\"\"" and "a=b" becomes "\"a=b\"".
std::string QuoteValue(const std::string& value) {
    bool plain = !value.empty();
    for (unsigned char c : value) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '=') {
            plain = false;
            break;
        }
    }
    if (plain) {
        return value;
    }
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // A valid multi-byte UTF-8 sequence is copied whole; a byte that starts none falls through
        // and is escaped alone, e.g. a stray 0xFF becomes \xFF.
        if (c >= 0x80) {
            std::size_t n = Utf8Length(value, i);
            if (n > 0) {
                out.append(value, i, n);
                i += n;
                continue;
            }
        }
        char buf[8];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // This also catches 0x7F and invalid bytes of 0x80 and above.
                if (c < 0x20 || c >= 0x7F) {
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    return out + "\"";
}

std::string KeyValueText(const Event& e) {
    std::string out;
    for (const auto& [name, value] : Fields(e)) {
        // A single space goes between pairs, none before the first.
        out += out.empty() ? "" : " ";
        out += name + "=" + QuoteValue(value);
    }
    return out;
}

bool Write(const Event& e, const std::string& identifier) {
    // A capture socket replaces both the journal and /dev/log.
    if (const char* capture = CaptureSocket()) {
        return WriteSyslog(e, identifier, capture);
    }
    return WriteJournal(e, identifier) || WriteSyslog(e, identifier, "/dev/log");
}

bool FromCee(const std::string& message, Event* out) {
    static const char kCee[] = "@cee: ";
    // The prefix must match exactly, trailing space included; a shorter message fails the compare.
    if (message.compare(0, sizeof kCee - 1, kCee) != 0) {
        return false;
    }
    std::map<std::string, std::string> m;
    // sizeof minus one leaves out the NUL, so parsing starts after the six prefix characters.
    if (!ParseFlatObject(message.substr(sizeof kCee - 1), &m) || m.count("event") == 0) {
        return false;
    }
    Event e;
    e.event = Take(m, "event");
    e.path = Take(m, "path");
    e.threat = Take(m, "virus");
    e.action = Take(m, "action");
    e.result = Take(m, "result");
    // scan_start wins over start; neither is taken out of m, so both also appear among the extras.
    std::string start = m.count("scan_start") ? m["scan_start"]
                        : m.count("start")    ? m["start"]
                                              : "";
    // A start of "0" counts as no scan; a non-numeric start parses to 0 and gives "0-<pid>".
    if (!start.empty() && start != "0") {
        e.scanId = ScanId(std::atoll(start.c_str()));
    }
    // What a record says it did, for the events that carry no action of their own.
    if (e.action.empty()) {
        static const std::map<std::string, std::string> kActions = {
            {"scan_start", "start"},     {"scan_finished", "finish"},     {"detection", "detect"},
            {"restore", "restore"},      {"quarantine_delete", "delete"}, {"trust_added", "trust"},
            {"trust_removed", "untrust"}};
        auto it = kActions.find(e.event);
        if (it != kActions.end()) {
            e.action = it->second;
        } else if (e.event == "threat") {
            // The client's record of one threat after the user or the rule dealt with it.
            const std::string type = m.count("handle_type") ? m["handle_type"] : "";
            const std::string res = m.count("handle_res") ? m["handle_res"] : "";
            // handle_type is checked first, so type "20" gives "trust" whatever handle_res holds.
            e.action = type == "20" ? "trust"
                       : res == "3" ? "dealt"
                       : res == "1" ? "failed"
                                    : "none";
        }
    }
    if (e.result.empty()) {
        if (e.event == "threat") {
            e.result = m.count("handle_res") ? m["handle_res"] : "";
        } else if (e.event == "scan_finished") {
            // m["finished"] inserts an empty value when the key is absent, so the result is
            // "stopped" and the extras gain an empty finished entry.
            e.result = m["finished"] == "true" ? "completed" : "stopped";
        }
    }
    // Leftover keys go in the map's sorted order; Fields rewrites their names later.
    for (auto& [key, value] : m) {
        e.extra.emplace_back(key, value);
    }
    *out = std::move(e);
    return true;
}

// True for any parsed record, even when no log took it; the caller's severity replaces the
// default.
bool WriteIfRecord(int severity, const std::string& identifier, const std::string& message) {
    Event e;
    if (!FromCee(message, &e)) {
        return false;
    }
    e.severity = severity;
    Write(e, identifier);
    return true;
}

}  // namespace kyfleet
