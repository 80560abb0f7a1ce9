// The lock-down's calls on the real file system, and reading the descriptors of the installed files for the warnings.
#include "winsvc/lock_down.h"

#include <algorithm>

#include "base/account_names.h"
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

// An elevated caller is an administrator, whatever SID the ACE names it by.
std::wstring AdminSid() { return IsElevated() ? CurrentUserSid() : std::wstring(); }

// Appends to *entries without clearing it, so on a failure midway the names already found stay
// there. Each entry's `folder` comes from FILE_ATTRIBUTE_DIRECTORY. The loop ends when
// FindNextFileW fails, and only ERROR_NO_MORE_FILES counts as a normal end.
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>* entries, std::wstring* error) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(JoinPath(folder, L"*").c_str(), &data));
    if (!find) {
        // Read at once, before any other call can overwrite the last error; a missing or
        // unreadable folder fails here.
        DWORD err = GetLastError();
        return Fail(error, PathError(L"列出文件夹失败", folder, Win32ErrorText(err)));
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries->push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.get(), &data));
    // Still the error of the FindNextFileW call that ended the loop; any other code than
    // ERROR_NO_MORE_FILES fails with the folder's path.
    DWORD err = GetLastError();
    if (err != ERROR_NO_MORE_FILES) return Fail(error, PathError(L"列出文件夹失败", folder, Win32ErrorText(err)));
    return true;
}

}  // namespace

// Binds each of the four calls to its real implementation; `secure` forwards its three arguments
// to SecureThroughHandle unchanged.
LockDownCalls SystemLockDownCalls() {
    LockDownCalls calls;
    calls.list = ListFolder;
    calls.secure = [](const std::wstring& path, const SecurityDecision& decide, std::wstring* error) {
        return SecureThroughHandle(path, decide, error);
    };
    calls.read = ReadSecuritySddl;
    calls.names = AccountNamesOf;
    return calls;
}

// Each secret file goes through SecureThroughHandle with SecretGuard's decision, which fills `who`
// with the principals behind a restore. A failed check is a WARN and the loop moves on to the next
// file. A restore gives a WARN with account names and a SecretRestored event.
void GuardSecretFiles(const Config& config) {
    // The supervisor's own account (SYSTEM for the service) does not count as a stranger.
    const std::wstring self = CurrentUserSid();
    std::vector<std::wstring> secrets = {config.ini_path};
    if (config.tunnel.mode == TunnelMode::Config && !config.tunnel.credentials.empty()) {
        secrets.push_back(config.tunnel.credentials);
    }
    Logger& log = Logger::Instance();
    for (const std::wstring& path : secrets) {
        // A missing file is skipped without any message.
        if (!FileExists(path)) continue;
        std::vector<std::wstring> who;
        std::wstring error;
        if (!SecureThroughHandle(path, SecretGuard(path, self, &who), &error)) {
            log.Write(L"WARN", L"检查权限失败: " + error);
            continue;
        }
        // An empty `who` means the descriptor needed no restore.
        if (who.empty()) continue;
        // Named as the access warnings name them: accounts, or the SID where none answers in time.
        const std::vector<std::wstring> names = AccountNamesOf(who);
        log.Write(L"WARN", SecretRestoredText(path, names));
        std::wstring joined;
        // Joins the names with ", " and puts no separator before the first, e.g. {"BUILTIN\Users",
        // "Everyone"} gives "BUILTIN\Users, Everyone".
        for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L", ") + name;
        ReportSupervisorEvent(SupervisorEvent::SecretRestored, {path, joined});
    }
}

// Works in two passes over the same objects. The first reads each descriptor and gathers the
// distinct non-admin principals. One AccountNamesOf call names them all. The second builds each
// object's warnings with a namer that maps a principal to its looked-up name.
std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath, const std::wstring& credentialsPath) {
    const std::wstring admin = AdminSid();
    struct Object {
        std::wstring path;
        bool checkRead;
        std::wstring sddl;
    };
    // The first object is the executable's folder, cut at the last "\" or "/":
    // "C:\mw\mosswarden.exe" gives "C:\mw". With no separator, substr takes the whole path.
    std::vector<Object> objects = {
        {programPath.substr(0, programPath.find_last_of(L"\\/")), false, L""},
        {programPath, false, L""},
        {connectorPath, false, L""},
        {iniPath, true, L""},
        {credentialsPath, true, L""},
    };
    // Every principal named once, all looked up together under one wait.
    std::vector<std::wstring> principals;
    for (Object& object : objects) {
        // An empty path (no credentials file) or an unreadable descriptor leaves `sddl` empty,
        // which the second pass takes as "skip".
        if (object.path.empty() || !ReadSecuritySddl(object.path, &object.sddl)) continue;
        // Principals that may write are always gathered; those that may read only for the INI and
        // credentials.
        for (bool read : {false, true}) {
            if (read && !object.checkRead) continue;
            for (const std::wstring& p : NonAdminPrincipals(object.sddl, read, admin)) {
                // Keeps first-seen order without duplicates, so a principal's index in
                // `principals` is its index in `names`.
                if (std::find(principals.begin(), principals.end(), p) == principals.end()) principals.push_back(p);
            }
        }
    }
    const std::vector<std::wstring> names = AccountNamesOf(principals);
    // Falls back to the SDDL text when the lookup gave no name at that index. E.g. principals
    // {"BU", "WD"} with names {"BUILTIN\Users"} gives "WD" for the second.
    const PrincipalNamer nameOf = [&principals, &names](const std::wstring& p) {
        const size_t at = static_cast<size_t>(std::find(principals.begin(), principals.end(), p) - principals.begin());
        return at < names.size() ? names[at] : p;
    };
    std::vector<std::wstring> warnings;
    for (const Object& object : objects) {
        if (object.sddl.empty()) continue;
        for (const std::wstring& warning : AccessWarnings(object.path, object.sddl, object.checkRead, admin, nameOf)) {
            warnings.push_back(warning);
        }
    }
    return warnings;
}

// The return values of both reads are ignored. A failed read leaves its SDDL empty, and
// ConnectorMayRun then refuses the connector.
StatusAccess CheckStatusAccess(const std::wstring& programPath, const std::wstring& connectorPath,
                               const std::wstring& iniPath, const std::wstring& credentialsPath) {
    StatusAccess access;
    access.warnings = InstallAccessWarnings(programPath, connectorPath, iniPath, credentialsPath);
    // The same rule as AdminSid: an elevated caller's own SID counts as an administrator.
    const std::wstring admin = IsElevated() ? CurrentUserSid() : std::wstring();
    std::wstring connectorSddl;
    std::wstring folderSddl;
    ReadSecuritySddl(connectorPath, &connectorSddl);
    ReadSecuritySddl(DirectoryOf(connectorPath), &folderSddl);
    access.connectorRunnable = ConnectorMayRun(connectorSddl, folderSddl, admin);
    return access;
}

}  // namespace mw
