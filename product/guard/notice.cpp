/*
 * Builds the JSON that asks the client's notice endpoint to show a notice, and parses the
 * endpoint's replies. Every text exists in Chinese and English, and each builder picks one by the
 * Language passed in. BuildNotice takes its caption, headline, colour and buttons from TextsOf for
 * the notice's kind, and each line's text is Base64-encoded. ThreatLines, StartUpLines and
 * InfoLines make those lines, with PlaceLabel naming the place. ParseReply turns the callback JSON
 * into Reply values, keeping only entries for the given address. ReadIniValue and ReadLanguage
 * read a plain INI file, returning an empty string or Chinese when nothing matches.
 */
#include "product/guard/notice.h"

#include <json/json.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <sstream>

namespace kyguard {

namespace {

struct Text {
    const char* zh;
    const char* en;
    // Any language other than English gets the Chinese text, so a Text needs both strings.
    const char* In(Language l) const { return l == Language::English ? en : zh; }
};

const Text kCaption = {"实时防护", "Real-time protection"};

// The ids are sent as each button's id; a button with no text uses the "NULL" label, and its id is
// then kOperateClosed.
struct KindTexts {
    Text headline;  // "#" becomes " N " (the window adds the spaces)
    Text sub;
    const char* colour;
    Text left, right, middle;  // "NULL" for none
    int leftId, rightId, middleId;
};

const Text kNone = {"NULL", "NULL"};

// The switch covers all four kinds, so the return after it only serves a value outside the enum,
// which falls back to the Info texts. The tables are function-local statics, built on first use.
const KindTexts& TextsOf(NoticeKind kind) {
    static const KindTexts threat = {{"发现威胁#个", "Threats found:#"},
                                     {"请选择处理方式，忽略的威胁会留在扫描记录中",
                                      "Choose what to do; ignored threats stay in the records"},
                                     "red",
                                     {"隔离", "Quarantine"},
                                     {"信任", "Trust"},
                                     {"忽略", "Ignore"},
                                     kOperateQuarantine,
                                     kOperateTrust,
                                     kOperateIgnore};
    static const KindTexts quarantined = {
        {"已隔离威胁#个", "Threats quarantined:#"},
        {"文件已移入隔离区，可在隔离区中恢复",
         "The files are in the quarantine and can be restored there"},
        "blue",
        kNone,
        kNone,
        {"知道了", "OK"},
        kOperateClosed,
        kOperateClosed,
        kOperateSeen};
    static const KindTexts startUp = {
        {"启动项发生变化#项", "Start-up entries changed:#"},
        {"新增或修改的启动项会在登录时运行", "New or changed entries run when you log in"},
        "yellow",
        {"保留", "Keep"},
        {"移除", "Remove"},
        kNone,
        kOperateKeep,
        kOperateRemove,
        kOperateClosed};
    static const KindTexts info = {{"操作未完成#项", "Not done:#"},
                                   {"NULL", "NULL"},
                                   "yellow",
                                   kNone,
                                   kNone,
                                   {"知道了", "OK"},
                                   kOperateClosed,
                                   kOperateClosed,
                                   kOperateSeen};
    switch (kind) {
        case NoticeKind::Threat:
            return threat;
        case NoticeKind::Quarantined:
            return quarantined;
        case NoticeKind::StartUp:
            return startUp;
        case NoticeKind::Info:
            return info;
    }
    return info;
}

// Strips spaces, tabs, CR and LF at both ends. A line made only of these becomes empty, so the
// caller treats it as neither a section nor a key.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Scans the file line by line and returns the first matching key's value, trimmed. Keys before any
// section header have an empty section name. A missing file, a missing section or a missing key
// all give an empty string.
std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key) {
    std::ifstream in(path);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        // A header must fill the whole trimmed line; "[Log]" sets the current section to "Log"
        // until the next header.
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        std::size_t eq = line.find('=');
        if (current == section && eq != std::string::npos && Trim(line.substr(0, eq)) == key) {
            return Trim(line.substr(eq + 1));
        }
    }
    return {};
}

// Only the exact value "English" selects English; an empty value, a missing file or anything else
// gives Chinese.
Language ReadLanguage(const std::string& iniPath) {
    return ReadIniValue(iniPath, "CommonSetting", "Language") == "English" ? Language::English
                                                                           : Language::Chinese;
}

const char* NoticeType(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Threat:
            return "kyguard_threat";
        case NoticeKind::Quarantined:
            return "kyguard_quarantined";
        case NoticeKind::StartUp:
            return "kyguard_startup";
        case NoticeKind::Info:
            return "kyguard_info";
    }
    return "kyguard_info";
}

