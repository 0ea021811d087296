// Writes one fleet record as a product program would: fleet_writer EVENT SCAN_ID PATH THREAT
#include <cstdio>

#include "product/fleet_log/fleet_log.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: fleet_writer EVENT SCAN_ID PATH THREAT\n", stderr);
        return 2;
    }
    kyfleet::Event e;
    e.event = argv[1];
    e.scanId = argv[2];
    e.path = argv[3];
    e.threat = argv[4];
    e.action = "quarantine";
    e.result = "0";
    e.extra = {{"files", "12"}};
    return kyfleet::Write(e, "KyFleetTest") ? 0 : 1;
}
