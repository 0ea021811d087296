/*
 * Converts between UTF-16 AString text and byte encodings: UTF-8 in lenient, strict and
 * byte-escaping forms, the locale's codeset through iconv, JSON string literals, fixed-size C text
 * fields and decimal numbers. Decoding goes through DecodeUtf8All, which walks the bytes with
 * DecodeUtf8 and handles a rejected byte according to an Invalid mode. Encoding goes through
 * EncodeUtf8All, which joins surrogate pairs and hands code points to AppendUtf8. The public
 * overloads only pick a mode and pass pointer and length, and the null-pointer overloads return an
 * empty result. FromLocal reads a UTF-8 or ASCII codeset, or one iconv cannot open, as UTF-8;
 * ToLocal takes the shortcut only for UTF-8.
 */
#include "foundation/string_util.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KY {

namespace {

// U+FFFD, the Unicode replacement character, is written for each byte or unit that cannot be
// converted; it fits in one UTF-16 unit.
constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the size of cp and does no checking of its own; callers replace or escape
// surrogates first. Example: U+00E9 gives 0xC3 (0xC0 | 0x03) then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// From U+10000 up, a code point becomes a pair: U+1F600 minus 0x10000 is 0xF600, which gives
// 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
void AppendUtf16(AString& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<AChar>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<AChar>(0xD800 + (cp >> 10));
        out += static_cast<AChar>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when invalid.
std::size_t DecodeUtf8(const unsigned char* text, std::size_t length, std::size_t i, char32_t& cp) {
    unsigned char c = text[i];
    std::size_t need;
    char32_t min;
    // The lead byte's high bits give the number of continuation bytes and the smallest code point
    // that length may carry. A stray continuation byte (0x80..0xBF) or 0xF8..0xFF reaches the last
    // branch and is rejected.
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        need = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        need = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        need = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // The last continuation byte sits at i + need and must lie below length, so a sequence cut off
    // by the end of the input is rejected.
    if (i + need >= length) {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char cc = text[i + k];
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 decodes to 0, below min 0x80), values past U+10FFFF and
    // encoded surrogates, so every accepted cp is a Unicode scalar value.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return need + 1;
}

// Handling of a byte that DecodeUtf8 rejects. Replace writes U+FFFD, Refuse throws
// ParsingException, and Escape writes U+DC00 plus the byte.
enum class Invalid { Replace, Refuse, Escape };

AString DecodeUtf8All(const char* text, std::size_t length, Invalid invalid) {
    AString out;
    // Each input byte yields at most one unit, and a 4-byte sequence yields two, so length units
    // is always enough.
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        if (p[i] < 0x80) {
            out += static_cast<AChar>(p[i++]);
            continue;
        }
        char32_t cp = 0;
        std::size_t n = DecodeUtf8(p, length, i, cp);
        if (n == 0) {
            if (invalid == Invalid::Refuse) {
                throw ParsingException(u"KY::FromUtf8Strict(const std::string &)#Invalid UTF-8.");
            }
            // Only the rejected byte is consumed, so the next byte gets its own attempt: 0xE2 0x41
            // gives U+FFFD then 'A'. ASCII never reaches this point, so in Escape mode the byte is
            // at least 0x80 and the unit lands in U+DC80..U+DCFF, the range that ToUtf8Escaped
            // turns back into bytes.
            out += static_cast<AChar>(invalid == Invalid::Escape ? 0xDC00 + p[i] : kReplacement);
            ++i;
        } else {
            AppendUtf16(out, cp);
            i += n;
        }
    }
    return out;
}

// Names for which FromLocal reads bytes as UTF-8. "ANSI_X3.4-1968" is the name glibc's nl_langinfo
// reports for ASCII in the C locale.
bool IsUtf8OrAscii(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
           std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0;
}

// iconv's UTF-16 in host byte order. Converted bytes can then be read directly as AChar units, and
// AChar arrays can be passed to iconv as they lie in memory.
constexpr const char* kUtf16Native =
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "UTF-16BE";
#else
    "UTF-16LE";
#endif

void WriteAll(FILE* stream, const AString& text) {
    // The whole text is encoded first so that it leaves in a single fwrite, and the flush pushes
    // it out before the call returns.
    std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

// `escaped`: U+DC80..U+DCFF stand for the byte they carry (FromUtf8Escaped).
std::string EncodeUtf8All(const AChar* text, std::size_t length, bool escaped) {
    // Log lines are mostly ASCII: copy the leading ASCII run in one go.
    std::size_t ascii = 0;
    while (ascii < length && text[ascii] < 0x80) {
        ++ascii;
    }
    // The leading ASCII run is copied unit by unit into a string sized up front. All-ASCII input
    // returns here without entering the general loop.
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) {
        out[i] = static_cast<char>(text[i]);
    }
    if (ascii == length) {
        return out;
    }
    // Three bytes per remaining unit is the worst case: a single BMP unit needs at most 3 bytes,
    // and a two-unit pair needs 4.
    out.reserve(ascii + (length - ascii) * 3);
    for (std::size_t i = ascii; i < length; ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined into one code point and both are
        // consumed, so 0xD83D 0xDE00 becomes U+1F600. Pairs are tested first, so in escaped mode a
        // low unit right after a high surrogate is read as part of the pair.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (escaped && c >= 0xDC80 && c <= 0xDCFF) {
            // An escape unit gives back the single byte it carries: U+DCE9 gives 0xE9.
            out += static_cast<char>(c - 0xDC00);
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Any other unpaired surrogate, high or low, is encoded as U+FFFD.
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string ToUtf8(const AChar* text, std::size_t length) {
    return EncodeUtf8All(text, length, false);
}

std::string ToUtf8(const AString& text) {
    return ToUtf8(text.data(), text.size());
}

std::string ToUtf8(const AChar* text) {
    return text == nullptr ? std::string() : ToUtf8(text, std::char_traits<AChar>::length(text));
}

AString FromUtf8(const char* text, std::size_t length) {
    return DecodeUtf8All(text, length, Invalid::Replace);
}

AString FromUtf8(const std::string& text) {
    return FromUtf8(text.data(), text.size());
}

AString FromUtf8(const char* text) {
    return text == nullptr ? AString() : FromUtf8(text, std::strlen(text));
}

// Throws at the first rejected byte, so the caller gets either a fully decoded string or nothing.
AString FromUtf8Strict(const std::string& text) {
    return DecodeUtf8All(text.data(), text.size(), Invalid::Refuse);
}

AString FromUtf8Escaped(const std::string& bytes) {
    // Running FromUtf8Escaped and then ToUtf8Escaped gives the original bytes back, including
    // bytes that are not valid UTF-8.
    return DecodeUtf8All(bytes.data(), bytes.size(), Invalid::Escape);
}

std::string ToUtf8Escaped(const AString& text) {
    return EncodeUtf8All(text.data(), text.size(), true);
}

std::string JsonQuote(const AString& text) {
    std::string out = "\"";
    // The reservation assumes mostly ASCII; escapes and multibyte characters grow the string past
    // it.
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Quote, backslash, newline, carriage return and tab get short escapes. Every other unit
        // falls through to the checks below.
        switch (c) {
            case u'"':
                out += "\\\"";
                continue;
            case u'\\':
                out += "\\\\";
                continue;
            case u'\n':
                out += "\\n";
                continue;
            case u'\r':
                out += "\\r";
                continue;
            case u'\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        if (pair) {
            // The [++i] consumes the low unit, so a valid pair becomes one 4-byte UTF-8 sequence.
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
    return out;
}

AString FromWide(const AChar* text, std::size_t max) {
    if (text == nullptr) {
        return {};
    }
    std::size_t n = 0;
    // Stops at the first zero unit or after max units, whichever comes first. A field with no
    // terminator therefore yields all of its units.
    while (n < max && text[n] != 0) {
        ++n;
    }
    return AString(text, n);
}

AString FromField(const AChar* field, std::size_t count) {
    return FromWide(field, count);
}

void CopyToField(AChar* field, std::size_t count, const AString& text) {
    if (count == 0) {
        return;
    }
    // Zero-filling first leaves the terminator and all units past the text at zero. With count 4
    // and "hello", the field ends up as "hel" and a zero.
    std::memset(field, 0, count * sizeof(AChar));
    std::size_t n = text.size() < count - 1 ? text.size() : count - 1;
    std::memcpy(field, text.data(), n * sizeof(AChar));
}

bool CopyToBuffer(AChar* buffer, std::size_t capacity, const AString& text) {
    // Text fits when size + 1 <= capacity, so capacity 6 holds "hello". On failure the buffer gets
    // an empty string if it has room for one unit.
    if (buffer == nullptr || text.size() + 1 > capacity) {
        if (buffer != nullptr && capacity > 0) {
            buffer[0] = 0;
        }
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(AChar));
    buffer[text.size()] = 0;
    return true;
}

AString FromLocal(const char* text, std::size_t length) {
    bool ascii = true;
    for (std::size_t i = 0; i < length && ascii; ++i) {
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    }
    // Input that is all ASCII is widened byte by byte without asking the locale for its codeset.
    if (ascii) {
        return AString(text, text + length);
    }
    const char* codeset = nl_langinfo(CODESET);
    // In a UTF-8 or ASCII locale, non-ASCII bytes are decoded as UTF-8 with U+FFFD for invalid
    // bytes.
    if (IsUtf8OrAscii(codeset)) {
        return FromUtf8(text, length);
    }
    iconv_t cd = iconv_open(kUtf16Native, codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // A codeset that iconv cannot convert from is read as UTF-8 too, so FromLocal itself never
        // reports failure.
        return FromUtf8(text, length);
    }
    AString out;
    std::vector<char> buffer(length * 4 + 16);
    char* in = const_cast<char*>(text);
    std::size_t inLeft = length;
    // iconv advances in and inLeft past what it consumed, so each pass refills the buffer from its
    // start and continues where the last pass stopped.
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t oLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(reinterpret_cast<const AChar*>(buffer.data()),
                   (buffer.size() - oLeft) / sizeof(AChar));
        if (r != static_cast<std::size_t>(-1)) {
            break;
        }
        // E2BIG only means the buffer filled up; the units produced so far were already appended,
        // so another pass continues the work.
        if (errno == E2BIG) {
            continue;
        }
        out += static_cast<AChar>(kReplacement);
        if (errno == EINVAL) {
            break;  // incomplete sequence at the end
        }
        // An invalid byte (EILSEQ) becomes U+FFFD and is skipped; an incomplete sequence at the
        // end (EINVAL) ends the loop after its U+FFFD.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

AString FromLocal(const std::string& text) {
    return FromLocal(text.data(), text.size());
}

bool ToLocal(const AChar* text, std::size_t length, std::string& out) {
    // out is cleared first, so a false return leaves it empty.
    out.clear();
    const char* codeset = nl_langinfo(CODESET);
    // Only the exact name "UTF-8" takes the shortcut; an ASCII locale goes through iconv.
    if (std::strcmp(codeset, "UTF-8") == 0) {
        out = ToUtf8(text, length);
        return true;
    }
    iconv_t cd = iconv_open(codeset, kUtf16Native);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> buffer(length * 4 + 16);
    char* in = reinterpret_cast<char*>(const_cast<AChar*>(text));
    // iconv counts bytes, so the length in units is scaled by sizeof(AChar).
    std::size_t inLeft = length * sizeof(AChar);
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t oLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer.data(), buffer.size() - oLeft);
        if (r != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // A character that cannot be converted becomes '?'. Its unit is skipped, or both units
        // when it starts a valid surrogate pair, so a character outside the BMP also yields a
        // single '?'.
        out += '?';
        if (errno == EINVAL) {
            break;  // a lone high surrogate at the end
        }
        // Skip the unit (or the surrogate pair) that could not be converted.
        AChar unit = *reinterpret_cast<const AChar*>(in);
        std::size_t skip = sizeof(AChar);
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(AChar)) {
            AChar next = *reinterpret_cast<const AChar*>(in + sizeof(AChar));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                skip = 2 * sizeof(AChar);
            }
        }
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return true;
}

AString ToAString(long long value) {
    // std::to_string yields only ASCII digits and a minus sign, so widening each char gives the
    // same text in UTF-16.
    std::string s = std::to_string(value);
    return AString(s.begin(), s.end());
}

AString ToAString(unsigned long long value) {
    std::string s = std::to_string(value);
    return AString(s.begin(), s.end());
}

void WriteStdErr(const AString& text) {
    WriteAll(stderr, text);
}

void WriteStdOut(const AString& text) {
    WriteAll(stdout, text);
}

}  // namespace KY
