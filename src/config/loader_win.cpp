// Loads the INI file from disk into a settings record, the log folder, and the one-call preparation most commands use.
#include "config/loader.h"

#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win.h"
#include "config/default_ini.h"

namespace mw {

bool LoadConfig(const std::wstring& iniPath, Config& config, std::wstring* error) {
    std::vector<IniEntry> entries;
    std::wstring cause;
    if (!ParseIniFile(iniPath, entries, &cause)) return Fail(error, PathError(L"读取配置失败", iniPath, cause));
    const RefusedCharacter refused = FindRefusedCharacter(entries);
    if (refused.entry != nullptr) return Fail(error, RefusedCharacterText(refused, iniPath));
    ApplyIniEntries(entries, iniPath, config);
    return true;
}

LogFolder MakeLogFolder(const Config& config) {
    const std::wstring& logDir = config.supervisor.log_dir;
    std::wstring cause;
    // A log_dir that is the INI folder has nowhere else to go: the log is tried there anyway.
    const bool usable = CreateDirectories(logDir, &cause) || logDir == config.ini_dir;
    LogFolder folder;
    folder.directory = LogDirectory(config, usable);
    if (!usable) folder.warning = PathError(L"无法创建日志目录", logDir, cause) + L"，日志写在 " + folder.directory;
    return folder;
}

std::wstring FindLogFolder(const Config& config) {
    const DWORD attributes = GetFileAttributesW(config.supervisor.log_dir.c_str());
    const bool usable = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
                        config.supervisor.log_dir == config.ini_dir;
    return LogDirectory(config, usable);
}

void OpenLog(const LogTarget& target, const LogFolder& folder, const Config& config) {
    Logger& log = Logger::Instance();
    // Whatever prints the token later (the connector's own usage text among them) reaches the log masked.
    for (const std::wstring& secret : ConfigSecrets(config)) log.AddSecret(secret);
    log.Open(target);
    if (!folder.warning.empty()) log.Write(L"WARN", folder.warning);
}

bool PrepareConfig(const std::wstring& iniPath, Config& config, LogFolder* logs, std::wstring* error) {
    if (!EnsureDefaultIni(iniPath, error)) return false;
    if (!LoadConfig(iniPath, config, error)) return false;
    LogFolder folder = MakeLogFolder(config);
    if (logs != nullptr) *logs = folder;
    return true;
}

}  // namespace mw
