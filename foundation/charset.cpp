/*
 * Converts text between encodings: ConvertCharset passes the object's source and target charset
 * indices, named through GetCharsetName, to iconv in one call, while CharToWChar and WCharToChar
 * pack bytes into 16-bit units and back by hand. Null buffers throw Error, iconv failures throw
 * SystemException with errno, and each returns a count written.
 */
#include "foundation/charset.h"

#include <iconv.h>

#include <cerrno>

namespace KY {

const char* Charset::GetCharsetName(int charset) {
    static const char* const names[] = {"GBK",      "UTF-8",    "UTF-16",  "UTF-16BE",
                                        "UTF-16LE", "UTF-32BE", "UTF-32LE"};
    // Only indices 0 to 6 have a name; any other gives an empty string.
    if (charset < 0 || charset >= static_cast<int>(sizeof(names) / sizeof(names[0]))) {
        return "";
    }
    return names[charset];
}

std::size_t Charset::ConvertCharset(const char* source, std::size_t sourceSize, char* output,
                                    std::size_t outputSize) const {
    if (source == nullptr || output == nullptr) {
        throw Error(u"KY::Charset::ConvertCharset(...) fails#Invalid Parameters.");
    }
    // A descriptor is opened and closed on every call, so nothing carries over between
    // conversions; iconv_open takes the target first.
    iconv_t cd = iconv_open(GetCharsetName(m_target), GetCharsetName(m_source));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw SystemException(u"KY::Charset::ConvertCharset(...)#iconv_open fails.",
                              static_cast<std::uint32_t>(errno));
    }
    // iconv only moves the pointer; it never writes through the input.
    char* in = const_cast<char*>(source);
    std::size_t inLeft = sourceSize;
    char* out = output;
    std::size_t outLeft = outputSize;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    // errno is saved before iconv_close can overwrite it.
    int err = errno;
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        throw SystemException(u"KY::Charset::ConverCharset(...)#iconv fails.",
                              static_cast<std::uint32_t>(err));
    }
    // With outputSize 100 and 37 bytes left, 63 bytes were written; no terminator is added.
    return outputSize - outLeft;
}

std::size_t Charset::CharToWChar(const char* bytes, std::size_t size, AChar* units,
                                 std::size_t capacity) {
    if (bytes == nullptr || units == nullptr) {
        throw Error(u"KY::Charset::CharToWChar(...)fails.#Invalid Parameters.");
    }
    std::size_t count = 0;
    // The first byte of each pair is the low byte, so 0x41 0x00 gives 0x0041; an odd last byte
    // gets a zero high byte.
    for (std::size_t i = 0; i < size && count < capacity; i += 2) {
        auto low = static_cast<unsigned char>(bytes[i]);
        auto high = i + 1 < size ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        units[count++] = static_cast<AChar>(low | (high << 8));
    }
    return count;
}

std::size_t Charset::WCharToChar(const AChar* units, std::size_t count, char* bytes,
                                 std::size_t size) {
    if (units == nullptr || bytes == nullptr) {
        throw Error(u"KY::Charset::WCharToChar(...)fails.#Invalid Parameters.");
    }
    std::size_t written = 0;
    // Each unit is written high byte first, and only whole units fit: size 5 takes two units and
    // leaves the fifth byte untouched.
    for (std::size_t i = 0; i < count && written + 2 <= size; ++i) {
        bytes[written++] = static_cast<char>(units[i] >> 8);
        bytes[written++] = static_cast<char>(units[i] & 0xFF);
    }
    return written;
}

}  // namespace KY
