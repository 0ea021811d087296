// Which processes hold a camera or a microphone open, read from a proc tree: every
// /proc/<pid>/fd entry whose node is a video capture device (/dev/video*) or a
// capture PCM device (/dev/snd/pcmC*D*c), with the device's name from sysfs and
// /proc/asound, and the process's name, executable and user.
//
// What cannot be seen is said, never passed off as clean: processes whose
// descriptors we may not read (other users' when we are not root) are counted as not
// examined, and a proc mount with hidepid that hides them is reported. Sound servers
// (PipeWire, PulseAudio, JACK) are marked: the programs recording through them are not
// visible from here.
//
// No Qt, no widgets: the privacy tool's widget, kytray-privacy and the tests share it.
// The roots are options so that tests read fixture trees.
//
//   kyprivacy::ProbeOptions options;           // /proc, /sys, our effective uid
//   kyprivacy::ProbeReport report = kyprivacy::Probe(options);
//   for (const kyprivacy::DeviceUse& use : report.uses) ... FormatRow(use) ...
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kyprivacy {

enum class DeviceKind {
    Camera,
    Microphone,
};

enum class SoundServer {
    None,
    PipeWire,
    PulseAudio,
    Jack,
};

// One process holding one device (however many descriptors it has on it).
struct DeviceUse {
    DeviceKind kind = DeviceKind::Camera;
    std::string device;      // the node as the descriptor names it: "/dev/video0"
    std::string deviceName;  // "Integrated Camera", "PCH: ALC257 Analog"; empty: unknown
    int pid = 0;
    uid_t uid = 0;
    std::string user;     // the account name, or the uid in decimal when it has none
    std::string program;  // the process's name (comm)
    std::string exe;      // the executable's path; empty when it cannot be read
    SoundServer server = SoundServer::None;
};

struct ProbeReport {
    // Cameras first, then microphones; by device, then pid.
    std::vector<DeviceUse> uses;
    // Processes whose descriptors were read.
    int examined = 0;
    // Processes that exist but whose descriptors we may not read: not known to be clean.
    int notExamined = 0;
    // The proc mount hides other users' processes from us (hidepid): they are neither
    // examined nor counted.
    bool hidePid = false;
    // False when the proc tree could not be listed at all: nothing was examined.
    bool readable = true;
};

struct ProbeOptions {
    std::string procRoot = "/proc";
    std::string sysRoot = "/sys";
    // Whose view the report describes (root sees through hidepid).
    uid_t euid;
    ProbeOptions();
};

ProbeReport Probe(const ProbeOptions& options);

// "camera" / "microphone".
const char* KindName(DeviceKind kind);
// "PipeWire", "PulseAudio", "JACK"; "" for none.
const char* ServerName(SoundServer server);
// The sound server a process name stands for.
SoundServer ServerOfProgram(const std::string& program);

// One line of kytray-privacy --list, fields separated by tabs:
//   kind  device  device-name  pid  user  program  exe  sound-server
// An empty field is "-". Tabs, line breaks, other control characters and "\" inside
// a field are written as \t, \n, \xHH and \\, so a program name cannot forge a row.
std::string FormatRow(const DeviceUse& use);
std::string EscapeField(const std::string& text);

}  // namespace kyprivacy
