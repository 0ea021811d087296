// Every setting the library knows: its number, its name (the client's identifier
// name, which kytray-config uses too), what it holds and its default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kysettings {

enum class Kind {
    Int,            // stored integer
    Text,           // stored text
    KeyedText,      // text read that takes a key
    TextAction,     // text write that does something (switch, test)
    IntTextAction,  // integer-and-text write
    IntAction,      // integer read that does something (identity reset)
    Check,          // password check
};

struct Descriptor {
    std::int32_t number;
    const char* name;
    Kind kind;
    bool writable;  // false: computed by the library or read only
    std::int32_t def = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    const char* textDef = "";
};

const std::vector<Descriptor>& Catalog();
const Descriptor* FindByNumber(std::int32_t number);
// Accepts the second names of shared settings too.
const Descriptor* FindByName(std::string_view name);

struct Alias {
    const char* name;
    std::int32_t number;
};
// Names that share another identifier's setting.
const std::vector<Alias>& Aliases();

}  // namespace kysettings
