// GET /ready through the HTTP layer, against the fault server and a closed port.
#include "supervisor/readiness_win.h"

#include <gtest/gtest.h>

#include "base/win.h"

namespace mw {
namespace {

// Returns the fault server's base URL from MW_FAULT_HTTP_PORT. It returns empty when the variable
// is unset or too long for the 16-character buffer, because GetEnvironmentVariableW then returns
// the size it needs, which is at least 16.
std::wstring FaultServer() {
    wchar_t port[16] = {};
    DWORD n = GetEnvironmentVariableW(L"MW_FAULT_HTTP_PORT", port, 16);
    return n > 0 && n < 16 ? L"http://127.0.0.1:" + std::wstring(port, n) : std::wstring();
}

// An empty URL yields an unanswered result with no error text, and a closed port yields an error
// code with its message. Any HTTP reply from the fault server counts as answered with its status.
// connections stays 0 in every row because none of these bodies is read as having ready
// connections.
TEST(QueryReady, AnswersAndWhyNothingAnswered) {
    const std::wstring server = FaultServer();
    ASSERT_FALSE(server.empty()) << "MW_FAULT_HTTP_PORT is not set (scripts/test.sh sets it)";
    struct Case {
        std::wstring url;
        bool answered;
        uint32_t status;
        std::wstring error;
    } cases[] = {
        {L"", false, 0, L""},
        {L"http://127.0.0.1:1/ready", false, 0, L"12029: 无法连接到服务器"},
        {server + L"/file/10?status=503", true, 503, L""},
        {server + L"/file/100000", true, 200, L""},
    };
    for (const Case& c : cases) {
        ReadyAnswer answer = QueryReady(c.url);
        EXPECT_EQ(answer.answered, c.answered) << c.url;
        EXPECT_EQ(answer.status, c.status) << c.url;
        EXPECT_EQ(answer.connections, 0) << c.url;
        EXPECT_EQ(answer.error, c.error) << c.url;
    }
}

}  // namespace
}  // namespace mw
