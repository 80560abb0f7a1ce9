// Whether the console window waits for a key before the program ends.
#pragma once

#include "base/console.h"

namespace mw {

// True only for a window that would vanish with its result unread: a double-click from Explorer or
// "Run as administrator". That is a console of this process alone, with console input and a visible
// window, without "--quiet", outside the supervisor's hostings (which end on their own terms). A
// console of its own alone also comes with Start-Process -Wait, scheduled tasks and installers,
// which run hidden or redirected and must never hang on a key.
bool WaitBeforeClosing(const ConsoleFacts& console, bool quiet, bool hosting);

}  // namespace mw
