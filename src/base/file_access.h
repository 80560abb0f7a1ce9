// Who may change or read a file: reading and applying its owner and DACL as SDDL, and what a DACL allows.
#pragma once

#include <string>
#include <vector>

namespace mw {

// Pure: the principals (SID strings as the SDDL writes them) that an allow ACE of the DACL lets
// write (or, with `read`, read) the object itself. SYSTEM, Administrators, TrustedInstaller and the
// `admin` SID (the elevated caller; may be empty) do not count, inherit-only ACEs do not apply; a
// missing or null DACL lets everyone ("WD") in.
std::vector<std::wstring> NonAdminPrincipals(const std::wstring& sddl, bool read, const std::wstring& admin = std::wstring());

// The owner and DACL of a file or folder as SDDL; false when they cannot be read.
bool ReadSecuritySddl(const std::wstring& path, std::wstring* sddl);
// The SID of the process's user ("S-1-5-21-..."); empty when it cannot be read.
std::wstring CurrentUserSid();
// Applies an SDDL security descriptor (owner and DACL) to a file or folder through SetNamedSecurityInfoW;
// false with a text on failure.
bool SetSecurityFromSddl(const std::wstring& path, const std::wstring& sddl, std::wstring* errorText);

}  // namespace mw
