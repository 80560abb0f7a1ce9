// Reading an SDDL DACL for the rights of non-administrators.
#include "base/file_access.h"

#include <cstdlib>

#include "base/text.h"

namespace mw {

namespace {

// Access mask of an SDDL rights field: a hex number or two-letter codes (file meanings for the
// object-specific ones).
uint32_t RightsMask(const std::wstring& rights) {
    if (rights.size() > 2 && rights[0] == L'0' && (rights[1] == L'x' || rights[1] == L'X')) {
        return static_cast<uint32_t>(wcstoul(rights.c_str() + 2, nullptr, 16));
    }
    static const struct {
        const wchar_t* code;
        uint32_t mask;
    } kCodes[] = {
        {L"GA", 0x10000000}, {L"GR", 0x80000000}, {L"GW", 0x40000000}, {L"GX", 0x20000000},
        {L"FA", 0x001F01FF}, {L"FR", 0x00120089}, {L"FW", 0x00120116}, {L"FX", 0x001200A0},
        {L"RC", 0x00020000}, {L"SD", 0x00010000}, {L"WD", 0x00040000}, {L"WO", 0x00080000},
        {L"CC", 0x1},        {L"DC", 0x2},        {L"LC", 0x4},        {L"SW", 0x8},
        {L"RP", 0x10},       {L"WP", 0x20},       {L"DT", 0x40},       {L"LO", 0x80},
        {L"CR", 0x100},
    };
    uint32_t mask = 0;
    for (size_t i = 0; i + 1 < rights.size(); i += 2) {
        std::wstring code = rights.substr(i, 2);
        for (const auto& known : kCodes) {
            if (code == known.code) mask |= known.mask;
        }
    }
    return mask;
}

// Write data or add files, append or add folders, write extended attributes, delete children,
// write attributes, delete, change the DACL or the owner, and the generic all and write.
constexpr uint32_t kWriteMask = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;
constexpr uint32_t kReadMask = 0x1 | 0x10000000 | 0x80000000;
// Delete children, delete, change the DACL or the owner, and generic all: what renames or swaps a folder.
constexpr uint32_t kReplaceMask = 0x40 | 0x10000 | 0x40000 | 0x80000 | 0x10000000;

std::vector<std::wstring> Fields(const std::wstring& ace) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t semi = ace.find(L';', start);
        fields.push_back(ace.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
        if (semi == std::wstring::npos) break;
        start = semi + 1;
    }
    return fields;
}

}  // namespace

bool IsAdminPrincipal(const std::wstring& sid, const std::wstring& admin) {
    static const wchar_t* const kTrusted[] = {
        L"SY", L"BA", L"S-1-5-18", L"S-1-5-32-544",
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
    };
    const std::wstring folded = ToLowerAscii(sid);
    for (const wchar_t* trusted : kTrusted) {
        if (folded == ToLowerAscii(trusted)) return true;
    }
    return !admin.empty() && folded == ToLowerAscii(admin);
}

std::wstring SddlOwner(const std::wstring& sddl) {
    if (sddl.compare(0, 2, L"O:") != 0) return std::wstring();
    // The owner runs to the next part: "G:", "D:" or "S:".
    size_t end = sddl.size();
    for (const wchar_t* next : {L"G:", L"D:", L"S:"}) {
        size_t at = sddl.find(next, 2);
        if (at != std::wstring::npos && at < end) end = at;
    }
    return sddl.substr(2, end - 2);
}

namespace {

std::vector<std::wstring> PrincipalsWith(const std::wstring& sddl, uint32_t wanted, const std::wstring& admin) {
    std::vector<std::wstring> principals;
    size_t d = sddl.find(L"D:");
    // Without a DACL, or with a null one, nothing is checked: everyone may do everything.
    if (d == std::wstring::npos || sddl.compare(d, 20, L"D:NO_ACCESS_CONTROL") == 0) return {L"WD"};
    size_t end = sddl.find(L"S:", d);
    std::wstring dacl = sddl.substr(d, end == std::wstring::npos ? std::wstring::npos : end - d);
    size_t open = dacl.find(L'(');
    while (open != std::wstring::npos) {
        size_t close = dacl.find(L')', open);
        if (close == std::wstring::npos) break;
        std::vector<std::wstring> f = Fields(dacl.substr(open + 1, close - open - 1));
        open = dacl.find(L'(', close);
        if (f.size() < 6 || f[0] != L"A") continue;
        if (f[1].find(L"IO") != std::wstring::npos) continue;
        const std::wstring& sid = f[5];
        if (IsAdminPrincipal(sid, admin) || (RightsMask(f[2]) & wanted) == 0) continue;
        bool seen = false;
        for (const std::wstring& p : principals) seen = seen || p == sid;
        if (!seen) principals.push_back(sid);
    }
    return principals;
}

}  // namespace

std::vector<std::wstring> NonAdminPrincipals(const std::wstring& sddl, bool read, const std::wstring& admin) {
    return PrincipalsWith(sddl, read ? kReadMask : kWriteMask, admin);
}

std::vector<std::wstring> NonAdminPrincipalsFor(const std::wstring& sddl, FolderRight right, const std::wstring& admin) {
    std::vector<std::wstring> principals = PrincipalsWith(sddl, right == FolderRight::Change ? kWriteMask : kReplaceMask, admin);
    const std::wstring owner = SddlOwner(sddl);
    if (!owner.empty() && !IsAdminPrincipal(owner, admin)) {
        bool seen = false;
        for (const std::wstring& p : principals) seen = seen || p == owner;
        if (!seen) principals.insert(principals.begin(), owner);
    }
    return principals;
}

}  // namespace mw
