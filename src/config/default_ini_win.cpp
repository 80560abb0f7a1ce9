// Writes the default INI file when none exists.
#include "config/default_ini.h"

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

}  // namespace mw
