// Reading and setting the owner and DACL of the program's files through their SDDL form.
#include "base/win.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/file_access.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"

#include <vector>

namespace mw {

namespace {

// Only the owner and DACL parts are converted to text. On failure *sddl is untouched and the last
// error is the conversion's, which SecureThroughHandle reads straight after.
bool DescriptorText(PSECURITY_DESCRIPTOR descriptor, std::wstring* sddl) {
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        return false;
    }
    UniqueLocalMemory ownedText(text);
    *sddl = text;
    return true;
}

// Enables the two privileges that let an administrator take over a file whatever its DACL says, and
// puts the token back as it was when it goes: the service must not keep them on.
class OwnershipPrivileges {
public:
    // Any early return leaves adjusted_ false, so the destructor then does nothing. The local
    // struct has the layout of TOKEN_PRIVILEGES with room for two entries, because the header's
    // type declares an array of one. previous_ receives the prior state of what the call changes.
    OwnershipPrivileges() {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
        token_.reset(raw);
        struct {
            DWORD count;
            LUID_AND_ATTRIBUTES privileges[2];
        } wanted = {2, {}};
        if (!LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.privileges[0].Luid) ||
            !LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.privileges[1].Luid)) {
            return;
        }
        wanted.privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD size = sizeof(previous_);
        // A token without them (not elevated) keeps going: the calls then fail with their own error.
        adjusted_ = AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted),
                                          sizeof(previous_), reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), &size) != FALSE;
    }
    // This writes back the states captured in previous_, so the token ends as it was before the
    // constructor, on every return path of the code that holds this object.
    ~OwnershipPrivileges() {
        if (adjusted_) {
            AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr, nullptr);
        }
    }
    // A copy would restore the same token a second time.
    OwnershipPrivileges(const OwnershipPrivileges&) = delete;
    OwnershipPrivileges& operator=(const OwnershipPrivileges&) = delete;

private:
    // This stays open until the destructor has put the privileges back.
    UniqueHandle token_;
    struct {
        DWORD count;
        LUID_AND_ATTRIBUTES privileges[2];
    } previous_ = {0, {}};
    // This is true only when the enabling call returned success; only then does previous_ hold
    // something to restore.
    bool adjusted_ = false;
};

// Applies owner and DACL of an SDDL text through an open handle.
bool SetThroughHandle(HANDLE handle, const std::wstring& sddl, std::wstring* errorText) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        DWORD err = GetLastError();
        return Fail(errorText, ApiError(L"ConvertStringSecurityDescriptor 失败", err));
    }
    UniqueLocalMemory owned(descriptor);
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    // owner and dacl point into descriptor, so they are usable only while `owned` holds it, which
    // covers the SetSecurityInfo call.
    GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted);
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // The owner is written only when the SDDL names one. The DACL is always written.
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0);
    // Protection is stated either way. A "D:P" text blocks inheritance from the parent; otherwise
    // inheritable ACEs of the parent flow back in.
    what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    // Registry-style: the call returns its error code rather than setting the last error.
    DWORD rc = SetSecurityInfo(handle, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
    if (rc != ERROR_SUCCESS) return Fail(errorText, ApiError(L"SetSecurityInfo 失败", rc));
    return true;
}

}  // namespace

// This returns false when the descriptor cannot be read or turned into text; *sddl is written only
// on success.
bool ReadSecuritySddl(const std::wstring& path, std::wstring* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return false;
    UniqueLocalMemory owned(descriptor);
    return DescriptorText(descriptor, sddl);
}

bool SecureThroughHandle(const std::wstring& path, const SecurityDecision& decide, std::wstring* error) {
    // The privileges are enabled before the open, because WRITE_DAC and WRITE_OWNER are checked
    // when the handle is created.
    OwnershipPrivileges privileges;
    // No data access is asked for, so a running program or an open log does not stand in the way.
    UniqueHandle file(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"打开失败", path, Win32ErrorText(err)));
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"读取文件信息失败", path, Win32ErrorText(err)));
    }
    OpenedFacts facts;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.attributes = info.dwFileAttributes;
    // Folders report 1 link whatever the count says, as OpenedFacts promises.
    facts.links = facts.folder ? 1 : info.nNumberOfLinks;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return Fail(error, PathError(L"读取权限失败", path, Win32ErrorText(rc)));
    UniqueLocalMemory owned(descriptor);
    // On failure here, the last error is the one DescriptorText's conversion left.
    if (!DescriptorText(descriptor, &facts.sddl)) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"读取权限失败", path, Win32ErrorText(err)));
    }
    std::wstring sddl;
    std::wstring refusal;
    // A refusal is passed out as decide wrote it, without the path added.
    if (!decide(facts, &sddl, &refusal)) return Fail(error, refusal);
    if (sddl.empty()) return true;
    std::wstring cause;
    // The handle already inspected is used, not the path, so a swap at the path between the check
    // and the write cannot redirect the change.
    if (!SetThroughHandle(file.get(), sddl, &cause)) return Fail(error, path + L": " + cause);
    return true;
}

// The temporary file is created with the descriptor, written, flushed and closed, then moved over
// path. Any failure after it is created deletes it, so path keeps its old content.
bool ReplaceFileGuarded(const std::wstring& path, const std::string& bytes, const std::wstring& sddl,
                        std::wstring* error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(L"ConvertStringSecurityDescriptor 失败", err));
    }
    UniqueLocalMemory owned(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    // A fresh name each try: CREATE_NEW neither opens nor follows anything planted under a name known in advance.
    std::wstring temporary;
    UniqueHandle file;
    DWORD err = ERROR_SUCCESS;
    // At most 16 names are tried; only a name that already exists leads to another try. Example:
    // path C:\x\a.ini, process 1234 and tick 500 give C:\x\a.ini.1234-500.tmp, then ...-501.tmp if
    // the tick has not moved.
    for (uint32_t attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = FormatText(L"%s.%u-%u.tmp", path.c_str(), static_cast<unsigned>(GetCurrentProcessId()),
                               static_cast<unsigned>(GetTickCount64() + attempt));
        // Share mode 0 keeps any other opener out while the bytes are written.
        file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            err = GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (!file) return Fail(error, PathError(L"创建临时文件失败", temporary, Win32ErrorText(err)));
    uint32_t written = 0;
    // The flush puts the data on disk before the move can make it visible under path.
    const bool wrote = WriteAllBytes(file.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
                       FlushFileBuffers(file.get());
    // The error is read before the handle closes, because closing may change the last error.
    if (!wrote) err = GetLastError();
    file.reset();
    if (!wrote) {
        DeleteFileW(temporary.c_str());
        return Fail(error, PathError(L"写入临时文件失败", temporary, Win32ErrorText(err)));
    }
    // A reader that shares delete does not stand in the way; one that does not is waited for a moment.
    BOOL moved = FALSE;
    // The move is tried up to 20 times, 100 ms apart, about two seconds in all, and only while it
    // fails with a sharing violation or access denied. Any other error stops at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        moved = MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved) break;
        err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED) break;
        Sleep(100);
    }
    if (!moved) {
        DeleteFileW(temporary.c_str());
        return Fail(error, PathError(L"替换文件失败", path, Win32ErrorText(err)));
    }
    return true;
}

// The first GetTokenInformation call only asks for the size. The buffer is made of uint64_t so
// that the TOKEN_USER at its start is aligned. Example: size 44 gives (44+7)/8 = 6 words, 48
// bytes. Any failure along the way gives an empty text.
std::wstring CurrentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
    UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::wstring();
    std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::wstring();
    UniqueLocalMemory owned(text);
    return text;
}

}  // namespace mw
