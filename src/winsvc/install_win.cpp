// The install and uninstall flows: service as administrator, logon autostart and one daemon otherwise.
#include "base/account_names.h"
#include "base/file_access.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/win.h"
#include "config/ini_reader.h"
#include "config/loader.h"
#include "config/settings.h"
#include "config/yaml.h"
#include "provision/provision.h"
#include "winsvc/event_log.h"
#include "winsvc/install.h"
#include "winsvc/lock_down.h"
#include "winsvc/service_control.h"
#include "winsvc/service_supervision.h"
#include "winsvc/single_instance.h"
#include "winsvc/single_instance_win.h"
#include "winsvc/status.h"

namespace mw {

namespace {

// Records each step and hands it to the sink at once.
struct Steps {
    const InstallStepSink& sink;
    std::vector<InstallStep> list;

    InstallStep& Add(InstallStepKind kind) {
        list.emplace_back();
        list.back().kind = kind;
        return list.back();
    }
    // Done with the step just added, which keeps `error` only when it failed: the sink sees it now.
    bool Report(bool ok = true, const std::wstring& error = std::wstring()) {
        list.back().ok = ok;
        if (!ok) list.back().error = error;
        if (sink) sink(list.back());
        return ok;
    }
    bool Outcome(InstallStepKind kind, bool ok, const std::wstring& error) {
        Add(kind);
        return Report(ok, error);
    }
};

// The account whose HKCU an elevated process sees: the one that elevated, not always the one logged on.
std::wstring AccountName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

void StopDaemonOf(const std::wstring& iniPath, Steps& steps) {
    uint32_t pid = 0;
    bool forced = false;
    if (!StopConsoleSupervisor(iniPath, &pid, &forced)) return;
    InstallStep& step = steps.Add(InstallStepKind::DaemonStopped);
    step.number = pid;
    step.forced = forced;
    steps.Report();
}

// Removes this INI's autostart values and names those of other INIs, which keep starting their own
// tunnels at logon. Elevated, a missing one is worth a word: another user's HKCU is out of sight.
void RemoveAutostartsOf(const std::wstring& iniPath, bool elevated, InstallStepKind removedKind, Steps& steps) {
    const std::wstring ini = FullPath(iniPath);
    const std::vector<AutostartValue> values = ReadAutostartValues();
    bool seen = false;
    for (const AutostartValue& value : values) {
        if (!SamePath(value.iniPath, ini)) continue;
        seen = true;
        std::wstring error;
        const bool removed = RemoveLogonAutostart(value.name, &error);
        steps.Add(removedKind).value = value.name;
        steps.Report(removed, error);
    }
    for (const AutostartValue& value : values) {
        if (SamePath(value.iniPath, ini)) continue;
        InstallStep& kept = steps.Add(InstallStepKind::AutostartKept);
        kept.value = value.name;
        kept.path = value.iniPath;
        steps.Report();
    }
    if (elevated && !seen) {
        steps.Add(InstallStepKind::AutostartNotSeen).path = AccountName();
        steps.Report();
    }
}

// One supervisor per INI: the service replaces this INI's per-user autostart and a daemon already running.
void TakeOverFromAutostart(const std::wstring& iniPath, Steps& steps) {
    RemoveAutostartsOf(iniPath, true, InstallStepKind::AutostartCleared, steps);
    StopDaemonOf(iniPath, steps);
}

void InstallService(const Config& config, const std::wstring& programPath, const std::wstring& iniArgument,
                    Steps& steps) {
    TakeOverFromAutostart(config.ini_path, steps);
    std::wstring error;
    if (ServiceExists()) {
        std::wstring oldPath;
        if (QueryTunnelServicePath(&oldPath) && !oldPath.empty()) {
            steps.Add(InstallStepKind::OldServicePath).path = oldPath;
            steps.Report();
        }
        steps.Add(InstallStepKind::ServiceReplacing).path = ServiceCommandLine(programPath, iniArgument);
        steps.Report();
        if (!steps.Outcome(InstallStepKind::OldServiceDeleted, DeleteTunnelService(&error), error)) return;
    }
    ServiceSettingsResult applied;
    const bool created = InstallTunnelService(programPath, &error, &applied, iniArgument);
    steps.Add(InstallStepKind::ServiceCreated).applied = applied;
    if (!steps.Report(created, error)) return;
    steps.Outcome(InstallStepKind::EventSource, InstallEventLogSource(programPath, &error), error);
    error.clear();
    steps.Outcome(InstallStepKind::ServiceStarted, StartTunnelService(&error), error);
    // Whatever kept it from running (a lock held, a start refused) is in its log: its last error is shown.
    uint32_t state = kServiceStopped;
    error.clear();
    const bool running = WaitForTunnelServiceRunning(&state, &error);
    const std::wstring logPath = JoinPath(FindLogFolder(config), kServiceLogName);
    InstallStep& stateStep = steps.Add(InstallStepKind::ServiceState);
    stateStep.number = state;
    if (!running) {
        const std::wstring last = LastLogError(ReadLogTail(logPath, 200));
        if (!last.empty()) stateStep.lines.push_back(last);
    }
    steps.Report(running, error);
    steps.Add(InstallStepKind::ServiceLog).path = logPath;
    steps.Report();
}

void InstallAutostart(const std::wstring& iniPath, const std::wstring& programPath, const std::wstring& iniArgument,
                      Steps& steps) {
    steps.Add(InstallStepKind::NotElevated);
    steps.Report();
    // The service wins: a logon autostart beside it would only start a daemon that stands down.
    const std::wstring fullPath = FullPath(iniPath);
    const ServiceSupervision service = QueryServiceSupervision();
    if (SupervisesIniNow(service, fullPath)) {
        InstallStep& step = steps.Add(InstallStepKind::ServiceSupervises);
        step.path = fullPath;
        step.number = service.processId;
        steps.Report();
        return;
    }
    std::wstring error;
    const std::wstring name = AutostartValueName(ReadAutostartValues(), FullPath(iniPath), iniArgument.empty());
    const bool written = WriteLogonAutostart(name, programPath, iniArgument, &error);
    steps.Add(InstallStepKind::AutostartWritten).value = name;
    if (!steps.Report(written, error)) return;
    uint32_t holder = 0;
    if (FindConsoleSupervisor(iniPath, &holder)) {
        InstallStep& step = steps.Add(InstallStepKind::AlreadySupervised);
        step.path = fullPath;
        step.number = holder;
        steps.Report();
        return;
    }
    uint32_t processId = 0;
    const bool launched = LaunchDetachedDaemon(programPath, &processId, &error, iniArgument);
    steps.Add(InstallStepKind::DaemonLaunched).number = processId;
    steps.Report(launched, error);
}

// The files the lock-down secures, as full paths.
LockDownPlan PlanLockDown(const Config& config, const std::wstring& programPath, const InstallOptions& options) {
    auto full = [](const std::wstring& path) { return path.empty() ? path : FullPath(path); };
    LockDownPlan plan;
    plan.programPath = full(programPath);
    // Not DirectoryOf: for a program in a drive root that gives "C:", the current folder of drive C.
    plan.programDir = ParentFolder(plan.programPath);
    plan.iniPath = full(config.ini_path);
    plan.connectorPath = full(JoinPath(config.ini_dir, config.cloudflared.exe));
    if (config.tunnel.mode == TunnelMode::Config) plan.credentialsPath = full(config.tunnel.credentials);
    plan.logDir = full(config.supervisor.log_dir);
    plan.configYml = full(ConfigYmlPath(config));
    plan.tokenFile = full(options.tokenFile);
    plan.installingUser = CurrentUserSid();
    plan.adoptFiles = options.adoptFiles;
    return plan;
}

// Read only: a missing or unreadable INI still lets the defaults name the usual files.
std::vector<std::wstring> LeftInPlaceOf(const std::wstring& iniPath) {
    Config config;
    if (!LoadConfig(iniPath, config)) ApplyIniEntries({}, iniPath, config);
    LeftInPlace left;
    if (FileExists(iniPath)) {
        left.ini = iniPath;
        left.iniHasToken = !config.tunnel.token.empty();
    }
    std::wstring connector = JoinPath(config.ini_dir, config.cloudflared.exe);
    if (FileExists(connector)) left.connector = connector;
    std::wstring yml = JoinPath(config.ini_dir, config.tunnel.config_file);
    if (FileExists(yml)) left.configYml = yml;
    DWORD attributes = GetFileAttributesW(config.supervisor.log_dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) left.logDir = config.supervisor.log_dir;
    return LeftInPlaceLines(left);
}

}  // namespace

bool StoreTokenFromFile(const std::wstring& tokenFile, const std::wstring& iniPath, bool elevated,
                        std::wstring* errorText) {
    bool ok = false;
    std::wstring cause;
    std::wstring text = ReadTextFile(tokenFile, ok, &cause);
    std::wstring token;
    if (!ok) return Fail(errorText, PathError(L"读取 token 文件失败", tokenFile, cause));
    if (!TokenFromFileText(text, &token)) return Fail(errorText, L"token 文件是空的: " + tokenFile);
    std::wstring ini = ReadTextFile(iniPath, ok, &cause);
    if (!ok) return Fail(errorText, PathError(L"读取配置失败", iniPath, cause));
    // The token never lies in a file that others may read, not even for a moment: the new INI is made
    // with its descriptor and then moved over the old one.
    const std::string bytes = "\xEF\xBB\xBF" + WideToUtf8(SetIniValue(ini, L"tunnel", L"token", token));
    if (!ReplaceFileGuarded(iniPath, bytes, TokenIniSddl(elevated, CurrentUserSid()), &cause)) {
        return Fail(errorText, L"写入 token 到配置失败: " + iniPath + L"（" + cause + L"）");
    }
    return true;
}

std::vector<AutostartValue> ReadAutostartValues() {
    std::vector<AutostartValue> values;
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
        // Value names are at most 16,383 characters; a command line this program writes fits in 32 KiB.
        std::vector<wchar_t> name(16384);
        std::vector<BYTE> data(65536);
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        DWORD type = 0;
        LSTATUS rc = RegEnumValueW(key.get(), index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;
        AutostartValue value;
        value.name.assign(name.data(), nameSize);
        if (!IsAutostartValueName(value.name)) continue;
        // The data need not end in NUL; the spare unit after it is zero.
        const std::wstring line(reinterpret_cast<const wchar_t*>(data.data()));
        ServiceTarget target;
        if ((type == REG_SZ || type == REG_EXPAND_SZ) && ParseServiceCommandLine(line, &target)) {
            value.iniPath = target.iniPath;
        }
        values.push_back(value);
    }
    return values;
}

std::wstring TokenFileWarningFor(const std::wstring& tokenFile) {
    std::wstring sddl;
    if (!ReadSecuritySddl(tokenFile, &sddl)) return std::wstring();
    return TokenFileWarning(tokenFile, sddl, IsElevated() ? CurrentUserSid() : std::wstring(),
                            [](const std::wstring& sid) { return AccountNamesOf({sid}).front(); });
}

bool WriteLogonAutostart(const std::wstring& name, const std::wstring& programPath, const std::wstring& iniArgument,
                         std::wstring* error) {
    UniqueRegKey key;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                 nullptr, key.put(), nullptr);
    if (rc == ERROR_SUCCESS) {
        std::wstring data = AutostartCommandLine(programPath, iniArgument);
        DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        rc = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    }
    if (rc != ERROR_SUCCESS) return Fail(error, ApiError(L"写入 HKCU Run 键失败", static_cast<uint32_t>(rc)));
    return true;
}

