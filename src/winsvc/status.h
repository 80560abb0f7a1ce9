// The facts of the "status" report: service state, program and INI paths, connector, tunnel, log tail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "config/token.h"
#include "supervisor/readiness.h"
#include "supervisor/run_state.h"

namespace mw {

// Only this much of the end of a log file is read for its tail.
constexpr uint64_t kLogTailWindow = 131072;

// Pure: decodes the bytes (UTF-8), splits at LF, trims each piece, drops blank ones and keeps the
// last `maxLines`, oldest first. A line cut by the window stays as its partial tail.
std::vector<std::wstring> SplitLogTail(const std::string& bytes, int32_t maxLines);
// The last non-blank lines of the file from its final 128 KiB; empty when it cannot be read, and then
// *denied tells whether Windows refused access.
std::vector<std::wstring> ReadLogTail(const std::wstring& path, int32_t maxLines, bool* denied = nullptr);

// The log a report shows: of the candidates (path, last-write time), the one written last; the
// fallback when none exists.
std::wstring NewestLog(const std::vector<std::pair<std::wstring, uint64_t>>& candidates, const std::wstring& fallback);

// What "status" found about one INI. Gathering stops at an INI that is missing or cannot be read.
struct StatusReport {
    bool serviceKnown = false;  // serviceState holds the service's state, else serviceError says why not
    uint32_t serviceState = 0;
    std::wstring serviceError;
    std::wstring otherServiceIni;  // the INI the installed service supervises, when it is not this one
    std::wstring programPath;
    std::wstring iniPath;  // the INI asked about ("--ini" or the default), as a full path
    bool iniExists = false;     // else iniAbsent says why it cannot be used
    bool iniMissing = false;    // iniAbsent is "配置文件不存在", not access denied
    std::wstring iniAbsent;
    bool configLoaded = false;  // else loadError, when the INI exists
    std::wstring loadError;
    std::vector<std::wstring> settingsWarnings;  // the values the loader did not take as written

    // Gathered before the connector is run, which is not done when non-administrators may write it.
    std::vector<std::wstring> accessWarnings;
    std::wstring connectorPath;
    bool connectorExists = false;
    uint64_t connectorSize = 0;
    std::wstring connectorMachine;
    bool versionKnown = false;  // the "--version" run gave output: version, trimmed
    std::wstring version;
    bool versionNotRun = false;  // a non-administrator may change the connector: it was not run

    TunnelMode mode = TunnelMode::Token;
    std::wstring maskedToken;
    bool tokenInspected = false;  // token mode with a token: what the token says about itself
    TokenFacts token;

    bool supervisorRunning = false;  // runState is a live supervisor's
    RunState runState;
    bool readinessAsked = false;  // live is the answer of the metrics address
    ReadyAnswer live;
    uint64_t now = 0;  // FILETIME units

    std::wstring logPath;
    std::wstring logUnreadable;  // why the log could not be read, when it is access denied
    std::vector<std::wstring> logTail;  // its last 12 non-blank lines
};

// Reads only: never creates the INI, never opens the log. Learns the access warnings first, then runs
// the connector once with "--version" unless a non-administrator may change it.
StatusReport GatherStatus(const std::wstring& iniPath);

}  // namespace mw
