// Character-set conversion of byte buffers through iconv.
#pragma once

#include <cstddef>

#include "foundation/errors.h"

namespace KY {

enum ENUM_CHARSET {
    CHARSET_GBK = 0,
    CHARSET_UTF8 = 1,
    CHARSET_UTF16 = 2,
    CHARSET_UTF16BE = 3,
    CHARSET_UTF16LE = 4,
    CHARSET_UTF32BE = 5,
    CHARSET_UTF32LE = 6,
};

class Charset : public Object {
public:
    Charset(int source, int target) : m_source(source), m_target(target) {}

    void SetSourceCharset(int source) { m_source = source; }
    void SetTargetCharset(int target) { m_target = target; }
    int GetSourceCharset() const { return m_source; }
    int GetTargetCharset() const { return m_target; }

    // The iconv name of a charset number; "" for numbers outside the table.
    static const char* GetCharsetName(int charset);

    // Converts the whole input or throws SystemException (output too small,
    // illegal or incomplete sequence); the output then holds nothing usable.
    // Returns the bytes written.
    std::size_t ConvertCharset(const char* source, std::size_t sourceSize, char* output,
                               std::size_t outputSize) const;

    // Byte pairs, low byte first, to UTF-16 units; an odd last byte becomes a unit
    // of its own. Stops at the capacity; returns the units written.
    static std::size_t CharToWChar(const char* bytes, std::size_t size, AChar* units,
                                   std::size_t capacity);
    // UTF-16 units to bytes, high byte first. Writes only whole units that fit in
    // size; returns the bytes written.
    static std::size_t WCharToChar(const AChar* units, std::size_t count, char* bytes,
                                   std::size_t size);

private:
    int m_source;
    int m_target;
};

}  // namespace KY
