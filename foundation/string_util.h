// Text conversions every layer uses, so nobody above hand-rolls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/errors.h"

namespace KY {

// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(const AString& text);
std::string ToUtf8(const AChar* text, std::size_t length);
std::string ToUtf8(const AChar* text);  // null gives ""

// UTF-8 -> UTF-16. Each invalid byte becomes U+FFFD.
AString FromUtf8(const std::string& text);
AString FromUtf8(const char* text, std::size_t length);
AString FromUtf8(const char* text);  // null gives ""

// UTF-8 -> UTF-16, refusing invalid input with ParsingException.
AString FromUtf8Strict(const std::string& text);

// Bytes that need not be UTF-8 (file names) as UTF-16 and back, byte for byte: each
// byte that is not part of a valid sequence becomes the lone surrogate U+DC80 + byte
// (U+DC80..U+DCFF), and ToUtf8Escaped turns those back into their byte. Any other
// unpaired surrogate becomes U+FFFD.
AString FromUtf8Escaped(const std::string& bytes);
std::string ToUtf8Escaped(const AString& text);

// A JSON string literal, quotes included. Control characters are escaped; a lone
// surrogate is written as its escape (an undecodable byte of FromUtf8Escaped as
// "\udcXX", so the text names the same bytes); everything else is UTF-8.
std::string JsonQuote(const AString& text);

// Fixed text fields of the C ABI records.
// A zero-terminated text of at most `max` units; null gives "".
AString FromWide(const AChar* text, std::size_t max = 65536);
// A field of `count` units: up to its terminator, or all of it when it has none.
AString FromField(const AChar* field, std::size_t count);
// Zero-fills the field and copies `text` into it, cut to count - 1 units.
void CopyToField(AChar* field, std::size_t count, const AString& text);
// Copies `text` with its terminator; false (the buffer left empty) when it does not fit.
bool CopyToBuffer(AChar* buffer, std::size_t capacity, const AString& text);

// The locale's multibyte codeset (the "ANSI" code page of this platform) <-> UTF-16.
// Like the system conversions they stand for, they never fail on content: an
// invalid byte becomes U+FFFD, an unmappable character "?". In the C locale
// (plain ASCII) narrow text is taken as UTF-8, which is what our sources hold.
AString FromLocal(const char* text, std::size_t length);
AString FromLocal(const std::string& text);
// False (errno set) only when the locale's codeset has no converter.
bool ToLocal(const AChar* text, std::size_t length, std::string& out);

AString ToAString(long long value);
AString ToAString(unsigned long long value);
inline AString ToAString(int value) {
    return ToAString(static_cast<long long>(value));
}
inline AString ToAString(long value) {
    return ToAString(static_cast<long long>(value));
}
inline AString ToAString(unsigned value) {
    return ToAString(static_cast<unsigned long long>(value));
}
inline AString ToAString(unsigned long value) {
    return ToAString(static_cast<unsigned long long>(value));
}

// What the description calls the wide error/output streams. Mixing wide and
// narrow output on one C stream breaks its orientation, so the text goes out
// UTF-8 encoded on the narrow streams, in one write.
void WriteStdErr(const AString& text);
void WriteStdOut(const AString& text);

}  // namespace KY
