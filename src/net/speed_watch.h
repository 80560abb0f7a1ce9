// The low-speed rule of a transfer: slower than 1 KB/s for a whole window counts as stalled.
#pragma once

#include <cstdint>
#include <deque>

namespace mw {

// As curl's --speed-limit 1024 --speed-time N and aria2c's --lowest-speed-limit: a connection that
// brought less than N × 1024 bytes in the last N seconds is stalled, also when bytes trickle in.
class LowSpeedWatch {
public:
    // seconds 0 or less: never stalled.
    LowSpeedWatch(int seconds, uint64_t startMs);
    // `total` bytes of this connection by `nowMs` (both never decrease).
    bool TooSlow(uint64_t nowMs, uint64_t total);

private:
    struct Sample {
        uint64_t ms;
        uint64_t total;
    };
    uint64_t windowMs_;
    uint64_t minimum_;
    std::deque<Sample> samples_;  // about one a second, the oldest at or before the window's start
};

}  // namespace mw
