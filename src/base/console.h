// One line of wide text to standard output or standard error.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

// UTF-16 to a console, UTF-8 (no byte order mark) with CR LF to files and pipes.
// A text that does not end in LF gets CR LF appended. Without a handle nothing happens.
void WriteOut(const std::wstring& text);
// As WriteOut on standard error; falls back to standard output when there is none.
void WriteErr(const std::wstring& text);

// What the console of this process is like: whether a window would vanish with it.
struct ConsoleFacts {
    uint32_t processes = 0;       // GetConsoleProcessList: 1 when this process owns its console alone
    bool inputIsConsole = false;  // GetConsoleMode succeeds on standard input
    bool windowVisible = false;   // the console has a window and it shows (asked only when both above hold)
};
ConsoleFacts ReadConsoleFacts();

// Prints "按任意键关闭…" and waits for a key press; returns at once when standard input is no console.
void PressAnyKeyToClose();

}  // namespace mw
