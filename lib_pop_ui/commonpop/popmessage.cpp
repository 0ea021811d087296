/*
 * Turns raw notice text into the notice structs. Split_Pop_Texts cuts a buffer into separate
 * top-level JSON texts. Parse_Pop_Text parses one strictly and requires an object. The Read_*
 * functions copy known keys into a struct whose defaults stay for any key that is missing or null.
 * Every key is read through KeyReader, which accepts a value only if its JSON type matches;
 * otherwise it appends the key's dotted path to the caller's ignored list. Paths look like
 * "title.first_title" or "content[2].descript". Content lines in virus notices carry a Base64
 * description that must decode to UTF-8.
 */
#include "lib_pop_ui/commonpop/popmessage.h"

#include <json/reader.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/errors.h"
#include "foundation/string_util.h"

namespace {

// Notices are three levels deep at most; anything much deeper is no notice.
constexpr int kStackLimit = 64;

// JSON's four whitespace characters; other control characters start a piece.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The keys of one object, read with their JSON types checked.
class KeyReader {
public:
    KeyReader(const Json::Value& object, std::string path, std::vector<std::string>& ignored)
        : m_object(object), m_path(std::move(path)), m_ignored(ignored) {}

    // On a type mismatch the output keeps its previous value and the key is noted. A missing or
    // null key is not noted.
    void Text(const char* key, std::string& out) {
        if (const Json::Value* v = Find(key)) {
            if (v->isString()) {
                out = v->asString();
            } else {
                Ignore(key);
            }
        }
    }
    void Integer(const char* key, int& out) {
        if (const Json::Value* v = Find(key)) {
            // 7.0, 1e2 and "7" are no JSON integers; 1e12 does not fit.
            const bool integral = v->type() == Json::intValue || v->type() == Json::uintValue;
            if (integral && v->isInt()) {
                out = v->asInt();
            } else {
                Ignore(key);
            }
        }
    }
    void Flag(const char* key, bool& out) {
        if (const Json::Value* v = Find(key)) {
            if (v->isBool()) {
                out = v->asBool();
            } else {
                Ignore(key);
            }
        }
    }
    // Null when missing, null or not an object (then noted).
    const Json::Value* Object(const char* key) {
        const Json::Value* v = Find(key);
        if (v != nullptr && !v->isObject()) {
            Ignore(key);
            return nullptr;
        }
        return v;
    }
    const Json::Value* Array(const char* key) {
        const Json::Value* v = Find(key);
        if (v != nullptr && !v->isArray()) {
            Ignore(key);
            return nullptr;
        }
        return v;
    }
    // Top-level keys have an empty path and get no leading dot, e.g. "type". Nested ones become
    // "button.button_left_id".
    std::string Path(const char* key) const { return m_path.empty() ? key : m_path + "." + key; }
    void Ignore(const char* key) { m_ignored.push_back(Path(key)); }
    std::vector<std::string>& Ignored() { return m_ignored; }

private:
    const Json::Value* Find(const char* key) const {
        // A null value counts as missing, so "key": null never lands in the ignored list.
        const Json::Value* v = m_object.find(key, key + std::char_traits<char>::length(key));
        return v == nullptr || v->isNull() ? nullptr : v;
    }

