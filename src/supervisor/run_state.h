// The few facts the supervisor keeps beside its log for "status" and "health": who runs, where the
// connector's metrics are, how the last run ended, restarts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// How the last connector run ended: by itself, or ended by the supervisor and why.
enum class RunEnd : uint32_t { None, Exited, Stop, Reload, Unready, Logoff, Shutdown };

// Times are FILETIME values (100 ns units since 1601, UTC). A process is named by its id, its creation
// time and its program, since ids are given again once a process has ended.
struct RunState {
    std::wstring iniPath;           // the INI supervised, as a full path
    uint32_t supervisorPid = 0;
    uint64_t supervisorStarted = 0;
    std::wstring supervisorImage;
    uint32_t connectorPid = 0;      // 0 while no connector runs
    uint64_t connectorStarted = 0;
    std::wstring connectorImage;
    std::wstring metrics;           // "127.0.0.1:PORT" its metrics server listens on; empty until known or off
    int32_t readyConnections = -1;  // -1: not known
    bool hasExit = false;
    uint32_t lastExitCode = 0;
    RunEnd lastEnd = RunEnd::None;
    uint64_t nextStart = 0;          // while no connector runs: when the next start is due; 0: not planned
    std::vector<uint64_t> restarts;  // connector starts after the first, newest last
};

constexpr uint64_t kFileTimeHour = 36000000000ULL;
constexpr uint64_t kFileTimeSecond = 10000000ULL;

// Keeps only the restarts of the last hour before `now`.
void DropOldRestarts(RunState& state, uint64_t now);

// "key=value" lines (UTF-8) with CR LF; Parse ignores lines it does not know and returns false for no pid.
std::string FormatRunState(const RunState& state);
bool ParseRunState(const std::string& text, RunState* state);

// The state file of one INI in the folder of its logs: where the supervisor writes and "status" and
// "health" read. INIs of one folder share its log folder by default: one that has other INIs beside it
// carries its name, "mosswarden-<name>-state.txt", unless it is mosswarden.ini; any other INI (and no
// INI named) has "mosswarden-state.txt".
std::wstring RunStatePath(const std::wstring& logDirectory, const std::wstring& iniPath = std::wstring(),
                          bool iniHasNeighbours = false);

// Windows: true when the INI's folder holds another *.ini file.
bool IniHasNeighbours(const std::wstring& iniPath);

// Replaces the state file whole, so that a reader never sees half of it: written to path + ".tmp" (never
// through a link planted there), then moved over it. False with the cause when the state was not saved.
bool SaveRunState(const RunState& state, const std::wstring& path, std::wstring* error = nullptr);

}  // namespace mw
