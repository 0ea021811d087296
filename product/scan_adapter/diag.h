// The adapter's own diagnostics and its structured records, both to the system log.
#pragma once

#include <string>

namespace kyscan {

enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// One line to the system log (the datagram socket $KY_SYSLOG_SOCKET, else /dev/log),
// tagged "ScanDispatchAdapter". Nothing happens when no log daemon listens.
void SystemLog(Severity severity, const std::string& message);

// Failures and notable events of the adapter. Also written to stderr when
// $KY_SCAN_ADAPTER_DEBUG is set.
void Diag(Severity severity, const std::string& message);

}  // namespace kyscan
