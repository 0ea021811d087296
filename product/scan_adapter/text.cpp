/*
 * Small string helpers for the adapter's reports. They take a category from a dotted signature
 * name, write a byte buffer as lower-case hex and format a local-time timestamp. JSON quoting
 * first turns the bytes into the foundation's text form.
 */
#include "product/scan_adapter/text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/string_util.h"

namespace kyscan {

std::string ThreatCategory(const std::string& name) {
    std::size_t first = name.find('.');
    if (first == std::string::npos || first == 0) {
        return "Malware";
    }
    std::size_t second = name.find('.', first + 1);
    if (second == std::string::npos) {
        return name.substr(0, first);  // "Test.EICAR-File"
    }
    // With two dots or more, the second field is the category. In "Win.Trojan.Agent-1" first is 3
    // and second is 10, so the substring from 4 of length 6 gives "Trojan".
    return name.substr(first + 1, second - first - 1);  // "Win.Trojan.Agent-1"
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::string FormatLocalTime(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string JsonQuote(const std::string& text) {
    return KY::JsonQuote(KY::FromUtf8Escaped(text));
}

}  // namespace kyscan
