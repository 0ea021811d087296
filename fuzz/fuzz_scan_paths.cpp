// The scan adapter's path handling: file names as bytes <-> UTF-16 at the ABI
// (undecodable bytes carried as lone surrogates, the foundation's helpers), the
// fixed path fields of the records, the adapter's lexical path helpers, and the
// JSON quoting of its structured log lines. Besides memory errors it checks the properties the
// adapter relies on.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/string_util.h"
#include "fuzz/fuzz_common.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/text.h"

namespace {

bool IsValidUtf8(const std::string& text) {
    try {
        (void)KY::FromUtf8Strict(text);
        return true;
    } catch (const KY::ParsingException&) {
        return false;
    }
}

bool HasLoneSurrogate(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Any file name survives the trip through UTF-16 byte for byte.
    const std::u16string wide = KY::FromUtf8Escaped(bytes);
    KY_FUZZ_CHECK(KY::ToUtf8Escaped(wide) == bytes);
    // Text that is valid UTF-16 comes back unchanged the other way too.
    std::u16string units(size / 2, u'\0');
    std::memcpy(&units[0], data, units.size() * 2);
    if (!HasLoneSurrogate(units)) {
        KY_FUZZ_CHECK(KY::FromUtf8Escaped(KY::ToUtf8Escaped(units)) == units);
    }

    // Fixed fields: cut, terminated, never overrun (the sizes the records use).
    for (std::size_t count : {std::size_t(1), std::size_t(7), std::size_t(260), std::size_t(520)}) {
        std::unique_ptr<char16_t[]> field(new char16_t[count]);
        KY::CopyToField(field.get(), count, wide);
        const std::u16string read = KY::FromField(field.get(), count);
        KY_FUZZ_CHECK(read.size() < count);
        KY_FUZZ_CHECK(wide.compare(0, read.size(), read) == 0);
        const bool fits = KY::CopyToBuffer(field.get(), count, wide);
        KY_FUZZ_CHECK(fits == (wide.size() < count));
        if (fits) {
            // Read back up to its terminator: the text's first NUL ends it.
            KY_FUZZ_CHECK(KY::FromWide(field.get(), count) == wide.substr(0, wide.find(u'\0')));
        }
    }

    // The lexical normal form: absolute, no empty, "." or ".." parts, no trailing
    // slash, and a fixed point; its parent holds it.
    if (size > 0 && data[0] == '/' && bytes.find('\0') == std::string::npos) {
        const std::string normal = kyscan::NormalizePath(bytes);
        KY_FUZZ_CHECK(!normal.empty() && normal[0] == '/');
        KY_FUZZ_CHECK(normal.find("//") == std::string::npos);
        KY_FUZZ_CHECK(normal == "/" || normal.back() != '/');
        KY_FUZZ_CHECK((normal + "/").find("/./") == std::string::npos);
        KY_FUZZ_CHECK((normal + "/").find("/../") == std::string::npos);
        KY_FUZZ_CHECK(kyscan::NormalizePath(normal) == normal);
        const std::string parent = kyscan::ParentDir(normal);
        KY_FUZZ_CHECK(kyscan::IsWithin(normal, parent));
        if (normal != "/") {
            KY_FUZZ_CHECK(kyscan::NormalizePath(parent + "/" + kyscan::BaseName(normal)) == normal);
            KY_FUZZ_CHECK(!kyscan::IsWithin(parent, normal));
        }
    }

    // A structured log line stays valid UTF-8 JSON whatever the file name holds.
    const std::string quoted = kyscan::JsonQuote(bytes);
    KY_FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    KY_FUZZ_CHECK(IsValidUtf8(quoted));
    (void)kyscan::ThreatCategory(bytes);
    return 0;
}
