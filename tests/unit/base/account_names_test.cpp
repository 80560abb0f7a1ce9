// Account names in messages: the display form.
#include "base/account_names.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(AccountDisplayName, DomainNameOrTheSid) {
    EXPECT_EQ(AccountDisplayName(L"S-1-5-32-545", {true, L"BUILTIN", L"Users"}), L"BUILTIN\\Users");
    EXPECT_EQ(AccountDisplayName(L"S-1-1-0", {true, L"", L"Everyone"}), L"Everyone");
    EXPECT_EQ(AccountDisplayName(L"S-1-5-21-1-2-3-1001", {false, L"", L""}), L"S-1-5-21-1-2-3-1001");
}

}  // namespace
}  // namespace mw
