// The descriptors and the order of the elevated install's lock-down, and the warnings about files
// non-administrators may use.
#include "winsvc/lock_down.h"

#include "base/file_access.h"
#include "base/paths.h"
#include "base/safe_open.h"
#include "base/text.h"

namespace mw {

// The program folder's descriptor: owned by Administrators and protected from entries above it,
// with full control for SYSTEM and Administrators handed down to every file and subfolder (OICI),
// and one Users entry without inheritance flags, so it applies to the folder alone.
const wchar_t kProgramFolderSddl[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)";
// For the INI and the credentials file: protected and carrying no Users entry, so only SYSTEM and
// Administrators have any access to it, whatever the folder above grants.
const wchar_t kIniFileSddl[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// Files inside the tree keep only the entries inherited (ID) from the program folder; the folder
// form below also keeps OICI, so whatever a subfolder holds inherits the same entries.
const wchar_t kInheritedFileSddl[] = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)";
const wchar_t kInheritedFolderSddl[] = L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)";
// The program and the connector add an explicit Users entry with the same mask the folder grants
// Users, because the folder's Users entry is not inherited by its files.
const wchar_t kExecutableSddl[] = L"O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)";

namespace {

// The separator goes only between items; an empty list gives empty text.
std::wstring Joined(const std::vector<std::wstring>& items, const wchar_t* separator) {
    std::wstring text;
    for (const std::wstring& item : items) text += (text.empty() ? L"" : separator) + item;
    return text;
}

// Exact, case-sensitive comparison; the first-seen order of the list is kept.
void AddOnce(std::vector<std::wstring>* list, const std::wstring& item) {
    for (const std::wstring& have : *list) {
        if (have == item) return;
    }
    list->push_back(item);
}

// Both slash directions count; a path ending in a slash gives an empty name.
std::wstring FileName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Compared without regard to ASCII case, so "MossWarden.ini" starts with "mosswarden".
bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

std::wstring LinkRefusal(const std::wstring& path, const OpenedFacts& facts) {
    // A folder is judged with one link, so only a reparse point can refuse it; a file with
    // facts.links 2 is refused as "共 2 个名字".
    const LinkKind link = JudgeOpenedFile(facts.attributes, facts.folder ? 1 : facts.links);
    if (link == LinkKind::ReparsePoint) return L"拒绝接管 " + path + L"：它是链接（重解析点）";
    if (link == LinkKind::HardLinked) {
        return FormatText(L"拒绝接管 %s：它还有别的硬链接（共 %u 个名字）", path.c_str(), unsigned(facts.links));
    }
    return std::wstring();
}

// How the walk treats one file or folder it opens: the descriptor it gets and whether its owner must be trusted.
SecurityDecision Decide(const std::wstring& path, const std::wstring& sddl, bool ownerMatters, const LockDownPlan& plan) {
    // The decision holds `plan` by reference, so it must run before the plan goes away. Links are
    // refused before the owner is looked at; with adoptFiles the owner is not checked, and an
    // unreadable (empty) owner counts as untrusted.
    return [path, sddl, ownerMatters, &plan](const OpenedFacts& facts, std::wstring* set, std::wstring* refusal) {
        *refusal = LinkRefusal(path, facts);
        if (!refusal->empty()) return false;
        const std::wstring owner = SddlOwner(facts.sddl);
        if (ownerMatters && !plan.adoptFiles && (owner.empty() || !IsAdminPrincipal(owner, plan.installingUser))) {
            *refusal = L"拒绝安装：" + path + L" 的所有者是 " + (owner.empty() ? std::wstring(L"未知账户") : owner) +
                       L"，不是 SYSTEM、管理员或当前用户，可能是别人放进来的；核实后加 --adopt-files 重新安装";
            return false;
        }
        *set = sddl;
        return true;
    };
}

// Every file and folder below `folder`, each secured before what it holds is listed.
bool SecureTree(const std::wstring& folder, const LockDownPlan& plan, const LockDownCalls& calls,
                std::vector<std::wstring>* secrets, std::vector<std::wstring>* failures) {
    // Depth first: a failed listing or a failed secure call ends the whole walk with false, and
    // entries handled before it keep their new descriptors.
    std::vector<FolderEntry> entries;
    std::wstring error;
    if (!calls.list(folder, &entries, &error)) {
        failures->push_back(error);
        return false;
    }
    for (const FolderEntry& entry : entries) {
        const std::wstring path = JoinPath(folder, entry.name);
        std::wstring sddl = entry.folder ? kInheritedFolderSddl : kInheritedFileSddl;
        bool ownerMatters = false;
        // The credentials file gets the secret descriptor, but only the INI's owner must be
        // trusted; of the two executables only the connector's owner is checked.
        if (!entry.folder && (SamePath(path, plan.iniPath) || SamePath(path, plan.credentialsPath))) {
            sddl = kIniFileSddl;
            ownerMatters = SamePath(path, plan.iniPath);
        } else if (!entry.folder && (SamePath(path, plan.programPath) || SamePath(path, plan.connectorPath))) {
            sddl = kExecutableSddl;
            ownerMatters = SamePath(path, plan.connectorPath);
        }
        if (!calls.secure(path, Decide(path, sddl, ownerMatters, plan), &error)) {
            failures->push_back(error);
            return false;
        }
        // The INI and credentials found inside the folder are collected for the closing line.
        if (sddl == kIniFileSddl) secrets->push_back(path);
        // The entry itself was secured above, before its contents are listed.
        if (entry.folder && !SecureTree(path, plan, calls, secrets, failures)) return false;
    }
    return true;
}

// The first place on the way to an item outside the program folder that a non-administrator may
// change: the item itself and the folder it is made in (write, add, delete), then every folder above
// it (rename or swap: adding a folder beside one replaces nothing). Missing places are skipped.
bool ChainIsSafe(const std::wstring& path, bool isFolder, const LockDownCalls& calls, const std::wstring& admin,
                 std::wstring* place, std::vector<std::wstring>* who) {
    bool leafFolderSeen = false;
    for (std::wstring at = path; !at.empty(); at = ParentFolder(at)) {
        const bool atFolder = isFolder || at != path;
        std::wstring sddl;
        if (!calls.read(at, &sddl)) continue;
        // For a folder item, atFolder is already true at the item, so the item takes the Change
        // check and its parent only Replace.
        const FolderRight right = !atFolder || !leafFolderSeen ? FolderRight::Change : FolderRight::Replace;
        *who = NonAdminPrincipalsFor(sddl, right, admin);
        if (!who->empty()) {
            *place = at;
            return false;
        }
        if (atFolder) leafFolderSeen = true;
    }
    return true;
}

}  // namespace

