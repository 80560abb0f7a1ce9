// Names of the supervisor's lock, who may be believed as its holder, and the messages.
#include <gtest/gtest.h>

#include "winsvc/single_instance.h"

namespace mw {

TEST(SupervisorLockNameTest, OneNamePerFileAndScopeWhateverItsSpelling) {
    const std::wstring base = SupervisorLockName(L"C:\\mosswarden\\mosswarden.ini", LockScope::User, false);
    ASSERT_EQ(base.size(), std::wstring(L"Local\\mosswarden-").size() + 16);
    EXPECT_EQ(base.rfind(L"Local\\mosswarden-", 0), 0u);
    const struct {
        const wchar_t* path;
        LockScope scope;
        bool same;
    } cases[] = {
        {L"c:\\MOSSWARDEN\\Mosswarden.INI", LockScope::User, true},
        {L"C:/mosswarden/mosswarden.ini", LockScope::User, true},
        {L"C:\\mosswarden\\mosswarden.ini", LockScope::Service, false},
        {L"C:\\mosswarden\\other.ini", LockScope::User, false},
        {L"D:\\mosswarden\\mosswarden.ini", LockScope::User, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupervisorLockName(c.path, c.scope, false) == base, c.same) << c.path;
    }
    // The 16 characters taken from the end of the User name are reused to build the expected names
    // for the other forms.
    const std::wstring hash = base.substr(base.size() - 16);
    const std::wstring ini = L"C:\\mosswarden\\mosswarden.ini";
    EXPECT_EQ(SupervisorLockName(ini, LockScope::Service, false), L"Global\\mosswarden-" + hash);
    // Inside a private namespace the alias comes first; the two scopes have aliases of their own.
    EXPECT_EQ(SupervisorLockName(ini, LockScope::Service, true), L"mosswarden-service\\" + hash);
    EXPECT_EQ(SupervisorLockName(ini, LockScope::User, true), L"mosswarden-user\\" + hash);
    // The PID and stop objects take the lock's name plus a fixed suffix.
    EXPECT_EQ(SupervisorPidName(base), base + L"-pid");
    EXPECT_EQ(SupervisorStopName(base), base + L"-stop");
}

// A service record counts only when SYSTEM or Administrators own it. A user record also counts
// when the user owns it. An empty owner is foreign. A missing record, or one with PID 0, gives
// NoRecord even when SYSTEM owns it.
TEST(SupervisorLockTest, OnlyTheScopesOwnersMayMakeTheRecordThatProvesAHolder) {
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    const std::wstring other = L"S-1-5-21-1-2-3-1002";
    const struct {
        const char* what;
        bool found;
        std::wstring owner;
        uint32_t pid;
        LockScope scope;
        HolderDoubt doubt;
    } cases[] = {
        {"service record by SYSTEM", true, L"S-1-5-18", 640, LockScope::Service, HolderDoubt::None},
        {"service record by Administrators", true, L"S-1-5-32-544", 640, LockScope::Service, HolderDoubt::None},
        {"service record by a user", true, user, 640, LockScope::Service, HolderDoubt::ForeignOwner},
        {"service record without an owner (Wine's default)", true, L"", 640, LockScope::Service, HolderDoubt::ForeignOwner},
        {"no record", false, L"", 0, LockScope::Service, HolderDoubt::NoRecord},
        {"record naming no process", true, L"S-1-5-18", 0, LockScope::Service, HolderDoubt::NoRecord},
        {"user record by the user", true, user, 812, LockScope::User, HolderDoubt::None},
        {"user record by an elevated administrator", true, L"S-1-5-32-544", 812, LockScope::User, HolderDoubt::None},
        {"user record by another user", true, other, 812, LockScope::User, HolderDoubt::ForeignOwner},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubtHolder(c.found, c.owner, c.pid, c.scope, user), c.doubt) << c.what;
    }
    // Both descriptors are protected and grant GA to SYSTEM and administrators. The User scope
    // makes the user the owner and puts the user's entry first.
    EXPECT_EQ(LockObjectSddl(LockScope::Service, user), L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    EXPECT_EQ(LockObjectSddl(LockScope::User, user),
              L"O:S-1-5-21-1-2-3-1001D:P(A;;GA;;;S-1-5-21-1-2-3-1001)(A;;GA;;;SY)(A;;GA;;;BA)");
}

// SquatterText names the record's owner only for ForeignOwner. For NoRecord it says no trusted PID
// record exists.
TEST(SupervisorLockTextTest, ExactWords) {
    EXPECT_EQ(AlreadySupervisingText(L"D:\\conf\\site.ini", 4321), L"已有 mosswarden 在守护 D:\\conf\\site.ini（PID 4321）");
    EXPECT_EQ(ServiceSupervisingText(L"C:\\m\\mosswarden.ini", 640), L"mosswarden 服务正在守护 C:\\m\\mosswarden.ini（PID 640）");
    EXPECT_EQ(StandDownText(L"C:\\m\\mosswarden.ini", 640),
              L"mosswarden 服务开始守护 C:\\m\\mosswarden.ini（PID 640），本进程让位退出");
    EXPECT_EQ(SquatterText(L"Global\\mosswarden-0123456789abcdef", HolderDoubt::NoRecord),
              L"单实例锁 Global\\mosswarden-0123456789abcdef 被占用，但占用者无法证明自己是 mosswarden（没有可信的 PID 记录），"
              L"视为抢占，照常守护");
    EXPECT_EQ(SquatterText(L"Global\\mosswarden-0123456789abcdef", HolderDoubt::ForeignOwner, L"S-1-5-21-1-2-3-1002"),
              L"单实例锁 Global\\mosswarden-0123456789abcdef 被占用，但占用者无法证明自己是 mosswarden（它的 PID 记录属于 "
              L"S-1-5-21-1-2-3-1002），视为抢占，照常守护");
}

}  // namespace mw
