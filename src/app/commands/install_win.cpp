// "install" (also the program without arguments) and "uninstall".
#include "app/commands/commands.h"
#include "app/commands/install.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "config/loader.h"
#include "config/settings.h"

namespace mw {

namespace {

// The install's log file is closed on every way out, so its folder can be moved or removed afterwards.
struct LoggerCloser {
    ~LoggerCloser() { Logger::Instance().Close(); }
};

InstallStepSink Printer(bool quiet) {
    return [quiet](const InstallStep& step) {
        for (const InstallLine& line : InstallStepLines(step)) {
            if (line.stream == InstallStream::Error) {
                WriteErr(line.text);
            } else if (!quiet) {
                if (line.stream == InstallStream::Progress) WriteOut(line.text);
                if (line.stream == InstallStream::Notice) WriteErr(line.text);
            }
        }
    };
}

}  // namespace

int InstallCommandAs(const std::wstring& iniPath, bool elevated, const std::wstring& programPath,
                     const InstallOptions& options, const LockDownCalls& calls) {
    Config config;
    LogFolder logs;
    std::wstring error;
    bool prepared = PrepareConfig(iniPath, config, &logs, &error);
    if (prepared && !options.tokenFile.empty()) {
        prepared = StoreTokenFromFile(options.tokenFile, iniPath, elevated, &error) &&
                   PrepareConfig(iniPath, config, &logs, &error);
    }
    if (!prepared) {
        WriteErr(L"准备配置失败: " + error);
        return kExitSettings;
    }
    OpenLog(DailyLog(config, logs, !options.quiet), logs, config);
    LoggerCloser closeLog;
    for (const std::wstring& warning : config.warnings) Logger::Instance().Write(L"WARN", warning);
    const int code = InstallExitCode(InstallFlowAs(config, elevated, programPath, options, Printer(options.quiet), calls));
    // The token is in the INI now: a copy others can read is a leak waiting to happen.
    if ((code == kExitDone || code == kExitAutostartOnly) && !options.tokenFile.empty() && !options.quiet) {
        const std::wstring warning = TokenFileWarningFor(options.tokenFile);
        if (!warning.empty()) WriteErr(warning);
    }
    return code;
}

int UninstallCommandAs(bool elevated, const std::wstring& iniPath) {
    return InstallExitCode(UninstallFlowAs(elevated, iniPath, Printer(false)));
}

int InstallCommand(const CommandLine& line) {
    InstallOptions options;
    std::wstring error;
    if (!ParseInstallOptions(line.args, &options, &error)) {
        WriteErr(error);
        return kExitUsage;
    }
    return InstallCommandAs(line.iniPath, IsElevated(), ModulePath(), options);
}

// The INI (the default unless "--ini" was given) names the daemons to end and the files left.
int UninstallCommand(const CommandLine& line) { return UninstallCommandAs(IsElevated(), line.iniPath); }

}  // namespace mw
