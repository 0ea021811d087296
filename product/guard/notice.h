// The notices KyGuard hands to the client's notice endpoint, as every product service
// does (the common notice: "method" "pop", a type of KyGuard's own, a title block,
// content lines with Base64 texts, up to three buttons), and the replies it gets.
#pragma once

#include <string>
#include <vector>

#include "product/guard/decide.h"

namespace kyguard {

// A value of an INI file of the program's directory (UiCommonSetting.ini); empty when
// the file, the section or the key is missing.
std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key);

enum class Language { Chinese, English };
// UiCommonSetting.ini: [CommonSetting] Language=English selects English; anything else
// (a missing file included) Chinese, as the client decides.
Language ReadLanguage(const std::string& iniPath);

// The notice types: one window per type on the client's side.
const char* NoticeType(NoticeKind kind);

struct NoticeLine {
    std::string label;  // shown before the text
    std::string text;   // any bytes (paths included): it travels Base64-encoded
    bool heading = false;
};

struct Notice {
    NoticeKind kind = NoticeKind::Info;
    int index = 0;  // KyGuard's number of the notice; the reply names it
    std::vector<NoticeLine> lines;
};

// One compact JSON text.
std::string BuildNotice(const Notice& notice, const std::string& address, Language language);

// The lines of each kind of notice, in the user's language.
std::vector<NoticeLine> ThreatLines(const std::string& path, const std::string& threat,
                                    const std::string& place, bool autoFailed, Language language);
std::vector<NoticeLine> StartUpLines(const std::string& path, bool added, bool preload,
                                     Language language);
std::vector<NoticeLine> InfoLines(const std::string& path, const std::string& what,
                                  Language language);
// The place's name as the user reads it ("downloads" -> "下载" / "Downloads").
std::string PlaceLabel(const std::string& place, Language language);
// "Not removed: needs the administrator's rights" and the like.
std::string FailureText(int error, bool removing, Language language);

struct Reply {
    int index = 0;
    int operate = 0;
};
// One reply text: the entries addressed to `address` (others are another requester's
// business). False when the text is no reply at all.
bool ParseReply(const std::string& text, const std::string& address, std::vector<Reply>* out);

std::string Base64(const std::string& bytes);

}  // namespace kyguard
