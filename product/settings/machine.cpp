/*
 * Network and disk helpers for the settings: parsing and testing a host:port endpoint, choosing
 * the machine's local address and MAC, and mapping block volumes to disk ids and back through
 * libudev. TcpConnect sets one deadline that Resolve and every ConnectOne share. Resolve runs
 * getaddrinfo on a thread of its own and shares a Lookup with it, so a lookup given up at the
 * deadline can finish by itself. LocalNetworkIdentity ranks interfaces using the default route in
 * /proc/net/route. DiskIdOfVolume and VolumeOfDiskId both go through DiskIdOf, so an id one
 * returns is an id the other matches.
 */
#include "product/settings/machine.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libudev.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kysettings {

std::optional<HostPort> ParseHostPort(const std::string& text) {
    // The last colon splits, so IPv6 colons stay in the host: "[::1]:8080" gives "[::1]" and
    // "8080". A colon at the start (empty host) or at the end (empty port) is refused.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    // At most five digits keeps stoi within int; "0" or "70000" then fail the range check.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int p = std::stoi(port);
    if (p < 1 || p > 65535) {
        return std::nullopt;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        // Brackets are removed only after the split; "[]" leaves an empty host, which is refused
        // below.
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || host.size() > 253) {
        return std::nullopt;
    }
    for (char c : host) {
        // ':' and '%' let IPv6 literals and zone suffixes such as fe80::1%eth0 through.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                  c == '_' || c == '%';
        if (!ok) {
            return std::nullopt;
        }
    }
    return HostPort{host, p};
}

namespace {

bool ConnectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>* cancel) {
    // Non-blocking, so connect returns EINPROGRESS and the wait can honour the deadline and
    // cancel.
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int r = 0;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || (cancel && *cancel)) {
                break;
            }
            // Polls in slices of at most 100 ms so a cancel is seen soon. It retries on EINTR and
            // stops on readiness, error or timeout.
            r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
            if (r != 0 && !(r < 0 && errno == EINTR)) {
                break;
            }
        }
        if (r == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // Writable alone does not mean connected; SO_ERROR tells success from a refused or
            // failed connect.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

// One name lookup on a thread of its own, its state shared with the caller; a
// lookup still running at the caller's deadline finishes alone and the last of
// the two frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    addrinfo* result = nullptr;

    // Runs when the last owner lets go, the caller or the detached thread, and frees a result
    // nobody took.
    ~Lookup() {
        if (result != nullptr) {
            ::freeaddrinfo(result);
        }
    }
};

// A lookup thread left running runs this library's code: the library must stay
// mapped until the thread ends, even if its host unloads it meanwhile. From the
// first such thread on, the library stays for the rest of the process.
void KeepLibraryLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        // dladdr finds this library's file from one of its own functions. RTLD_NOLOAD only adds a
        // reference to the library already loaded, and RTLD_NODELETE keeps it mapped.
        if (::dladdr(reinterpret_cast<void*>(&KeepLibraryLoaded), &info) != 0 &&
            info.dli_fname != nullptr) {
            // Never closed: this reference is what keeps it.
            (void)::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
    });
}

// The addresses of host:port, or null when the name does not resolve before the
// deadline (or *cancel is set). Resolution can take the resolver's own time-outs
// many times over; the caller's bound holds regardless, and it never waits for
// a lookup it gave up on.
addrinfo* Resolve(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                  const std::atomic<bool>* cancel) {
    auto lookup = std::make_shared<Lookup>();
    std::thread worker;
    try {
        // The thread holds its own shared_ptr and copies of host and port, so it needs nothing
        // from the caller's stack after a detach.
        worker = std::thread([lookup, host, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // The service is a decimal port, so no services database lookup is made.
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo* result = nullptr;
            if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) {
                result = nullptr;
            }
            std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(lookup->lock);
    // Stops on completion, cancel or deadline. A spurious wake-up only goes round the loop again.
    while (!lookup->finished && !(cancel != nullptr && *cancel)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        // In slices, so that a cancel is seen soon.
        lookup->done.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    if (lookup->finished) {
        // Ownership leaves the Lookup, so its destructor does not free the list the caller now
        // holds.
        addrinfo* result = std::exchange(lookup->result, nullptr);
        guard.unlock();
        worker.join();
        return result;
    }
    guard.unlock();
    KeepLibraryLoaded();
    // The detached thread later stores its result in the Lookup, and the Lookup's destructor frees
    // it when the thread drops the last reference.
    worker.detach();
    return nullptr;
}

}  // namespace

bool TcpConnect(const std::string& host, int port, int timeoutMs, const std::atomic<bool>* cancel) {
    // The time-out bounds the whole attempt: the name's resolution and the
    // connects to every address it has.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo* list = Resolve(host, port, deadline, cancel);
    if (list == nullptr) {
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, ::freeaddrinfo);
    // Addresses are tried in getaddrinfo's order; the first that connects ends the attempt.
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline || (cancel && *cancel)) {
            break;
        }
        // Each address may use all the time that is left, not a share of it.
        if (ConnectOne(ai, deadline, cancel)) {
            return true;
        }
    }
    return false;
}

