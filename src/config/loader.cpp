// The settings loader's pure part: key mapping, clamps, path resolution and route enumeration.
#include "config/loader.h"

#include "base/download_limits.h"
#include "base/paths.h"
#include "base/safe_open.h"
#include "base/proxy_setting.h"
#include "base/text.h"

namespace mw {

namespace {

constexpr int kMaxRouteNumber = 32;
constexpr int32_t kMinStallTimeout = 10;
constexpr int32_t kMinHeartbeatWarnSec = 30;
constexpr int32_t kMinUnreadyRestartSec = 30;
constexpr int32_t kMaxUnreadyRestartSec = 86400;

std::wstring Text(const std::vector<IniEntry>& entries, const wchar_t* section, const std::wstring& key,
                  const std::wstring& defaultValue) {
    return TrimText(IniGetString(entries, section, key, defaultValue));
}

void ReadRoutes(const std::vector<IniEntry>& entries, std::vector<RouteEntry>& routes) {
    routes.clear();
    const wchar_t* section = L"routes";
    // Every number is examined: a gap does not end the list.
    for (int n = 1; n <= kMaxRouteNumber; ++n) {
        const std::wstring prefix = FormatText(L"%d_", n);
        RouteEntry route;
        route.hostname = Text(entries, section, prefix + L"hostname", std::wstring());
        route.service = Text(entries, section, prefix + L"service", std::wstring());
        route.path = Text(entries, section, prefix + L"path", std::wstring());
        if (route.hostname.empty() && route.service.empty()) continue;
        route.no_tls_verify = IniGetBool(entries, section, prefix + L"no_tls_verify", false);
        route.disable_chunked_encoding = IniGetBool(entries, section, prefix + L"disable_chunked_encoding", false);
        route.http_host_header = Text(entries, section, prefix + L"http_host_header", std::wstring());
        route.origin_server_name = Text(entries, section, prefix + L"origin_server_name", std::wstring());
        route.connect_timeout = Text(entries, section, prefix + L"connect_timeout", std::wstring());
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
    const std::wstring& dir = config.ini_dir;
    const std::wstring none;

    CloudflaredSettings& cf = config.cloudflared;
    const wchar_t* s = L"cloudflared";
    cf.version = Text(entries, s, L"version", cf.version);
    cf.exe = Text(entries, s, L"exe", cf.exe);
    cf.arch = ToLowerAscii(Text(entries, s, L"arch", cf.arch));
    cf.url = Text(entries, s, L"url", none);
    cf.sha256 = ToLowerAscii(Text(entries, s, L"sha256", none));
    cf.proxy = Text(entries, s, L"proxy", none);
    cf.mirrors = Text(entries, s, L"mirrors", none);
    cf.timeout = IniGetInt(entries, s, L"timeout", cf.timeout);
    cf.chunks = IniGetInt(entries, s, L"chunks", cf.chunks);
    cf.stall_timeout = IniGetInt(entries, s, L"stall_timeout", cf.stall_timeout);
    cf.progress_interval = IniGetInt(entries, s, L"progress_interval", cf.progress_interval);
    if (cf.chunks < 1) cf.chunks = 1;
    if (cf.chunks > kMaxSegments) cf.chunks = kMaxSegments;
    // 0 turns the stall check off; any other value is at least the minimum.
    if (cf.stall_timeout != 0 && cf.stall_timeout < kMinStallTimeout) cf.stall_timeout = kMinStallTimeout;
    if (cf.progress_interval < 1) cf.progress_interval = 1;
    cf.reuse = IniGetBool(entries, s, L"reuse", cf.reuse);
    cf.sha_required = IniGetBool(entries, s, L"sha_required", cf.sha_required);

    TunnelSettings& tunnel = config.tunnel;
    s = L"tunnel";
    // Anything but "config" is the token mode.
    const std::wstring mode = ToLowerAscii(Text(entries, s, L"mode", TunnelModeName(tunnel.mode)));
    tunnel.mode = mode == TunnelModeName(TunnelMode::Config) ? TunnelMode::Config : TunnelMode::Token;
    tunnel.token = Text(entries, s, L"token", none);
    tunnel.config_file = ResolvePath(dir, Text(entries, s, L"config_file", tunnel.config_file));
    tunnel.tunnel_id = Text(entries, s, L"tunnel_id", none);
    tunnel.credentials = ResolvePath(dir, Text(entries, s, L"credentials", none));
    tunnel.extra_args = Text(entries, s, L"extra_args", none);

    ReadRoutes(entries, config.routes);

    SupervisorSettings& sup = config.supervisor;
    s = L"supervisor";
    sup.restart_delay = IniGetInt(entries, s, L"restart_delay", sup.restart_delay);
    sup.max_restart_delay = IniGetInt(entries, s, L"max_restart_delay", sup.max_restart_delay);
    // An empty log_dir means the INI folder, never the current directory.
    std::wstring logDir = Text(entries, s, L"log_dir", sup.log_dir);
    sup.log_dir = logDir.empty() ? dir : ResolvePath(dir, logDir);
    sup.log_rotate_mb = IniGetInt(entries, s, L"log_rotate_mb", sup.log_rotate_mb);
    sup.heartbeat_warn_sec = IniGetInt(entries, s, L"heartbeat_warn_sec", sup.heartbeat_warn_sec);
    // Present but empty turns the readiness watch off.
    sup.metrics = Text(entries, s, L"metrics", sup.metrics);
    sup.unready_restart_sec = IniGetInt(entries, s, L"unready_restart_sec", sup.unready_restart_sec);

    if (cf.exe.empty()) cf.exe = L"cloudflared.exe";
    if (sup.restart_delay < 1) sup.restart_delay = 1;
    if (sup.max_restart_delay < sup.restart_delay) sup.max_restart_delay = sup.restart_delay;
    if (sup.heartbeat_warn_sec < kMinHeartbeatWarnSec) sup.heartbeat_warn_sec = kMinHeartbeatWarnSec;
    if (sup.unready_restart_sec != 0) {
        if (sup.unready_restart_sec < kMinUnreadyRestartSec) sup.unready_restart_sec = kMinUnreadyRestartSec;
        if (sup.unready_restart_sec > kMaxUnreadyRestartSec) sup.unready_restart_sec = kMaxUnreadyRestartSec;
    }
}

}  // namespace mw
