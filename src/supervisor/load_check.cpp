// The process-wide check of the settings' files at every load.
#include "supervisor/load_check.h"

#include <atomic>

namespace mw {

namespace {

std::atomic<LoadCheck> g_check{nullptr};

}  // namespace

void SetLoadCheck(LoadCheck check) { g_check.store(check); }

void RunLoadCheck(const Config& config) {
    LoadCheck check = g_check.load();
    if (check != nullptr) check(config);
}

}  // namespace mw