bool RemoveLogonAutostart(const std::wstring& name, std::wstring* error) {
    UniqueRegKey key;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, key.put());
    if (rc == ERROR_SUCCESS) rc = RegDeleteValueW(key.get(), name.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return Fail(error, ApiError(L"清除 HKCU Run 键失败", static_cast<uint32_t>(rc)));
    return true;
}

bool LaunchDetachedDaemon(const std::wstring& programPath, uint32_t* processId, std::wstring* errorText,
                          const std::wstring& iniPath) {
    std::wstring commandLine = AutostartCommandLine(programPath, iniPath);
    std::wstring workingDir = DirectoryOf(programPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // No handle is inherited: a daemon that held the installer's output pipe would keep its reader waiting.
    // Breaking away from a job the installer may run in keeps the daemon alive when that job closes;
    // a job that forbids breakaway refuses with access denied, and then the daemon stays inside it.
    DWORD flags = CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB;
    BOOL ok = FALSE;
    DWORD err = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        std::wstring writable = commandLine;
        ok = CreateProcessW(programPath.c_str(), &writable[0], nullptr, nullptr, FALSE, flags, nullptr,
                            workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info);
        if (!ok) {
            err = GetLastError();
            if (err != ERROR_ACCESS_DENIED) break;
            flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
        }
    }
    if (!ok) return Fail(errorText, ApiError(L"CreateProcess 失败", err));
    // Closing our handles does not end the process; nothing else ties it to the installer.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    if (processId != nullptr) *processId = info.dwProcessId;
    return true;
}

