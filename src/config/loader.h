// Turns the INI file into the settings record, with defaults, clamps and resolved paths.
#pragma once

#include <cstdint>
#include <functional>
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

// A value the loader refuses, and the first code unit in it that no value may hold.
struct RefusedCharacter {
    const IniEntry* entry = nullptr;  // null: every value is acceptable
    uint32_t unit = 0;
};
// Pure: the first value that holds a control character (C0 other than TAB, DEL, C1), U+FEFF, U+FFFE,
// U+FFFF or a lone surrogate. Such a value would split log lines or make config.yml something the
// connector's YAML reader refuses, so that every start fails.
RefusedCharacter FindRefusedCharacter(const std::vector<IniEntry>& entries);
// Pure: the load error for it: "配置 [<section>] <key> 的值含控制字符，拒绝加载: <iniPath>", the NUL of a
// UTF-16 file without a byte order mark, or "含无效字符 U+XXXX". Refused characters in the section
// and key themselves are left out of the text.
std::wstring RefusedCharacterText(const RefusedCharacter& found, const std::wstring& iniPath);

// On failure `config` is left exactly as it was and `error` gets "读取配置失败: <iniPath> (<cause>)",
// the access-denied text when a non-administrator may not read it, or RefusedCharacterText.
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
// Pure: the folders on log_dir's path that the program makes and then writes into: log_dir and each
// of its parents below the INI folder; log_dir alone when it lies elsewhere, none when it is the INI
// folder. None of them may be a link: a junction planted there would take the logs, the rotation's
// move and the state file anywhere.
std::vector<std::wstring> LogFoldersMade(const Config& config);
// Whether a folder is a reparse point (a junction or a directory symbolic link).
using LinkCheck = std::function<bool(const std::wstring& folder)>;
// Pure: the log folder once the making of log_dir is known (`made`, else its `cause`): log_dir with its
// folders to keep plain, unless one of them is a link ("拒绝使用 <folder>：它是链接（重解析点），日志写在
// <INI folder>") or it could not be made.
LogFolder ChooseLogFolder(const Config& config, bool made, const std::wstring& cause, const LinkCheck& isLink);
// The writers' side: makes log_dir, and says why when the logs have to go to the INI folder instead.
LogFolder MakeLogFolder(const Config& config);
// The readers' side: the folder a supervisor of these settings writes to, found without making anything.
std::wstring FindLogFolder(const Config& config);

// Pure: the values every log line shows masked from the moment they are read: the tunnel token and
// the proxy's credentials.
std::vector<std::wstring> ConfigSecrets(const Config& config);

// Opens the process-wide log on `target` (built for `folder`): the folder's warning, when there is one,
// is the first line of this open, and the settings' secrets are masked from now on.
void OpenLog(const LogTarget& target, const LogFolder& folder, const Config& config);

// Writes the default INI when missing, loads it into `config` and makes the log folder (*logs, may be
// null). False only when the INI file cannot be written or read.
bool PrepareConfig(const std::wstring& iniPath, Config& config, LogFolder* logs, std::wstring* error = nullptr);

}  // namespace mw
