// Error numbers that keep their fixed values on every platform. Everything else
// carries errno.
#pragma once

#include <cstdint>

namespace KY {
namespace ErrNum {

constexpr std::uint32_t FileNotFound = 2;
constexpr std::uint32_t Timeout = 121;
constexpr std::uint32_t ModuleNotFound = 126;
constexpr std::uint32_t ProcNotFound = 127;
constexpr std::uint32_t AlreadyExists = 183;
constexpr std::uint32_t PipeBusy = 231;
constexpr std::uint32_t WaitTimeout = 258;
constexpr std::uint32_t PipeConnected = 535;

}  // namespace ErrNum
}  // namespace KY
