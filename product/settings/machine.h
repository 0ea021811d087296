// What the settings library learns from the machine: network reachability and
// identity, and removable volumes.
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace kysettings {

struct HostPort {
    std::string host;  // name or address, IPv6 without brackets
    int port = 0;
};

// "host:port", "[v6]:port" or "v6:port" (the last colon separates the port).
std::optional<HostPort> ParseHostPort(const std::string& text);

// True when a TCP connection to host:port opens within timeoutMs, name resolution
// included: a lookup still running at the limit is left to the resolver's worker
// and nobody waits for it. The connection is closed at once. Setting *cancel gives
// up within a tenth of a second.
bool TcpConnect(const std::string& host, int port, int timeoutMs,
                const std::atomic<bool>* cancel = nullptr);

// The address and hardware address of the interface the machine reaches the
// network through: the default route's interface, else the first interface
// that is up and not loopback.
struct LocalIdentity {
    std::string address;
    std::string mac;
};
std::optional<LocalIdentity> LocalNetworkIdentity();

// A volume name ("sdb1", or "/dev/sdb1") -> the id of the disk it lives on
// (serial number, WWN or file system UUID, as udev reports them).
std::optional<std::string> DiskIdOfVolume(const std::string& volume);
// The first volume (by name) whose disk id is `id`.
std::optional<std::string> VolumeOfDiskId(const std::string& id);

}  // namespace kysettings
