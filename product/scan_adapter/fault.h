// Fault points: $KY_FAULT_POINT="<name>" kills the process with SIGKILL when the code
// reaches the point of that name. Tests use them to prove that a crash at any step
// of a quarantine or restore loses no file.
#pragma once

namespace kyscan {

void FaultPoint(const char* name);

}  // namespace kyscan
