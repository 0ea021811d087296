// The foundation's text conversions: iconv between the charsets of the table, the
// byte-pair helpers, UTF-8 <-> UTF-16 (lenient and strict), the locale codeset and
// the log's encoders. Besides memory errors it checks the round trips the callers
// rely on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/charset.h"
#include "foundation/encoder.h"
#include "foundation/file.h"
#include "foundation/string_util.h"
#include "fuzz/fuzz_common.h"

namespace {

bool IsValidUtf16(const AString& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte picks the charsets and an output size; the rest is the text.
    const int source = data[0] & 7;
    const int target = (data[0] >> 3) & 7;
    const std::size_t outputSize = static_cast<std::size_t>(data[1]) * 8;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    KY::Charset charset(source, target);
    // Exactly the size given, so that one byte past it is caught.
    std::unique_ptr<char[]> output(new char[outputSize]);
    try {
        const std::size_t written = charset.ConvertCharset(text, length, output.get(), outputSize);
        KY_FUZZ_CHECK(written <= outputSize);
    } catch (const KY::SystemException&) {
        // refused input or too small an output: reported, never overrun
    } catch (const KY::Error&) {
    }

    const std::size_t capacity = (length + 1) / 2;
    std::unique_ptr<AChar[]> units(new AChar[capacity]);
    const std::size_t unitCount = KY::Charset::CharToWChar(text, length, units.get(), capacity);
    KY_FUZZ_CHECK(unitCount <= capacity);
    std::unique_ptr<char[]> bytes(new char[outputSize]);
    const std::size_t byteCount =
        KY::Charset::WCharToChar(units.get(), unitCount, bytes.get(), outputSize);
    KY_FUZZ_CHECK(byteCount <= outputSize && byteCount % 2 == 0);

    // UTF-8 -> UTF-16 -> UTF-8 gives valid input back unchanged; strict decoding
    // accepts exactly what is valid.
    const std::string utf8(text, length);
    const AString lenient = KY::FromUtf8(utf8);
    KY_FUZZ_CHECK(IsValidUtf16(lenient));
    bool strictOk = true;
    AString strict;
    try {
        strict = KY::FromUtf8Strict(utf8);
    } catch (const KY::ParsingException&) {
        strictOk = false;
    }
    if (strictOk) {
        KY_FUZZ_CHECK(strict == lenient);
        KY_FUZZ_CHECK(KY::ToUtf8(strict) == utf8);
    }
    KY_FUZZ_CHECK(KY::FromUtf8(KY::ToUtf8(lenient)) == lenient);

    // Arbitrary UTF-16 (lone surrogates included) never breaks the way back.
    const AString wide(units.get(), unitCount);
    const std::string back = KY::ToUtf8(wide);
    KY_FUZZ_CHECK(IsValidUtf16(KY::FromUtf8Strict(back)));
    if (IsValidUtf16(wide)) {
        KY_FUZZ_CHECK(KY::FromUtf8(back) == wide);
    }

    const AString local = KY::FromLocal(text, length);
    std::string narrow;
    (void)KY::ToLocal(wide.data(), wide.size(), narrow);
    (void)local;

    // The log's encoders, each over a memory stream.
    for (int encoding = 0; encoding <= 2; ++encoding) {
        KY::MemoryStream stream;
        KY::BomEncoder encoder(encoding, &stream);
        encoder.Write(wide.data(), wide.size());
    }
    return 0;
}
