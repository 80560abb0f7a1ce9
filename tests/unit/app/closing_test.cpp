// Whether the console window waits for a key: only a double-clicked program's own visible window.
#include "app/closing.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Each row changes one fact from the double-click row, where the console facts are {1, true, true}
// and quiet and hosting are false. Only that row expects a wait. Per the row texts, a first value
// of 2 means a command prompt shares the console, and a false second value means redirected input.
TEST(WaitBeforeClosing, OnlyAWindowThatWouldVanishUnread) {
    const struct {
        const char* what;
        ConsoleFacts console;
        bool quiet;
        bool hosting;
        bool waits;
    } cases[] = {
        {"double-click or Run as administrator", {1, true, true}, false, false, true},
        {"typed into a command prompt: the prompt shares the console", {2, true, true}, false, false, false},
        {"Start-Process -WindowStyle Hidden, a scheduled task: no window shows", {1, true, false}, false, false, false},
        {"an installer that redirects the input", {1, false, true}, false, false, false},
        {"no console at all (the service)", {0, false, false}, false, false, false},
        {"--quiet, for deployments", {1, true, true}, true, false, false},
        {"run, daemon and service end on their own terms", {1, true, true}, false, true, false},
    };
    // The row's text is streamed onto a failing expectation, so the message names the row that
    // broke.
    for (const auto& c : cases) EXPECT_EQ(WaitBeforeClosing(c.console, c.quiet, c.hosting), c.waits) << c.what;
}

}  // namespace
}  // namespace mw
