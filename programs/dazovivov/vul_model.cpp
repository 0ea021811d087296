/*
 * Reads the pending security updates from apt-get's simulated dist-upgrade. RunCheck checks that
 * the program exists and runs it with a fixed C locale and PATH. It passes the output to
 * ParseSimulation, then takes the newest modification time of the Release files in the lists
 * directory. ParseSimulation keeps an "Inst" line only when at least one of its origins names a
 * security archive. Malformed lines are skipped, never reported.
 */
#include "programs/dazovivov/vul_model.h"

#include <dirent.h>
#include <sys/stat.h>

#include <sstream>

#include "programs/common/program_core.h"

namespace kyvul {

namespace {

// ASCII-only lowering, so "Debian-Security:12/x" matches through "-security".
bool IsSecurityOrigin(const std::string& origin) {
    std::string lower;
    for (char c : origin) {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return lower.find("-security") != std::string::npos ||
           lower.find("security:") != std::string::npos;
}

// Only spaces are trimmed; an all-space or empty string gives "".
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// Example: "Inst libfoo [1.0-1] (1.0-2 X-Security:12/y, Main:12/z [amd64])" gives package libfoo,
// installed 1.0-1, available 1.0-2, arch amd64 and advisory "X-Security:12/y".
std::vector<Update> ParseSimulation(const std::string& output) {
    std::vector<Update> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Inst NAME [OLD] (NEW ORIGIN, ORIGIN [ARCH]) [...]
        if (line.compare(0, 5, "Inst ") != 0) {
            continue;
        }
        Update u;
        std::size_t pos = 5;
        std::size_t space = line.find(' ', pos);
        if (space == std::string::npos) {
            continue;
        }
        u.package = line.substr(pos, space - pos);
        pos = space + 1;
        // The bracketed installed version is optional; when absent, installed stays "".
        if (pos < line.size() && line[pos] == '[') {
            std::size_t close = line.find(']', pos);
            if (close == std::string::npos) {
                continue;
            }
            u.installed = line.substr(pos + 1, close - pos - 1);
            // Skips "] " to land on the "(".
            pos = close + 2;
        }
        if (pos >= line.size() || line[pos] != '(') {
            continue;
        }
        std::size_t close = line.find(')', pos);
        if (close == std::string::npos) {
            continue;
        }
        std::string inner = line.substr(pos + 1, close - pos - 1);  // NEW ORIGINS [ARCH]
        std::size_t archOpen = inner.rfind('[');
        // An architecture is taken only when the parenthesised part ends in "]"; the rest is then
        // trimmed.
        if (archOpen != std::string::npos && inner.back() == ']') {
            u.arch = inner.substr(archOpen + 1, inner.size() - archOpen - 2);
            inner = Trim(inner.substr(0, archOpen));
        }
        std::size_t v = inner.find(' ');
        u.available = inner.substr(0, v);
        // Origins after the version are comma-separated; the security ones are joined with ", " in
        // advisory.
        std::string origins = v == std::string::npos ? "" : inner.substr(v + 1);
        std::istringstream list(origins);
        for (std::string origin; std::getline(list, origin, ',');) {
            origin = Trim(origin);
            if (IsSecurityOrigin(origin)) {
                u.advisory += (u.advisory.empty() ? "" : ", ") + origin;
            }
        }
        // Updates with no security origin, or a missing name or version, are dropped.
        if (!u.advisory.empty() && !u.package.empty() && !u.available.empty()) {
            out.push_back(std::move(u));
        }
    }
    return out;
}

Check RunCheck(const std::string& aptGet, const std::string& listsDir, int timeoutMs) {
    Check c;
    struct stat st {};
    // A missing program is reported as an error instead of being run.
    if (stat(aptGet.c_str(), &st) != 0) {
        c.error = aptGet + " is not installed";
        return c;
    }
    std::string output;
    // The simulation needs no lock and changes nothing; C locale for a stable format.
    int rc = kyprog::RunProgram(aptGet, {"-s", "-q", "-o", "Debug::NoLocking=true", "dist-upgrade"},
                                {"LC_ALL=C", "LANG=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                timeoutMs, &output);
    if (rc != 0) {
        // A result of -2 from RunProgram is reported as a timeout; any other nonzero result is
        // given with its number.
        c.error = rc == -2 ? "the package manager did not answer in time"
                           : "the package manager's simulation failed (" + std::to_string(rc) + ")";
        return c;
    }
    c.updates = ParseSimulation(output);
    // ok is set before the lists are read, so an unreadable lists directory still gives a valid
    // check, with listsTime left at 0.
    c.ok = true;
    // The newest index tells how fresh the lists are.
    if (DIR* d = opendir(listsDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            struct stat f {};
            if (name.find("Release") != std::string::npos &&
                stat((listsDir + "/" + name).c_str(), &f) == 0 && f.st_mtime > c.listsTime) {
                c.listsTime = f.st_mtime;
            }
        }
        closedir(d);
    }
    return c;
}

}  // namespace kyvul
