// A minimal zip writer (stored members) for test corpora: archives built at run
// time, so that nothing flagged by a scanner is ever committed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kytest {

inline uint32_t Crc32(const std::string& data) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
        ready = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The bytes of a zip archive holding (name, content) members, uncompressed.
inline std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, static_cast<uint16_t>(v & 0xFFFF));
        u16(s, static_cast<uint16_t>(v >> 16));
    };
    std::string out, central;
    for (const auto& [name, data] : members) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = Crc32(data);
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, 0);  // stored
        u16(out, 0);
        u16(out, 0x21);
        u32(out, crc);
        u32(out, static_cast<uint32_t>(data.size()));
        u32(out, static_cast<uint32_t>(data.size()));
        u16(out, static_cast<uint16_t>(name.size()));
        u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, static_cast<uint32_t>(data.size()));
        u32(central, static_cast<uint32_t>(data.size()));
        u16(central, static_cast<uint16_t>(name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<uint16_t>(members.size()));
    u16(out, static_cast<uint16_t>(members.size()));
    u32(out, static_cast<uint32_t>(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

}  // namespace kytest
