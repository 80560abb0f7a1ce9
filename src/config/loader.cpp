// The settings loader's pure part: key mapping, clamps, path resolution and route enumeration.
#include "config/loader.h"

#include <limits>

#include "base/decimal.h"
#include "base/download_limits.h"
#include "base/paths.h"
#include "base/safe_open.h"
#include "base/proxy_setting.h"
#include "base/text.h"

namespace mw {

namespace {

constexpr uint32_t kErrorAccessDenied = 5;
constexpr int kMaxRouteNumber = 32;
constexpr int32_t kMinStallTimeout = 10;
constexpr int32_t kMinHeartbeatWarnSec = 30;
constexpr int32_t kMinUnreadyRestartSec = 30;
constexpr int32_t kMaxUnreadyRestartSec = 86400;
constexpr int32_t kMaxStopTimeout = 60;

// What an integer key accepts. Outside its range a value becomes the nearest bound, or the default.
struct IntRange {
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
    bool zeroTurnsOff = false;  // 0 is taken as written whatever the range
    bool defaultBelow = false;  // below the range the default applies, not the minimum
};

// Reads keys into settings fields and notes every value it does not take as written, in reading
// order. Every key goes through it, so a new key is reported the same way. A key that is absent,
// or present with an empty value, keeps its default without a note.
struct SettingsReader {
    const std::vector<IniEntry>& entries;
    std::vector<std::wstring>& warnings;
    const wchar_t* section = L"";

    // The value as written, trimmed; false when the key is absent or empty.
    bool Raw(const std::wstring& key, std::wstring* value) const {
        *value = TrimText(IniGetString(entries, section, key, std::wstring()));
        return !value->empty();
    }
    void Note(const std::wstring& key, const std::wstring& value, const wchar_t* why, const std::wstring& taken) {
        warnings.push_back(L"[" + std::wstring(section) + L"] " + key + L"=" + value + why + L"，按 " + taken + L" 处理");
    }

    // Trimmed text; present but empty gives the empty text.
    std::wstring Text(const std::wstring& key, const std::wstring& defaultValue) const {
        return TrimText(IniGetString(entries, section, key, defaultValue));
    }

    // A whole decimal number with an optional sign; anything else keeps the default.
    void Int(const std::wstring& key, int32_t& field, const IntRange& range = IntRange()) {
        std::wstring value;
        if (!Raw(key, &value)) return;
        const Decimal number = ParseDecimal(value, kAllowSign | kWholeText);
        if (!number.valid) {
            Note(key, value, L" 不是数字", FormatText(L"%d", int(field)));
            return;
        }
        // Beyond 32 bits only the side of the range matters.
        const int64_t wide = number.magnitude > 4294967296ull
                                 ? (number.negative ? -4294967296ll : 4294967296ll)
                                 : (number.negative ? -static_cast<int64_t>(number.magnitude)
                                                    : static_cast<int64_t>(number.magnitude));
        if (wide == 0 && range.zeroTurnsOff) {
            field = 0;
            return;
        }
        if (wide >= range.min && wide <= range.max) {
            field = static_cast<int32_t>(wide);
            return;
        }
        if (wide > range.max) {
            field = range.max;
        } else if (!range.defaultBelow) {
            field = range.min;
        }
        Note(key, value, L" 超出范围", FormatText(L"%d", int(field)));
    }

