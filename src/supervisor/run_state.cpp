// The supervisor's state file as text: written whole by the supervisor, read by "status" and "health".
#include "supervisor/run_state.h"

#include "base/decimal.h"
#include "base/paths.h"
#include "base/text.h"

namespace mw {

namespace {

// Digits only, at most 20 of them and within 64 bits; anything else reads as 0.
uint64_t ToNumber(const std::string& text) { return ParseDecimal(text, kWholeText | kOverflowInvalid, 20).magnitude; }

// Indexed by the RunEnd value: None is the empty word, and Exited to Shutdown follow the enum's
// order, so the two must change together.
const char* const kEndWords[] = {"", "exit", "stop", "reload", "unready", "logoff", "shutdown"};

std::string Line(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; }

}  // namespace

// The name is the INI's file name without its last extension; a name starting with a dot keeps it
// because dot must be above 0. "C:\cfg\home.ini" with neighbours gives
// "mosswarden-home-state.txt". "MossWarden.ini", or any INI without neighbours, gives
// "mosswarden-state.txt".
std::wstring RunStatePath(const std::wstring& logDirectory, const std::wstring& iniPath, bool iniHasNeighbours) {
    const size_t slash = iniPath.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? iniPath : iniPath.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    const bool plain = !iniHasNeighbours || name.empty() || ToLowerAscii(name) == L"mosswarden";
    return JoinPath(logDirectory, plain ? std::wstring(L"mosswarden-state.txt") : L"mosswarden-" + name + L"-state.txt");
}

void DropOldRestarts(RunState& state, uint64_t now) {
    std::vector<uint64_t> kept;
    for (uint64_t t : state.restarts) {
        // The t <= now test keeps the unsigned subtraction from wrapping and drops times from the
        // future. Times exactly one hour old are dropped as well.
        if (t <= now && now - t < kFileTimeHour) kept.push_back(t);
    }
    state.restarts.swap(kept);
}

// Values that are not known are written empty: readyConnections -1, no exit code, and a nextStart
// of 0. Restarts are joined with commas, oldest first.
std::string FormatRunState(const RunState& state) {
    std::string text = Line("supervisor_pid", std::to_string(state.supervisorPid));
    text += Line("supervisor_started", std::to_string(state.supervisorStarted));
    text += Line("supervisor_image", WideToUtf8(state.supervisorImage));
    text += Line("ini", WideToUtf8(state.iniPath));
    text += Line("connector_pid", std::to_string(state.connectorPid));
    text += Line("connector_started", std::to_string(state.connectorStarted));
    text += Line("connector_image", WideToUtf8(state.connectorImage));
    text += Line("metrics", WideToUtf8(state.metrics));
    text += Line("ready_connections", state.readyConnections < 0 ? std::string() : std::to_string(state.readyConnections));
    text += Line("last_exit_code", state.hasExit ? std::to_string(state.lastExitCode) : std::string());
    text += Line("last_end", kEndWords[static_cast<uint32_t>(state.lastEnd)]);
    text += Line("next_start", state.nextStart == 0 ? std::string() : std::to_string(state.nextStart));
    std::string restarts;
    for (size_t i = 0; i < state.restarts.size(); ++i) {
        if (i > 0) restarts += ",";
        restarts += std::to_string(state.restarts[i]);
    }
    return text + Line("restarts", restarts);
}

// Fields are filled into a fresh RunState, so a false return leaves *state as it was. A repeated
// key overwrites the earlier value, and a last line without a newline is still read.
bool ParseRunState(const std::string& text, RunState* state) {
    RunState parsed;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "supervisor_pid") parsed.supervisorPid = static_cast<uint32_t>(ToNumber(value));
        if (key == "supervisor_started") parsed.supervisorStarted = ToNumber(value);
        if (key == "supervisor_image") parsed.supervisorImage = Utf8ToWide(value);
        if (key == "ini") parsed.iniPath = Utf8ToWide(value);
        if (key == "connector_pid") parsed.connectorPid = static_cast<uint32_t>(ToNumber(value));
        if (key == "connector_started") parsed.connectorStarted = ToNumber(value);
        if (key == "connector_image") parsed.connectorImage = Utf8ToWide(value);
        if (key == "metrics") parsed.metrics = Utf8ToWide(value);
        // A value that does not parse reads as 0, not -1. The mask keeps the result from going
        // negative.
        if (key == "ready_connections" && !value.empty()) parsed.readyConnections = static_cast<int32_t>(ToNumber(value) & 0x7FFFFFFF);
        if (key == "last_exit_code" && !value.empty()) {
            parsed.hasExit = true;
            parsed.lastExitCode = static_cast<uint32_t>(ToNumber(value));
        }
        if (key == "last_end") {
            // The loop starts at 1, so an empty or unknown word leaves lastEnd at None.
            for (uint32_t i = 1; i < sizeof(kEndWords) / sizeof(kEndWords[0]); ++i) {
                if (value == kEndWords[i]) parsed.lastEnd = static_cast<RunEnd>(i);
            }
        }
        if (key == "next_start") parsed.nextStart = ToNumber(value);
        if (key == "restarts") {
            size_t start = 0;
            // The cap of 100000 entries bounds the list from an oversized file. Empty, zero or
            // unparsable pieces, as in "5,,x", are skipped.
            while (start < value.size() && parsed.restarts.size() < 100000) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                uint64_t t = ToNumber(value.substr(start, comma - start));
                if (t != 0) parsed.restarts.push_back(t);
                start = comma + 1;
            }
        }
    }
    // Text without a supervisor pid is not taken as a state file.
    if (parsed.supervisorPid == 0) return false;
    *state = parsed;
    return true;
}

}  // namespace mw
