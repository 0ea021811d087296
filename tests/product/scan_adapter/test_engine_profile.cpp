// Desktop systems confine the engine program with the profile its package installs.
// Every file the private engine opens, writes or binds is matched here against that
// profile's rules, so a change of paths the profile would refuse fails at once (the
// refusal itself shows only on a desktop: containers run no confinement).
#include <unistd.h>

#include <QtTest>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "product/scan_adapter/engine.h"
#include "product/scan_adapter/fsutil.h"

using namespace kyscan;

namespace {

// Folder that include directives are resolved against: "include <x>" loads kProfileRoot + "/" + x.
const char kProfileRoot[] = "/etc/apparmor.d";
// The profile that initTestCase loads; when it cannot be opened, the path test is skipped.
const char kProfile[] = "/etc/apparmor.d/usr.sbin.clamd";

// One glob of the profile's rule syntax (braces already expanded): "*" any run of
// characters but "/", "**" any run, "?" one character but "/", "[...]" a class. A
// "*" or "**" right after "/" matches at least one character, and not "/" first:
// "/tmp/**" covers what lies in /tmp, never "/tmp/" itself.
bool GlobMatch(const std::string& pat, std::size_t p, const std::string& str, std::size_t s) {
    // When the pattern is used up, it matches only if the string is too, so text left over in the
    // string fails.
    if (p == pat.size()) {
        return s == str.size();
    }
    // A star tries each split point k, shortest first, and recurses on the rest of the pattern;
    // rest skips one star, or two for "**".
    if (pat[p] == '*') {
        bool any = p + 1 < pat.size() && pat[p + 1] == '*';
        std::size_t rest = p + (any ? 2 : 1);
        bool needOne = p > 0 && pat[p - 1] == '/';
        if (needOne && (s == str.size() || str[s] == '/')) {
            return false;
        }
        // When needOne holds, the first character is already taken, so the tries start one further
        // on.
        for (std::size_t k = s + (needOne ? 1 : 0); k <= str.size(); ++k) {
            if (GlobMatch(pat, rest, str, k)) {
                return true;
            }
            if (k < str.size() && str[k] == '/' && !any) {
                return false;
            }
        }
        return false;
    }
    // Every token other than a star needs one character of the string.
    if (s == str.size()) {
        return false;
    }
    if (pat[p] == '?') {
        return str[s] != '/' && GlobMatch(pat, p + 1, str, s + 1);
    }
    if (pat[p] == '[') {
        // The search for ']' starts at p + 2, so a ']' right after '[' is a member and a class
        // holds at least one character.
        std::size_t close = pat.find(']', p + 2);
        if (close == std::string::npos) {
            return false;
        }
        // A '^' right after '[' turns the class around, and the members start one character later.
        bool negate = pat[p + 1] == '^';
        bool in = false;
        for (std::size_t i = p + (negate ? 2 : 1); i < close; ++i) {
            // A range needs a character after '-' that is still inside the class. In "[0-9]", '0'
            // to '9' is tested at once and i skips past it; in "[a-]" the '-' stands for itself.
            if (i + 2 < close && pat[i + 1] == '-') {
                in = in || (str[s] >= pat[i] && str[s] <= pat[i + 2]);
                i += 2;
            } else {
                in = in || str[s] == pat[i];
            }
        }
        // With '^' the character must fall outside the class, otherwise inside it; either way one
        // character is used.
        return in != negate && GlobMatch(pat, close + 1, str, s + 1);
    }
    // Any other pattern character must equal the string's character exactly.
    return pat[p] == str[s] && GlobMatch(pat, p + 1, str, s + 1);
}

std::string CollapseSlashes(std::string s) {
    for (std::size_t i; (i = s.find("//")) != std::string::npos;) {
        s.erase(i, 1);
    }
    return s;
}

// The profile's rules for files, with its variables and alternatives expanded.
class Profile {
public:
    // A profile line "@{HOME}=..." replaces these defaults, and "@{HOME}+=..." adds to them.
    Profile() {
        // The system's defaults, for when tunables/ is not installed.
        m_vars["HOME"] = {"@{HOMEDIRS}/*/", "/root/"};
        m_vars["HOMEDIRS"] = {"/home/"};
        m_vars["PROC"] = {"/proc/"};
    }

