// Asking a console program to exit as Ctrl+C does, through a helper process: the program itself with a hidden word.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

class HostJob;

// The helper's command word, "<program> --ctrl-c <pid>"; the usage text does not list it.
extern const wchar_t kInterruptWord[];

// In the helper: leaves its own console, attaches to the console of `pid`, ignores Ctrl+C itself and
// sends it to every process on that console. Attaching gives up the caller's console and the ignoring
// is inherited by whatever the caller starts later, which is why a helper process does it.
bool DeliverCtrlC(uint32_t pid, std::wstring* error = nullptr);

// In the supervisor: runs `program` with the hidden word and `pid` (in hostJob, which may be null) and
// waits for it. False with the helper's own words, or why it could not run, when Ctrl+C was not sent.
bool RequestCtrlC(const std::wstring& program, uint32_t pid, const HostJob* hostJob, std::wstring* error = nullptr);

}  // namespace mw