    const Json::Value& m_object;
    std::string m_path;
    std::vector<std::string>& m_ignored;
};

// Calls read(reader) for each object element of the array under key, up to
// `limit` of them; other elements and those past the limit are noted.
template <class Read>
void ForEachObject(KeyReader& parent, const char* key, std::size_t limit, Read read) {
    const Json::Value* array = parent.Array(key);
    if (array == nullptr) {
        return;
    }
    const std::string path = parent.Path(key);
    const Json::ArrayIndex size = array->size();
    Json::ArrayIndex used = 0;
    for (Json::ArrayIndex i = 0; i < size; ++i) {
        const Json::Value& element = (*array)[i];
        const std::string at = path + "[" + std::to_string(i) + "]";
        // Non-objects are noted by their own index and do not count toward the limit.
        if (!element.isObject()) {
            parent.Ignored().push_back(at);
            continue;
        }
        // Example: with limit 2 and five object elements, elements 0 and 1 are read. At i = 2 one
        // note "content[2-4]" covers the rest and reading stops.
        if (used == limit) {
            parent.Ignored().push_back(path + "[" + std::to_string(i) + "-" +
                                       std::to_string(size - 1) + "]");
            return;
        }
        ++used;
        // Each element gets its indexed path, so its ignored keys read like
        // "content[1].button_id".
        KeyReader reader(element, at, parent.Ignored());
        read(reader);
    }
}

void ReadTitle(KeyReader& parent, pop_title_info& title) {
    const Json::Value* object = parent.Object("title");
    if (object == nullptr) {
        return;
    }
    KeyReader r(*object, parent.Path("title"), parent.Ignored());
    r.Text("title", title.title);
    r.Text("first_title", title.first_title);
    r.Text("second_title", title.second_title);
    r.Text("background_color", title.background_color);
    r.Text("checkbox_text", title.checkbox_text);
}

void ReadButtons(KeyReader& parent, pop_button_info& button) {
    const Json::Value* object = parent.Object("button");
    if (object == nullptr) {
        return;
    }
    // An empty object is noted as a whole, and the button defaults stay.
    if (object->empty()) {
        parent.Ignore("button");  // nothing in it: the defaults stand
        return;
    }
    KeyReader r(*object, parent.Path("button"), parent.Ignored());
    r.Text("button_left_text", button.button_left_text);
    r.Integer("button_left_time", button.button_left_time);
    r.Integer("button_left_id", button.button_left_id);
    r.Text("button_right_text", button.button_right_text);
    r.Integer("button_right_time", button.button_right_time);
    r.Integer("button_right_id", button.button_right_id);
    r.Text("button_middle_text", button.button_middle_text);
    r.Integer("button_middle_time", button.button_middle_time);
    r.Integer("button_middle_id", button.button_middle_id);
}

void ReadSideButtons(KeyReader& parent, pop_side_buttons& button) {
    const Json::Value* object = parent.Object("button");
    if (object == nullptr) {
        return;
    }
    if (object->empty()) {
        parent.Ignore("button");
        return;
    }
    KeyReader r(*object, parent.Path("button"), parent.Ignored());
    r.Text("button_left_text", button.button_left_text);
    r.Text("button_left_color", button.button_left_color);
    r.Integer("button_left_type", button.button_left_type);
    r.Integer("button_left_id", button.button_left_id);
    r.Integer("button_left_time", button.button_left_time);
    r.Text("button_right_text", button.button_right_text);
    r.Text("button_right_color", button.button_right_color);
    r.Integer("button_right_type", button.button_right_type);
    r.Integer("button_right_id", button.button_right_id);
    r.Integer("button_right_time", button.button_right_time);
}

// Reads the header fields that virus and vulfix notices share.
void ReadHead(KeyReader& r, pop_notice_head& head) {
    r.Text("method", head.method);
    r.Text("address", head.address);
    r.Integer("index_id", head.index_id);
    r.Text("type", head.type);
    ReadTitle(r, head.title);
    ReadButtons(r, head.button);
}

bool IsUtf8(const std::string& text) {
    try {
        // The converted result is discarded; only whether conversion throws matters.
        KY::FromUtf8Strict(text);
        return true;
    } catch (const KY::ParsingException&) {
        return false;
    }
}

}  // namespace

std::vector<std::string> Split_Pop_Texts(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    // Example: `{"a":"}"} [1]` gives two pieces. The brace inside the string is not counted.
    while (pos < size) {
        while (pos < size && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos == size) {
            break;
        }
        const std::size_t start = pos;
        std::size_t end = size;
        // A piece that starts with { or [ ends at its matching bracket. Any other start runs to
        // the end of the text.
        if (text[pos] == '{' || text[pos] == '[') {
            // Count brackets outside strings; no recursion, whatever the depth.
            std::size_t depth = 0;
            bool inString = false;
            for (std::size_t i = pos; i < size; ++i) {
                const char c = text[i];
                if (inString) {
                    if (c == '\\') {
                        // Skips the escaped character, so \" does not end the string.
                        ++i;
                    } else if (c == '"') {
                        inString = false;
                    }
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    end = i + 1;
                    break;
                }
            }
        }
        // When no matching bracket is found, end stays at size and the rest of the text becomes
        // one piece.
        pieces.push_back(text.substr(start, end - start));
        pos = end;
    }
    return pieces;
}

