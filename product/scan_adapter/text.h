// Text helpers of the adapter: UTF-16 at the ABI, bytes on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyscan {

// UTF-8 bytes to UTF-16. A byte that is not part of a valid sequence becomes the lone
// surrogate U+DC00 + byte, so that file names that are not UTF-8 survive a round
// trip through the client.
std::u16string Utf8ToUtf16(const std::string& bytes);
// The inverse: lone surrogates U+DC80..U+DCFF become their byte again; any other
// unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// Zero-terminated text of at most `max` units; null gives "".
std::u16string FromWide(const char16_t* text, std::size_t max = 65536);
// `text` up to its terminator, or up to `count` units when it has none.
std::u16string FromField(const char16_t* field, std::size_t count);

// Copies `text` into a zero-filled field of `count` units, cut to count - 1 units.
void CopyToField(char16_t* field, std::size_t count, const std::u16string& text);
// Copies with terminator into a buffer; false (buffer untouched beyond a terminator)
// when it does not fit.
bool CopyToBuffer(char16_t* buffer, std::size_t capacity, const std::u16string& text);

// The category of a signature name: "Win.Trojan.Agent-1" -> "Trojan",
// "Test.EICAR-File" -> "Test", a name without dots -> "Malware".
std::string ThreatCategory(const std::string& signatureName);

// Lower-case hexadecimal.
std::string ToHex(const std::uint8_t* data, std::size_t size);

// "YYYY-MM-DD hh:mm:ss" in local time.
std::string FormatLocalTime(std::int64_t secondsSince1970);

// JSON string escaping for the structured log lines and the trust mirror.
std::string JsonQuote(const std::string& text);

}  // namespace kyscan
