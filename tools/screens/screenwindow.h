// The main window as the screens show it: over settings a fresh install reads, with
// the program's pages, and nothing started (no endpoint, threads or launches).
#pragma once

class IConfigInterface;
class SkinMainWindow;

namespace KyScreenWindow {

IConfigInterface& Settings();
// A new window, not shown yet; null when it could not be built.
SkinMainWindow* Window();

}  // namespace KyScreenWindow