    // Returns false only when this file cannot be opened. Lines are handled in order, and includes
    // are loaded in place. A rule is expanded when it is read, so it sees only the variables set
    // above it.
    bool Load(const std::string& path) {
        std::ifstream in(path);
        if (!in) {
            return false;
        }
        for (std::string line; std::getline(in, line);) {
            Statement(Trim(line));
        }
        return true;
    }

    // Whether the profile lets the engine do each of `perms` ("r", "w", "k", ...) on `path`.
    bool Allows(const std::string& path, const std::string& perms) const {
        // Each permission letter needs a grant of its own, and an empty perms string is allowed.
        // For one letter, any matching deny rule refuses it, wherever that rule stands, and a
        // letter that no rule matches is refused.
        for (char perm : perms) {
            bool allowed = false;
            for (const Rule& r : m_rules) {
                if (r.perms.count(perm) == 0 || !Matches(r.glob, path)) {
                    continue;
                }
                if (r.deny) {
                    return false;
                }
                allowed = true;
            }
            if (!allowed) {
                return false;
            }
        }
        return true;
    }

    static bool Matches(const std::string& glob, const std::string& path) {
        // The whole path must match, from the first character of each.
        return GlobMatch(glob, 0, path, 0);
    }

    // Variables and "{a,b}" alternatives expanded into plain globs.
    std::vector<std::string> Expand(const std::string& text, int depth = 0) const {
        // Each variable or brace substitution recurses one level deeper. Past 8 levels the text
        // yields no globs, which also ends a variable defined through itself.
        if (depth > 8) {
            return {};
        }
        // The first "@{name}" is replaced by each of its values in turn, and every result is
        // expanded again for further variables or braces.
        std::size_t var = text.find("@{");
        if (var != std::string::npos) {
            std::size_t end = text.find('}', var);
            auto it = m_vars.find(text.substr(var + 2, end - var - 2));
            std::vector<std::string> out;
            if (end == std::string::npos || it == m_vars.end()) {
                return out;  // an unknown variable grants nothing
            }
            for (const std::string& value : it->second) {
                for (const std::string& e :
                     Expand(text.substr(0, var) + value + text.substr(end + 1), depth + 1)) {
                    out.push_back(e);
                }
            }
            return out;
        }
        std::size_t open = text.find('{');
        if (open == std::string::npos) {
            // Text with no variables or braces left is one glob. It is collapsed only here, so
            // every join made by substitution is caught.
            return {CollapseSlashes(text)};
        }
        // The matching close and the top-level commas between.
        int level = 0;
        // The open brace raises level to 1, and commas at level 1 separate the choices. Nested
        // braces stay inside a choice for the recursive call.
        std::vector<std::size_t> cuts = {open};
        std::size_t close = std::string::npos;
        for (std::size_t i = open; i < text.size() && close == std::string::npos; ++i) {
            if (text[i] == '{') {
                ++level;
            } else if (text[i] == '}' && --level == 0) {
                close = i;
            } else if (text[i] == ',' && level == 1) {
                cuts.push_back(i);
            }
        }
        if (close == std::string::npos) {
            // A brace that is never closed yields nothing, so the rule grants nothing.
            return {};
        }
        cuts.push_back(close);
        std::vector<std::string> out;
        // For "/{,var/}run/clamav/clamd.ctl", cuts is {1, 2, 7}. The choices are "" and "var/",
        // which give "/run/clamav/clamd.ctl" and "/var/run/clamav/clamd.ctl".
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            std::string choice = text.substr(cuts[i] + 1, cuts[i + 1] - cuts[i] - 1);
            for (const std::string& e :
                 Expand(text.substr(0, open) + choice + text.substr(close + 1), depth + 1)) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::size_t RuleCount() const { return m_rules.size(); }

private:
    // A path rule whose glob expands several ways becomes several Rules with the same perms and
    // deny flag.
    struct Rule {
        std::string glob;
        std::set<char> perms;
        bool deny = false;
    };

    // The start drops spaces and tabs, and the end also drops '\r' so that CRLF lines come out
    // alike. A blank line becomes empty.
    static std::string Trim(const std::string& s) {
        std::size_t b = s.find_first_not_of(" \t");
        std::size_t e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    void Statement(std::string line) {
        // "#include <x>", "include <x>", "include if exists <x>"
        std::string directive = line.rfind("#include", 0) == 0 ? line.substr(1) : line;
        if (directive.rfind("include", 0) == 0) {
            std::size_t open = directive.find_first_of("<\"");
            std::size_t close = directive.find_first_of(">\"", open + 1);
            if (open != std::string::npos && close != std::string::npos) {
                // The name between '<' and '>' or between quotes is read under kProfileRoot.
                // Load's result is ignored, so a missing include adds nothing, whether or not it
                // says "if exists".
                Load(std::string(kProfileRoot) + "/" +
                     directive.substr(open + 1, close - open - 1));
            }
            return;
        }
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line = Trim(line.substr(0, hash));
        }
        // "@{X}=/a /b" sets X to /a and /b, and a later "@{X}+=/c" makes it /a, /b, /c. Values are
        // split at whitespace.
        if (line.rfind("@{", 0) == 0 && line.find('=') != std::string::npos) {
            std::size_t eq = line.find('=');
            bool add = line[eq - 1] == '+';
            std::string name = line.substr(2, line.find('}') - 2);
            std::istringstream values(line.substr(eq + 1));
            if (!add) {
                m_vars[name].clear();
            }
            for (std::string v; values >> v;) {
                m_vars[name].push_back(v);
            }
            return;
        }
        // File rules end in ','. Lines that open or close a block, and blank lines, do not.
        if (line.empty() || line.back() != ',') {
            return;  // a profile's head or end, or not a rule
        }
        std::istringstream words(line.substr(0, line.size() - 1));
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        Rule rule;
        std::size_t i = 0;
        // Leading qualifiers are skipped, and only "deny" changes the rule. An audit or owner rule
        // therefore counts like a plain one.
        for (; i < w.size() && (w[i] == "audit" || w[i] == "deny" || w[i] == "owner" ||
                                w[i] == "allow" || w[i] == "file");
             ++i) {
            rule.deny = rule.deny || w[i] == "deny";
        }
        if (i + 2 != w.size() || (w[i][0] != '/' && w[i].rfind("@{", 0) != 0)) {
            return;  // capability, network, ... rules
        }
        for (char c : w[i + 1]) {
            rule.perms.insert(c);
            // A 'w' also grants 'a', so a check for append passes wherever writing does.
            if (c == 'w') {
                rule.perms.insert('a');
            }
        }
        // Each expanded glob becomes a separate rule.
        for (const std::string& glob : Expand(w[i])) {
            rule.glob = glob;
            m_rules.push_back(rule);
        }
    }

    // A variable's values are alternatives: a glob that uses it expands once for each value.
    std::map<std::string, std::vector<std::string>> m_vars;
    std::vector<Rule> m_rules;
};

}  // namespace

class EngineProfileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void globs_data();
    void globs();
    void privateEngineWithinProfile_data();
    void privateEngineWithinProfile();

private:
    // Loaded once in initTestCase and shared by both tests. The globs test therefore expands with
    // the variables the installed profile set, or with the defaults when none is installed.
    Profile m_profile;
    bool m_installed = false;
};

