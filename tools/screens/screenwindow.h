// The main window as the screens show it: over settings a fresh install reads, with
// the program's pages, and nothing started (no endpoint, threads or launches).
#pragma once

class IConfigInterface;
class SkinMainWindow;
class SystemHooks;

namespace KyScreenWindow {

IConfigInterface& Settings();
// Hooks that record and never reach the machine.
SystemHooks& Hooks();
// A new window, not shown yet; null when it could not be built.
SkinMainWindow* Window();

}  // namespace KyScreenWindow
