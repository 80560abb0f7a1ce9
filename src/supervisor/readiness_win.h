// The Win32 side of the readiness watch: GET /ready of the local connector.
#pragma once

#include <string>

#include "supervisor/readiness.h"

namespace mw {

// GET readyUrl without proxy, 1 s for each step. Not answered when the URL is empty or nothing answers.
ReadyAnswer QueryReady(const std::wstring& readyUrl);

}  // namespace mw
