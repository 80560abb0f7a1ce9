// Reading the descriptors of the installed files for the access warnings.
#include "winsvc/lock_down.h"

#include <algorithm>

#include "base/account_names.h"
#include "base/file_access.h"
#include "base/paths.h"
#include "base/platform.h"

namespace mw {

namespace {

// An elevated caller is an administrator, whatever SID the ACE names it by.
std::wstring AdminSid() { return IsElevated() ? CurrentUserSid() : std::wstring(); }

}  // namespace

std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath, const std::wstring& credentialsPath) {
    const std::wstring admin = AdminSid();
    struct Object {
        std::wstring path;
        bool checkRead;
        std::wstring sddl;
    };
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
        if (object.path.empty() || !ReadSecuritySddl(object.path, &object.sddl)) continue;
        for (bool read : {false, true}) {
            if (read && !object.checkRead) continue;
            for (const std::wstring& p : NonAdminPrincipals(object.sddl, read, admin)) {
                if (std::find(principals.begin(), principals.end(), p) == principals.end()) principals.push_back(p);
            }
        }
    }
    const std::vector<std::wstring> names = AccountNamesOf(principals);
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

StatusAccess CheckStatusAccess(const std::wstring& programPath, const std::wstring& connectorPath,
                               const std::wstring& iniPath, const std::wstring& credentialsPath) {
    StatusAccess access;
    access.warnings = InstallAccessWarnings(programPath, connectorPath, iniPath, credentialsPath);
    const std::wstring admin = IsElevated() ? CurrentUserSid() : std::wstring();
    std::wstring connectorSddl;
    std::wstring folderSddl;
    ReadSecuritySddl(connectorPath, &connectorSddl);
    ReadSecuritySddl(DirectoryOf(connectorPath), &folderSddl);
    access.connectorRunnable = ConnectorMayRun(connectorSddl, folderSddl, admin);
    return access;
}

}  // namespace mw
