// The supervisor's lock: a named mutex in a private namespace (or, without one, under a plain name),
// and the shared memory that names and proves its holder.
#include "winsvc/single_instance_win.h"

#include "base/win.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/file_access.h"
#include "base/paths.h"
#include "base/text.h"

namespace mw {

namespace {

// The lock's descriptor as the attributes every object of the lock is made with.
struct ObjectSecurity {
    explicit ObjectSecurity(const std::wstring& sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
            descriptor.reset(sd);
            attributes.lpSecurityDescriptor = sd;
        }
    }
    UniqueLocalMemory descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

std::wstring UserOf(LockScope scope) { return scope == LockScope::User ? CurrentUserSid() : std::wstring(); }

// The scope's boundary: the Administrators SID, or the user's. Null where the system has no private
// namespaces: Wine 8's CreateBoundaryDescriptorW is a stub that returns NULL.
UniqueBoundary MakeBoundary(LockScope scope, const std::wstring& userSid) {
    UniqueBoundary boundary(CreateBoundaryDescriptorW(LockNamespaceAlias(scope), 0));
    if (!boundary) return boundary;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(scope == LockScope::Service ? L"S-1-5-32-544" : userSid.c_str(), &sid)) {
        return UniqueBoundary();
    }
    UniqueLocalMemory ownedSid(sid);
    // The call may move the descriptor: it takes the handle's address.
    HANDLE raw = boundary.release();
    const BOOL added = AddSIDToBoundaryDescriptor(&raw, sid);
    boundary.reset(raw);
    if (!added) return UniqueBoundary();
    return boundary;
}

// Opens the scope's private namespace, making it first when `create`; false when it cannot be had.
bool OpenLockSpace(LockScope scope, const std::wstring& userSid, bool create, UniqueNamespace* space) {
    if (scope == LockScope::User && userSid.empty()) return false;
    UniqueBoundary boundary = MakeBoundary(scope, userSid);
    if (!boundary) return false;
    if (create) {
        ObjectSecurity security(LockObjectSddl(scope, userSid));
        HANDLE made = CreatePrivateNamespaceW(&security.attributes, boundary.get(), LockNamespaceAlias(scope));
        DWORD err = GetLastError();
        space->reset(made);
        if (*space) return true;
        if (err != ERROR_ALREADY_EXISTS) return false;
    }
    space->reset(OpenPrivateNamespaceW(boundary.get(), LockNamespaceAlias(scope)));
    return space->valid();
}

std::wstring ObjectOwner(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return std::wstring();
    }
    UniqueLocalMemory owned(descriptor);
    LPWSTR text = nullptr;
    if (owner == nullptr || !ConvertSidToStringSidW(owner, &text)) return std::wstring();
    UniqueLocalMemory ownedText(text);
    return text;
}

struct HolderRecord {
    bool found = false;
    std::wstring owner;  // who made the record
    uint32_t pid = 0;
};

HolderRecord ReadHolder(const std::wstring& lockName) {
    HolderRecord record;
    UniqueHandle memory(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, SupervisorPidName(lockName).c_str()));
    if (!memory) return record;
    UniqueMappedView view(MapViewOfFile(memory.get(), FILE_MAP_READ, 0, 0, sizeof(uint32_t)));
    if (!view) return record;
    record.found = true;
    record.owner = ObjectOwner(memory.get());
    record.pid = *static_cast<const volatile uint32_t*>(view.get());
    return record;
}

// Writes this process's PID into the record beside the lock. A record of that name made by someone
// outside the scope is left alone: writing into it would vouch for whatever it says later.
bool PublishPid(const std::wstring& lockName, LockScope scope, const std::wstring& userSid, UniqueHandle* memory) {
    ObjectSecurity security(LockObjectSddl(scope, userSid));
    HANDLE made = CreateFileMappingW(INVALID_HANDLE_VALUE, &security.attributes, PAGE_READWRITE, 0, sizeof(uint32_t),
                                     SupervisorPidName(lockName).c_str());
    DWORD err = GetLastError();
    UniqueHandle mapping(made);
    if (!mapping) return false;
    if (err == ERROR_ALREADY_EXISTS &&
        DoubtHolder(true, ObjectOwner(mapping.get()), GetCurrentProcessId(), scope, userSid) != HolderDoubt::None) {
        return false;
    }
    UniqueMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(uint32_t)));
    if (!view) return false;
    *static_cast<volatile uint32_t*>(view.get()) = GetCurrentProcessId();
    *memory = std::move(mapping);
    return true;
}

enum class NameState { Free, Held, Denied };

