// kytray-privacy: which programs hold the camera or a microphone open, one line each,
// the same rows the privacy tool shows.
#include <cstdio>
#include <cstring>
#include <string>

#include "product/privacy_monitor/privacy_probe.h"

namespace {

// Printed to stdout with status 0 on --help, and to stderr with status 2 after a bad argument or
// when --list is absent.
const char kUsage[] =
    "Usage: kytray-privacy --list [--proc DIR] [--sys DIR]\n"
    "\n"
    "Lists the processes that hold a camera (/dev/video*) or a capture sound device\n"
    "(/dev/snd/pcm*c) open, one line each, fields separated by tabs:\n"
    "  kind  device  device-name  pid  user  program  executable  sound-server\n"
    "An unknown field is \"-\"; tabs, line breaks and other control characters inside a\n"
    "field are written \\t, \\n, \\xHH, and a backslash \\\\.\n"
    "\n"
    "Processes whose descriptors cannot be read (other users', unless run as root)\n"
    "are not examined; their number, and a proc mount hiding them (hidepid), are\n"
    "reported on standard error. A sound server (PipeWire, PulseAudio, JACK) holds\n"
    "the device for the programs recording through it, which are not visible here.\n"
    "\n"
    "  --proc DIR   read this proc tree instead of /proc\n"
    "  --sys DIR    read this sysfs tree instead of /sys\n"
    "\n"
    "Exit status: 0 listed, 2 usage, 3 the proc tree could not be read.\n";

}  // namespace

int main(int argc, char* argv[]) {
    bool list = false;
    kyprivacy::ProbeOptions options;
    // Arguments are handled left to right. A --help met before any bad argument exits 0 at once,
    // whatever else follows it.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // --proc and --sys take the next argument only when one exists and it is not empty;
        // otherwise they fall to the unknown-argument error. The third character ('p' or 's')
        // picks the root, so a repeated option keeps only its last value.
        if (std::strcmp(arg, "--list") == 0) {
            list = true;
        } else if ((std::strcmp(arg, "--proc") == 0 || std::strcmp(arg, "--sys") == 0) &&
                   i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg[2] == 'p' ? options.procRoot : options.sysRoot) = argv[++i];
        } else {
            std::fprintf(stderr, "kytray-privacy: unknown argument: %s\n%s", arg, kUsage);
            return 2;
        }
    }
    // Without --list nothing is probed, so a bare run counts as misuse.
    if (!list) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const kyprivacy::ProbeReport report = kyprivacy::Probe(options);
    // Only a proc tree that cannot be read fails the run. The message names the root in force,
    // which is the ProbeOptions default when --proc was not given.
    if (!report.readable) {
        std::fprintf(stderr, "kytray-privacy: cannot read %s\n", options.procRoot.c_str());
        return 3;
    }
    // Rows go to stdout in report order. Escaping is left to FormatRow.
    for (const kyprivacy::DeviceUse& use : report.uses) {
        std::printf("%s\n", kyprivacy::FormatRow(use).c_str());
    }
    // Warnings follow the rows on stderr, so stdout carries nothing but rows.
    if (report.notExamined > 0) {
        std::fprintf(stderr,
                     "kytray-privacy: %d processes not examined (their descriptors cannot be "
                     "read; run as root to include them)\n",
                     report.notExamined);
    }
    if (report.hidePid) {
        std::fprintf(stderr,
                     "kytray-privacy: the proc mount hides other users' processes (hidepid); "
                     "they were not examined\n");
    }
    // If the final flush fails, rows may have been lost, so even a complete probe ends with status
    // 3.
    return std::fflush(stdout) == 0 ? 0 : 3;
}
