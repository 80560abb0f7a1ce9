// Loads the INI file from disk into a settings record, the log folder, and the one-call preparation most commands use.
#include "config/loader.h"

#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/win.h"
#include "config/default_ini.h"

namespace mw {

bool LoadConfig(const std::wstring& iniPath, Config& config, std::wstring* error) {
    std::vector<IniEntry> entries;
    std::wstring cause;
    if (!ParseIniFile(iniPath, entries, &cause)) return Fail(error, IniReadError(iniPath, cause, IsElevated()));
    if (const IniEntry* bad = FindControlCharacter(entries)) {
        if (error) *error = L"配置 [" + bad->section + L"] " + bad->key + L" 的值含控制字符，拒绝加载: " + iniPath;
        return false;
    }
    ApplyIniEntries(entries, iniPath, config);
    return true;
}

bool IniPresent(const std::wstring& iniPath, std::wstring* error, bool* missing) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    DWORD err = ERROR_SUCCESS;
    if (!GetFileAttributesExW(iniPath.c_str(), GetFileExInfoStandard, &data)) err = GetLastError();
    const bool folder = err == ERROR_SUCCESS && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring why = IniAbsentText(iniPath, err, folder, IsElevated());
    if (missing != nullptr) *missing = !why.empty() && why == IniAbsentText(iniPath, ERROR_FILE_NOT_FOUND, false, true);
    return why.empty() || Fail(error, why);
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