    // The boolean words in any ASCII case; anything else keeps the default.
    void Bool(const std::wstring& key, bool& field) {
        std::wstring value;
        if (!Raw(key, &value)) return;
        const std::wstring word = ToLowerAscii(value);
        for (const wchar_t* yes : {L"1", L"true", L"yes", L"on", L"y"}) {
            if (word == yes) {
                field = true;
                return;
            }
        }
        for (const wchar_t* no : {L"0", L"false", L"no", L"off", L"n"}) {
            if (word == no) {
                field = false;
                return;
            }
        }
        Note(key, value, L" 不是开关值（1/0）", field ? L"1" : L"0");
    }
};

void ReadRoutes(SettingsReader& read, std::vector<RouteEntry>& routes) {
    routes.clear();
    read.section = L"routes";
    const std::wstring none;
    // Every number is examined: a gap does not end the list.
    for (int n = 1; n <= kMaxRouteNumber; ++n) {
        const std::wstring prefix = FormatText(L"%d_", n);
        RouteEntry route;
        route.hostname = read.Text(prefix + L"hostname", none);
        route.service = read.Text(prefix + L"service", none);
        route.path = read.Text(prefix + L"path", none);
        if (route.hostname.empty() && route.service.empty()) continue;
        read.Bool(prefix + L"no_tls_verify", route.no_tls_verify);
        read.Bool(prefix + L"disable_chunked_encoding", route.disable_chunked_encoding);
        route.http_host_header = read.Text(prefix + L"http_host_header", none);
        route.origin_server_name = read.Text(prefix + L"origin_server_name", none);
        route.connect_timeout = read.Text(prefix + L"connect_timeout", none);
        routes.push_back(route);
    }
}

// C0 other than TAB, DEL and C1: code points YAML does not allow in a document.
bool IsControlUnit(uint32_t unit) { return (unit < 0x20 && unit != L'\t') || (unit >= 0x7F && unit <= 0x9F); }

// True when the unit at *at may not stand in a value; a valid surrogate pair is stepped over as one
// character (*at moves to its second unit).
bool RefusedUnitAt(const std::wstring& text, size_t* at) {
    const uint32_t unit = static_cast<uint32_t>(text[*at]);
    if (IsControlUnit(unit) || unit == 0xFEFF || unit == 0xFFFE || unit == 0xFFFF) return true;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        const bool paired = *at + 1 < text.size() && (static_cast<uint32_t>(text[*at + 1]) & 0xFFFFFC00u) == 0xDC00;
        if (!paired) return true;
        ++*at;
    }
    return false;
}

// True when `path` lies strictly inside `folder` (case and slash direction aside).
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size() + 1) return false;
    const wchar_t last = folder.back();
    const size_t cut = last == L'\\' || last == L'/' ? folder.size() : folder.size() + 1;
    const wchar_t separator = path[cut - 1];
    return (separator == L'\\' || separator == L'/') && SamePath(path.substr(0, cut - 1), folder.substr(0, cut - 1));
}

// The text without the units a value may not hold: the name of a section or key in a message.
std::wstring Printable(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t first = i;
        if (!RefusedUnitAt(text, &i)) out.append(text, first, i - first + 1);
    }
    return out;
}

}  // namespace

RefusedCharacter FindRefusedCharacter(const std::vector<IniEntry>& entries) {
    for (const IniEntry& entry : entries) {
        for (size_t i = 0; i < entry.value.size(); ++i) {
            if (RefusedUnitAt(entry.value, &i)) return RefusedCharacter{&entry, static_cast<uint32_t>(entry.value[i])};
        }
    }
    return RefusedCharacter();
}

std::wstring RefusedCharacterText(const RefusedCharacter& found, const std::wstring& iniPath) {
    if (found.entry == nullptr) return std::wstring();
    const std::wstring where = L"配置 [" + Printable(found.entry->section) + L"] " + Printable(found.entry->key);
    if (found.unit == 0) {
        return where + L" 的值含 NUL 字符（文件可能是没有 BOM 的 UTF-16，请另存为 UTF-8），拒绝加载: " + iniPath;
    }
    if (IsControlUnit(found.unit)) return where + L" 的值含控制字符，拒绝加载: " + iniPath;
    return where + FormatText(L" 的值含无效字符 U+%04X，拒绝加载: ", static_cast<unsigned>(found.unit)) + iniPath;
}

std::wstring IniReadError(const std::wstring& iniPath, const std::wstring& cause, bool elevated) {
    if (!elevated && cause == Win32ErrorText(kErrorAccessDenied)) return AccessDeniedText(L"读取配置文件", iniPath);
    return PathError(L"读取配置失败", iniPath, cause);
}

