// The elevated install's lock-down of the program's files, and the warnings about files non-administrators may use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_access.h"
#include "config/settings.h"

namespace mw {

// The program folder: owner Administrators; SYSTEM and Administrators full control, inherited by
// everything inside; Users may open the folder itself and nothing inheritable, so every file made in
// it later (a re-saved INI, the credentials, config.yml, the logs) is for SYSTEM and Administrators only.
extern const wchar_t kProgramFolderSddl[];
// Owner Administrators; SYSTEM and Administrators only, protected: the INI and the credentials hold
// the tunnel's secret.
extern const wchar_t kIniFileSddl[];
// What a file and a folder inside take over from the program folder.
extern const wchar_t kInheritedFileSddl[];
extern const wchar_t kInheritedFolderSddl[];
// The program's own executables: inherited, and Users may read and run them.
extern const wchar_t kExecutableSddl[];

// What the lock-down secures: full paths, worked out from the settings by the install.
struct LockDownPlan {
    std::wstring programDir;
    std::wstring programPath;
    std::wstring iniPath;
    std::wstring connectorPath;
    std::wstring credentialsPath;  // empty without one
    std::wstring logDir;
    std::wstring configYml;
    std::wstring tokenFile;       // empty without one
    std::wstring installingUser;  // the elevated caller's SID: an owner as good as Administrators
    bool adoptFiles = false;      // "--adopt-files": the administrator vouches for a foreign-owned INI or connector
};

struct FolderEntry {
    std::wstring name;
    bool folder = false;
};

// The calls the lock-down makes, given as values: its rules are tested without a file system that
// keeps DACLs (Wine's does not).
struct LockDownCalls {
    // The names in a folder, without "." and "..".
    std::function<bool(const std::wstring& folder, std::vector<FolderEntry>* entries, std::wstring* error)> list;
    // SecureThroughHandle.
    std::function<bool(const std::wstring& path, const SecurityDecision& decide, std::wstring* error)> secure;
    // ReadSecuritySddl: false for a path that is missing or cannot be read.
    std::function<bool(const std::wstring& path, std::wstring* sddl)> read;
    // The accounts of SDDL SIDs, in their order, for the texts; none given: the SIDs as they are.
    std::function<std::vector<std::wstring>(const std::vector<std::wstring>& sids)> names;
};
// The calls on the real file system.
LockDownCalls SystemLockDownCalls();

// Pure: whether a name at the top of the program folder is the program's own: its files (INI,
// executables, connector and its download's pieces, config.yml, credentials, token file, logs), the
// folders on the way to them, any "mosswarden*", "cloudflared*" or "*.ini", and the self-test's probe.
bool ProgramOwnsName(const LockDownPlan& plan, const FolderEntry& entry);

// The lock-down of an elevated install, in this order, refusing before it changes anything when:
// the program folder is no full path or a drive root; an INI, connector, credentials file or log
// folder outside it sits where a non-administrator may change it or swap a folder on its way; or the
// folder holds a file that is not the program's. Then the folder's descriptor first, then every
// file and folder inside, each opened without following a link and changed through that handle
// (reparse points and files with other names are refused; an INI or connector owned by anyone but
// SYSTEM, Administrators, TrustedInstaller or the installing user too, unless `adoptFiles`), then
// the INI and credentials outside. False with the reasons in *lines, else the one line it prints.
bool LockDown(const LockDownPlan& plan, const LockDownCalls& calls, std::vector<std::wstring>* lines);

// How a warning names a principal that the SDDL writes as "BU" or "S-1-5-21-…".
using PrincipalNamer = std::function<std::wstring(const std::wstring& sddlSid)>;

// The warnings for one object: "警告: <path> 可被非管理员写入（BUILTIN\Users, …）" and, with `checkRead`,
// "警告: <path> 可被非管理员读取（Everyone）"; without a namer the SDDL's own texts ("BU", "WD").
std::vector<std::wstring> AccessWarnings(const std::wstring& path, const std::wstring& sddl, bool checkRead,
                                         const std::wstring& admin = std::wstring(),
                                         const PrincipalNamer& nameOf = nullptr);

// Warnings for the program folder, the executable, the connector, the INI and the credentials file (the
// last two also when readable; no credentials file: empty); empty when none is open to
// non-administrators or their descriptors cannot be read.
std::vector<std::wstring> InstallAccessWarnings(const std::wstring& programPath, const std::wstring& connectorPath,
                                                const std::wstring& iniPath,
                                                const std::wstring& credentialsPath = std::wstring());

// Pure: whether a report may run the connector (for its version): only when neither the file nor the
// folder it lies in lets a non-administrator write (a folder one may write lets them replace the
// file), and both descriptors could be read (an empty SDDL: it could not). Whoever runs it would
// otherwise run, with an administrator's rights, whatever such a user put there.
bool ConnectorMayRun(const std::wstring& connectorSddl, const std::wstring& folderSddl, const std::wstring& admin);

// What the status report learns before it runs anything.
struct StatusAccess {
    std::vector<std::wstring> warnings;  // InstallAccessWarnings
    bool connectorRunnable = false;      // ConnectorMayRun of the connector and its folder
};
StatusAccess CheckStatusAccess(const std::wstring& programPath, const std::wstring& connectorPath,
                               const std::wstring& iniPath, const std::wstring& credentialsPath);
// Pure: what a load of the settings does about a secret file's descriptor: kIniFileSddl to restore
// when anyone but SYSTEM, Administrators, TrustedInstaller and `self` (the supervisor's own account)
// owns it or may read or change it, with *who naming them; empty when the file is fine.
std::wstring SecretRestore(const std::wstring& sddl, std::vector<std::wstring>* who,
                           const std::wstring& self = std::wstring());
// "<path> 可被非管理员访问（WD），已恢复为仅 SYSTEM 和管理员可读写".
std::wstring SecretRestoredText(const std::wstring& path, const std::vector<std::wstring>& who);
// The decision SecureThroughHandle takes for a secret file at a load: SecretRestore, with *who filled;
// a link is refused and left as it is.
SecurityDecision SecretGuard(const std::wstring& path, const std::wstring& self, std::vector<std::wstring>* who);

// The service's check at every load of the INI: the INI and, in config mode, the credentials file get
// kIniFileSddl back when a non-administrator may read or change them, with a WARN and an Event Log warning.
void GuardSecretFiles(const Config& config);

}  // namespace mw
