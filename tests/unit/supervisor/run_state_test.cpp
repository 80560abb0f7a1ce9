// The supervisor's state file: round trip, unknown and broken lines, its name, the one-hour window of restarts.
#include "supervisor/run_state.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Formats a fully set state, then parses it back with an unparseable line and an unknown key in
// front; both are skipped. Reformatting the parsed state must reproduce the text byte for byte.
// The text starts with the supervisor_pid line ending in CRLF.
TEST(RunState, RoundTripAndBrokenInput) {
    RunState state;
    state.iniPath = L"C:\\隧道\\mosswarden.ini";
    state.supervisorPid = 412;
    state.supervisorStarted = 133779000000000000ULL;
    state.supervisorImage = L"C:\\隧道\\mosswarden.exe";
    state.connectorPid = 3080;
    state.connectorStarted = 133780000000000000ULL;
    state.connectorImage = L"C:\\隧道\\cloudflared.exe";
    state.metrics = L"127.0.0.1:54321";
    state.readyConnections = 4;
    state.hasExit = true;
    state.lastExitCode = 0xC0000005u;
    state.lastEnd = RunEnd::Reload;
    state.nextStart = 133780000050000000ULL;
    state.restarts = {133779990000000000ULL, 133779999000000000ULL};
    const std::string text = FormatRunState(state);
    EXPECT_EQ(text.substr(0, 20), "supervisor_pid=412\r\n");
    RunState back;
    ASSERT_TRUE(ParseRunState("junk\r\nfuture_key=1\r\n" + text, &back));
    EXPECT_EQ(FormatRunState(back), text);
    EXPECT_EQ(back.iniPath, state.iniPath);
    EXPECT_EQ(back.lastEnd, RunEnd::Reload);

    // Every RunEnd value, not only Reload, must survive a format and parse round trip.
    for (RunEnd end : {RunEnd::None, RunEnd::Exited, RunEnd::Stop, RunEnd::Unready, RunEnd::Logoff, RunEnd::Shutdown}) {
        state.lastEnd = end;
        ASSERT_TRUE(ParseRunState(FormatRunState(state), &back));
        EXPECT_EQ(back.lastEnd, end);
    }

    // A state with only the supervisor PID set must parse back to the defaults: readyConnections
    // -1, no exit, RunEnd::None, nextStart 0 and no restarts.
    RunState fresh;
    fresh.supervisorPid = 9;
    ASSERT_TRUE(ParseRunState(FormatRunState(fresh), &back));
    EXPECT_EQ(back.readyConnections, -1);
    EXPECT_FALSE(back.hasExit);
    EXPECT_EQ(back.lastEnd, RunEnd::None);
    EXPECT_EQ(back.nextStart, 0u);
    EXPECT_TRUE(back.restarts.empty());

    // Empty text and a negative supervisor_pid are rejected, while LF-only line ends are accepted.
    // In the restarts list, entries that are not numbers, are empty or exceed 64 bits are dropped
    // one by one. An unknown last_end value becomes None instead of failing the parse.
    EXPECT_FALSE(ParseRunState("", &back));
    EXPECT_FALSE(ParseRunState("supervisor_pid=-3\r\n", &back));
    ASSERT_TRUE(ParseRunState("supervisor_pid=1\nrestarts=5,x,,99999999999999999999999,7\nlast_end=crash\n", &back));
    EXPECT_EQ(back.restarts, (std::vector<uint64_t>{5, 7}));
    EXPECT_EQ(back.lastEnd, RunEnd::None);
}

// RunStatePath always puts the file in the given log folder. When other INIs sit beside this one,
// the INI's name without its last extension is inserted before -state.txt. The default INI name,
// matched case-insensitively, keeps the plain file name. Either slash separates folders, and a dot
// in a folder name is not taken as an extension.
TEST(RunState, OneFilePerIniInTheLogFolder) {
    struct Case {
        const wchar_t* ini;
        bool neighbours;  // other INIs beside it
        const wchar_t* file;
    } cases[] = {
        {L"C:\\mw\\mosswarden.ini", true, L"D:\\logs\\mosswarden-state.txt"},
        {L"C:\\mw\\MOSSWARDEN.INI", true, L"D:\\logs\\mosswarden-state.txt"},
        {L"C:\\mw\\second.ini", true, L"D:\\logs\\mosswarden-second-state.txt"},
        {L"second.ini", true, L"D:\\logs\\mosswarden-second-state.txt"},
        {L"C:/mw/site.b.ini", true, L"D:\\logs\\mosswarden-site.b-state.txt"},
        {L"C:\\mw.d\\noext", true, L"D:\\logs\\mosswarden-noext-state.txt"},
        // Alone in its folder, an INI of any name has the plain name.
        {L"C:\\mw\\site\\site.ini", false, L"D:\\logs\\mosswarden-state.txt"},
        {L"C:\\mw\\mosswarden.ini", false, L"D:\\logs\\mosswarden-state.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunStatePath(L"D:\\logs", c.ini, c.neighbours), c.file) << c.ini;
}

// DropOldRestarts keeps only times in the window (now - one hour, now]. Exactly one hour back is
// dropped, and so is a time after now.
TEST(RunState, OnlyRestartsOfTheLastHourCount) {
    RunState state;
    const uint64_t now = 10 * kFileTimeHour;
    state.restarts = {now - kFileTimeHour, now - kFileTimeHour + 1, now - 1, now, now + 5};
    DropOldRestarts(state, now);
    EXPECT_EQ(state.restarts, (std::vector<uint64_t>{now - kFileTimeHour + 1, now - 1, now}));
}

}  // namespace
}  // namespace mw
