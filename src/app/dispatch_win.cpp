// The command table, and the usage text it prints for "help" and after an unknown command.
#include "app/dispatch.h"

#include "app/closing.h"
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/text.h"

namespace mw {

namespace {

using Handler = int (*)(const CommandLine& line);

// One table row. Up to four spellings are matched exactly and case-sensitively. Slots left out of
// a row's initializer are null, and Find skips them. `hosting` goes to WaitBeforeClosing, so
// whether a window waits can depend on it.
struct Command {
    const wchar_t* forms[4];
    Handler handler;
    bool hosting = false;  // runs the supervisor and settles its own ending
};

// This prints the same usage for "help" and after an unknown word. It always returns kExitDone; on
// the unknown path Dispatch ignores that, and kExitUsage stands.
int PrintUsage() {
    for (const std::wstring& text : UsageLines(DefaultIniPath())) WriteOut(text);
    return kExitDone;
}

// The handler signature has to match Handler, so the unused command line is taken and dropped.
int HelpCommand(const CommandLine&) { return PrintUsage(); }

// In the order in which the forms are tested.
const Command kCommands[] = {
    {{L"help", L"--help", L"-h", L"/?"}, HelpCommand},
    {{L"version", L"--version"}, VersionCommand},
    {{L"tlsfix", L"--tlsfix"}, TlsFixCommand},
    {{L"checknet", L"--checknet"}, CheckNetCommand},
    {{L"ini", L"--ini"}, IniCommand},
    {{L"yaml", L"--yaml"}, YamlCommand},
    {{L"download", L"--download"}, DownloadCommand},
    {{L"ensure", L"--ensure"}, EnsureCommand},
    {{L"install", L"--install"}, InstallCommand},
    {{L"uninstall", L"--uninstall"}, UninstallCommand},
    {{L"start", L"--start"}, StartCommand},
    {{L"stop", L"--stop"}, StopCommand},
    {{L"restart", L"--restart"}, RestartCommand},
    {{L"status", L"--status"}, StatusCommand},
    {{L"health", L"--health"}, HealthCommand},
    {{L"selftest", L"--selftest"}, SelfTestCommand},
    {{L"clientcmd", L"--clientcmd"}, ClientCmdCommand},
    {{L"run", L"--run"}, RunCommand, true},
    {{L"daemon", L"--daemon"}, DaemonCommand, true},
    {{L"service", L"--service"}, ServiceCommand, true},
    {{kInterruptWord}, InterruptCommand},
};

// The first match wins: rows are scanned in table order, then forms in slot order. Because the
// comparison is exact, "HELP" or "Version" finds nothing. The pointer refers to the static table
// and stays valid for the whole run; it is null when no form matches.
const Command* Find(const std::wstring& word) {
    for (const Command& command : kCommands) {
        for (const wchar_t* form : command.forms) {
            if (form != nullptr && word == form) return &command;
        }
    }
    return nullptr;
}

// Every argument is looked at, and ASCII case is folded, so "--QUIET" counts as well.
bool Quiet(const CommandLine& line) {
    for (const std::wstring& arg : line.args) {
        if (ToLowerAscii(arg) == L"--quiet") return true;
    }
    return false;
}

}  // namespace

// A known word returns whatever its handler returns. An unknown one writes the error, prints the
// usage and keeps kExitUsage. The possible pause comes only after the handler or the usage has
// finished, so the prompt is always the last output.
int Dispatch(const CommandLine& line) {
    const Command* command = Find(line.word);
    int code = kExitUsage;
    if (command != nullptr) {
        code = command->handler(line);
    } else {
        WriteErr(L"未知命令: " + line.word);
        PrintUsage();
    }
    // A double-clicked program's window would close with its result unread.
    if (WaitBeforeClosing(ReadConsoleFacts(), Quiet(line), command != nullptr && command->hosting)) PressAnyKeyToClose();
    return code;
}

}  // namespace mw
