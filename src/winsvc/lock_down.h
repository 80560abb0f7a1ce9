// The install's lock-down of the program's files, and the warnings about files non-administrators may use.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mw {

// Owner Administrators; SYSTEM and Administrators full control, Users read and execute; protected
// from what the parent grants and inherited by everything created inside.
extern const wchar_t kProgramFolderSddl[];
// Owner Administrators; SYSTEM and Administrators only, protected: the INI holds the tunnel token.
extern const wchar_t kIniFileSddl[];

// Applies an SDDL security descriptor (owner and DACL) to a file or folder; false with a text on failure.
using SecuritySetter = std::function<bool(const std::wstring& path, const std::wstring& sddl, std::wstring* errorText)>;

struct LockDownTarget {
    std::wstring path;
    std::wstring sddl;
};
// The folders (the program's and, when it is elsewhere, the INI's) and then the INI, each once.
std::vector<LockDownTarget> LockDownTargets(const std::wstring& programDir, const std::wstring& iniPath);

// Applies each target through `set`, going on after a failure; false when any failed, with each
// failure's text in *failures.
bool LockDown(const std::vector<LockDownTarget>& targets, const SecuritySetter& set, std::vector<std::wstring>* failures);
// The one line an install prints when every target took its descriptor.
std::wstring LockDownLine(const std::vector<LockDownTarget>& targets);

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

}  // namespace mw
