// The management server's address as the switch dialog composes it: IPv4 from the
// four-part editor or IPv6 as text, with a port, into the "host:port" text the
// settings library tests and switches to ("[v6]:port" for IPv6).
#pragma once

#include <QString>

namespace ServerAddress {

enum Result {
    ADDRESS_OK = 0,
    ADDRESS_INVALID,  // not an address of the kind chosen
    PORT_EMPTY,
    PORT_INVALID,  // not a number from 1 to 65535
};

// The whole-address pattern of the IPv4 editor's text, and one part of it.
extern const char* const IPV4_PATTERN;
extern const char* const IPV4_PART_PATTERN;
// What the IPv6 field and the port field let through while typing.
extern const char* const IPV6_INPUT_PATTERN;
extern const char* const PORT_INPUT_PATTERN;

// "a.b.c.d" (each part read as a decimal, so "010" is 10) and the port:
// "a.b.c.d:port".
Result Compose_Ipv4(const QString& address, const QString& port, QString& composed);
// An IPv6 address (as QHostAddress reads it, brackets allowed) and the port:
// "[address]:port".
Result Compose_Ipv6(const QString& address, const QString& port, QString& composed);

// 2: holds at least one "." and one ":" (IPv4 with a port); 1: at least three ":"
// (IPv6); 0: anything else.
int getIPAddrType(const QString& address);

// A stored "host:port" (or "[v6]:port") taken apart for the dialog's fields; false
// when it is neither an IPv4 nor an IPv6 address with a port.
bool Split(const QString& stored, QString& host, QString& port, bool& ipv6);

}  // namespace ServerAddress