std::wstring IniAbsentText(const std::wstring& iniPath, uint32_t attributesError, bool isFolder, bool elevated) {
    // ERROR_FILE_NOT_FOUND, _PATH_NOT_FOUND, _INVALID_DRIVE, _NOT_READY, _BAD_NETPATH, _BAD_NET_NAME,
    // _INVALID_NAME, _BAD_PATHNAME: nothing of that name can be reached.
    const uint32_t missing[] = {2, 3, 15, 21, 53, 67, 123, 161};
    bool absent = attributesError == 0 && isFolder;
    for (uint32_t code : missing) absent = absent || attributesError == code;
    if (absent) return L"配置文件不存在: " + iniPath;
    if (attributesError == kErrorAccessDenied && !elevated) return AccessDeniedText(L"读取配置文件", iniPath);
    return std::wstring();
}

std::wstring LogDirectory(const Config& config, bool logDirUsable) {
    return logDirUsable ? config.supervisor.log_dir : config.ini_dir;
}

std::vector<std::wstring> LogFoldersMade(const Config& config) {
    std::wstring logDir = config.supervisor.log_dir;
    while (logDir.size() > 1 && (logDir.back() == L'\\' || logDir.back() == L'/')) logDir.pop_back();
    if (logDir.empty() || SamePath(logDir, config.ini_dir)) return {};
    std::vector<std::wstring> folders = {logDir};
    if (!IsInsideFolder(logDir, config.ini_dir)) return folders;
    std::wstring parent = DirectoryOf(logDir);
    while (IsInsideFolder(parent, config.ini_dir)) {
        folders.push_back(parent);
        parent = DirectoryOf(parent);
    }
    return folders;
}

LogFolder ChooseLogFolder(const Config& config, bool made, const std::wstring& cause, const LinkCheck& isLink) {
    const std::wstring& logDir = config.supervisor.log_dir;
    LogFolder folder;
    if (made) {
        folder.plainFolders = LogFoldersMade(config);
        for (const std::wstring& checked : folder.plainFolders) {
            if (!isLink(checked)) continue;
            folder.directory = LogDirectory(config, false);
            folder.warning = FolderLinkRefusedText(checked) + L"，日志写在 " + folder.directory;
            folder.plainFolders.clear();
            return folder;
        }
    }
    // A log_dir that is the INI folder has nowhere else to go: the log is tried there anyway.
    const bool usable = made || logDir == config.ini_dir;
    folder.directory = LogDirectory(config, usable);
    if (!usable) folder.warning = PathError(L"无法创建日志目录", logDir, cause) + L"，日志写在 " + folder.directory;
    return folder;
}

std::vector<std::wstring> ConfigSecrets(const Config& config) {
    std::vector<std::wstring> secrets = {config.tunnel.token};
    for (const std::wstring& secret : ProxySecrets(config.cloudflared.proxy)) secrets.push_back(secret);
    return secrets;
}

std::wstring ResolvePath(const std::wstring& baseDir, const std::wstring& value) {
    if (value.empty() || IsAbsolutePath(value)) return value;
    return JoinPath(baseDir, value);
}

