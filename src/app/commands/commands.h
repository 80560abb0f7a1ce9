// The command handlers of the dispatch table: each takes the command line and returns the exit code.
#pragma once

#include "app/command_line.h"

namespace mw {

int VersionCommand(const CommandLine& line);
int TlsFixCommand(const CommandLine& line);
int CheckNetCommand(const CommandLine& line);
int IniCommand(const CommandLine& line);
int YamlCommand(const CommandLine& line);
int DownloadCommand(const CommandLine& line);
int EnsureCommand(const CommandLine& line);
int InstallCommand(const CommandLine& line);
int UninstallCommand(const CommandLine& line);
int StartCommand(const CommandLine& line);
int StopCommand(const CommandLine& line);
int RestartCommand(const CommandLine& line);
int StatusCommand(const CommandLine& line);
int HealthCommand(const CommandLine& line);
int SelfTestCommand(const CommandLine& line);
int ClientCmdCommand(const CommandLine& line);
int RunCommand(const CommandLine& line);
int DaemonCommand(const CommandLine& line);
int ServiceCommand(const CommandLine& line);
// Not in the usage text: the supervisor's Ctrl+C helper (base/interrupt.h).
int InterruptCommand(const CommandLine& line);

}  // namespace mw