// Held when the lock exists and cannot be taken now; Denied when it may not even be opened.
NameState LookAtName(const std::wstring& lockName) {
    UniqueHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, lockName.c_str()));
    if (!mutex) {
        DWORD err = GetLastError();
        return err == ERROR_ACCESS_DENIED ? NameState::Denied : NameState::Free;
    }
    DWORD wait = WaitForSingleObject(mutex.get(), 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        ReleaseMutex(mutex.get());
        return NameState::Free;
    }
    return NameState::Held;
}

// The proven console supervisor of the INI for this user; its PID, or 0. *lockName gets the lock's name
// while *space keeps its namespace open.
uint32_t ProvenConsoleHolder(const std::wstring& iniPath, UniqueNamespace* space, std::wstring* lockName) {
    const std::wstring user = UserOf(LockScope::User);
    const bool named = OpenLockSpace(LockScope::User, user, false, space);
    *lockName = SupervisorLockName(FullPath(iniPath), LockScope::User, named);
    if (LookAtName(*lockName) == NameState::Free) return 0;
    HolderRecord holder = ReadHolder(*lockName);
    if (DoubtHolder(holder.found, holder.owner, holder.pid, LockScope::User, user) != HolderDoubt::None) return 0;
    return holder.pid;
}

}  // namespace

void SupervisorLock::Release() {
    if (mutex) ReleaseMutex(mutex.get());
    mutex.reset();
    pidMemory.reset();
    space.reset();
}

LockResult AcquireSupervisorLock(const std::wstring& iniPath, LockScope scope, SupervisorLock* lock,
                                 uint32_t* holderPid, std::wstring* text) {
    if (holderPid != nullptr) *holderPid = 0;
    const std::wstring user = UserOf(scope);
    const bool named = OpenLockSpace(scope, user, true, &lock->space);
    lock->name = SupervisorLockName(FullPath(iniPath), scope, named);
    ObjectSecurity security(LockObjectSddl(scope, user));
    HANDLE made = CreateMutexW(&security.attributes, FALSE, lock->name.c_str());
    DWORD err = GetLastError();
    UniqueHandle mutex(made);
    if (!mutex && err != ERROR_ACCESS_DENIED) {
        if (text != nullptr) *text = ApiError(L"CreateMutex 失败", err);
        return LockResult::Failed;
    }
    // Waiting rather than trusting ERROR_ALREADY_EXISTS: a status or install that only looks keeps the name
    // alive for a moment without holding it.
    if (mutex) {
        DWORD wait = WaitForSingleObject(mutex.get(), 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
            lock->mutex = std::move(mutex);
            // Without the PID the lock still holds; a second start then takes this one for a squatter.
            PublishPid(lock->name, scope, user, &lock->pidMemory);
            return LockResult::Acquired;
        }
    }
    // Taken, or made by someone outside the scope so that it may not even be opened: either way only
    // the record of the PID can prove a holder, which may be a supervisor that found a squatter before.
    HolderRecord holder = ReadHolder(lock->name);
    HolderDoubt doubt = DoubtHolder(holder.found, holder.owner, holder.pid, scope, user);
    if (doubt == HolderDoubt::None) {
        if (holderPid != nullptr) *holderPid = holder.pid;
        return LockResult::Held;
    }
    if (text != nullptr) *text = SquatterText(lock->name, doubt, holder.owner);
    if (!holder.found) PublishPid(lock->name, scope, user, &lock->pidMemory);
    return LockResult::Squatted;
}

bool FindConsoleSupervisor(const std::wstring& iniPath, uint32_t* holderPid) {
    UniqueNamespace space;
    std::wstring name;
    const uint32_t pid = ProvenConsoleHolder(iniPath, &space, &name);
    if (holderPid != nullptr) *holderPid = pid;
    return pid != 0;
}

bool StopConsoleSupervisor(const std::wstring& iniPath, uint32_t* pid, bool* forced) {
    UniqueNamespace space;
    std::wstring name;
    const uint32_t holder = ProvenConsoleHolder(iniPath, &space, &name);
    if (holder == 0 || holder == GetCurrentProcessId()) return false;
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, holder));
    if (!process) return false;
    bool terminated = false;
    UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, SupervisorStopName(name).c_str()));
    if (!stop || !SetEvent(stop.get()) || WaitForSingleObject(process.get(), 15000) != WAIT_OBJECT_0) {
        // Ending the process ends its connector too: the connector runs in its kill-on-close job.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
        terminated = true;
    }
    if (pid != nullptr) *pid = holder;
    if (forced != nullptr) *forced = terminated;
    return true;
}

}  // namespace mw