bool Parse_Pop_Text(const std::string& text, Json::Value& root, std::string& reason) {
    std::size_t first = 0;
    while (first < text.size() && IsSpace(text[first])) {
        ++first;
    }
    // Whitespace-only text is rejected here, with its own reason, before the parser runs.
    if (first == text.size()) {
        reason = "empty message";
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // failIfExtra makes trailing content after the value an error, so concatenated texts must be
    // split with Split_Pop_Texts first.
    builder["failIfExtra"] = true;
    builder["stackLimit"] = kStackLimit;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            // The reader's text spans lines: one line for the log.
            std::string line;
            for (char c : errors) {
                if (c == '\n' || c == '\r') {
                    // Each run of line breaks becomes one space, and no space is doubled.
                    if (!line.empty() && line.back() != ' ') {
                        line += ' ';
                    }
                } else {
                    line += c;
                }
            }
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            reason = "not JSON (" + line + ")";
            return false;
        }
    } catch (const std::exception&) {
        // The reader throws past its depth limit.
        reason = "not JSON (nested deeper than " + std::to_string(kStackLimit) + ")";
        return false;
    }
    if (!root.isObject()) {
        reason = "not a JSON object";
        return false;
    }
    return true;
}

pop_envelope Read_Envelope(const Json::Value& root, std::vector<std::string>& ignored) {
    pop_envelope envelope;
    KeyReader r(root, std::string(), ignored);
    r.Text("method", envelope.method);
    r.Text("type", envelope.type);
    return envelope;
}

virus_info Read_Virus_Info(const Json::Value& root, std::vector<std::string>& ignored) {
    virus_info info;
    KeyReader r(root, std::string(), ignored);
    ReadHead(r, info);
    r.Integer("icon_type", info.icon_type);
    r.Flag("btn_del", info.btn_del);
    ForEachObject(r, "content", POP_MAX_LINES, [&info](KeyReader& line) {
        pop_content_info c;
        line.Flag("IsTitle", c.IsTitle);
        line.Flag("IsMouseEnter", c.IsMouseEnter);
        line.Text("descript_title", c.descript_title);
        std::string encoded;
        line.Text("descript", encoded);
        // A missing descript decodes as empty and passes. Text that is not Base64, or decodes to
        // non-UTF-8 bytes, leaves an empty description and a note.
        if (!Decode_Base64(encoded, c.descript) || !IsUtf8(c.descript)) {
            c.descript.clear();
            line.Ignore("descript");
        }
        line.Integer("descript_click_id", c.descript_click_id);
        line.Flag("underline", c.underline);
        line.Text("text_color", c.text_color);
        line.Integer("button_icon", c.button_icon);
        line.Text("button_text", c.button_text);
        line.Integer("button_id", c.button_id);
        line.Flag("tooltip", c.tooltip);
        line.Flag("MultiLine", c.MultiLine);
        line.Text("tooltip_vul_detail", c.tooltip_vul_detail);
        info.content.push_back(std::move(c));
    });
    return info;
}

pop_warning_info Read_Warning_Info(const Json::Value& root, std::vector<std::string>& ignored) {
    pop_warning_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("fileName", info.fileName);
    r.Text("warnDescript", info.warnDescript);
    return info;
}

pop_weakpass_info Read_Weakpass_Info(const Json::Value& root, std::vector<std::string>& ignored) {
    pop_weakpass_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("title", info.title);
    r.Text("descript", info.descript);
    r.Text("explain", info.explain);
    r.Text("btn_name", info.btn_name);
    r.Text("address", info.address);
    r.Text("type", info.type);
    r.Text("checkbox", info.checkbox);
    ReadSideButtons(r, info.button);
    return info;
}