std::vector<InstallStep> InstallFlowAs(const Config& prepared, bool elevated, const std::wstring& programPath,
                                       const InstallOptions& options, const InstallStepSink& onStep,
                                       const LockDownCalls& calls) {
    Steps steps{onStep, {}};
    const std::wstring& iniPath = prepared.ini_path;
    Config config = prepared;
    // Before the download, so the connector inherits the folder's DACL; a user's own folder is left alone.
    if (elevated) {
        InstallStep& step = steps.Add(InstallStepKind::LockDown);
        if (!LockDown(PlanLockDown(prepared, programPath, options), calls, &step.lines)) {
            steps.Report(false);
            return steps.list;
        }
        // Until the lock-down others could change the INI: what is used from here on is read again.
        Config locked;
        std::wstring error;
        if (!LoadConfig(iniPath, locked, &error)) {
            step.lines = {error};
            steps.Report(false);
            return steps.list;
        }
        config = locked;
        steps.Report();
    }
    steps.Add(InstallStepKind::Provision);
    ProvisionCaller caller;
    caller.elevated = elevated;
    ProvenConnector connector;
    if (!steps.Report(EnsureConnector(config, false, caller, &connector))) return steps.list;
    connector.file.reset();  // the install starts no connector: the supervisor proves it again
    if (config.tunnel.mode == TunnelMode::Config) {
        std::wstring written;
        std::wstring error;
        const bool ok = WriteConfigYml(config, &written, &error);
        steps.Add(InstallStepKind::ConfigYml).path = written;
        steps.Report(ok, error);
    }
    steps.Add(InstallStepKind::Summary).lines = InstallSummaryLines(config, iniPath);
    steps.Report();
    // The registration names the INI unless it is the default one beside the program it starts.
    std::wstring iniArgument = IniArgument(FullPath(iniPath), JoinPath(DirectoryOf(programPath), L"mosswarden.ini"));
    if (elevated) {
        InstallService(config, programPath, iniArgument, steps);
    } else {
        InstallAutostart(iniPath, programPath, iniArgument, steps);
    }
    return steps.list;
}

std::vector<InstallStep> UninstallFlowAs(bool elevated, const std::wstring& iniPath, const InstallStepSink& onStep) {
    Steps steps{onStep, {}};
    // A value left behind would start the daemon again at the next logon: say so rather than stay silent.
    RemoveAutostartsOf(iniPath, elevated, InstallStepKind::AutostartRemoved, steps);
    StopDaemonOf(iniPath, steps);
    if (!elevated) {
        steps.Add(InstallStepKind::ServiceNeedsAdmin);
        steps.Report();
    } else {
        std::wstring error;
        bool existed = false;
        const bool deleted = DeleteTunnelService(&error, &existed);
        steps.Add(InstallStepKind::ServiceDeleted).existed = existed;
        if (!steps.Report(deleted, error)) return steps.list;
        bool sourceExisted = false;
        error.clear();
        const bool removed = RemoveEventLogSource(&sourceExisted, &error);
        steps.Add(InstallStepKind::EventSourceRemoved).existed = sourceExisted;
        steps.Report(removed, error);
    }
    steps.Add(InstallStepKind::LeftInPlace).lines = LeftInPlaceOf(iniPath);
    steps.Report();
    return steps.list;
}

}  // namespace mw