// Accepted names: the fixed prefixes, the probe file, any file ending in ".ini" (but not one named
// just ".ini"), the first name under the folder of each planned path, and download pieces. For a
// connector at C:\app\tools\cf.exe, "tools" passes through the path loop.
bool ProgramOwnsName(const LockDownPlan& plan, const FolderEntry& entry) {
    const std::wstring& name = entry.name;
    if (StartsWith(name, L"mosswarden") || StartsWith(name, L"cloudflared") || SamePath(name, L".sha_probe.tmp")) {
        return true;
    }
    if (!entry.folder && name.size() > 4 && SamePath(name.substr(name.size() - 4), L".ini")) return true;
    for (const std::wstring* path : {&plan.iniPath, &plan.programPath, &plan.connectorPath, &plan.credentialsPath,
                                     &plan.logDir, &plan.configYml, &plan.tokenFile}) {
        if (!path->empty() && SamePath(FirstNameUnder(*path, plan.programDir), name)) return true;
    }
    // The download's pieces beside a connector of another name: "<exe>.part", "<exe>.part.0" ...
    const std::wstring connector = FileName(plan.connectorPath);
    // The piece rule applies only when the connector lies directly in the folder, where its first
    // name under it is its own file name.
    return !entry.folder && SamePath(FirstNameUnder(plan.connectorPath, plan.programDir), connector) &&
           StartsWith(name, connector + L".");
}

