// The names, the holder's proof and the messages of the one-supervisor-per-INI rule.
#include "winsvc/single_instance.h"

#include "base/file_access.h"
#include "base/text.h"

namespace mw {

const wchar_t* LockNamespaceAlias(LockScope scope) {
    return scope == LockScope::Service ? L"mosswarden-service" : L"mosswarden-user";
}

std::wstring SupervisorLockName(const std::wstring& iniFullPath, LockScope scope, bool privateNamespace) {
    // FNV-1a over UTF-16 units: object names may not hold "\" beyond the namespace, and paths run long.
    uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : iniFullPath) {
        uint16_t unit = static_cast<uint16_t>(c);
        // Only "/" and A-Z are folded before hashing, so "C:/Mw/X.ini" and "c:\mw\x.ini" give one
        // name; other letters keep their case.
        if (unit == L'/') unit = L'\\';
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<uint16_t>(unit - L'A' + L'a');
        // Each UTF-16 unit enters the hash as two bytes, low byte first, so characters beyond
        // ASCII are hashed in full.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= (unit >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    const unsigned long long value = static_cast<unsigned long long>(hash);
    // %016llx pads the hash to exactly 16 lower-case hex digits, so every lock name of a scope has
    // the same length.
    if (privateNamespace) return FormatText(L"%s\\%016llx", LockNamespaceAlias(scope), value);
    return FormatText(L"%s\\mosswarden-%016llx", scope == LockScope::Service ? L"Global" : L"Local", value);
}

std::wstring SupervisorPidName(const std::wstring& lockName) { return lockName + L"-pid"; }

std::wstring SupervisorStopName(const std::wstring& lockName) { return lockName + L"-stop"; }

std::wstring LockObjectSddl(LockScope scope, const std::wstring& userSid) {
    // A user lock asked for with an empty SID gets the service descriptor, so only SYSTEM and
    // Administrators may use its objects.
    if (scope == LockScope::Service || userSid.empty()) return L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
    return L"O:" + userSid + L"D:P(A;;GA;;;" + userSid + L")(A;;GA;;;SY)(A;;GA;;;BA)";
}

HolderDoubt DoubtHolder(bool recordFound, const std::wstring& recordOwner, uint32_t pid, LockScope scope,
                        const std::wstring& userSid) {
    // A record that holds PID 0 counts the same as no record at all.
    if (!recordFound || pid == 0) return HolderDoubt::NoRecord;
    // IsAdminPrincipal takes one more SID as an administrator's: here the user's own.
    const std::wstring alsoTrusted = scope == LockScope::User ? userSid : std::wstring();
    // An empty owner is never accepted; it counts as foreign, not as missing.
    if (recordOwner.empty() || !IsAdminPrincipal(recordOwner, alsoTrusted)) return HolderDoubt::ForeignOwner;
    return HolderDoubt::None;
}

std::wstring SquatterText(const std::wstring& lockName, HolderDoubt doubt, const std::wstring& recordOwner) {
    std::wstring why;
    if (doubt == HolderDoubt::ForeignOwner) {
        why = L"它的 PID 记录属于 " + (recordOwner.empty() ? std::wstring(L"未知账户") : recordOwner);
    } else {
        why = L"没有可信的 PID 记录";
    }
    return L"单实例锁 " + lockName + L" 被占用，但占用者无法证明自己是 mosswarden（" + why + L"），视为抢占，照常守护";
}

std::wstring AlreadySupervisingText(const std::wstring& iniPath, uint32_t pid) {
    // The PID is cast to unsigned so that it matches %u in the format.
    return FormatText(L"已有 mosswarden 在守护 %s（PID %u）", iniPath.c_str(), static_cast<unsigned>(pid));
}

std::wstring ServiceSupervisingText(const std::wstring& iniPath, uint32_t pid) {
    return FormatText(L"mosswarden 服务正在守护 %s（PID %u）", iniPath.c_str(), static_cast<unsigned>(pid));
}

std::wstring StandDownText(const std::wstring& iniPath, uint32_t pid) {
    return FormatText(L"mosswarden 服务开始守护 %s（PID %u），本进程让位退出", iniPath.c_str(), static_cast<unsigned>(pid));
}

std::wstring ConsoleSupervisorStoppedText(uint32_t pid, bool forced) {
    return FormatText(forced ? L"已强行结束后台守护（PID %u）" : L"已停止后台守护（PID %u）", static_cast<unsigned>(pid));
}

}  // namespace mw
