// Wide text to bytes: the locale's multibyte codeset, UTF-8 or UTF-16LE.
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/errors.h"
#include "foundation/file.h"

namespace KY {

enum ENUM_ENCODING { ENCODING_MBCS = 0, ENCODING_UTF8 = 1, ENCODING_UTF16 = 2 };

class IEncoder : public Interface {
public:
    virtual ~IEncoder() = default;
    // Returns the number of characters written.
    virtual std::size_t Write(const AChar* text, std::size_t length) = 0;
};

class CharEncoder : public IEncoder {
public:
    // Throws Error on a null stream. The stream is not owned.
    explicit CharEncoder(IStream* stream);

protected:
    IStream* m_stream;
};

// The locale's codeset ("ANSI"); characters it cannot hold become "?".
class MbcsEncoder : public CharEncoder {
public:
    using CharEncoder::CharEncoder;
    std::size_t Write(const AChar* text, std::size_t length) override;
};

class Utf8Encoder : public CharEncoder {
public:
    using CharEncoder::CharEncoder;
    std::size_t Write(const AChar* text, std::size_t length) override;
};

class Utf16Encoder : public CharEncoder {
public:
    using CharEncoder::CharEncoder;
    std::size_t Write(const AChar* text, std::size_t length) override;
};

// Writes the encoding's byte-order mark at once (EF BB BF for 1, FF FE for 2,
// none otherwise), then encodes with the plain encoder.
class BomEncoder : public Object, public IEncoder {
public:
    BomEncoder(int encoding, IStream* stream);
    std::size_t Write(const AChar* text, std::size_t length) override;
    int GetEncoding() const { return m_encoding; }

private:
    int m_encoding;
    std::unique_ptr<IEncoder> m_inner;
};

// The plain encoder of an encoding number; numbers other than 1 and 2 give MBCS.
std::unique_ptr<IEncoder> CreateEncoder(int encoding, IStream* stream);

}  // namespace KY
