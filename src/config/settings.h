// The settings record: every tunable value, named by its INI key, with its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/logger.h"

namespace mw {

struct CloudflaredSettings {
    std::wstring version = L"2023.10.0";
    std::wstring exe = L"cloudflared.exe";
    std::wstring arch = L"auto";
    std::wstring url;
    std::wstring sha256;
    std::wstring proxy;
    std::wstring mirrors;
    int32_t timeout = 600;
    int32_t chunks = 4;
    int32_t stall_timeout = 60;
    int32_t progress_interval = 3;
    bool reuse = true;
    bool sha_required = false;
};

// How the connector finds its tunnel: a token from the dashboard, or a local config.yml with credentials.
enum class TunnelMode { Token, Config };
// "token" or "config", as the INI and the reports write it.
const wchar_t* TunnelModeName(TunnelMode mode);

struct TunnelSettings {
    TunnelMode mode = TunnelMode::Token;
    std::wstring token;
    std::wstring config_file = L"config.yml";
    std::wstring tunnel_id;
    std::wstring credentials;
    std::wstring extra_args;
};

struct RouteEntry {
    std::wstring hostname;
    std::wstring path;
    std::wstring service;
    bool no_tls_verify = false;
    bool disable_chunked_encoding = false;
    std::wstring http_host_header;
    std::wstring origin_server_name;
    std::wstring connect_timeout;
};

// The metrics setting that lets the connector pick a free port, which the supervisor then learns.
extern const wchar_t kAutoMetrics[];  // "auto"

struct SupervisorSettings {
    int32_t restart_delay = 5;
    int32_t max_restart_delay = 300;
    int32_t stop_timeout = 10;  // seconds a connector may take to exit after Ctrl+C; 0: killed at once
    std::wstring log_dir = L"logs";
    int32_t log_rotate_mb = kDefaultLogRotateMb;
    int32_t log_keep_days = 30;  // daily logs older than this are deleted; 0: all are kept
    int32_t heartbeat_warn_sec = 180;
    std::wstring metrics = kAutoMetrics;
    int32_t unready_restart_sec = 300;
};

struct Config {
    CloudflaredSettings cloudflared;
    TunnelSettings tunnel;
    std::vector<RouteEntry> routes;  // at most 32, in the order of their entry numbers
    SupervisorSettings supervisor;
    std::wstring ini_path;
    std::wstring ini_dir;
    // Each value the loader did not take as written, with what it took instead:
    // "[supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理".
    std::vector<std::wstring> warnings;
};

// Where the logs and the supervisor's state file go.
struct LogFolder {
    std::wstring directory;  // log_dir, or the INI folder when log_dir cannot be made or is a link
    std::wstring warning;    // when it fell back: "无法创建日志目录: <log_dir> (<cause>)，日志写在 <INI folder>"
    std::vector<std::wstring> plainFolders;  // the folders the program made for log_dir: none may be a link
};

// The service's fixed log file and the daily log of the console runs, in the folder.
LogTarget ServiceLog(const Config& config, const LogFolder& folder);
LogTarget DailyLog(const Config& config, const LogFolder& folder, bool echo);

}  // namespace mw