void ApplyIniEntries(const std::vector<IniEntry>& entries, const std::wstring& iniPath, Config& config) {
    config.ini_path = iniPath;
    config.ini_dir = DirectoryOf(iniPath);
    config.warnings.clear();
    const std::wstring& dir = config.ini_dir;
    const std::wstring none;
    SettingsReader read{entries, config.warnings};

    CloudflaredSettings& cf = config.cloudflared;
    read.section = L"cloudflared";
    cf.version = read.Text(L"version", cf.version);
    cf.exe = read.Text(L"exe", cf.exe);
    std::wstring arch = read.Text(L"arch", cf.arch);
    if (arch.empty() || ToLowerAscii(arch) == L"auto" || ToLowerAscii(arch) == L"amd64" || ToLowerAscii(arch) == L"386") {
        cf.arch = ToLowerAscii(arch);
    } else {
        read.Note(L"arch", arch, L" 不是 auto、amd64 或 386", L"auto");
        cf.arch = L"auto";
    }
    cf.url = read.Text(L"url", none);
    cf.sha256 = ToLowerAscii(read.Text(L"sha256", none));
    cf.proxy = read.Text(L"proxy", none);
    cf.mirrors = read.Text(L"mirrors", none);
    // Zero or less would be the HTTP layer's 600 s anyway: said here, where it is read.
    read.Int(L"timeout", cf.timeout, {1, std::numeric_limits<int32_t>::max(), false, true});
    read.Int(L"chunks", cf.chunks, {1, kMaxSegments});
    // 0 turns the stall check off; any other value is at least the minimum.
    read.Int(L"stall_timeout", cf.stall_timeout, {kMinStallTimeout, std::numeric_limits<int32_t>::max(), true});
    read.Int(L"progress_interval", cf.progress_interval, {1});
    read.Bool(L"reuse", cf.reuse);
    read.Bool(L"sha_required", cf.sha_required);

    TunnelSettings& tunnel = config.tunnel;
    read.section = L"tunnel";
    const std::wstring mode = read.Text(L"mode", TunnelModeName(tunnel.mode));
    if (ToLowerAscii(mode) == TunnelModeName(TunnelMode::Config)) {
        tunnel.mode = TunnelMode::Config;
    } else {
        // Anything but "config" is the token mode.
        if (!mode.empty() && ToLowerAscii(mode) != TunnelModeName(TunnelMode::Token)) {
            read.Note(L"mode", mode, L" 不是 token 或 config", TunnelModeName(TunnelMode::Token));
        }
        tunnel.mode = TunnelMode::Token;
    }
    tunnel.token = read.Text(L"token", none);
    tunnel.config_file = ResolvePath(dir, read.Text(L"config_file", tunnel.config_file));
    tunnel.tunnel_id = read.Text(L"tunnel_id", none);
    tunnel.credentials = ResolvePath(dir, read.Text(L"credentials", none));
    tunnel.extra_args = read.Text(L"extra_args", none);

    ReadRoutes(read, config.routes);

    SupervisorSettings& sup = config.supervisor;
    read.section = L"supervisor";
    read.Int(L"restart_delay", sup.restart_delay, {1});
    // Never below restart_delay, which is read first.
    if (sup.max_restart_delay < sup.restart_delay) sup.max_restart_delay = sup.restart_delay;
    read.Int(L"max_restart_delay", sup.max_restart_delay, {sup.restart_delay});
    read.Int(L"stop_timeout", sup.stop_timeout, {0, kMaxStopTimeout});
    // An empty log_dir means the INI folder, never the current directory.
    std::wstring logDir = read.Text(L"log_dir", sup.log_dir);
    sup.log_dir = logDir.empty() ? dir : ResolvePath(dir, logDir);
    // 0 is the logger's 16 MiB, as the template says.
    read.Int(L"log_rotate_mb", sup.log_rotate_mb, {0, std::numeric_limits<int32_t>::max(), false, true});
    // Below 0 it is 0, which keeps every log: nothing is deleted on a doubtful value.
    read.Int(L"log_keep_days", sup.log_keep_days, {0});
    read.Int(L"heartbeat_warn_sec", sup.heartbeat_warn_sec, {kMinHeartbeatWarnSec});
    // Present but empty turns the readiness watch off; "auto" in any case is the automatic port.
    sup.metrics = read.Text(L"metrics", sup.metrics);
    if (ToLowerAscii(sup.metrics) == kAutoMetrics) sup.metrics = kAutoMetrics;
    read.Int(L"unready_restart_sec", sup.unready_restart_sec, {kMinUnreadyRestartSec, kMaxUnreadyRestartSec, true});

    if (cf.exe.empty()) cf.exe = L"cloudflared.exe";
}

}  // namespace mw
