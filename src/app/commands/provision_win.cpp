// "download" and "ensure": provision the connector (a forced download for "download"), and in config
// mode write config.yml.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "config/loader.h"
#include "config/settings.h"
#include "config/yaml.h"
#include "provision/provision.h"

namespace mw {

namespace {

int Provision(const std::wstring& iniPath, bool forceDownload) {
    Config config;
    LogFolder logs;
    std::wstring error;
    // The INI must be there: only "ini", "install" and the hostings make one.
    if (!IniPresent(iniPath, &error) || !PrepareConfig(iniPath, config, &logs, &error)) {
        WriteErr(error);
        return kExitSettings;
    }
    OpenLog(DailyLog(config, logs, true), logs, config);
    for (const std::wstring& warning : config.warnings) Logger::Instance().Write(L"WARN", warning);
    ProvisionCaller caller;
    caller.elevated = IsElevated();
    ProvenConnector connector;
    std::wstring failure;
    if (!EnsureConnector(config, forceDownload, caller, &connector, &failure)) {
        // Where no log could be written, "see the log" would point at nothing.
        WriteErr(FileExists(Logger::Instance().CurrentPath()) ? std::wstring(L"失败，见日志") : failure);
        return kExitProvision;
    }
    WriteOut(L"cloudflared: " + connector.path);
    if (config.tunnel.mode == TunnelMode::Config) {
        std::wstring written;
        std::wstring ymlError;
        if (!WriteConfigYml(config, &written, &ymlError)) {
            WriteErr(ymlError);
            return kExitProvision;
        }
        WriteOut(L"config.yml: " + written);
    }
    return kExitDone;
}

}  // namespace

int DownloadCommand(const CommandLine& line) { return Provision(line.iniPath, true); }
int EnsureCommand(const CommandLine& line) { return Provision(line.iniPath, false); }

}  // namespace mw
