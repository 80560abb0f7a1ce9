// The descriptors the elevated install sets, and the warnings about files non-administrators may use.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/paths.h"

namespace mw {

const wchar_t kProgramFolderSddl[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kIniFileSddl[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

std::vector<LockDownTarget> LockDownTargets(const std::wstring& programDir, const std::wstring& iniPath) {
    std::vector<LockDownTarget> targets = {{programDir, kProgramFolderSddl}};
    std::wstring iniDir = DirectoryOf(iniPath);
    if (!SamePath(iniDir, programDir)) targets.push_back({iniDir, kProgramFolderSddl});
    targets.push_back({iniPath, kIniFileSddl});
    return targets;
}

bool LockDown(const std::vector<LockDownTarget>& targets, const SecuritySetter& set, std::vector<std::wstring>* failures) {
    bool ok = true;
    for (const LockDownTarget& target : targets) {
        std::wstring error;
        if (set(target.path, target.sddl, &error)) continue;
        ok = false;
        if (failures != nullptr) failures->push_back(L"收紧权限失败: " + target.path + L": " + error);
    }
    return ok;
}

std::wstring LockDownLine(const std::vector<LockDownTarget>& targets) {
    std::wstring folders;
    std::wstring files;
    for (const LockDownTarget& target : targets) {
        std::wstring& list = target.sddl == kIniFileSddl ? files : folders;
        list += (list.empty() ? L"" : L"、") + target.path;
    }
    return L"已收紧权限: " + folders + L" 仅 SYSTEM 和管理员可改（Users 只读）；" + files + L" 仅 SYSTEM 和管理员可读写";
}

std::vector<std::wstring> AccessWarnings(const std::wstring& path, const std::wstring& sddl, bool checkRead,
                                         const std::wstring& admin, const PrincipalNamer& nameOf) {
    std::vector<std::wstring> warnings;
    auto list = [&nameOf](const std::vector<std::wstring>& principals) {
        std::wstring text;
        for (const std::wstring& p : principals) text += (text.empty() ? L"" : L", ") + (nameOf ? nameOf(p) : p);
        return text;
    };
    std::vector<std::wstring> writers = NonAdminPrincipals(sddl, false, admin);
    if (!writers.empty()) warnings.push_back(L"警告: " + path + L" 可被非管理员写入（" + list(writers) + L"）");
    if (checkRead) {
        std::vector<std::wstring> readers = NonAdminPrincipals(sddl, true, admin);
        if (!readers.empty()) warnings.push_back(L"警告: " + path + L" 可被非管理员读取（" + list(readers) + L"）");
    }
    return warnings;
}

bool ConnectorMayRun(const std::wstring& connectorSddl, const std::wstring& folderSddl, const std::wstring& admin) {
    if (connectorSddl.empty() || folderSddl.empty()) return false;
    return NonAdminPrincipals(connectorSddl, false, admin).empty() &&
           NonAdminPrincipals(folderSddl, false, admin).empty();
}

}  // namespace mw