void EngineProfileTest::initTestCase() {
    m_installed = m_profile.Load(kProfile);
}

void EngineProfileTest::globs_data() {
    QTest::addColumn<QString>("glob");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("match");
    QTest::newRow("** below") << "/tmp/**"
                              << "/tmp/a/b.sock" << true;
    QTest::newRow("** not the folder") << "/tmp/**"
                                       << "/tmp/" << false;
    QTest::newRow("* one level") << "/var/log/clamav/*"
                                 << "/var/log/clamav/x" << true;
    QTest::newRow("* not deeper") << "/var/log/clamav/*"
                                  << "/var/log/clamav/a/x" << false;
    QTest::newRow("alternative empty") << "/{,var/}run/clamav/clamd.ctl"
                                       << "/run/clamav/clamd.ctl" << true;
    QTest::newRow("alternative given") << "/{,var/}run/clamav/clamd.ctl"
                                       << "/var/run/clamav/clamd.ctl" << true;
    QTest::newRow("class") << "@{PROC}/[0-9]*/status"
                           << "/proc/42/status" << true;
    QTest::newRow("class refuses") << "@{PROC}/[0-9]*/status"
                                   << "/proc/self/status" << false;
    QTest::newRow("home") << "@{HOME}/**"
                          << "/home/ann/app/data/x" << true;
    QTest::newRow("root's home") << "@{HOME}/**"
                                 << "/root/app/x" << true;
    QTest::newRow("not a home") << "@{HOME}/**"
                                << "/opt/app/x" << false;
}

