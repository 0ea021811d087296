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