// Every refusal appends one line and returns false; SecureTree's failures go into `lines`
// directly. The checks that refuse come before any descriptor is changed.
bool LockDown(const LockDownPlan& plan, const LockDownCalls& calls, std::vector<std::wstring>* lines) {
    const std::wstring& dir = plan.programDir;
    auto refuse = [lines](const std::wstring& text) {
        lines->push_back(text);
        return false;
    };
    if (!IsFullPath(dir)) return refuse(L"拒绝收紧 " + dir + L" 的权限：不是完整路径");
    if (IsDriveRoot(dir)) return refuse(L"拒绝收紧 " + dir + L" 的权限：它是驱动器根目录，请把 mosswarden.exe 放进单独的文件夹");

    // Locking a file elsewhere protects nothing when its folder can be renamed and another planted.
    const struct {
        const wchar_t* what;
        const std::wstring& path;
        bool folder;
    } items[] = {
        {L"配置文件", plan.iniPath, false},
        {L"cloudflared", plan.connectorPath, false},
        {L"credentials 文件", plan.credentialsPath, false},
        {L"日志目录", plan.logDir, true},
    };
    for (const auto& item : items) {
        // Items inside the program folder are secured with the tree; an empty path is an item the
        // plan does not use.
        if (item.path.empty() || SamePath(item.path, dir) || IsInside(item.path, dir)) continue;
        std::wstring place;
        std::vector<std::wstring> who;
        if (!ChainIsSafe(item.path, item.folder, calls, plan.installingUser, &place, &who)) {
            return refuse(L"拒绝安装：" + std::wstring(item.what) + L" " + item.path + L" 在程序文件夹之外，而非管理员能改动 " +
                          place + L"（" + Joined(calls.names ? calls.names(who) : who, L", ") + L"）；请把它移进 " + dir + L"，或只让管理员能改 " + place);
        }
    }

    std::vector<FolderEntry> entries;
    std::wstring error;
    // A single foreign entry refuses the whole lock-down before the folder is touched.
    if (!calls.list(dir, &entries, &error)) return refuse(error);
    for (const FolderEntry& entry : entries) {
        if (!ProgramOwnsName(plan, entry)) {
            return refuse(L"拒绝收紧 " + dir + L" 的权限：其中的 " + entry.name +
                          L" 不是 mosswarden 的文件，请把 mosswarden.exe 放进单独的文件夹");
        }
    }

    // The folder first: from then on no non-administrator can add, rename or remove anything in it.
    if (!calls.secure(dir, Decide(dir, kProgramFolderSddl, false, plan), &error)) return refuse(error);
    std::vector<std::wstring> secrets;
    if (!SecureTree(dir, plan, calls, &secrets, lines)) return false;

    // Outside, on a chain found safe: the secrets get their descriptor, the connector's owner is checked.
    for (const std::wstring* path : {&plan.iniPath, &plan.credentialsPath, &plan.connectorPath}) {
        std::wstring sddl;
        // An outside item whose descriptor cannot be read is skipped.
        if (path->empty() || IsInside(*path, dir) || !calls.read(*path, &sddl)) continue;
        // Fields are told apart by address, not by path text; the connector is passed an empty
        // descriptor and only its owner is judged.
        const bool secret = path != &plan.connectorPath;
        // The owner is checked for the INI and the connector, not for the credentials file.
        if (!calls.secure(*path, Decide(*path, secret ? kIniFileSddl : L"", path != &plan.credentialsPath, plan), &error)) {
            return refuse(error);
        }
        if (secret) secrets.push_back(*path);
    }
    lines->push_back(L"已收紧权限: " + dir + L" 及其中的文件仅 SYSTEM 和管理员可改（Users 只能打开文件夹、运行程序）；" +
                     Joined(secrets, L"、") + L" 仅 SYSTEM 和管理员可读写");
    return true;
}

// At most two lines, the write warning before the read one; without nameOf the SIDs are shown as
// they are.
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
    // An empty descriptor, one that could not be read, never lets the connector run; both the
    // connector and its folder must be unwritable by non-administrators.
    if (connectorSddl.empty() || folderSddl.empty()) return false;
    return NonAdminPrincipals(connectorSddl, false, admin).empty() &&
           NonAdminPrincipals(folderSddl, false, admin).empty();
}

// Those who may change the file and those who may read it, each listed once; the secret descriptor
// is returned only when that list is not empty, else an empty text.
std::wstring SecretRestore(const std::wstring& sddl, std::vector<std::wstring>* who, const std::wstring& self) {
    who->clear();
    for (const std::wstring& sid : NonAdminPrincipalsFor(sddl, FolderRight::Change, self)) AddOnce(who, sid);
    for (const std::wstring& sid : NonAdminPrincipals(sddl, true, self)) AddOnce(who, sid);
    return who->empty() ? std::wstring() : std::wstring(kIniFileSddl);
}

std::wstring SecretRestoredText(const std::wstring& path, const std::vector<std::wstring>& who) {
    return path + L" 可被非管理员访问（" + Joined(who, L", ") + L"），已恢复为仅 SYSTEM 和管理员可读写";
}

// `who` is filled when the decision runs, so the caller's vector must outlive it; links are
// refused as in Decide, but no owner is checked.
SecurityDecision SecretGuard(const std::wstring& path, const std::wstring& self, std::vector<std::wstring>* who) {
    return [path, self, who](const OpenedFacts& facts, std::wstring* set, std::wstring* refusal) {
        *refusal = LinkRefusal(path, facts);
        if (!refusal->empty()) return false;
        *set = SecretRestore(facts.sddl, who, self);
        return true;
    };
}

}  // namespace mw
