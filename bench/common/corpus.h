// The generated corpus of the scan benchmarks: text, binary and ELF-like files, zip
// archives and a few test threats spread over nested folders; the same corpus for the
// same arguments.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/product/scan_adapter/eicar.h"
#include "tests/product/scan_adapter/zip_writer.h"

namespace kybench {

// Totals of what MakeCorpus wrote: the number of files, their bytes and how many of them are
// threats.
struct Corpus {
    std::size_t files = 0;
    uint64_t bytes = 0;
    std::size_t threats = 0;
};

// Writes data as the whole file, replacing any earlier one, and adds one file and its size to c.
inline void Put(const std::string& path, const std::string& data, Corpus& c) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    c.files++;
    c.bytes += data.size();
}

// Draws words from the fixed list of 18, each followed by a space or, about one time in twelve, a
// newline. The text is then cut to exactly size, so the last word may be cut short.
inline std::string Words(std::mt19937_64& gen, std::size_t size) {
    static const char* const words[] = {
        "scan",   "engine",  "file", "report", "system", "user",  "network", "update",  "policy",
        "memory", "process", "the",  "of",     "and",    "value", "config",  "service", "client"};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s += words[gen() % (sizeof words / sizeof *words)];
        s += (gen() % 12 == 0) ? "\n" : " ";
    }
    s.resize(size);
    return s;
}

// Fills eight bytes per draw, so a trailing remainder stays zero: for example, size 13 gives 8
// random bytes and then 5 zero bytes.
inline std::string Bytes(std::mt19937_64& gen, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = gen();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

// Text, binary and ELF-like files, zip archives and a few test threats, spread over
// nested folders; the same corpus for the same arguments.
inline Corpus MakeCorpus(const std::string& root, std::size_t files, uint64_t megabytes) {
    Corpus c;
    // The fixed seed is what makes the same arguments give the same corpus.
    std::mt19937_64 gen(20240601);
    // For example, 3 megabytes gives 3 << 20 = 3145728 bytes; files must not be zero, because the
    // next line divides by it.
    const uint64_t target = megabytes << 20;
    const std::size_t avg = static_cast<std::size_t>(target / files);
    const std::string eicar = kytest::EicarBytes();
    std::string sample;
    {
        std::ifstream in("/usr/share/clamav-testfiles/clam.exe", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        sample = ss.str();
    }
    for (std::size_t i = 0; i < files; ++i) {
        // Because 40 and 7 share no factor, the pair (i % 40, i % 7) repeats only every 280 files,
        // so the first 280 files create every folder that later files use. For example, i = 45
        // goes to d5/s3.
        std::string dir = root + "/d" + std::to_string(i % 40) + "/s" + std::to_string(i % 7);
        if (i < 280) {
            mkdir((root + "/d" + std::to_string(i % 40)).c_str(), 0755);
            mkdir(dir.c_str(), 0755);
        }
        std::string base = dir + "/f" + std::to_string(i);
        // The size lies in [avg/4, avg/4 + avg*3/2), which averages about avg. For example, avg
        // 1000 gives 250 to 1749.
        std::size_t size = static_cast<std::size_t>(avg / 4 + gen() % (avg * 3 / 2));
        // Indices 7, 157, 307 and so on give kinds 0, 1, 2 in turn; this branch is tested first,
        // so a threat index never becomes an ordinary file.
        if (i % 150 == 7) {  // 20 threats of 3000: plain, zipped, the engine's samples
            int kind = static_cast<int>((i / 150) % 3);
            if (kind == 0) {
                Put(base + ".com", eicar, c);
            } else if (kind == 1) {
                Put(base + ".zip",
                    kytest::ZipArchive({{"readme.txt", Words(gen, 2000)}, {"tool.com", eicar}}), c);
            } else {
                // If the sample could not be read, the stream gave an empty string and the EICAR
                // bytes are used instead.
                Put(base + ".exe", sample.empty() ? eicar : sample, c);
            }
            c.threats++;
        } else if (i % 10 == 3) {  // archives of a few members
            std::vector<std::pair<std::string, std::string>> members;
            std::size_t left = size;
            for (int m = 0; left > 0 && m < 6; ++m) {
                // Parts of size/4 + 1 cover the size in at most four members. For example, size 10
                // gives parts 3, 3, 3 and 1; a size of 0 gives an empty archive.
                std::size_t part = std::min<std::size_t>(left, size / 4 + 1);
                members.emplace_back("m" + std::to_string(m) + (m % 2 ? ".txt" : ".bin"),
                                     m % 2 ? Words(gen, part) : Bytes(gen, part));
                left -= part;
            }
            Put(base + ".zip", kytest::ZipArchive(members), c);
        } else if (i % 3 == 0) {
            Put(base + ".txt", Words(gen, size), c);
        } else if (i % 3 == 1) {
            std::string elf = Bytes(gen, size);
            // Only the signature is written over the random bytes, and min() keeps a file shorter
            // than 7 bytes from being overrun.
            std::memcpy(&elf[0],
                        "\x7f"
                        "ELF\x02\x01\x01",
                        std::min<std::size_t>(7, elf.size()));
            Put(base + ".so", elf, c);
        } else {
            Put(base + ".dat", Bytes(gen, size), c);
        }
    }
    return c;
}

}  // namespace kybench
