// Reads a fleet record back: the fields of a syslog line as kyfleet writes them.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace kytest {

// "KEY=value KEY=\"quoted value\" ..." after the "tag[pid]: " of a syslog line; values
// unescaped (\" \\ \n \r \t \xHH). Empty when the line holds no EVENT field.
inline std::map<std::string, std::string> FleetFields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::size_t i = line.find("]: ");
    i = i == std::string::npos ? 0 : i + 3;
    while (i < line.size()) {
        std::size_t eq = line.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        std::string key = line.substr(i, eq - i), value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] != '\\' || i + 1 >= line.size()) {
                    value.push_back(line[i]);
                    continue;
                }
                char c = line[++i];
                if (c == 'n') {
                    value.push_back('\n');
                } else if (c == 'r') {
                    value.push_back('\r');
                } else if (c == 't') {
                    value.push_back('\t');
                } else if (c == 'x' && i + 2 < line.size()) {
                    value.push_back(
                        static_cast<char>(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16)));
                    i += 2;
                } else {
                    value.push_back(c);
                }
            }
            ++i;  // the closing quote
        } else {
            std::size_t end = line.find(' ', i);
            end = end == std::string::npos ? line.size() : end;
            value = line.substr(i, end - i);
            i = end;
        }
        out[key] = value;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
    }
    if (out.count("EVENT") == 0) {
        out.clear();
    }
    return out;
}

}  // namespace kytest
