// Turns the INI file into the settings record, with defaults, clamps and resolved paths.
#pragma once

#include <string>
#include <vector>

#include "config/ini_reader.h"
#include "config/settings.h"

namespace mw {

// `value` unchanged when empty or absolute, else joined to `baseDir`.
std::wstring ResolvePath(const std::wstring& baseDir, const std::wstring& value);

// Pure: fills `config` from parsed entries as if they had been read from `iniPath`.
// Values already in `config` are the defaults of most keys. A value that is no number, no switch word
// or out of range never fails the load: the default or the nearest bound is taken, and
// config.warnings names it.
void ApplyIniEntries(const std::vector<IniEntry>& entries, const std::wstring& iniPath, Config& config);

// Pure: the first entry whose value holds a C0 control character other than TAB, or null. Such a
// value would split log lines and make config.yml invalid YAML.
const IniEntry* FindControlCharacter(const std::vector<IniEntry>& entries);

// On failure `config` is left exactly as it was and `error` gets "读取配置失败: <iniPath> (<cause>)",
// the access-denied text when a non-administrator may not read it, or the section and key of a value
// with a control character.
bool LoadConfig(const std::wstring& iniPath, Config& config, std::wstring* error = nullptr);

// Pure: the load's text for an INI that could not be read, from the reader's cause.
std::wstring IniReadError(const std::wstring& iniPath, const std::wstring& cause, bool elevated);
// Pure: why the commands that only read cannot use the INI, from what asking for its attributes gave
// (`attributesError` 0 when it answered) and whether it is a folder: "配置文件不存在: <path>", or the
// access-denied text for a non-administrator. Empty when the load may go on (and name any other cause).
std::wstring IniAbsentText(const std::wstring& iniPath, uint32_t attributesError, bool isFolder, bool elevated);
// The commands that only read ask this first, and never create the INI: false with IniAbsentText;
// *missing tells "不存在" from access denied.
bool IniPresent(const std::wstring& iniPath, std::wstring* error, bool* missing = nullptr);

// Pure: the folder of the logs and of the supervisor's state file, one rule for the writers and the
// readers: log_dir when it is usable, else the INI folder. A writer passes whether it could make
// log_dir; a reader whether log_dir is a folder or nothing at all (which a writer would make).
std::wstring LogDirectory(const Config& config, bool logDirUsable);
// The writers' side: makes log_dir, and says why when the logs have to go to the INI folder instead.
LogFolder MakeLogFolder(const Config& config);
// The readers' side: the folder a supervisor of these settings writes to, found without making anything.
std::wstring FindLogFolder(const Config& config);

// Pure: the values every log line shows masked from the moment they are read: the tunnel token.
std::vector<std::wstring> ConfigSecrets(const Config& config);

// Opens the process-wide log on `target` (built for `folder`): the folder's warning, when there is one,
// is the first line of this open, and the settings' secrets are masked from now on.
void OpenLog(const LogTarget& target, const LogFolder& folder, const Config& config);

// Writes the default INI when missing, loads it into `config` and makes the log folder (*logs, may be
// null). False only when the INI file cannot be written or read.
bool PrepareConfig(const std::wstring& iniPath, Config& config, LogFolder* logs, std::wstring* error = nullptr);

}  // namespace mw
