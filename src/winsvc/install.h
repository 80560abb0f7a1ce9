// Installing and uninstalling: the service as administrator, the per-user logon autostart otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "winsvc/lock_down.h"
#include "winsvc/service_control.h"

namespace mw {

// HKEY_CURRENT_USER key of the logon autostart, and the value name of the INI beside the program.
extern const wchar_t kRunKeyPath[];
extern const wchar_t kRunValueName[];

// "\"<exePath>\" --daemon", then " --ini \"<iniPath>\"" when an INI path is given: what the logon
// autostart runs.
std::wstring AutostartCommandLine(const std::wstring& exePath, const std::wstring& iniPath = std::wstring());
// The INI path a registered command line must carry: empty for the default beside the executable
// (compared without regard to ASCII case and slash direction), else the full path.
std::wstring IniArgument(const std::wstring& iniFullPath, const std::wstring& defaultIniPath);

// How the install command was asked to run.
struct InstallOptions {
    bool quiet = false;       // "--quiet": no progress or notices, only errors on standard error
    std::wstring tokenFile;   // "--token-file <path>": the token is read from there into the INI
    bool adoptFiles = false;  // "--adopt-files": an INI or connector another account owns may be taken over
};
// Pure: `text` with `key` of `section` set to `value`: the first such line (the one the reader takes) replaced, else
// one added after the section's first header, else the section appended. Line ends are kept.
std::wstring SetIniValue(const std::wstring& text, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value);
// The first non-blank line of a token file, trimmed; false when there is none.
bool TokenFromFileText(const std::wstring& text, std::wstring* token);
// What the install prints about the configured tunnel; never contains the token itself.
std::vector<std::wstring> InstallSummaryLines(const Config& config, const std::wstring& iniPath);

// Pure: the text of the last ERROR line among log lines ("2024-05-01 10:00:00.000 [ERROR] <text>");
// empty when there is none.
std::wstring LastLogError(const std::vector<std::wstring>& logLines);
// Pure: the descriptor of the INI that --token-file writes: SYSTEM and Administrators only for an
// elevated install; without administrator rights also the user, who owns it.
std::wstring TokenIniSddl(bool elevated, const std::wstring& userSid);
// Pure: "警告: token 文件 <path> 可被非管理员读取（<who>）；token 已写进配置，请删除这个文件" when the token
// file's descriptor lets a non-administrator read it; empty otherwise.
std::wstring TokenFileWarning(const std::wstring& path, const std::wstring& sddl, const std::wstring& admin,
                              const PrincipalNamer& nameOf = nullptr);

// What uninstall leaves in place; an empty path is a file that is not there.
struct LeftInPlace {
    std::wstring ini;
    bool iniHasToken = false;
    std::wstring connector;
    std::wstring configYml;
    std::wstring logDir;
};
// Nothing when every path is empty, else a heading and one line per file left.
std::vector<std::wstring> LeftInPlaceLines(const LeftInPlace& left);

// One Run value of this program: "mosswarden" or "mosswarden (<ini>)", one for each INI a user starts
// at logon.
struct AutostartValue {
    std::wstring name;
    std::wstring iniPath;  // the INI its command line supervises; empty when the line cannot be read
};
// Pure: whether a Run value of that name is one this program writes (compared as Windows does, without
// regard to case).
bool IsAutostartValueName(const std::wstring& name);
// Pure: the value that starts the INI at logon: the one that already does, else "mosswarden" for the INI
// beside the program while no other INI holds that name (existing installs rely on it), else
// "mosswarden (<ini>)".
std::wstring AutostartValueName(const std::vector<AutostartValue>& existing, const std::wstring& iniFullPath,
                                bool besideProgram);

// This program's values in the HKCU Run key, with the INI each supervises.
std::vector<AutostartValue> ReadAutostartValues();
// Writes the value `name` that starts "<programPath> --daemon" (with " --ini" for `iniArgument`) at
// logon. On failure `error` gets "写入 HKCU Run 键失败: <code text>".
bool WriteLogonAutostart(const std::wstring& name, const std::wstring& programPath, const std::wstring& iniArgument,
                         std::wstring* error = nullptr);
// Removes the value; a missing one counts as removed. On failure "清除 HKCU Run 键失败: <code text>".
bool RemoveLogonAutostart(const std::wstring& name, std::wstring* error = nullptr);

// "后台守护已拉起（PID n）".
std::wstring DaemonLaunchedText(uint32_t pid);
// Starts "<programPath> --daemon" detached from this process: no output pipe, no kill-on-close job,
// no inherited handles, so it keeps running after the installer has exited.
bool LaunchDetachedDaemon(const std::wstring& programPath, uint32_t* processId, std::wstring* errorText = nullptr,
                          const std::wstring& iniPath = std::wstring());

// Reads the token file and writes its first non-blank line into [tunnel] token= of the INI; the token
// itself is never printed. The new INI is made in a file that carries TokenIniSddl from its creation
// and moved over the old one. On failure `errorText` says whether the token file or the INI failed.
bool StoreTokenFromFile(const std::wstring& tokenFile, const std::wstring& iniPath, bool elevated,
                        std::wstring* errorText);
// TokenFileWarning for the token file on disk; empty when it is fine or cannot be read.
std::wstring TokenFileWarningFor(const std::wstring& tokenFile);

// The steps of an install or an uninstall, each reported once it is done.
enum class InstallStepKind {
    LockDown,           // lines: the lock-down line, or why it refused; a failure ends the install
    Provision,          // the connector is in place; a failure ends the install
    ConfigYml,          // path written (config mode only)
    Summary,            // lines: what is configured
    AutostartCleared,   // value: this INI's per-user autostart, which the service replaces
    AutostartKept,      // value: a per-user autostart of another INI (path), left alone
    AutostartNotSeen,   // elevated, no autostart of this INI in this HKCU; path: the account it belongs to
    DaemonStopped,      // number: the console supervisor of the INI that was stopped; forced: terminated
    OldServicePath,     // path: the command line of the service being replaced (only when it can be read)
    ServiceReplacing,   // path: the new service's command line; the old one is deleted next
    OldServiceDeleted,  // a failure ends the install
    ServiceCreated,     // applied: which later settings took effect; a failure ends the install
    EventSource,        // the Event Log source was registered
    ServiceStarted,     // a failure ends the install once the state has been shown
    ServiceState,       // number: the state after the start; ok only for RUNNING; lines: the service log's last error;
                        // error: why the state could not be read
    ServiceLog,         // path: the service's log file
    NotElevated,        // no administrator rights: the per-user autostart instead of the service
    ServiceSupervises,  // path: the INI's full path, number: the service's PID; no autostart is written
    AutostartWritten,   // value: its name; a failure ends the install
    AlreadySupervised,  // path: the INI's full path, number: the supervisor holding it; the install ends
    DaemonLaunched,     // number: its PID
    AutostartRemoved,   // uninstall: value, this INI's Run value, is gone
    ServiceNeedsAdmin,  // uninstall without administrator rights: the service stays
    ServiceDeleted,     // existed: there was a service; a failure ends the uninstall
    EventSourceRemoved, // existed: there was a source
    LeftInPlace,        // lines: the files the uninstall does not delete
};

struct InstallStep {
    InstallStepKind kind = InstallStepKind::Summary;
    bool ok = true;
    std::wstring error;               // why it failed
    std::wstring path;                // the file or command line it names
    std::wstring value;               // the Run value it names
    std::vector<std::wstring> lines;  // finished lines it carries
    uint32_t number = 0;              // the PID or service state it names
    bool forced = false;
    bool existed = false;
    ServiceSettingsResult applied;
};

// Receives each step as soon as it is done, so that its lines come in order with the log's echo.
using InstallStepSink = std::function<void(const InstallStep& step)>;

// The install after its settings are prepared and its log is open, with the elevation and the program
// to register given as values. Elevated, the program folder is locked down through `calls` before
// anything in it is used (the settings are read again afterwards, and the connector inherits the
// folder's descriptor); then the service is installed and started, and the install waits for it to
// run. Otherwise the per-user autostart is written and one daemon started, unless the service already
// supervises the INI. Returns every step.
std::vector<InstallStep> InstallFlowAs(const Config& config, bool elevated, const std::wstring& programPath,
                                       const InstallOptions& options, const InstallStepSink& onStep,
                                       const LockDownCalls& calls = SystemLockDownCalls());
// Removes the INI's autostart values (naming those of other INIs, which stay), stops the INI's console
// supervisor and, elevated, deletes the service and the Event Log source. `iniPath` names the autostart
// and the daemons to end and the files reported as left in place.
std::vector<InstallStep> UninstallFlowAs(bool elevated, const std::wstring& iniPath, const InstallStepSink& onStep);

}  // namespace mw
