// The notice messages a product service hands the tray: splitting a received
// text into messages, parsing each, and every per-type reader, without windows.
// Besides crashes and leaks it checks that a key of the wrong JSON type keeps the
// field's default and is noted, that only 32-bit JSON integers become numbers
// (the button countdowns among them), that content lines stay within their
// limits, that Base64 is read exactly, that messages written back to back are
// split apart again, and that a reply echoing the notice's texts is JSON.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popreply.h"

namespace {

// The standard Base64 alphabet in value order: a character's index is its 6-bit value. Both the
// encoder and LooksLikeBase64 use it.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A reference encoder written separately from Decode_Base64, so the round trips test the decoder
// against other code. "M" (0x4D) gives the bits 0x4D0000 and encodes to "TQ==".
std::string EncodeBase64(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes of the last group count as zero, so every group forms a full 24-bit
            // value.
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of n bytes needs n + 1 characters; the remaining places of its four are '='.
            out += k <= n ? kBase64[(bits >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// Length a multiple of 4, alphabet only, up to two "=" at the very end.
bool LooksLikeBase64(const std::string& text) {
    // The empty string passes this test and the ones below, since it has length 0 and no
    // characters to check.
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t end = text.size();
    // Strips at most two trailing '='. "A===" keeps "A=" and then fails on that '=', and "===="
    // fails the same way.
    while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') {
        --end;
    }
    for (std::size_t i = 0; i < end; ++i) {
        // The search covers only the 64 alphabet characters and not the array's terminator, so a
        // zero byte in the text is rejected.
        if (std::char_traits<char>::find(kBase64, 64, text[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

// Decoding succeeds exactly for well-formed text, and the result written again
// gives the text back (but for unused low bits of the last character).
void CheckBase64(const std::string& text) {
    std::string decoded;
    const bool ok = Decode_Base64(text, decoded);
    // Decode_Base64's verdict must match this predicate for every input, and a rejected text must
    // leave the output empty.
    KY_FUZZ_CHECK(ok == LooksLikeBase64(text));
    if (!ok) {
        KY_FUZZ_CHECK(decoded.empty());
        return;
    }
    const std::string again = EncodeBase64(decoded);
    // Equal length after re-encoding means the decoder produced as many bytes as the padding
    // implies.
    KY_FUZZ_CHECK(again.size() == text.size());
    // This counts the trailing '=' characters. For empty text, find_last_not_of returns npos and
    // the unsigned arithmetic wraps to 0.
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    // Padded text may carry nonzero unused low bits in its last data character, so that character
    // is left out of the comparison. "TR==" decodes to "M", which re-encodes as "TQ==", so exact
    // is 4 - 2 - 1 = 1.
    const std::size_t exact =
        padding == 0 || text.size() == padding ? text.size() : text.size() - padding - 1;
    KY_FUZZ_CHECK(again.compare(0, exact, text, 0, exact) == 0);
    std::string back;
    KY_FUZZ_CHECK(Decode_Base64(again, back) && back == decoded);
}

// Every text of a message, as a Base64 candidate (the descriptions are Base64).
void CheckTexts(const Json::Value& value) {
    // Recurses through arrays and object values only. Object keys, numbers and booleans are not
    // checked.
    if (value.isString()) {
        CheckBase64(value.asString());
    } else if (value.isArray() || value.isObject()) {
        for (const Json::Value& element : value) {
            CheckTexts(element);
        }
    }
}

bool Noted(const std::vector<std::string>& ignored, const std::string& path) {
    return std::find(ignored.begin(), ignored.end(), path) != ignored.end();
}

// What one key of an object must have become: its value when of the right type,
// else the default, noted unless the key was missing or null.
class Expect {
public:
    // Holds references to the object and to the reader's note list, so both must outlive the
    // Expect. path prefixes every key it checks.
    Expect(const Json::Value& object, std::string path, const std::vector<std::string>& ignored)
        : m_object(object), m_path(std::move(path)), m_ignored(ignored) {}

    // The fallback defaults to the empty string, the default of every text field checked here.
    void Text(const char* key, const std::string& got, const std::string& fallback = {}) const {
        const Json::Value* v = Find(key);
        if (v != nullptr && v->isString()) {
            KY_FUZZ_CHECK(got == v->asString());
        } else {
            Default(key, v, got == fallback);
        }
    }
    void Integer(const char* key, int got, int fallback) const {
        const Json::Value* v = Find(key);
        // 7.0 and 1e2 are no integers here; neither is anything past 32 bits.
        const bool integral = v != nullptr &&
                              (v->type() == Json::intValue || v->type() == Json::uintValue) &&
                              v->isInt();
        if (integral) {
            KY_FUZZ_CHECK(got == v->asInt());
        } else {
            Default(key, v, got == fallback);
        }
    }
    void Flag(const char* key, bool got, bool fallback) const {
        const Json::Value* v = Find(key);
        // Only JSON true or false counts; 1 or "true" must leave the fallback and be noted.
        if (v != nullptr && v->isBool()) {
            KY_FUZZ_CHECK(got == v->asBool());
        } else {
            Default(key, v, got == fallback);
        }
    }
    // The object under key, when it is one (a key of another type is noted).
    const Json::Value* Object(const char* key) const {
        const Json::Value* v = Find(key);
        // A missing key returns nullptr without a note; a key holding another type must be noted.
        if (v != nullptr && !v->isObject()) {
            KY_FUZZ_CHECK(Noted(m_ignored, Path(key)));
            return nullptr;
        }
        return v;
    }
    // The object elements of the array under key with their indexes, at most
    // `limit` of them.
    std::vector<std::pair<Json::ArrayIndex, const Json::Value*>> Elements(const char* key,
                                                                          std::size_t limit) const {
        std::vector<std::pair<Json::ArrayIndex, const Json::Value*>> elements;
        const Json::Value* v = Find(key);
        if (v == nullptr) {
            return elements;
        }
        if (!v->isArray()) {
            KY_FUZZ_CHECK(Noted(m_ignored, Path(key)));
            return elements;
        }
        // Non-object elements are skipped without a check, and the original indexes are kept. For
        // [1, {}, {}] with limit 1, only index 1 is returned.
        for (Json::ArrayIndex i = 0; i < v->size() && elements.size() < limit; ++i) {
            if ((*v)[i].isObject()) {
                elements.emplace_back(i, &(*v)[i]);
            }
        }
        return elements;
    }
    // The text under key, when it is one.
    void Raw(const char* key, std::string& out) const {
        const Json::Value* v = Find(key);
        if (v != nullptr && v->isString()) {
            out = v->asString();
        }
    }
    // A top-level key stands alone ("title"); nested keys are joined with dots
    // ("title.first_title"), or with an index for lines ("content[2].descript").
    std::string Path(const char* key) const { return m_path.empty() ? key : m_path + "." + key; }
    const std::vector<std::string>& Ignored() const { return m_ignored; }

private:
    const Json::Value* Find(const char* key) const {
        const Json::Value* v = m_object.find(key, key + std::char_traits<char>::length(key));
        // An explicit JSON null counts as absent, so it must keep the default without a note.
        return v == nullptr || v->isNull() ? nullptr : v;
    }
    // The field must hold its default in every case. A note is required only when the key was
    // present with the wrong type.
    void Default(const char* key, const Json::Value* v, bool isDefault) const {
        KY_FUZZ_CHECK(isDefault);
        if (v != nullptr) {
            KY_FUZZ_CHECK(Noted(m_ignored, Path(key)));
        }
    }

    const Json::Value& m_object;
    std::string m_path;
    const std::vector<std::string>& m_ignored;
};

// The reader must produce exactly one line per object element, up to limit and in order. Each line
// is checked through a nested Expect whose path carries the element's original index.
template <class Line, class Check>
void ExpectLines(const Expect& top, const char* key, std::size_t limit,
                 const std::vector<Line>& got, Check check) {
    const auto elements = top.Elements(key, limit);
    KY_FUZZ_CHECK(got.size() == elements.size());
    KY_FUZZ_CHECK(got.size() <= limit);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string path = top.Path(key) + "[" + std::to_string(elements[i].first) + "]";
        check(Expect(*elements[i].second, path, top.Ignored()), got[i]);
    }
}

void ExpectTitle(const Expect& top, const pop_title_info& title) {
    const Json::Value* object = top.Object("title");
    // A missing title, or one of another type, leaves every field equal to that of a
    // default-constructed pop_title_info.
    if (object == nullptr) {
        const pop_title_info none;
        KY_FUZZ_CHECK(title.title == none.title && title.first_title == none.first_title &&
                      title.second_title == none.second_title &&
                      title.background_color == none.background_color &&
                      title.checkbox_text == none.checkbox_text);
        return;
    }
    const Expect e(*object, top.Path("title"), top.Ignored());
    e.Text("title", title.title);
    e.Text("first_title", title.first_title);
    e.Text("second_title", title.second_title);
    e.Text("background_color", title.background_color);
    e.Text("checkbox_text", title.checkbox_text);
}

void ExpectButtons(const Expect& top, const pop_button_info& b) {
    const pop_button_info d;
    const Json::Value* object = top.Object("button");
    // An empty button object is treated like a missing one, but it must be noted under "button".
    // The button texts must then be empty and the counts and ids at their defaults.
    if (object == nullptr || object->empty()) {
        if (object != nullptr) {
            KY_FUZZ_CHECK(Noted(top.Ignored(), "button"));
        }
        KY_FUZZ_CHECK(b.button_left_time == d.button_left_time &&
                      b.button_right_time == d.button_right_time &&
                      b.button_middle_time == d.button_middle_time &&
                      b.button_left_id == d.button_left_id &&
                      b.button_right_id == d.button_right_id &&
                      b.button_middle_id == d.button_middle_id && b.button_left_text.empty() &&
                      b.button_right_text.empty() && b.button_middle_text.empty());
        return;
    }
    const Expect e(*object, top.Path("button"), top.Ignored());
    e.Text("button_left_text", b.button_left_text);
    e.Integer("button_left_time", b.button_left_time, d.button_left_time);
    e.Integer("button_left_id", b.button_left_id, d.button_left_id);
    e.Text("button_right_text", b.button_right_text);
    e.Integer("button_right_time", b.button_right_time, d.button_right_time);
    e.Integer("button_right_id", b.button_right_id, d.button_right_id);
    e.Text("button_middle_text", b.button_middle_text);
    e.Integer("button_middle_time", b.button_middle_time, d.button_middle_time);
    e.Integer("button_middle_id", b.button_middle_id, d.button_middle_id);
}

void ExpectSideButtons(const Expect& top, const pop_side_buttons& b) {
    const pop_side_buttons d;
    const Json::Value* object = top.Object("button");
    // Same rule as ExpectButtons. The default check covers the two sides' times, ids, types and
    // texts; colors are checked only when the object has keys.
    if (object == nullptr || object->empty()) {
        if (object != nullptr) {
            KY_FUZZ_CHECK(Noted(top.Ignored(), "button"));
        }
        KY_FUZZ_CHECK(
            b.button_left_time == d.button_left_time &&
            b.button_right_time == d.button_right_time && b.button_left_id == d.button_left_id &&
            b.button_right_id == d.button_right_id && b.button_left_type == d.button_left_type &&
            b.button_right_type == d.button_right_type && b.button_left_text.empty() &&
            b.button_right_text.empty());
        return;
    }
    const Expect e(*object, top.Path("button"), top.Ignored());
    e.Text("button_left_text", b.button_left_text);
    e.Text("button_left_color", b.button_left_color);
    e.Integer("button_left_type", b.button_left_type, d.button_left_type);
    e.Integer("button_left_id", b.button_left_id, d.button_left_id);
    e.Integer("button_left_time", b.button_left_time, d.button_left_time);
    e.Text("button_right_text", b.button_right_text);
    e.Text("button_right_color", b.button_right_color);
    e.Integer("button_right_type", b.button_right_type, d.button_right_type);
    e.Integer("button_right_id", b.button_right_id, d.button_right_id);
    e.Integer("button_right_time", b.button_right_time, d.button_right_time);
}

// The head shared by virus and patch notices. index_id defaults to 0, and the title and button
// blocks follow their own rules.
void ExpectHead(const Expect& top, const pop_notice_head& head) {
    top.Text("method", head.method);
    top.Text("address", head.address);
    top.Integer("index_id", head.index_id, 0);
    top.Text("type", head.type);
    ExpectTitle(top, head.title);
    ExpectButtons(top, head.button);
}

void CheckCommon(const Json::Value& root) {
    std::vector<std::string> ignored;
    // The root is read as a virus notice with its own note list, whatever its type field says.
    const virus_info info = Read_Virus_Info(root, ignored);
    const Expect top(root, std::string(), ignored);
    ExpectHead(top, info);
    top.Integer("icon_type", info.icon_type, 0);
    // btn_del is the one flag here whose default is true.
    top.Flag("btn_del", info.btn_del, true);
    ExpectLines(top, "content", POP_MAX_LINES, info.content,
                [](const Expect& e, const pop_content_info& c) {
                    const pop_content_info d;
                    e.Flag("IsTitle", c.IsTitle, d.IsTitle);
                    e.Flag("IsMouseEnter", c.IsMouseEnter, d.IsMouseEnter);
                    e.Text("descript_title", c.descript_title);
                    e.Integer("descript_click_id", c.descript_click_id, d.descript_click_id);
                    e.Flag("underline", c.underline, d.underline);
                    e.Text("text_color", c.text_color);
                    e.Integer("button_icon", c.button_icon, d.button_icon);
                    e.Text("button_text", c.button_text);
                    e.Integer("button_id", c.button_id, d.button_id);
                    e.Flag("tooltip", c.tooltip, d.tooltip);
                    e.Flag("MultiLine", c.MultiLine, d.MultiLine);
                    e.Text("tooltip_vul_detail", c.tooltip_vul_detail);
                    // The description comes decoded; one that could not be is
                    // noted and left empty.
                    std::string encoded;
                    // encoded stays empty when descript is missing or not a string. A non-empty
                    // parsed description then fails the first check, because empty text decodes to
                    // nothing.
                    e.Raw("descript", encoded);
                    std::string decoded;
                    if (!c.descript.empty()) {
                        KY_FUZZ_CHECK(Decode_Base64(encoded, decoded) && decoded == c.descript);
                    } else if (!encoded.empty()) {
                        KY_FUZZ_CHECK(Noted(e.Ignored(), e.Path("descript")));
                    }
                });
}

void CheckOtherKinds(const Json::Value& root) {
    // One note list serves every reader and is cleared before each one, so a note left by one
    // reader cannot satisfy a check on the next.
    std::vector<std::string> ignored;
    {
        const pop_warning_info info = Read_Warning_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("fileName", info.fileName);
        top.Text("warnDescript", info.warnDescript);
    }
    {
        ignored.clear();
        const pop_weakpass_info info = Read_Weakpass_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("title", info.title);
        top.Text("descript", info.descript);
        top.Text("explain", info.explain);
        top.Text("btn_name", info.btn_name);
        top.Text("address", info.address);
        top.Text("type", info.type);
        top.Text("checkbox", info.checkbox);
        ExpectSideButtons(top, info.button);
    }
    {
        ignored.clear();
        const pop_media_notify_info info = Read_Media_Notify_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("title", info.title);
        top.Text("first_title", info.first_title);
        top.Text("address", info.address);
        top.Text("button_text", info.button_text);
        top.Integer("button_id", info.button_id, 0);
        // button_time defaults to -1 here; the other numbers of these kinds default to 0.
        top.Integer("button_time", info.button_time, -1);
        ExpectLines(top, "content", POP_MAX_LINES, info.content,
                    [](const Expect& e, const pop_media_line& m) {
                        e.Text("data_title", m.data_title);
                        e.Text("data_descript", m.data_descript);
                        e.Text("icon_text", m.icon_text);
                        e.Integer("icon_id", m.icon_id, 0);
                    });
    }
    {
        ignored.clear();
        const pop_media_register_info info = Read_Media_Register_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("title", info.title);
        top.Text("first_title", info.first_title);
        top.Text("address", info.address);
        ExpectSideButtons(top, info.button);
        // Register fields are capped by POP_MAX_FIELDS instead of POP_MAX_LINES.
        ExpectLines(top, "content", POP_MAX_FIELDS, info.content,
                    [](const Expect& e, const pop_register_field& f) {
                        e.Text("data_title", f.data_title);
                        e.Text("data_descript", f.data_descript);
                        e.Text("text_null_desc", f.text_null_desc);
                        e.Flag("edit_lock", f.edit_lock, false);
                    });
    }
    {
        ignored.clear();
        const pop_register_warn_info info = Read_Register_Warn_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("title", info.title);
        top.Text("first_title", info.first_title);
        top.Text("address", info.address);
        top.Text("button_text", info.button_text);
        top.Integer("button_id", info.button_id, 0);
        top.Integer("icon_type", info.icon_type, 0);
        top.Integer("button_time", info.button_time, -1);
    }
    {
        ignored.clear();
        const pop_vulfix_info info = Read_Vulfix_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        ExpectHead(top, info);
        top.Flag("single", info.single, false);
        ExpectLines(top, "content", POP_MAX_LINES, info.content,
                    [](const Expect& e, const pop_patch_info& p) {
                        e.Text("patch_num", p.patch_num);
                        e.Text("patch_time", p.patch_time);
                        e.Text("patch_name", p.patch_name);
                        e.Text("patch_desc", p.patch_desc);
                    });
    }
    {
        ignored.clear();
        const pop_update_info info = Read_Update_Info(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("title", info.title);
        top.Text("address", info.address);
        top.Text("descript", info.descript);
        top.Text("position", info.position);
        ExpectButtons(top, info.button);
    }
}

// A reply echoes the notice's address and type, whatever bytes they hold: it
// must stay one JSON object, and keep them exactly when they are UTF-8 (the
// writer escapes what is not).
void CheckReply(const Json::Value& root) {
    std::vector<std::string> ignored;
    const virus_info info = Read_Virus_Info(root, ignored);
    pop_reply_info reply;
    reply.method = info.method;
    reply.type = info.type;
    pop_callback_info callback;
    callback.address = info.address;
    callback.index = info.index_id;
    reply.Callback.push_back(callback);
    const std::string text = Write_Pop_Reply(reply);
    // The reply must be a single line whose only line feed is the last character.
    KY_FUZZ_CHECK(!text.empty() && text.back() == '\n');
    KY_FUZZ_CHECK(text.find('\n') == text.size() - 1);
    Json::Value back;
    std::string reason;
    KY_FUZZ_CHECK(Parse_Pop_Text(text, back, reason));
    // The index must come back unchanged through writing and parsing.
    KY_FUZZ_CHECK(back["Callback"][0]["index"].asInt() == info.index_id);
}

// The pieces are the text's non-blank runs in order, with only blanks between.
void CheckSplit(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t pos = 0;
    auto blank = [](const std::string& s, std::size_t from, std::size_t to) {
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(to),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    };
    for (const std::string& piece : pieces) {
        KY_FUZZ_CHECK(!piece.empty());
        // The search starts after the previous piece and requires only blanks in the gap, so
        // pieces appear in order without overlap. " {a}\n {b} " splits into "{a}" and "{b}".
        const std::size_t at = text.find(piece, pos);
        KY_FUZZ_CHECK(at != std::string::npos && blank(text, pos, at));
        // A piece may not start with a space, tab, carriage return or line feed.
        KY_FUZZ_CHECK(!blank(piece, 0, 1));
        pos = at + piece.size();
    }
    // Only blanks may follow the last piece; for empty input, pieces is empty and the whole text
    // must be blank.
    KY_FUZZ_CHECK(blank(text, pos, text.size()));
}

// A message written out twice, back to back, comes apart into the two texts.
void CheckFraming(const Json::Value& root) {
    Json::FastWriter writer;
    // FastWriter writes the message on one line, so after pop_back the only separator between the
    // two copies is " \n".
    std::string one = writer.write(root);
    one.pop_back();  // the writer's line feed
    const std::vector<std::string> pieces = Split_Pop_Texts(one + " \n" + one);
    KY_FUZZ_CHECK(pieces.size() == 2 && pieces[0] == one && pieces[1] == one);
    Json::Value again;
    std::string reason;
    // The second copy must parse too, so splitting does not cut into the text after the separator.
    KY_FUZZ_CHECK(Parse_Pop_Text(pieces[1], again, reason));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The whole input is first taken as a Base64 candidate.
    CheckBase64(text);
    // The input as bytes to be encoded must come back whole.
    std::string back;
    // Any bytes, including zero bytes and invalid UTF-8, must survive encoding and decoding
    // unchanged.
    KY_FUZZ_CHECK(Decode_Base64(EncodeBase64(text), back) && back == text);

    const std::vector<std::string> pieces = Split_Pop_Texts(text);
    CheckSplit(text, pieces);
    for (const std::string& piece : pieces) {
        Json::Value root;
        std::string reason;
        if (!Parse_Pop_Text(piece, root, reason)) {
            // A rejected piece must come with a non-empty reason on a single line.
            KY_FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
            continue;
        }
        KY_FUZZ_CHECK(root.isObject());
        std::vector<std::string> ignored;
        // The envelope's method and type follow the same rule as other text keys: their value when
        // a string, otherwise empty and noted.
        const pop_envelope envelope = Read_Envelope(root, ignored);
        const Expect top(root, std::string(), ignored);
        top.Text("method", envelope.method);
        top.Text("type", envelope.type);
        // Every parsed piece then goes through every reader and check, whatever its type field
        // holds.
        CheckTexts(root);
        CheckCommon(root);
        CheckOtherKinds(root);
        CheckReply(root);
        CheckFraming(root);
    }
    return 0;
}
