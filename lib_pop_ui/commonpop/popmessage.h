// The notice messages the product's services send, read into plain records.
// Texts are UTF-8 as they came. A key that is missing or null keeps its default;
// a key of another JSON type is ignored (it keeps its default too) and its path
// is noted for the one WARN line the router writes about the message. Integers
// must be JSON integers that fit in 32 bits, flags JSON booleans.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

// Content lines kept of one notice (and patches, media lines); the rest are
// ignored and noted. Nobody reads a thousand lines in a pop-up.
constexpr std::size_t POP_MAX_LINES = 200;
// Input lines of a register form.
constexpr std::size_t POP_MAX_FIELDS = 8;

// "method" and "type", read first from every message.
struct pop_envelope {
    std::string method;
    std::string type;
};

struct pop_title_info {
    std::string title;
    std::string first_title;       // may hold one "#": the number of notices shown
    std::string second_title;      // "NULL": none
    std::string background_color;  // "red", "yellow", "blue", anything else
    std::string checkbox_text;     // "NULL": no check box
};

struct pop_button_info {
    std::string button_left_text;  // "NULL": no such button
    int button_left_time = -1;     // above 0: the button presses itself
    int button_left_id = 0;
    std::string button_right_text;
    int button_right_time = -1;
    int button_right_id = 1;
    std::string button_middle_text;
    int button_middle_time = -1;
    int button_middle_id = 1;
};

struct pop_content_info {
    bool IsTitle = false;
    bool IsMouseEnter = false;
    std::string descript_title;
    std::string descript;        // decoded from Base64 when read
    int descript_click_id = -1;  // not negative: the description is a link
    bool underline = false;
    std::string text_color;   // "NULL": default
    int button_icon = -1;     // 1 or 2: one of two action icons
    std::string button_text;  // "NULL": none
    int button_id = -1;
    bool tooltip = false;
    bool MultiLine = false;
    std::string tooltip_vul_detail;
};

// What the common window and the vulnerability-fix window share of a notice.
struct pop_notice_head {
    std::string method;
    std::string address;  // echoed in every reply about the notice
    int index_id = 0;     // echoed as "index"
    std::string type;
    pop_title_info title;
    pop_button_info button;
};

// A common notice.
struct virus_info : pop_notice_head {
    int icon_type = 0;
    bool btn_del = true;
    std::vector<pop_content_info> content;
};

// "warning": a message box, no reply.
struct pop_warning_info {
    std::string fileName;
    std::string warnDescript;
};

// The left and right buttons of the weak-password and register windows.
struct pop_side_buttons {
    std::string button_left_text;
    std::string button_left_color;
    int button_left_type = 0;
    int button_left_id = 0;
    int button_left_time = -1;
    std::string button_right_text;
    std::string button_right_color;
    int button_right_type = 0;
    int button_right_id = 1;
    int button_right_time = -1;
};

// "notify": the weak-password notice.
struct pop_weakpass_info {
    std::string title;
    std::string descript;
    std::string explain;
    std::string btn_name;
    std::string address;
    std::string type;
    std::string checkbox;  // "NULL": none
    pop_side_buttons button;
};

struct pop_media_line {
    std::string data_title;
    std::string data_descript;
    std::string icon_text;
    int icon_id = 0;
};

// "medium_notify": a removable medium was inserted.
struct pop_media_notify_info {
    std::string title;
    std::string first_title;
    std::string address;
    std::string button_text;
    int button_id = 0;
    int button_time = -1;
    std::vector<pop_media_line> content;
};

struct pop_register_field {
    std::string data_title;      // label
    std::string data_descript;   // the field's text
    std::string text_null_desc;  // shown while the field is empty
    bool edit_lock = false;
};

// "medium_register": the register form; it needs two fields (device, user).
struct pop_media_register_info {
    std::string title;
    std::string first_title;
    std::string address;
    pop_side_buttons button;
    std::vector<pop_register_field> content;
};

// "medium_regist_warning".
struct pop_register_warn_info {
    std::string title;
    std::string first_title;
    std::string address;
    std::string button_text;
    int button_id = 0;
    int icon_type = 0;
    int button_time = -1;
};

struct pop_patch_info {
    std::string patch_num;
    std::string patch_time;
    std::string patch_name;
    std::string patch_desc;
};

// "dazovivov": missing system patches.
struct pop_vulfix_info : pop_notice_head {
    bool single = false;
    std::vector<pop_patch_info> content;
};

// "updateexe": a program update is ready.
struct pop_update_info {
    std::string title;
    std::string address;
    std::string descript;
    std::string position;  // "right": bottom-right corner; else centred
    pop_button_info button;
};

// One received text may hold several messages written back to back (the
// endpoint has no framing): the top-level values in order, whitespace between
// them dropped. Text that is no value start runs to the end as one piece.
std::vector<std::string> Split_Pop_Texts(const std::string& text);

// Parses one message. False with the reason when it is empty, no JSON, nested
// too deep, or not an object.
bool Parse_Pop_Text(const std::string& text, Json::Value& root, std::string& reason);

// Readers of a parsed message (an object). Each appends the paths of the keys
// it ignored ("title", "content[3].button_id") to `ignored`.
pop_envelope Read_Envelope(const Json::Value& root, std::vector<std::string>& ignored);
// The content lines' descriptions come back decoded (a description that is not
// Base64, or not UTF-8 once decoded, is ignored).
virus_info Read_Virus_Info(const Json::Value& root, std::vector<std::string>& ignored);
pop_warning_info Read_Warning_Info(const Json::Value& root, std::vector<std::string>& ignored);
pop_weakpass_info Read_Weakpass_Info(const Json::Value& root, std::vector<std::string>& ignored);
pop_media_notify_info Read_Media_Notify_Info(const Json::Value& root,
                                             std::vector<std::string>& ignored);
pop_media_register_info Read_Media_Register_Info(const Json::Value& root,
                                                 std::vector<std::string>& ignored);
pop_register_warn_info Read_Register_Warn_Info(const Json::Value& root,
                                               std::vector<std::string>& ignored);
pop_vulfix_info Read_Vulfix_Info(const Json::Value& root, std::vector<std::string>& ignored);
pop_update_info Read_Update_Info(const Json::Value& root, std::vector<std::string>& ignored);

// Standard Base64 with "=" padding; false (and `out` empty) on anything else
// (an empty text decodes to an empty text).
bool Decode_Base64(const std::string& text, std::string& out);
