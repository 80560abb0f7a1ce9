// The lock-down's calls on the real file system, and reading the descriptors of the installed files for the warnings.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/win.h"
#include "supervisor/events.h"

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

void GuardSecretFiles(const Config& config) {
    // The supervisor's own account (SYSTEM for the service) does not count as a stranger.
    const std::wstring self = CurrentUserSid();
    std::vector<std::wstring> secrets = {config.ini_path};
    if (config.tunnel.mode == TunnelMode::Config && !config.tunnel.credentials.empty()) {
        secrets.push_back(config.tunnel.credentials);
    }
    Logger& log = Logger::Instance();
    for (const std::wstring& path : secrets) {
        if (!FileExists(path)) continue;
        std::vector<std::wstring> who;
        std::wstring error;
        if (!SecureThroughHandle(path, SecretGuard(path, self, &who), &error)) {
            log.Write(L"WARN", L"检查权限失败: " + error);
            continue;
        }
        if (who.empty()) continue;
        log.Write(L"WARN", SecretRestoredText(path, who));
        std::wstring names;
        for (const std::wstring& sid : who) names += (names.empty() ? L"" : L", ") + sid;
        ReportSupervisorEvent(SupervisorEvent::SecretRestored, {path, names});
    }
}

std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath, const std::wstring& credentialsPath) {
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
        {credentialsPath, true},
    };
    for (const auto& object : objects) {
        std::wstring sddl;
        if (object.path.empty() || !ReadSecuritySddl(object.path, &sddl)) continue;
        for (const std::wstring& warning : AccessWarnings(object.path, sddl, object.checkRead, admin)) warnings.push_back(warning);
    }
    return warnings;
}

}  // namespace mw
