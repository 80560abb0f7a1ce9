// A process's start time and program from its handle (Windows files only).
#pragma once

#include <cstdint>
#include <string>

#include "base/win.h"

namespace mw {

// In 100 ns units since 1601, as ProcessRecord::created; 0 when it cannot be read.
uint64_t ProcessStartTime(HANDLE process);
// The full path of its program; empty when it cannot be read.
std::wstring ProcessImagePath(HANDLE process);

}  // namespace mw
