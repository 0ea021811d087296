/*
 * Turns wide text into bytes on a caller's stream. CharEncoder checks and keeps the stream
 * pointer. Each subclass converts a whole run of characters into one byte buffer and hands it to a
 * single stream Write. CreateEncoder picks the subclass by encoding number, and BomEncoder wraps
 * the one it picks, writing the byte-order mark in its constructor so the mark comes before any
 * text.
 */
#include "foundation/encoder.h"

#include <cerrno>
#include <string>

#include "foundation/string_util.h"

namespace KY {

CharEncoder::CharEncoder(IStream* stream) : m_stream(stream) {
    if (stream == nullptr) {
        throw Error(u"CharEncoder::CharEncoder(MemoryStream *)#Invalid Parameters.");
    }
}

std::size_t MbcsEncoder::Write(const AChar* text, std::size_t length) {
    if (text == nullptr) {
        throw Error(u"MbcsEncoder::WriteString(const char *,std::size_t)#Invalid Parameters.");
    }
    if (length == 0) {
        return 0;
    }
    std::string bytes;
    // A failed conversion is reported with errno as its number. On success the return is the
    // character count given, not the byte count written.
    if (!ToLocal(text, length, bytes)) {
        throw SystemException(
            u"MbcsEncoder::WriteString(const char *,std::size_t)#WideCharToMultiByte fails.",
            static_cast<std::uint32_t>(errno));
    }
    m_stream->Write(bytes.data(), bytes.size());
    return length;
}

std::size_t Utf8Encoder::Write(const AChar* text, std::size_t length) {
    if (text == nullptr) {
        throw Error(u"Utf8Encoder::Write(AChar*, const std::size_t)#Invalid Parameters.");
    }
    if (length == 0) {
        return 0;
    }
    std::string bytes = ToUtf8(text, length);
    m_stream->Write(bytes.data(), bytes.size());
    return length;
}

std::size_t Utf16Encoder::Write(const AChar* text, std::size_t length) {
    if (text == nullptr) {
        throw Error(u"Utf16Encoder::Write(AChar*, const std::size_t)#Invalid Parameters.");
    }
    if (length == 0) {
        return 0;
    }
    // Little-endian, two bytes per unit: unit 0x4E2D gives bytes 2D then 4E, so a length of 3
    // becomes 6 bytes.
    std::string bytes(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    m_stream->Write(bytes.data(), bytes.size());
    return length;
}

std::unique_ptr<IEncoder> CreateEncoder(int encoding, IStream* stream) {
    switch (encoding) {
        case ENCODING_UTF8:
            return std::make_unique<Utf8Encoder>(stream);
        case ENCODING_UTF16:
            return std::make_unique<Utf16Encoder>(stream);
        default:
            return std::make_unique<MbcsEncoder>(stream);
    }
}

BomEncoder::BomEncoder(int encoding, IStream* stream)
    : m_encoding(encoding), m_inner(CreateEncoder(encoding, stream)) {
    // m_inner is built in the initializer list before this body runs, so a null stream throws from
    // CharEncoder before the stream is used here. The mark is written once per BomEncoder.
    if (encoding == ENCODING_UTF8) {
        static const unsigned char mark[] = {0xEF, 0xBB, 0xBF};
        stream->Write(mark, sizeof(mark));
    } else if (encoding == ENCODING_UTF16) {
        static const unsigned char mark[] = {0xFF, 0xFE};
        stream->Write(mark, sizeof(mark));
    }
}

std::size_t BomEncoder::Write(const AChar* text, std::size_t length) {
    if (text == nullptr) {
        throw Error(u"BomEncoder::Write(const AChar *, const std::size_t)#Invalid Parameters.");
    }
    // An empty length reaches the inner encoder, which writes nothing and returns 0.
    return m_inner->Write(text, length);
}

}  // namespace KY