// Standard Base64 with '=' padding. Empty input gives empty output, because the loop test i + 2 <
// size is false at once.
std::string Base64(const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group of 3 bytes packs into 24 bits and becomes 4 characters of 6 bits each.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // A tail of 1 byte gives 2 characters and "==". For example, "M" (0x4D) gives "TQ==". A tail
    // of 2 bytes gives 3 characters and "=", so "Ma" gives "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string BuildNotice(const Notice& notice, const std::string& address, Language language) {
    const KindTexts& t = TextsOf(notice.kind);
    Json::Value root(Json::objectValue);
    root["method"] = "pop";
    root["type"] = NoticeType(notice.kind);
    root["address"] = address;
    root["index_id"] = notice.index;
    root["icon_type"] = 0;
    root["btn_del"] = true;
    Json::Value title(Json::objectValue);
    title["title"] = kCaption.In(language);
    title["first_title"] = t.headline.In(language);
    title["second_title"] = t.sub.In(language);
    title["background_color"] = t.colour;
    title["checkbox_text"] = "NULL";
    root["title"] = title;
    Json::Value content(Json::arrayValue);
    for (const NoticeLine& line : notice.lines) {
        Json::Value item(Json::objectValue);
        item["IsTitle"] = line.heading;
        item["descript_title"] = line.label;
        item["descript"] = Base64(line.text);
        item["descript_click_id"] = -1;
        item["tooltip"] = true;
        content.append(item);
    }
    root["content"] = content;
    Json::Value button(Json::objectValue);
    button["button_left_text"] = t.left.In(language);
    button["button_left_id"] = t.leftId;
    button["button_left_time"] = -1;
    button["button_right_text"] = t.right.In(language);
    button["button_right_id"] = t.rightId;
    button["button_right_time"] = -1;
    button["button_middle_text"] = t.middle.In(language);
    button["button_middle_id"] = t.middleId;
    button["button_middle_time"] = -1;
    root["button"] = button;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root);
}

// An unknown place name is returned unchanged, in either language.
std::string PlaceLabel(const std::string& place, Language l) {
    static const struct {
        const char* name;
        Text label;
    } labels[] = {{"downloads", {"下载", "Downloads"}},
                  {"desktop", {"桌面", "Desktop"}},
                  {"documents", {"文档", "Documents"}},
                  {"tmp", {"临时文件夹", "Temporary folder"}},
                  {"shm", {"共享内存文件夹", "Shared memory folder"}},
                  {"startup", {"启动项", "Start-up entries"}},
                  {"tasks", {"计划任务", "Scheduled tasks"}},
                  {"preload", {"预加载库", "Preloaded libraries"}},
                  {"volume", {"移动存储设备", "Removable media"}}};
    for (const auto& entry : labels) {
        if (place == entry.name) {
            return entry.label.In(l);
        }
    }
    return place;
}

// Three lines are always made: file, threat and place. A fourth, the note, is added only when
// autoFailed is set.
std::vector<NoticeLine> ThreatLines(const std::string& path, const std::string& threat,
                                    const std::string& place, bool autoFailed, Language l) {
    std::vector<NoticeLine> lines = {
        {Text{"文件：", "File: "}.In(l), path},
        {Text{"威胁：", "Threat: "}.In(l), threat},
        {Text{"位置：", "Found in: "}.In(l), PlaceLabel(place, l)},
    };
    if (autoFailed) {
        lines.push_back(
            {Text{"说明：", "Note: "}.In(l),
             Text{"自动隔离未成功，请选择处理方式", "It could not be quarantined by itself"}.In(
                 l)});
    }
    return lines;
}

std::vector<NoticeLine> StartUpLines(const std::string& path, bool added, bool preload,
                                     Language l) {
    return {
        {Text{"启动项：", "Entry: "}.In(l), path},
        {Text{"变化：", "Change: "}.In(l),
         added ? Text{"新增", "added"}.In(l) : Text{"已修改", "modified"}.In(l)},
        {Text{"类型：", "Kind: "}.In(l), preload ? Text{"预加载库列表", "preload list"}.In(l)
                                                 : Text{"登录时运行", "runs at log-in"}.In(l)},
    };
}

std::vector<NoticeLine> InfoLines(const std::string& path, const std::string& what, Language l) {
    return {{Text{"文件：", "File: "}.In(l), path}, {Text{"原因：", "Reason: "}.In(l), what}};
}

// Access and read-only errors (EACCES, EPERM, EROFS) give a message about needing rights, worded
// for removing or for quarantining. ENOENT gives the same message either way. Any other error
// gives the generic message for removing or for quarantining.
std::string FailureText(int error, bool removing, Language l) {
    if (error == EACCES || error == EPERM || error == EROFS) {
        return removing
                   ? Text{"未能移除：需要管理员权限", "Not removed: needs administrator rights"}.In(
                         l)
                   : Text{"未能隔离：需要管理员权限", "Not quarantined: needs administrator rights"}
                         .In(l);
    }
    if (error == ENOENT) {
        return Text{"文件已不存在", "The file is no longer there"}.In(l);
    }
    return removing ? Text{"未能移除该启动项", "The entry could not be removed"}.In(l)
                    : Text{"未能隔离该文件", "The file could not be quarantined"}.In(l);
}

// Input over 1 MiB (1,048,576 bytes) is refused before parsing. The stack limit of 64 bounds
// nesting. Replies are appended to out, which is not cleared first.
bool ParseReply(const std::string& text, const std::string& address, std::vector<Reply>* out) {
    if (text.size() > (1u << 20)) {
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // Past its nesting limit the reader throws rather than failing.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) ||
            !root.isObject()) {
            return false;
        }
    } catch (const Json::Exception&) {
        return false;
    }
    // A missing or non-array "Callback" means failure. An array whose entries all belong to other
    // addresses, or have the wrong types, still returns true with nothing added.
    const Json::Value& callbacks = root["Callback"];
    if (!callbacks.isArray()) {
        return false;
    }
    for (const Json::Value& entry : callbacks) {
        if (!entry.isObject() || !entry["address"].isString() || !entry["index"].isInt() ||
            !entry["operate"].isInt() || entry["address"].asString() != address) {
            continue;
        }
        out->push_back(Reply{entry["index"].asInt(), entry["operate"].asInt()});
    }
    return true;
}

}  // namespace kyguard
