// A check the hosting runs on the settings' files each time the supervisor loads the INI.
#pragma once

#include "config/settings.h"

namespace mw {

// The service sets one before it runs the supervisor (it restores the descriptors of the INI and the
// credentials file); the console hostings set none. Called on the supervisor's thread only.
using LoadCheck = void (*)(const Config& config);
void SetLoadCheck(LoadCheck check);
// Runs the check, if any, on the settings in use after a load (the new ones, or the old ones a failed
// load kept).
void RunLoadCheck(const Config& config);

}  // namespace mw
