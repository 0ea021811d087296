// The signature set in force and its updates, shared by the scan adapter (which puts
// the set into the engine) and the update programs (which install verified sets).
//
// A set is a folder of engine signature files and a file VERSION whose first line is
// the set's version: numbers separated by dots ("1.0.20261212"). The program ships
// one in signatures/ beside it; a verified update lives in data/signatures (a link
// to the folder of that update, switched in one step). The newer of the two is in
// force.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// <data folder>/KY_SIGNATURE_UPDATE_DIR holds the update in force.
#define KY_SIGNATURE_UPDATE_DIR "signatures"
#define KY_SIGNATURE_VERSION_FILE "VERSION"

// <0, 0 or >0 as version a is older than, the same as or newer than b. Numbers compare
// as numbers, part by part ("1.10" > "1.9"); a missing part counts as 0; a part that
// is not a number compares as text after every number.
inline int KyCompareSignatureVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        std::size_t ei = a.find('.', i), ej = b.find('.', j);
        ei = ei == std::string::npos ? a.size() : ei;
        ej = ej == std::string::npos ? b.size() : ej;
        std::string pa = i < a.size() ? a.substr(i, ei - i) : "0";
        std::string pb = j < b.size() ? b.substr(j, ej - j) : "0";
        bool na = !pa.empty() && pa.find_first_not_of("0123456789") == std::string::npos;
        bool nb = !pb.empty() && pb.find_first_not_of("0123456789") == std::string::npos;
        if (na && nb) {
            pa.erase(0, std::min(pa.find_first_not_of('0'), pa.size() - 1));
            pb.erase(0, std::min(pb.find_first_not_of('0'), pb.size() - 1));
            if (pa.size() != pb.size()) {
                return pa.size() < pb.size() ? -1 : 1;
            }
        } else if (na != nb) {
            return na ? -1 : 1;
        }
        if (pa != pb) {
            return pa < pb ? -1 : 1;
        }
        i = ei + 1;
        j = ej + 1;
    }
    return 0;
}
