// Console output that reads correctly in a console of any code page and when redirected.
#include "base/console.h"

#include "base/text.h"
#include "base/win.h"

namespace mw {

namespace {

bool IsUsable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void WriteLine(HANDLE h, const std::wstring& text) {
    std::wstring line = text;
    if (line.empty() || line.back() != L'\n') line += L"\r\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    std::string bytes = WideToUtf8(line);
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void WriteOut(const std::wstring& text) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsUsable(h)) return;
    WriteLine(h, text);
}

void WriteErr(const std::wstring& text) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (!IsUsable(h)) {
        WriteOut(text);
        return;
    }
    WriteLine(h, text);
}

ConsoleFacts ReadConsoleFacts() {
    ConsoleFacts facts;
    DWORD list[4] = {};
    facts.processes = GetConsoleProcessList(list, 4);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    facts.inputIsConsole = IsUsable(input) && GetConsoleMode(input, &mode);
    // USER32 is bound at its first call, which costs a process start of ours under Wine about a
    // third: it is asked only when the answer can matter, a console of our own on a keyboard.
    if (facts.processes == 1 && facts.inputIsConsole) {
        HWND window = GetConsoleWindow();
        facts.windowVisible = window != nullptr && IsWindowVisible(window);
    }
    return facts;
}

void PressAnyKeyToClose() {
    WriteOut(L"按任意键关闭…");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // A redirected or missing standard input has no key to wait for.
    if (!IsUsable(input) || !GetConsoleMode(input, &mode)) return;
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record = {};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

}  // namespace mw
