// Reading the descriptors of the installed files for the access warnings.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/platform.h"

namespace mw {

namespace {

// An elevated caller is an administrator, whatever SID the ACE names it by.
std::wstring AdminSid() { return IsElevated() ? CurrentUserSid() : std::wstring(); }

}  // namespace

bool NonAdministratorsMayWrite(const std::wstring& path) {
    std::wstring sddl;
    return ReadSecuritySddl(path, &sddl) && !NonAdminPrincipals(sddl, false, AdminSid()).empty();
}

std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath, const std::wstring& credentialsPath) {
    std::vector<std::wstring> warnings;
    const std::wstring admin = AdminSid();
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
