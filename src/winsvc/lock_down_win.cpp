// Reading the descriptors of the installed files for the access warnings.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/paths.h"
#include "base/platform.h"

namespace mw {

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

StatusAccess CheckStatusAccess(const std::wstring& programPath, const std::wstring& connectorPath,
                               const std::wstring& iniPath) {
    StatusAccess access;
    access.warnings = InstallAccessWarnings(programPath, connectorPath, iniPath);
    const std::wstring admin = IsElevated() ? CurrentUserSid() : std::wstring();
    std::wstring connectorSddl;
    std::wstring folderSddl;
    ReadSecuritySddl(connectorPath, &connectorSddl);
    ReadSecuritySddl(DirectoryOf(connectorPath), &folderSddl);
    access.connectorRunnable = ConnectorMayRun(connectorSddl, folderSddl, admin);
    return access;
}

}  // namespace mw
