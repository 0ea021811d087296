// Reading the kernel's small text files (/proc and the like). Internal to the
// foundation library.
#pragma once

#include <cstddef>
#include <string>

namespace KY {
namespace Procfs {

// The file whole, at most `limit` bytes; false when it cannot be opened. Never
// follows a final symbolic link and never blocks on a planted FIFO.
bool ReadText(const std::string& path, std::string& text, std::size_t limit = 65536);

}  // namespace Procfs
}  // namespace KY
