// The low-speed rule of a transfer: slower than 1 KB/s for a whole window counts as stalled.
#include "net/speed_watch.h"

namespace mw {

LowSpeedWatch::LowSpeedWatch(int seconds, uint64_t startMs)
    : windowMs_(seconds > 0 ? static_cast<uint64_t>(seconds) * 1000u : 0),
      minimum_(seconds > 0 ? static_cast<uint64_t>(seconds) * 1024u : 0) {
    samples_.push_back({startMs, 0});
}

bool LowSpeedWatch::TooSlow(uint64_t nowMs, uint64_t total) {
    if (windowMs_ == 0) return false;
    if (nowMs - samples_.back().ms >= 1000) samples_.push_back({nowMs, total});
    if (nowMs - samples_.front().ms < windowMs_) return false;
    // The newest sample at or before the window's start; older ones are no longer needed.
    while (samples_.size() > 1 && nowMs - samples_[1].ms >= windowMs_) samples_.pop_front();
    return total - samples_.front().total < minimum_;
}

}  // namespace mw