void EngineProfileTest::globs() {
    QFETCH(QString, glob);
    QFETCH(QString, path);
    QFETCH(bool, match);
    bool any = false;
    // A path counts as matched when any expansion matches, just as any matching rule would grant
    // it.
    for (const std::string& g : m_profile.Expand(glob.toStdString())) {
        any = any || Profile::Matches(g, path.toStdString());
    }
    QCOMPARE(any, match);
}

void EngineProfileTest::privateEngineWithinProfile_data() {
    QTest::addColumn<QString>("dataDir");
    // The three rows are a user's home, root's home, and a folder outside both HOME globs.
    QTest::newRow("a user's install") << "/home/ann/kytray/data";
    QTest::newRow("root's install") << "/root/kytray/data";
    QTest::newRow("a system install") << "/opt/kytray/data";
}

void EngineProfileTest::privateEngineWithinProfile() {
    QFETCH(QString, dataDir);
    // The globs test needs no installed profile, but this one does.
    if (!m_installed) {
        QSKIP("the engine's confinement profile is not installed");
    }
    QVERIFY(m_profile.RuleCount() > 0);
    // The profile has teeth: a socket in data/ under the home folder is refused.
    QVERIFY(m_profile.Allows("/home/ann/kytray/data/db/main.cvd", "r"));
    QVERIFY(!m_profile.Allows("/home/ann/kytray/data/clamd.sock", "w"));

    std::string error;
    // On failure the folder is empty and error says why; it is reported below.
    const std::string dir = PrivateEngineDir(dataDir.toStdString(), &error);
    QVERIFY2(!dir.empty(), error.c_str());
    const PrivateEngineLayout layout = EngineLayoutIn(dir);
    EngineService::Config config;
    config.dataDir = dataDir.toStdString();
    const std::string text = EngineService::ConfigText(config, layout);

    // What the engine does with each path its configuration names; a new path
    // setting must be added here with what the engine does there.
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> uses = {
        {"LocalSocket", {{"", "w"}}},
        {"DatabaseDirectory", {{"/", "r"}, {"/main.cvd", "r"}, {"/ours.ndb", "r"}}},
        {"TemporaryDirectory", {{"/clamav-x.tmp", "rw"}, {"/clamav-x/unpacked", "rw"}}},
        {"PidFile", {{"", "w"}}},
        {"LogFile", {{"", "wk"}}},
    };
    // These two paths do not appear in the configuration text but are still used.
    std::vector<std::pair<std::string, std::string>> needs = {
        {layout.config, "r"},  // read at start
        {layout.out, "w"},     // its output, inherited
    };
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t space = line.find(' ');
        // Only lines of the form "Key /path" are checked. Comments, lines without a space and
        // settings whose value does not start with '/' are passed over.
        if (line.empty() || line[0] == '#' || space == std::string::npos ||
            line.compare(space + 1, 1, "/") != 0) {
            continue;
        }
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        auto use = uses.find(key);
        // A path setting that is missing from uses fails the test here instead of going unchecked.
        QVERIFY2(use != uses.end(),
                 qPrintable("a path of unknown use: " + QString::fromStdString(line)));
        // Every configured path must lie within the private folder.
        QVERIFY2(IsWithin(value, dir), line.c_str());
        for (const auto& [suffix, perms] : use->second) {
            needs.emplace_back(value + suffix, perms);
        }
    }
    // The two fixed entries plus one to three for each known key give the count. With all five
    // keys it is 10, so a parse that found few path settings fails.
    QVERIFY(needs.size() > 7);
    QStringList refused;
    // All refusals are gathered first, so a single failure names every path the profile would
    // refuse.
    for (const auto& [path, perms] : needs) {
        if (!m_profile.Allows(path, perms)) {
            refused << QString::fromStdString(path + " (" + perms + ")");
        }
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(", ")));
    // The folder is ours alone.
    struct stat st {};
    // lstat is used rather than stat, so a link standing in place of the folder fails.
    QVERIFY(lstat(dir.c_str(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700);
    // rmdir removes the folder only when it is empty, and its result is not checked.
    rmdir(dir.c_str());
}

QTEST_GUILESS_MAIN(EngineProfileTest)
#include "test_engine_profile.moc"
