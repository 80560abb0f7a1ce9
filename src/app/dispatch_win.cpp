// The command table, and the usage text it prints for "help" and after an unknown command.
#include "app/dispatch.h"

#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/interrupt.h"
#include "base/paths.h"

namespace mw {

namespace {

using Handler = int (*)(const CommandLine& line);

struct Command {
    const wchar_t* forms[4];
    Handler handler;
};

int PrintUsage() {
    for (const std::wstring& text : UsageLines(DefaultIniPath())) WriteOut(text);
    return kExitDone;
}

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
    {{L"run", L"--run"}, RunCommand},
    {{L"daemon", L"--daemon"}, DaemonCommand},
    {{L"service", L"--service"}, ServiceCommand},
    {{kInterruptWord}, InterruptCommand},
};

}  // namespace

int Dispatch(const CommandLine& line) {
    for (const Command& command : kCommands) {
        for (const wchar_t* form : command.forms) {
            if (form != nullptr && line.word == form) return command.handler(line);
        }
    }
    WriteErr(L"未知命令: " + line.word);
    PrintUsage();
    return kExitUsage;
}

}  // namespace mw
