// One supervisor per INI file: the lock's names, whether its holder proves itself, and the messages.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

// Whose lock: the service's, or the console supervisors ("run", "daemon") of one user.
enum class LockScope {
    Service,  // in a private namespace bounded by the Administrators SID
    User,     // in a private namespace bounded by the user's SID (Local\ would be per session, not per user)
};

// The alias of the scope's private namespace: "mosswarden-service" or "mosswarden-user".
const wchar_t* LockNamespaceAlias(LockScope scope);
// The lock's name for one INI: "<alias>\<16 hex>" inside the scope's private namespace; where the
// system has none, "Global\mosswarden-<16 hex>" (service) or "Local\mosswarden-<16 hex>" (user). The
// hash covers the path with "/" as "\" and A-Z folded, so two spellings of one file give one name.
std::wstring SupervisorLockName(const std::wstring& iniFullPath, LockScope scope, bool privateNamespace);
// The shared memory beside the lock that holds the holder's process id, and the console hosting's stop event.
std::wstring SupervisorPidName(const std::wstring& lockName);
std::wstring SupervisorStopName(const std::wstring& lockName);
// The descriptor of the lock's objects: owner and the only ones allowed in are SYSTEM, Administrators
// and, for a user's lock, that user (`userSid`).
std::wstring LockObjectSddl(LockScope scope, const std::wstring& userSid);

// Why the holder of a taken lock is not believed.
enum class HolderDoubt {
    None,          // it published its PID in an object that only the lock's owners can make
    NoRecord,      // nothing names a holder, or the lock itself may not be opened
    ForeignOwner,  // the PID record was made by someone else
};
// Pure: the record of the holder's PID proves it when it names a process and its owner is SYSTEM or
// Administrators, or for a user's lock that user: nobody can make an object owned by a SID outside
// their token.
HolderDoubt DoubtHolder(bool recordFound, const std::wstring& recordOwner, uint32_t pid, LockScope scope,
                        const std::wstring& userSid);
// The WARN of a holder that cannot prove itself: "单实例锁 <name> 被占用，但占用者无法证明自己是 mosswarden
// （<why>），视为抢占，照常守护".
std::wstring SquatterText(const std::wstring& lockName, HolderDoubt doubt, const std::wstring& recordOwner = std::wstring());

// "已有 mosswarden 在守护 <ini>（PID n）".
std::wstring AlreadySupervisingText(const std::wstring& iniPath, uint32_t pid);
// "mosswarden 服务正在守护 <ini>（PID n）": a console supervisor stands down before it.
std::wstring ServiceSupervisingText(const std::wstring& iniPath, uint32_t pid);
// "mosswarden 服务开始守护 <ini>（PID n），本进程让位退出": a running console supervisor leaves the INI to it.
std::wstring StandDownText(const std::wstring& iniPath, uint32_t pid);
// "已停止后台守护（PID n）" or "已强行结束后台守护（PID n）".
std::wstring ConsoleSupervisorStoppedText(uint32_t pid, bool forced);

}  // namespace mw
