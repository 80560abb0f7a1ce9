// Who may change or read a file: reading and applying its owner and DACL as SDDL, and what a DACL allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mw {

// Pure: the principals (SID strings as the SDDL writes them) that an allow ACE of the DACL lets
// write (or, with `read`, read) the object itself. SYSTEM, Administrators, TrustedInstaller and the
// `admin` SID (the elevated caller; may be empty) do not count, inherit-only ACEs do not apply; a
// missing or null DACL lets everyone ("WD") in.
std::vector<std::wstring> NonAdminPrincipals(const std::wstring& sddl, bool read, const std::wstring& admin = std::wstring());

// What a principal may do to a folder on the way to a file, for the checks of a folder chain.
enum class FolderRight {
    Change,   // add files or folders, write, delete children or itself, change the DACL or the owner
    Replace,  // rename or delete it (DELETE, or delete-child on its parent), change its DACL or owner
};
// Pure: as NonAdminPrincipals for the rights of `right`, and also the owner when it is not an
// administrator (an owner may always rewrite the DACL).
std::vector<std::wstring> NonAdminPrincipalsFor(const std::wstring& sddl, FolderRight right,
                                                const std::wstring& admin = std::wstring());
// Pure: the owner of an SDDL text ("O:BAD:..." gives "BA"); empty without one.
std::wstring SddlOwner(const std::wstring& sddl);
// Pure: SYSTEM, Administrators, TrustedInstaller or `admin` (may be empty), in either SDDL spelling.
bool IsAdminPrincipal(const std::wstring& sid, const std::wstring& admin = std::wstring());

// The owner and DACL of a file or folder as SDDL; false when they cannot be read.
bool ReadSecuritySddl(const std::wstring& path, std::wstring* sddl);
// The SID of the process's user ("S-1-5-21-..."); empty when it cannot be read.
std::wstring CurrentUserSid();

// What a file or folder opened without following a link turned out to be.
struct OpenedFacts {
    bool folder = false;
    uint32_t attributes = 0;
    uint32_t links = 1;  // names of the file; folders report 1
    std::wstring sddl;   // its owner and DACL
};
// Decides what becomes of an opened file: true with the SDDL to set (empty: leave it as it is), or
// false with the reason it is refused.
using SecurityDecision = std::function<bool(const OpenedFacts& facts, std::wstring* sddl, std::wstring* refusal)>;
// Opens `path` without following a link (FILE_FLAG_OPEN_REPARSE_POINT, with backup semantics so that
// folders open too), hands what it found to `decide`, and sets the decided owner and DACL through that
// same handle, never by path, with SeTakeOwnershipPrivilege and SeRestorePrivilege enabled for the
// call. False with the refusal or the failure's text.
bool SecureThroughHandle(const std::wstring& path, const SecurityDecision& decide, std::wstring* error = nullptr);

// Writes `bytes` into a new file beside `path` that carries the SDDL's descriptor from its creation,
// then moves it over `path`: the old file's readers never see a part, and the new content is never
// open to anyone the descriptor leaves out. On failure the old file is as it was.
bool ReplaceFileGuarded(const std::wstring& path, const std::string& bytes, const std::wstring& sddl,
                        std::wstring* error = nullptr);

}  // namespace mw
