// The notice windows, with the texts a product service would send in the language
// being rendered.
#include "lib_pop_ui/commonpop/mainwindow.h"
#include "lib_pop_ui/commonpop/poplistwidget.h"
#include "lib_pop_ui/dazovivov/dazovivovwidget.h"
#include "lib_pop_ui/media/mediawindows.h"
#include "lib_pop_ui/notify/weakpasswidget.h"
#include "lib_pop_ui/popmanager.h"
#include "lib_pop_ui/updateexe/updateexewidget.h"
#include "tools/screens/screenregistry.h"

namespace {

// Every notice here gets the same countdown of 20, passed as the last constructor argument.
constexpr int kCountdown = 20;

// Picks one of the two literals by the rendered language and returns it as a new std::string.
std::string T(const char* english, const char* chinese) {
    return KyScreens::Is_English() ? english : chinese;
}

// Builds one content line. Icon and buttonId default to -1; only the file line in Threat sets
// them, to 2 and 5.
pop_content_info Line(const std::string& title, const std::string& text, int icon = -1,
                      int buttonId = -1) {
    pop_content_info line;
    line.descript_title = title;
    line.descript = text;  // windows get it decoded
    line.button_icon = icon;
    line.button_id = buttonId;
    return line;
}

// Both threat entries share the same titles, colour, buttons and check box text. Only file, threat
// name and index differ.
virus_info Threat(const std::string& file, const std::string& threat, int index,
                  const pop_button_info& buttons, const std::string& checkbox) {
    virus_info info;
    info.method = "pop";
    info.type = "virus";
    info.address = "svc-scan";
    info.index_id = index;
    info.icon_type = 1;
    info.title.title = T("Real-time protection", "实时防护");
    info.title.first_title = T("Found # threats", "发现#个威胁");
    info.title.second_title =
        T("Threats were found in files that were just written. Choose what to do with them.",
          "在刚写入的文件中发现威胁，请选择处理方式。");
    info.title.background_color = "red";
    info.title.checkbox_text = checkbox;
    info.button = buttons;
    info.content = {Line(T("File:", "文件："), file, 2, 5), Line(T("Threat:", "威胁："), threat),
                    Line(T("Action:", "处理："), T("Access blocked", "已阻止访问"))};
    return info;
}

// Callers pass the literal "NULL" for a slot, as in the two-button notices where the middle text
// is "NULL".
pop_button_info Buttons(const char* left, const char* middle, const char* right) {
    pop_button_info b;
    b.button_left_text = left;
    b.button_middle_text = middle;
    b.button_right_text = right;
    return b;
}

// The window is built from the first entry, and that entry is then inserted into its list as well.
// The second entry, index 2, follows it.
MainWindow* Common(const pop_button_info& buttons, const std::string& checkbox) {
    const virus_info first = Threat("/home/user/Downloads/setup-tool-2.4.1.run",
                                    "Unix.Trojan.Mirai-9976", 1, buttons, checkbox);
    auto* window = new MainWindow(first, {}, kCountdown);
    window->InsertWidgetList(first);
    window->InsertWidgetList(Threat("/home/user/.cache/thumbnails/evil.sh",
                                    "Unix.Malware.Agent-1234", 2, buttons, checkbox));
    return window;
}

}  // namespace

// Two threats in one red window, two buttons.
KY_SCREEN(notice_common_red, 300) {
    // c_str points into a temporary std::string that lives until the end of the full expression.
    // Buttons copies the text into the struct before then.
    return Common(Buttons(T("Ignore", "忽略").c_str(), "NULL", T("Quarantine", "隔离").c_str()),
                  "NULL");
}

// Three buttons, the check box above them, the first entry open.
KY_SCREEN(notice_common_three_buttons, 300) {
    MainWindow* window = Common(Buttons(T("Trust", "信任").c_str(), T("Delete", "删除").c_str(),
                                        T("Quarantine", "隔离").c_str()),
                                T("Handle similar threats the same way", "以后同类威胁按此处理"));
    // Entry 0 is the first threat inserted. Expanding it shows its three content lines.
    window->List()->Entry(0)->Set_Expanded(true);
    return window;
}

KY_SCREEN(notice_warning, 300) {
    pop_warning_info info;
    info.fileName = "/home/user/Downloads/invoice-2024.pdf.exe";
    info.warnDescript = T("This file was blocked because it pretends to be a document.",
                          "该文件伪装成文档，已被阻止运行。");
    // The warning box comes from CPopManager's factory rather than a constructor, with the same
    // countdown.
    return CPopManager::Make_Warning_Box(info, kCountdown);
}

