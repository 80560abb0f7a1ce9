// The Win32 side of the readiness watch: GET /ready of the local connector, and the answer "health" reports.
#pragma once

#include <string>

#include "supervisor/readiness.h"

namespace mw {

// GET readyUrl without proxy, 1 s for each step. Not answered when the URL is empty or nothing answers.
ReadyAnswer QueryReady(const std::wstring& readyUrl);

// Asks the metrics address of the INI's settings (a missing INI means the defaults; nothing is written).
HealthAnswer QueryHealth(const std::wstring& iniPath);

}  // namespace mw
