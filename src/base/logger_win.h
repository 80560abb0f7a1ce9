// The logger's switch for tests (Windows files only).
#pragma once

#include <string>

namespace mw {

// Replaces the local date ("YYYYMMDD") the daily log is named by and the keeping of old logs is
// counted from; null restores the clock.
void SetLogDateForTests(std::wstring (*today)());

}  // namespace mw