KY_SCREEN(notice_weak_password, 300) {
    pop_weakpass_info info;
    // type and address are fixed strings of this notice kind, like method, type and address in
    // Threat.
    info.type = "notify";
    info.address = "svc-account";
    info.title = T("Account security", "账户安全");
    info.descript = T("The password of user \"alice\" is weak", "用户“alice”的密码强度较弱");
    info.explain =
        T("It is short and found in common password lists. Use twelve characters or "
          "more, mixing words, digits and signs.",
          "该密码过短，且出现在常见密码列表中。请使用十二位以上、包含字母、数字和符号的密码。");
    info.btn_name = T("Why is this a risk?", "为什么有风险？");
    info.checkbox = T("Do not remind me again", "不再提醒");
    info.button.button_left_text = T("Later", "稍后");
    info.button.button_right_text = T("Change password", "修改密码");
    auto* window = new WeakPassWidget(info, {}, kCountdown);
    window->onAboutBtnClicked();  // the explanation open
    return window;
}

KY_SCREEN(notice_media, 300) {
    pop_media_notify_info info;
    info.title = T("Removable media", "移动存储");
    info.first_title = T("A USB drive was connected", "已接入U盘");
    info.button_text = T("OK", "确定");
    // The last row has an empty third field and 0 in the fourth, unlike the two rows above it.
    info.content = {{T("Device:", "设备："), "SanDisk Ultra 32 GB (sdb1)", T("Scan", "扫描"), 7},
                    {T("Files:", "文件："), T("1,204 files, 3.1 GB", "1,204 个文件，3.1 GB"),
                     T("Open", "打开"), 8},
                    {T("Access:", "权限："), T("Read only", "只读"), "", 0}};
    return new MediaNotify(info, {}, kCountdown);
}

// The register form after "Register" was pressed with both fields empty.
KY_SCREEN(notice_register_hints, 300) {
    pop_media_register_info info;
    info.title = T("Removable media", "移动存储");
    info.first_title = T("Register this device before you use it", "使用前请先登记此设备");
    info.button.button_left_text = T("Not now", "暂不登记");
    info.button.button_right_text = T("Register", "登记");
    // Name and user are empty, with only their hints. The serial number row alone is filled and
    // has true in its last field.
    info.content = {{T("Device name", "设备名称"), "",
                     T("For example: office USB drive", "例如：办公U盘"), false},
                    {T("User", "使用人"), "", T("Your full name", "您的姓名"), false},
                    {T("Serial number", "序列号"), "4C530001230811117081", "", true}};
    auto* form = new MediaRegister(info, {}, kCountdown);
    // The slot is called directly, with no mouse event, before the form is shown.
    form->onRightClicked();
    return form;
}

KY_SCREEN(notice_register_warning, 300) {
    pop_register_warn_info info;
    info.title = T("Removable media", "移动存储");
    info.first_title =
        T("This device is not registered: access is blocked", "此设备未登记，已禁止访问");
    info.button_text = T("OK", "确定");
    info.icon_type = 1;
    return new MediaRegisterWarn(info, {}, kCountdown);
}

KY_SCREEN(notice_vulfix, 300) {
    // Builds one yellow patch notice. Each call gets its own index, and its patch list is moved
    // into the struct.
    auto notice = [](int index, std::vector<pop_patch_info> patches) {
        pop_vulfix_info info;
        info.method = "pop";
        info.type = "dazovivov";
        info.address = "svc-patch";
        info.index_id = index;
        info.title.title = T("System updates", "系统更新");
        info.title.first_title = T("# security updates are missing", "缺少#个安全更新");
        info.title.second_title = T("Install them to close known holes in the system.",
                                    "请安装更新以修复系统中已知的漏洞。");
        info.title.background_color = "yellow";
        info.title.checkbox_text = "NULL";
        info.button = Buttons(T("Later", "稍后").c_str(), "NULL", T("Install", "安装").c_str());
        info.content = std::move(patches);
        return info;
    };
    const pop_vulfix_info first =
        notice(1, {{"DSA-5532-1", "2024-10-24", "openssl 3.0.11-1~deb12u2",
                    T("Fixes a flaw that lets a remote attacker read memory.",
                      "修复远程攻击者读取内存的漏洞。")}});
    // As in Common, the first notice builds the window and is also inserted into its list,
    // followed by the second.
    auto* window = new dazovivovwidget(first, {}, kCountdown);
    window->InsertWidgetList(first);
    window->InsertWidgetList(notice(2, {{"DSA-5586-1", "2024-12-18", "sudo 1.9.13p3-1+deb12u1",
                                         T("Fixes a way for local users to gain root rights.",
                                           "修复本地用户获取 root 权限的漏洞。")}}));
    return window;
}

KY_SCREEN(notice_update, 300) {
    pop_update_info info;
    info.title = T("Update ready", "更新已就绪");
    info.descript =
        T("Version 2.4 of the client is ready. Install it now; protection stays on "
          "while it installs.",
          "客户端 2.4 版已就绪。现在安装，安装期间防护不会中断。");
    info.position = "right";
    info.button = Buttons(T("Later", "稍后").c_str(), "NULL", T("Install now", "立即安装").c_str());
    // The right button's time of 30 is set apart from the window countdown of 20 passed below.
    info.button.button_right_time = 30;
    return new UpdateExeWidget(info, {}, kCountdown);
}
