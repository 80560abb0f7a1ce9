// Why a supervisor is asked to stop, and how long its connector may then take: plain values for the
// pure rules and for the stop signal that carries them.
#pragma once

#include <cstdint>

namespace mw {

// A reboot is logged as one, not as a crash.
enum class StopReason : uint32_t { Request, Logoff, Shutdown };

// No limit on how long a stopping supervisor may wait for its connector beyond stop_timeout.
constexpr uint32_t kNoGraceLimit = 0xFFFFFFFF;

}  // namespace mw
