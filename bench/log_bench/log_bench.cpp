// Records per second of KY::Log, which keeps the file open between records and
// opens it again only after a rotation, against the same bytes written with a
// bare open/write/close per line (the cost floor of the earlier open-append-close
// rule, the figure to beat) and through one buffered stream (for scale).
// All three run in the same process, interleaved round by round; the medians
// and their ratios are printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/encoder.h"
#include "foundation/log.h"
#include "foundation/string_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every record carries this text after its number, so each line has a realistic length, and the
// two references later write exactly those line bytes.
const char kPayload[] = "scan item finished, files=1234 threats=0 elapsed=5.25";

// Uses the steady clock, so a change of the wall clock during a run cannot distort the rate.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The log writes to base plus ".out" (the sample file read below has that name). The rate counts
// requested records, and main checks in the sample run that each request became one line. For
// example, 20000 records in 0.5 s gives 40000 records/s.
double RunLog(const std::string& base, int records) {
    KY::Log::SetLogPath(KY::FromUtf8(base));
    auto start = Clock::now();
    for (int i = 0; i < records; ++i) {
        KYLOG_TRACE << "bench record " << i << ' ' << kPayload;
    }
    return records / Seconds(start);
}

// Each line pays its own open and close, so this is the per-record syscall cost of reopening. Any
// failed open or short write ends the process with status 1, so a partial run is never reported as
// a rate.
double RunPerLine(const std::string& path, const std::vector<std::string>& lines) {
    auto start = Clock::now();
    for (const std::string& line : lines) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            std::perror("log_bench: per-line write");
            std::exit(1);
        }
        close(fd);
    }
    return lines.size() / Seconds(start);
}

// The timed span includes the fopen and the fclose. The final flush of the stdio buffer is
// therefore counted in the rate.
double RunBuffered(const std::string& path, const std::vector<std::string>& lines) {
    auto start = Clock::now();
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) {
        std::perror("log_bench: buffered open");
        std::exit(1);
    }
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    return lines.size() / Seconds(start);
}

// Takes the vector by value, so sorting leaves the caller's order alone. With an even count it
// picks the upper middle: {1,2,3,4} gives index 2, value 3. Callers never pass an empty vector
// because rounds is greater than 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi returns 0 for text that is not a number, so the check below rejects such input together
    // with negative values.
    const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (records <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: log_bench [records > 0] [rounds > 0]\n");
        return 2;
    }
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX in the string's own
    // buffer.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/log_bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("log_bench: mkdtemp");
        return 1;
    }

    // These settings are applied once, before the sample run, so the sample and every timed round
    // write under the same settings.
    KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
    KY::Log::SetEncoding(KY::ENCODING_UTF8);
    KY::Log::SetStageFiles(2);
    KY::Log::SetMaxSize(0xFFFFFFFFu);  // no rotation inside a run

    // The references write the bytes the log wrote in a first run, line by line.
    const std::string sample = dir + "/sample";
    // This is an untimed run, and its rate is discarded. It exists only to produce sample.out, the
    // bytes the references copy.
    RunLog(sample, records);
    std::vector<std::string> lines;
    {
        // If the file cannot be opened, all stays empty and no lines are found. The count check
        // below then stops the program.
        FILE* f = std::fopen((sample + ".out").c_str(), "rb");
        std::string all;
        char buffer[65536];
        std::size_t n;
        while (f != nullptr && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
            all.append(buffer, n);
        }
        if (f != nullptr) {
            std::fclose(f);
        }
        // Each line keeps its trailing CRLF, so the references write byte-for-byte what the log
        // wrote. For "A\r\nB\r\n" after the mark, the loop yields "A\r\n" and then "B\r\n".
        std::size_t start = 3;  // after the byte-order mark
        for (std::size_t end; (end = all.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(all.substr(start, end + 2 - start));
        }
    }
    if (lines.size() != static_cast<std::size_t>(records)) {
        std::fprintf(stderr, "log_bench: the sample run wrote %zu lines, not %d\n", lines.size(),
                     records);
        return 1;
    }
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += line.size();
    }

    // Each round runs all three writers back to back, so slow drifts in machine or disk state
    // touch all three alike. The round's files are deleted afterwards, so every round starts from
    // new, empty files.
    std::vector<double> logRate, perLineRate, bufferedRate;
    for (int r = 0; r < rounds; ++r) {
        const std::string round = dir + "/r" + std::to_string(r);
        logRate.push_back(RunLog(round + "-log", records));
        perLineRate.push_back(RunPerLine(round + "-plain.out", lines));
        bufferedRate.push_back(RunBuffered(round + "-buffered.out", lines));
        for (const char* suffix : {"-log.out", "-plain.out", "-buffered.out"}) {
            unlink((round + suffix).c_str());
        }
    }
    unlink((sample + ".out").c_str());
    rmdir(dir.c_str());

    const double log = Median(logRate);
    const double perLine = Median(perLineRate);
    const double buffered = Median(bufferedRate);
    std::printf("log_bench: %d records of %.0f bytes on average, median of %d rounds\n", records,
                static_cast<double>(bytes) / records, rounds);
    std::printf("  KY::Log (descriptor kept)            %12.0f records/s\n", log);
    std::printf("  plain open/write/close per line      %12.0f records/s\n", perLine);
    std::printf("  one buffered stream                  %12.0f records/s\n", buffered);
    // A ratio above 1 means KY::Log writes more records per second than reopening for every line.
    std::printf("ratio KY::Log / plain per line:  %.3f  (1.0 = the rule's own cost floor)\n",
                log / perLine);
    std::printf("ratio KY::Log / buffered stream: %.4f\n", log / buffered);
    return 0;
}