pop_media_notify_info Read_Media_Notify_Info(const Json::Value& root,
                                             std::vector<std::string>& ignored) {
    pop_media_notify_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("title", info.title);
    r.Text("first_title", info.first_title);
    r.Text("address", info.address);
    r.Text("button_text", info.button_text);
    r.Integer("button_id", info.button_id);
    r.Integer("button_time", info.button_time);
    ForEachObject(r, "content", POP_MAX_LINES, [&info](KeyReader& line) {
        pop_media_line m;
        line.Text("data_title", m.data_title);
        line.Text("data_descript", m.data_descript);
        line.Text("icon_text", m.icon_text);
        line.Integer("icon_id", m.icon_id);
        info.content.push_back(std::move(m));
    });
    return info;
}

pop_media_register_info Read_Media_Register_Info(const Json::Value& root,
                                                 std::vector<std::string>& ignored) {
    pop_media_register_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("title", info.title);
    r.Text("first_title", info.first_title);
    r.Text("address", info.address);
    ReadSideButtons(r, info.button);
    // Register fields are capped by POP_MAX_FIELDS, not POP_MAX_LINES.
    ForEachObject(r, "content", POP_MAX_FIELDS, [&info](KeyReader& line) {
        pop_register_field f;
        line.Text("data_title", f.data_title);
        line.Text("data_descript", f.data_descript);
        line.Text("text_null_desc", f.text_null_desc);
        line.Flag("edit_lock", f.edit_lock);
        info.content.push_back(std::move(f));
    });
    return info;
}

pop_register_warn_info Read_Register_Warn_Info(const Json::Value& root,
                                               std::vector<std::string>& ignored) {
    pop_register_warn_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("title", info.title);
    r.Text("first_title", info.first_title);
    r.Text("address", info.address);
    r.Text("button_text", info.button_text);
    r.Integer("button_id", info.button_id);
    r.Integer("icon_type", info.icon_type);
    r.Integer("button_time", info.button_time);
    return info;
}

pop_vulfix_info Read_Vulfix_Info(const Json::Value& root, std::vector<std::string>& ignored) {
    pop_vulfix_info info;
    KeyReader r(root, std::string(), ignored);
    ReadHead(r, info);
    r.Flag("single", info.single);
    ForEachObject(r, "content", POP_MAX_LINES, [&info](KeyReader& line) {
        pop_patch_info p;
        line.Text("patch_num", p.patch_num);
        line.Text("patch_time", p.patch_time);
        line.Text("patch_name", p.patch_name);
        line.Text("patch_desc", p.patch_desc);
        info.content.push_back(std::move(p));
    });
    return info;
}

pop_update_info Read_Update_Info(const Json::Value& root, std::vector<std::string>& ignored) {
    pop_update_info info;
    KeyReader r(root, std::string(), ignored);
    r.Text("title", info.title);
    r.Text("address", info.address);
    r.Text("descript", info.descript);
    r.Text("position", info.position);
    ReadButtons(r, info.button);
    return info;
}

namespace {

bool DecodeBase64Into(const std::string& text, std::string& out) {
    // Only padded input is accepted: the length must be a multiple of four, so "TWE" fails where
    // "TWE=" decodes.
    if (text.size() % 4 != 0) {
        return false;
    }
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        return -1;
    };
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // '=' is padding only in the last group and only in its third or fourth place. "A==="
            // fails, because value('=') is -1 at place two.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Example: "AB=C" fails here, because 'C' follows padding.
            if (padding > 0) {
                return false;  // data after padding
            }
            v[k] = value(c);
            if (v[k] < 0) {
                return false;
            }
        }
        // Four 6-bit values make 24 bits. "TWE=" gives 19, 22, 4 and 0, so bits is 0x4D6100.
        const std::uint32_t bits =
            (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out += static_cast<char>((bits >> 16) & 0xFF);
        // One padding character drops the last byte and two drop the last two, so "TWE=" yields
        // the bytes 0x4D and 0x61.
        if (padding < 2) {
            out += static_cast<char>((bits >> 8) & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(bits & 0xFF);
        }
    }
    return true;
}

}  // namespace

bool Decode_Base64(const std::string& text, std::string& out) {
    // Cleared first, so the result never starts with what the caller's string held.
    out.clear();
    if (!DecodeBase64Into(text, out)) {
        out.clear();  // nothing half-decoded
        return false;
    }
    return true;
}
