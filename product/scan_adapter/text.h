// Text helpers of the adapter. The conversions between UTF-16 at the ABI and
// bytes on disk are the foundation's (KY::FromUtf8Escaped, KY::ToUtf8Escaped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyscan {

// The category of a signature name: "Win.Trojan.Agent-1" -> "Trojan",
// "Test.EICAR-File" -> "Test", a name without dots -> "Malware".
std::string ThreatCategory(const std::string& signatureName);

// Lower-case hexadecimal.
std::string ToHex(const std::uint8_t* data, std::size_t size);

// "YYYY-MM-DD hh:mm:ss" in local time.
std::string FormatLocalTime(std::int64_t secondsSince1970);

// JSON string of a text in bytes (a path need not be UTF-8: its undecodable bytes
// come out as "\udcXX"), for the structured log lines and the trust mirror.
std::string JsonQuote(const std::string& text);

}  // namespace kyscan