namespace {

std::string DefaultRouteInterface() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream in(line);
        std::string iface, destination;
        // Column two is the destination in hex; all zeros is the default route. Only IPv4 routes
        // are listed in this file.
        if (in >> iface >> destination && destination == "00000000") {
            return iface;
        }
    }
    // Empty when there is no default route or the file cannot be read. No interface name is empty,
    // so none then gets the preference.
    return std::string();
}

std::string ReadMac(const std::string& iface) {
    // The name becomes a path component, so a '/' is refused.
    if (iface.empty() || iface.find('/') != std::string::npos) {
        return std::string();
    }
    std::ifstream file("/sys/class/net/" + iface + "/address");
    std::string mac;
    std::getline(file, mac);
    return mac;
}

}  // namespace

std::optional<LocalIdentity> LocalNetworkIdentity() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, ::freeifaddrs);

    const std::string preferred = DefaultRouteInterface();
    const ifaddrs* best = nullptr;
    int bestRank = 0;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Interfaces that are down or loopback, and entries without an address, are skipped.
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        int family = ifa->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        if (family == AF_INET6) {
            auto* a6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) {
                continue;
            }
        }
        // The default-route interface adds 4, IPv4 2 and IPv6 1, so IPv6 on the default route (5)
        // beats IPv4 elsewhere (2). Because of the strict > below, the first of equal rank stays.
        int rank = (family == AF_INET ? 2 : 1) + (preferred == ifa->ifa_name ? 4 : 0);
        if (rank > bestRank) {
            best = ifa;
            bestRank = rank;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = best->ifa_addr->sa_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(best->ifa_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(best->ifa_addr)->sin6_addr);
    if (!::inet_ntop(best->ifa_addr->sa_family, raw, text, sizeof text)) {
        return std::nullopt;
    }
    // The MAC may be empty when its file cannot be read; the address is still returned.
    return LocalIdentity{text, ReadMac(best->ifa_name)};
}

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Trim(std::string s) {
    // sysfs values usually end with a newline, and padding is removed at both ends.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.pop_back();
    }
    std::size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) {
        ++start;
    }
    return s.substr(start);
}

std::string DiskIdOf(udev_device* dev) {
    // The first non-empty property, in this order, is the id.
    for (const char* key : {"ID_SERIAL", "ID_SERIAL_SHORT", "ID_WWN", "ID_FS_UUID"}) {
        const char* v = udev_device_get_property_value(dev, key);
        if (v && *v) {
            return v;
        }
    }
    // Without a udev database (containers), the kernel's own attributes of the
    // disk the volume belongs to.
    udev_device* disk = dev;
    const char* type = udev_device_get_devtype(dev);
    // A partition's own sysattrs hold no serial, so its parent disk is asked.
    if (type && std::strcmp(type, "partition") == 0) {
        udev_device* parent = udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
        if (parent) {
            disk = parent;
        }
    }
    for (const char* attr : {"serial", "wwid", "device/serial", "device/wwid"}) {
        const char* v = udev_device_get_sysattr_value(disk, attr);
        if (v) {
            std::string id = Trim(v);
            if (!id.empty()) {
                return id;
            }
        }
    }
    return std::string();
}

bool PlainName(const std::string& name) {
    // Together with the character set below, this keeps "." and ".." and any '/' from reaching the
    // sysfs path.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == ':' || c == '+';
    });
}

}  // namespace

std::optional<std::string> DiskIdOfVolume(const std::string& volume) {
    std::string name = volume;
    // Both "sda1" and "/dev/sda1" are accepted.
    if (name.rfind("/dev/", 0) == 0) {
        name = name.substr(5);
    }
    // The name becomes a path under /sys: nothing but a device name may pass.
    if (!PlainName(name)) {
        return std::nullopt;
    }
    UdevPtr<udev> u(udev_new());
    if (!u) {
        return std::nullopt;
    }
    UdevPtr<udev_device> dev(
        udev_device_new_from_subsystem_sysname(u.get(), "block", name.c_str()));
    if (!dev) {
        return std::nullopt;
    }
    std::string id = DiskIdOf(dev.get());
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> VolumeOfDiskId(const std::string& id) {
    if (id.empty()) {
        return std::nullopt;
    }
    UdevPtr<udev> u(udev_new());
    if (!u) {
        return std::nullopt;
    }
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "block") < 0 ||
        udev_enumerate_scan_devices(e.get()) < 0) {
        return std::nullopt;
    }
    // A partition shares its disk's id; the volume is the partition when there is one.
    std::vector<std::pair<int, std::string>> found;
    udev_list_entry* entry;
    // Every block device is checked, disks and partitions alike.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        UdevPtr<udev_device> dev(
            udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (!dev || DiskIdOf(dev.get()) != id) {
            continue;
        }
        const char* type = udev_device_get_devtype(dev.get());
        // Partitions rank 0 and disks 1.
        int rank = type && std::strcmp(type, "partition") == 0 ? 0 : 1;
        found.emplace_back(rank, udev_device_get_sysname(dev.get()));
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // Pairs compare by rank, then by name, so a partition wins over its disk, and "sda10" comes
    // before "sda2".
    return std::min_element(found.begin(), found.end())->second;
}

}  // namespace kysettings
