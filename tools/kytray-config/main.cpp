// kytray-config: reads and changes the product's settings in the store beside
// this program (data/product.db), and sets the administrator password.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "foundation/string_util.h"
#include "product/settings/catalog.h"
#include "product/settings/settings.h"
#include "sdk/settings_interface.h"

namespace {

using kysettings::Descriptor;
using kysettings::Kind;
using kysettings::Settings;
using kysettings::Status;

// These are the exit statuses kHelp lists: kUsage for wrong usage, an unknown name or an
// unacceptable value, and kFailure for a failed call or a wrong password.
const int kUsage = 2;
const int kFailure = 1;

const char* const kHelp =
    "Usage: kytray-config COMMAND\n"
    "Reads and changes the product's settings (data/ beside this program, or $KY_DATA_DIR).\n"
    "\n"
    "  list                 every setting with its value\n"
    "  get NAME [KEY]       one value (KEY for the keyed lookups, e.g. a volume name)\n"
    "  set NAME VALUE       change a value; actions such as ENUM_CONFIG_BASIC_TEST_SERVER\n"
    "                       run and report success by the exit status\n"
    "  passwd               set the administrator password: typed twice at the terminal,\n"
    "                       or one line on standard input\n"
    "  passwd --clear       remove the administrator password\n"
    "  --help               this text\n"
    "\n"
    "While an administrator password is set, changing or removing it, and setting a\n"
    "need-password switch (ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_*) to 0, first ask for\n"
    "it: at the terminal, or as the first line on standard input (the new password\n"
    "then follows on the second line).\n"
    "\n"
    "Exit status: 0 done, 1 failed (or a wrong administrator password), 2 wrong usage,\n"
    "unknown name or unacceptable value (nothing is written then).\n";

// Returns kUsage, so every caller can return its result as the exit status.
int Usage(const std::string& message) {
    std::cerr << "kytray-config: " << message << "\n(see kytray-config --help)\n";
    return kUsage;
}

// Only plain Int and Text settings appear in list. Actions and keyed lookups are left out.
bool Listed(const Descriptor& d) {
    return d.kind == Kind::Int || d.kind == Kind::Text;
}

// The value as text, or an error message.
bool Read(Settings& s, const Descriptor& d, std::u16string key, std::string& out) {
    // IntAction settings read as integers. Every other kind reads through GetText, which takes key
    // and leaves the value in it. Key is passed by value, so the caller's key is not changed.
    if (d.kind == Kind::Int || d.kind == Kind::IntAction) {
        int32_t v = 0;
        Status st = s.GetInt(d.number, v);
        if (st != Status::Ok) {
            out = kysettings::Describe(st);
            return false;
        }
        out = std::to_string(v);
        return true;
    }
    Status st = s.GetText(d.number, key);
    if (st != Status::Ok) {
        out = kysettings::Describe(st);
        return false;
    }
    out = KY::ToUtf8(key);
    return true;
}

// Each line is name=value, or the name with the error in brackets. The result is 0 even when some
// reads fail. Each alias prints under its own name the setting with its number; FindByNumber's
// result is dereferenced unchecked.
int List(Settings& s) {
    auto print = [&](const char* name, const Descriptor& d) {
        std::string value;
        if (Read(s, d, u"", value))
            std::cout << name << "=" << value << "\n";
        else
            std::cout << name << " (" << value << ")\n";
    };
    for (const Descriptor& d : kysettings::Catalog())
        if (Listed(d))
            print(d.name, d);
    for (const kysettings::Alias& a : kysettings::Aliases())
        print(a.name, *kysettings::FindByNumber(a.number));
    return 0;
}

// Check-kind settings are hidden from get and set as if they did not exist.
const Descriptor* Find(const std::string& name) {
    const Descriptor* d = kysettings::FindByName(name);
    if (!d || d->kind == Kind::Check)
        return nullptr;
    return d;
}

// Refusals come in this order: an unknown name, an action that can only be set, then a key
// mismatch. Only KeyedText takes a key, so "get NAME" on a keyed setting fails with exit 2.
int Get(Settings& s, const std::string& name, const std::string* key) {
    const Descriptor* d = Find(name);
    if (!d)
        return Usage("no setting named " + name);
    if (d->kind == Kind::TextAction || d->kind == Kind::IntTextAction)
        return Usage(name + " can only be set");
    if ((d->kind == Kind::KeyedText) != (key != nullptr))
        return Usage(d->kind == Kind::KeyedText ? name + " needs a key" : name + " takes no key");
    std::u16string k;
    if (key) {
        try {
            k = KY::FromUtf8Strict(*key);
        } catch (const KY::ParsingException&) {
            return Usage("the key is not valid UTF-8");
        }
    }
    std::string value;
    if (!Read(s, *d, k, value)) {
        std::cerr << "kytray-config: " << name << ": " << value << "\n";
        return kFailure;
    }
    std::cout << value << "\n";
    return 0;
}

// These statuses mean the user asked for something unacceptable and give exit 2. Any other failing
// status gives exit 1.
bool IsUsageError(Status st) {
    return st == Status::Unknown || st == Status::WrongKind || st == Status::ReadOnly ||
           st == Status::OutOfRange || st == Status::TooLong || st == Status::BadValue;
}

// One line from the terminal without echo, or from standard input.
bool ReadSecretLine(const char* prompt, bool terminal, std::string& line) {
    // saved is filled and restored only at a terminal. TCSAFLUSH also discards input typed before
    // echo went off.
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    // Drops a trailing carriage return, so a line from a CRLF file reads like one typed at the
    // terminal.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The result is false only when nothing at all could be read, such as at the end of input.
    return ok || !line.empty();
}

// Holds a secret and zeroes its characters on destruction. The empty asm takes the buffer's
// address and clobbers memory, so the compiler cannot treat the zeroing stores as dead and drop
// them.
struct Wiped {
    std::string text;
    ~Wiped() {
        for (char& c : text)
            c = 0;
        asm volatile("" : : "r"(text.data()) : "memory");
    }
};

// While a password is set, the change needs it. 0 when the change may go on,
// otherwise the exit status (the reason is printed).
int RequireCurrentPassword(Settings& s, bool terminal) {
    // With no password set, nothing is read, and a piped new password stays on the first line.
    if (!s.HasPassword()) {
        return 0;
    }
    Wiped current;
    if (!ReadSecretLine("Current administrator password: ", terminal, current.text)) {
        std::cerr << "kytray-config: this change needs the current administrator password; "
                     "nothing changed\n";
        return kUsage;
    }
    std::u16string password;
    try {
        password = KY::FromUtf8Strict(current.text);
    } catch (const KY::ParsingException&) {
        // Text that is not valid UTF-8 becomes empty. That turns into Failed without calling Check
        // and is reported as a wrong password.
        password.clear();
    }
    const Status st =
        password.empty() ? Status::Failed : s.Check(KY_SETTING_CHECK_SETTING, password);
    // Zeroes the converted copy as soon as it has been checked.
    for (char16_t& c : password) {
        c = 0;
    }
    if (st != Status::Ok) {
        std::cerr << "kytray-config: wrong administrator password; nothing changed\n";
        return kFailure;
    }
    return 0;
}

// Turning a need-password switch off takes the protection away.
bool GuardedByPassword(const Descriptor& d, int32_t value) {
    return value == 0 && (d.number == KY_SETTING_GET_DEFINED_NEED_PASSWORD ||
                          d.number == KY_SETTING_GET_DEFINED_NEED_PASSWORD_USB);
}

int Set(Settings& s, const std::string& name, const std::string& text) {
    const Descriptor* d = Find(name);
    if (!d)
        return Usage("no setting named " + name);
    if (!d->writable)
        return Usage(name + " is read only");
    Status st;
    // Integers are parsed strictly: the whole text must be consumed, so "", "12x" and "+5" are
    // refused before any range check. The password prompt comes only after the value is valid.
    if (d->kind == Kind::Int) {
        int32_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return Usage(name + " takes an integer, not \"" + text + "\"");
        if (v < d->min || v > d->max)
            return Usage(name + " takes " + std::to_string(d->min) + " to " +
                         std::to_string(d->max) + ", not " + text);
        // Only setting one of the two need-password switches to 0 asks for the password. Setting
        // one to 1 does not.
        if (GuardedByPassword(*d, v)) {
            if (int refused = RequireCurrentPassword(s, isatty(STDIN_FILENO))) {
                return refused;
            }
        }
        st = s.SetInt(d->number, v);
    } else {
        std::u16string value;
        try {
            value = KY::FromUtf8Strict(text);
        } catch (const KY::ParsingException&) {
            return Usage("the value is not valid UTF-8");
        }
        // IntTextAction settings are set with integer 0 and the text. Any other text-like kind,
        // such as KeyedText, is refused as unsettable.
        if (d->kind == Kind::IntTextAction)
            st = s.SetIntText(d->number, 0, value);
        else if (d->kind == Kind::Text || d->kind == Kind::TextAction)
            st = s.SetText(d->number, value);
        else
            return Usage(name + " cannot be set");
    }
    if (st == Status::Ok)
        return 0;
    std::cerr << "kytray-config: " << name << ": " << kysettings::Describe(st) << "\n";
    // A failure is classed by IsUsageError into exit 2 or 1.
    return IsUsageError(st) ? kUsage : kFailure;
}

// Reads the current password first if one is set, then the new one. At a terminal it is typed
// twice and must match. From standard input it is a single line, which follows the current
// password's line when one is needed.
int Passwd(Settings& s) {
    const bool terminal = isatty(STDIN_FILENO);
    if (int refused = RequireCurrentPassword(s, terminal)) {
        return refused;
    }
    Wiped first, second;
    if (!ReadSecretLine("New administrator password: ", terminal, first.text))
        return Usage("no password given");
    if (terminal) {
        if (!ReadSecretLine("Again: ", terminal, second.text) || second.text != first.text)
            return Usage("the two passwords differ; nothing changed");
    }
    std::u16string password;
    try {
        password = KY::FromUtf8Strict(first.text);
    } catch (const KY::ParsingException&) {
        return Usage("the password is not valid UTF-8");
    }
    Status st = s.SetPassword(password);
    // Zeroes the converted password once the store has it, whether or not SetPassword succeeded.
    for (char16_t& c : password)
        c = 0;
    // SetPassword's BadValue is reported as an empty password, with exit 2.
    if (st == Status::BadValue)
        return Usage("the password is empty");
    if (st != Status::Ok) {
        std::cerr << "kytray-config: passwd: " << kysettings::Describe(st) << "\n";
        return IsUsageError(st) ? kUsage : kFailure;
    }
    std::cerr << "Administrator password set.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage("no command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return 0;
    }
    // Check the command line before touching the store.
    const bool known =
        (command == "list" && argc == 2) || (command == "get" && (argc == 3 || argc == 4)) ||
        (command == "set" && argc == 4) ||
        (command == "passwd" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--clear") == 0)));
    if (!known) {
        if (command == "passwd")
            return Usage("passwd takes no password argument; it reads it");
        return Usage("wrong command: " + command);
    }
    try {
        // Any exception from opening the store or from the settings calls ends with exit 1.
        auto store = kystore::Store::Open(kystore::DefaultPath());
        Settings settings(store);
        if (command == "list")
            return List(settings);
        if (command == "get") {
            std::string key = argc == 4 ? argv[3] : "";
            return Get(settings, argv[2], argc == 4 ? &key : nullptr);
        }
        if (command == "set")
            return Set(settings, argv[2], argv[3]);
        // The only command left is passwd. argc 3 means --clear, which still needs the current
        // password when one is set.
        if (argc == 3) {
            if (int refused = RequireCurrentPassword(settings, isatty(STDIN_FILENO))) {
                return refused;
            }
            settings.ClearPassword();
            std::cerr << "Administrator password removed.\n";
            return 0;
        }
        return Passwd(settings);
    } catch (const std::exception& e) {
        std::cerr << "kytray-config: " << e.what() << "\n";
        return kFailure;
    }
}
