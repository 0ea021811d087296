// Fault points: $KY_FAULT_POINT="<name>" kills the process with SIGKILL when the code
// reaches the point of that name, and $KY_PAUSE_POINT="<name>:<ms>" holds it there
// that long. Tests use them to prove that a crash at any step of a quarantine or
// restore loses no file, and that another process arriving mid-step does no harm.
#pragma once

namespace kyscan {

void FaultPoint(const char* name);

}  // namespace kyscan
