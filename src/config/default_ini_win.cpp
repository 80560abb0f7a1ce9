// Writes the default INI file when none exists, and the "ini" command.
#include "config/default_ini.h"

#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/text.h"

namespace mw {

bool EnsureDefaultIni(const std::wstring& iniPath, std::wstring* error) {
    // An existing file, even an empty or broken one, is the administrator's and stays untouched.
    if (FileExists(iniPath)) return true;
    if (iniPath.find_last_of(L"\\/") != std::wstring::npos) CreateDirectories(DirectoryOf(iniPath));
    std::wstring cause;
    if (!WriteTextFile(iniPath, DefaultIniTemplate(), true, &cause)) {
        return Fail(error, PathError(L"无法写入默认配置", iniPath, cause));
    }
    return true;
}

int RunIniCommand(const std::wstring& iniPath) {
    const bool existed = FileExists(iniPath);
    std::wstring error;
    if (!EnsureDefaultIni(iniPath, &error)) {
        WriteErr(error);
        return kExitSettings;
    }
    WriteOut((existed ? L"配置已存在: " : L"已写入默认配置: ") + iniPath);
    return kExitDone;
}

}  // namespace mw
