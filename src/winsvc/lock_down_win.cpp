// The lock-down's calls on the real file system, and reading the descriptors of the installed files for the warnings.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

namespace {

bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>* entries, std::wstring* error) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(JoinPath(folder, L"*").c_str(), &data));
    if (!find) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"列出文件夹失败", folder, Win32ErrorText(err)));
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries->push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.get(), &data));
    DWORD err = GetLastError();
    if (err != ERROR_NO_MORE_FILES) return Fail(error, PathError(L"列出文件夹失败", folder, Win32ErrorText(err)));
    return true;
}

}  // namespace

LockDownCalls SystemLockDownCalls() {
    LockDownCalls calls;
    calls.list = ListFolder;
    calls.secure = [](const std::wstring& path, const SecurityDecision& decide, std::wstring* error) {
        return SecureThroughHandle(path, decide, error);
    };
    calls.read = ReadSecuritySddl;
    return calls;
}

std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath) {
    std::vector<std::wstring> warnings;
    // An elevated caller is an administrator, whatever SID the ACE names it by.
    const std::wstring admin = IsElevated() ? CurrentUserSid() : std::wstring();
    const struct {
        std::wstring path;
        bool checkRead;
    } objects[] = {
        {programPath.substr(0, programPath.find_last_of(L"\\/")), false},
        {programPath, false},
        {connectorPath, false},
        {iniPath, true},
    };
    for (const auto& object : objects) {
        std::wstring sddl;
        if (object.path.empty() || !ReadSecuritySddl(object.path, &sddl)) continue;
        for (const std::wstring& warning : AccessWarnings(object.path, sddl, object.checkRead, admin)) warnings.push_back(warning);
    }
    return warnings;
}

}  // namespace mw
