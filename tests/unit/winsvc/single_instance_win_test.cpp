// The supervisor's lock against Wine's object namespace. The holders run on threads of their own,
// since a mutex lets its owning thread in again. Wine 8 has no private namespaces, so the names fall
// back to Global\ and Local\, where anyone could take them first: there the holder's proof decides.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/win.h"

#include <sddl.h>

#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win_fixture.h"
#include "winsvc/single_instance_win.h"

namespace mw {

namespace {

const wchar_t kIni[] = L"C:\\mw-lock-test\\mosswarden.ini";

// What a squatter leaves under the lock's plain name: the mutex, held, and maybe a PID record, each
// with the descriptor it chose ("" for Wine's default, which names no owner).
struct Squatter {
    Squatter(const std::wstring& lockName, const std::wstring& mutexSddl, const std::wstring& recordSddl, uint32_t pid)
        : holder([&] {
              mutex = Make(mutexSddl, [&](SECURITY_ATTRIBUTES* sa) { return CreateMutexW(sa, TRUE, lockName.c_str()); });
              if (recordSddl.empty() && pid == 0) return;
              record = Make(recordSddl, [&](SECURITY_ATTRIBUTES* sa) {
                  return CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, 4, SupervisorPidName(lockName).c_str());
              });
              UniqueMappedView view(MapViewOfFile(record.get(), FILE_MAP_WRITE, 0, 0, 4));
              if (view) *static_cast<uint32_t*>(view.get()) = pid;
          }) {}
    template <typename Create>
    static UniqueHandle Make(const std::wstring& sddl, Create create) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!sddl.empty()) ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
        UniqueLocalMemory owned(sd);
        SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
        return UniqueHandle(create(sddl.empty() ? nullptr : &sa));
    }
    UniqueHandle mutex;
    UniqueHandle record;
    Holder holder;
};

}  // namespace

TEST(SupervisorLockTest, WineHasNoPrivateNamespaces) {
    // When this fails, Wine has gained them: the squatter tests below then no longer reach the fallback.
    UniqueBoundary boundary(CreateBoundaryDescriptorW(L"mosswarden-test", 0));
    EXPECT_FALSE(boundary.valid());
}

TEST(SupervisorLockTest, SecondSupervisorOnOneIniIsHeldOffWithTheHoldersPid) {
    for (LockScope scope : {LockScope::User, LockScope::Service}) {
        SCOPED_TRACE(scope == LockScope::User ? "user" : "service");
        {
            LockResult first = LockResult::Failed;
            SupervisorLock held;
            Holder holder([&] { first = AcquireSupervisorLock(kIni, scope, &held, nullptr); });
            ASSERT_EQ(first, LockResult::Acquired);
            SupervisorLock lock;
            uint32_t pid = 0;
            EXPECT_EQ(AcquireSupervisorLock(L"c:/MW-LOCK-TEST/mosswarden.ini", scope, &lock, &pid), LockResult::Held);
            EXPECT_EQ(pid, GetCurrentProcessId());
            // The installers look for the user's console supervisors only: the service answers for itself.
            pid = 0;
            EXPECT_EQ(FindConsoleSupervisor(kIni, &pid), scope == LockScope::User);
            EXPECT_EQ(pid, scope == LockScope::User ? GetCurrentProcessId() : 0u);
            EXPECT_FALSE(FindConsoleSupervisor(L"C:\\mw-lock-test\\other.ini", &pid));
            Holder releaser([&] { held.Release(); });
        }
        EXPECT_FALSE(FindConsoleSupervisor(kIni, nullptr));
        SupervisorLock again;
        EXPECT_EQ(AcquireSupervisorLock(kIni, scope, &again, nullptr), LockResult::Acquired);
    }
}

TEST(SupervisorLockTest, AHolderThatCannotProveItselfIsASquatterAndTheSupervisorRuns) {
    const std::wstring name = SupervisorLockName(FullPath(kIni), LockScope::Service, false);
    const std::wstring stranger = L"S-1-5-21-1-2-3-4";
    const struct {
        const char* what;
        std::wstring mutexSddl;
        std::wstring recordSddl;
        uint32_t pid;
        std::wstring text;
    } cases[] = {
        {"the names taken with the default descriptor, no record", L"", L"", 0, SquatterText(name, HolderDoubt::NoRecord)},
        {"a record with Wine's default descriptor", L"", L"", 4242, SquatterText(name, HolderDoubt::ForeignOwner)},
        {"a record owned by someone else", L"", L"O:" + stranger + L"D:(A;;GA;;;WD)", 4242,
         SquatterText(name, HolderDoubt::ForeignOwner, stranger)},
        {"a lock this process may not open", L"O:" + stranger + L"D:P(A;;GA;;;" + stranger + L")", L"", 0,
         SquatterText(name, HolderDoubt::NoRecord)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Squatter squatter(name, c.mutexSddl, c.recordSddl, c.pid);
        ASSERT_TRUE(squatter.mutex.valid());
        SupervisorLock lock;
        uint32_t pid = 7;
        std::wstring text;
        EXPECT_EQ(AcquireSupervisorLock(kIni, LockScope::Service, &lock, &pid, &text), LockResult::Squatted);
        EXPECT_EQ(pid, 0u);
        EXPECT_EQ(text, c.text) << WideToUtf8(text);
        if (c.pid != 0) continue;
        // Without a record of the squatter's, this supervisor publishes its own: a later start sees a
        // holder that proves itself, the one that runs.
        LockResult later = LockResult::Failed;
        uint32_t laterPid = 0;
        SupervisorLock second;
        Holder secondStart([&] { later = AcquireSupervisorLock(kIni, LockScope::Service, &second, &laterPid); });
        EXPECT_EQ(later, LockResult::Held);
        EXPECT_EQ(laterPid, GetCurrentProcessId());
    }
}

}  // namespace mw
