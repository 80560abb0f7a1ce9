// Loads the INI file from disk into a settings record, the log folder, and the one-call preparation most commands use.
#include "config/loader.h"

#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/safe_open_win.h"
#include "base/text.h"
#include "base/win.h"
#include "config/default_ini.h"

namespace mw {

bool LoadConfig(const std::wstring& iniPath, Config& config, std::wstring* error) {
    std::vector<IniEntry> entries;
    std::wstring cause;
    if (!ParseIniFile(iniPath, entries, &cause)) return Fail(error, IniReadError(iniPath, cause, IsElevated()));
    const RefusedCharacter refused = FindRefusedCharacter(entries);
    if (refused.entry != nullptr) return Fail(error, RefusedCharacterText(refused, iniPath));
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
    // A link already on the way is refused before anything is made through it.
    LogFolder existing = ChooseLogFolder(config, true, std::wstring(), FolderIsLink);
    if (!existing.warning.empty()) return existing;
    std::wstring cause;
    const bool made = CreateDirectories(config.supervisor.log_dir, &cause);
    return ChooseLogFolder(config, made, cause, FolderIsLink);
}

std::wstring FindLogFolder(const Config& config) {
    const DWORD attributes = GetFileAttributesW(config.supervisor.log_dir.c_str());
    // Nothing there yet: a writer would make it.
    const bool makeable = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return ChooseLogFolder(config, makeable, std::wstring(), FolderIsLink).directory;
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
