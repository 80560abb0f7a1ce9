// Account names from Windows: well-known SIDs by name, unknown ones as themselves, slow ones after the wait.
#include "base/account_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace mw {
namespace {

TEST(AccountNames, WellKnownByNameUnknownAsTheSid) {
    EXPECT_EQ(SidString(L"BU"), L"S-1-5-32-545");
    EXPECT_EQ(SidString(L"WD"), L"S-1-1-0");
    EXPECT_EQ(SidString(L"not a sid"), L"not a sid");
    EXPECT_TRUE(LookupAccount(L"S-1-1-0").found);
    EXPECT_FALSE(LookupAccount(L"S-1-5-21-1-2-3-4242").found);
    const std::vector<std::wstring> names = AccountNamesOf({L"WD", L"BU", L"S-1-5-21-1-2-3-4242"});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], AccountDisplayName(L"S-1-1-0", LookupAccount(L"S-1-1-0")));
    EXPECT_NE(names[0], L"S-1-1-0");
    EXPECT_EQ(names[1].substr(names[1].find(L'\\') + 1), LookupAccount(L"S-1-5-32-545").name);
    EXPECT_EQ(names[2], L"S-1-5-21-1-2-3-4242");
}

// A lookup that does not come back in time (a domain controller out of reach) leaves its SID and every
// later one as SIDs, and the caller waits no longer than its wait.
TEST(AccountDisplayNames, ASlowLookupFallsBackToTheSidAfterTheWait) {
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        int finished = 0;
    };
    auto gate = std::make_shared<Gate>();
    const AccountLookupFn lookup = [gate](const std::wstring& sid) {
        AccountLookup answer;
        if (sid == L"S-1-5-21-9-9-9-500") {
            std::unique_lock<std::mutex> hold(gate->lock);
            gate->changed.wait(hold, [&gate] { return gate->open; });
        } else if (sid != L"S-1-5-21-1-2-3-1001") {
            answer = {true, L"BUILTIN", sid == L"S-1-5-32-545" ? L"Users" : L"Guests"};
        }
        std::lock_guard<std::mutex> hold(gate->lock);
        ++gate->finished;
        gate->changed.notify_all();
        return answer;
    };

    EXPECT_EQ(AccountDisplayNames({L"S-1-5-32-545", L"S-1-5-21-1-2-3-1001"}, lookup, 5000),
              (std::vector<std::wstring>{L"BUILTIN\\Users", L"S-1-5-21-1-2-3-1001"}));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AccountDisplayNames({L"S-1-5-32-545", L"S-1-5-21-9-9-9-500", L"S-1-5-32-546"}, lookup, 200),
              (std::vector<std::wstring>{L"BUILTIN\\Users", L"S-1-5-21-9-9-9-500", L"S-1-5-32-546"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // Let the lookup come back; the thread finishes on its own with what it holds.
    std::unique_lock<std::mutex> hold(gate->lock);
    gate->open = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(10), [&gate] { return gate->finished == 5; }));
    EXPECT_TRUE(AccountDisplayNames({}, lookup, 0).empty());
}

}  // namespace
}  // namespace mw
