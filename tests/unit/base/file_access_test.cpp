// Reading a DACL for the rights of non-administrators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_access.h"

namespace mw {

using Strings = std::vector<std::wstring>;

// NonAdminPrincipals returns writers when its flag is false and readers when it is true, in DACL
// order, leaving out SY, BA and the SID passed as admin. A null DACL or a missing DACL yields WD
// for both, while an empty DACL yields nobody.
TEST(NonAdminPrincipalsTest, FindsWhoMayWriteOrRead) {
    // The descriptors the install sets on the program folder and on the INI.
    const std::wstring lockedFolder = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    // Only SY and BA are granted here, so neither list has anyone.
    const std::wstring lockedIni = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    // What a folder made under C:\ inherits on Windows 7.
    const std::wstring win7Default =
        L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
        L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
    // The DACL grants full access to a user SID; that SID is dropped only when it is passed as the
    // elevated user.
    const std::wstring wine = L"O:S-1-5-21-0-0-0-1000D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;0x1200a9;;;WD)";
    const struct {
        const char* what;
        std::wstring sddl;
        std::wstring admin;
        Strings writers;
        Strings readers;
    } cases[] = {
        {"Windows 7 default", win7Default, L"", {L"AU"}, {L"BU", L"AU"}},
        {"locked folder", lockedFolder, L"", {}, {L"BU"}},
        {"locked INI", lockedIni, L"", {}, {}},
        {"Wine, as the elevated user", wine, L"S-1-5-21-0-0-0-1000", {}, {L"WD"}},
        {"Wine, as someone else", wine, L"", {L"S-1-5-21-0-0-0-1000"}, {L"S-1-5-21-0-0-0-1000", L"WD"}},
        {"null DACL", L"O:BAD:NO_ACCESS_CONTROL", L"", {L"WD"}, {L"WD"}},
        {"no DACL at all", L"O:BA", L"", {L"WD"}, {L"WD"}},
        {"empty DACL", L"O:BAD:P", L"", {}, {}},
        {"append only, deny ignored, SACL not read", L"D:(D;;FA;;;WD)(A;;0x4;;;BU)S:(AU;FA;FA;;;WD)", L"", {L"BU"}, {}},
        {"generic write and delete codes", L"D:(A;;GW;;;S-1-5-21-1)(A;;SD;;;IU)(A;;GR;;;S-1-5-21-1)", L"",
         {L"S-1-5-21-1", L"IU"}, {L"S-1-5-21-1"}},
    };
    // The same descriptor is asked once for writers and once for readers.
    for (const auto& c : cases) {
        EXPECT_EQ(NonAdminPrincipals(c.sddl, false, c.admin), c.writers) << c.what;
        EXPECT_EQ(NonAdminPrincipals(c.sddl, true, c.admin), c.readers) << c.what;
    }
}

// NonAdminPrincipalsFor weighs an owner like a grant of the right. Per the root case, an ACE
// granting LC to AU counts for Change but not for Replace, and the inherit-only AU ACE adds
// neither.
TEST(NonAdminPrincipalsTest, WhoMayChangeOrSwapAFolderOnTheWay) {
    // Windows 7's C:\ lets Authenticated Users add folders to it: that swaps nothing below.
    const std::wstring win7Root =
        L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:PAI(A;;FA;;;BA)(A;OICIIO;GA;;;BA)"
        L"(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
    // A folder an administrator made under C:\ inherits Modify for Authenticated Users: they may rename it.
    const std::wstring madeUnderRoot = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)";
    const struct {
        const char* what;
        std::wstring sddl;
        Strings change;
        Strings replace;
    } cases[] = {
        {"Windows 7 root", win7Root, {L"AU"}, {}},
        {"folder made under the root", madeUnderRoot, {L"AU"}, {L"AU"}},
        {"owned by a user", L"O:S-1-5-21-7-7-7-1001D:P(A;;FA;;;SY)", {L"S-1-5-21-7-7-7-1001"}, {L"S-1-5-21-7-7-7-1001"}},
        {"users may delete its children", L"O:BAD:(A;;0x40;;;BU)", {L"BU"}, {L"BU"}},
        {"locked", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", {}, {}},
    };
    // Change and Replace are asked of the same descriptor; a locked folder yields neither.
    for (const auto& c : cases) {
        EXPECT_EQ(NonAdminPrincipalsFor(c.sddl, FolderRight::Change), c.change) << c.what;
        EXPECT_EQ(NonAdminPrincipalsFor(c.sddl, FolderRight::Replace), c.replace) << c.what;
    }
    // SddlOwner takes the text after "O:" up to the next "G:" or "D:" part, and gives empty when
    // there is no owner.
    EXPECT_EQ(SddlOwner(L"O:BAG:SYD:P"), L"BA");
    EXPECT_EQ(SddlOwner(L"O:S-1-5-21-1D:(A;;FA;;;SY)"), L"S-1-5-21-1");
    EXPECT_EQ(SddlOwner(L"D:(A;;FA;;;SY)"), L"");
    // The built-in administrators SID matches whatever its case; a user SID counts only when it is
    // also passed as the admin SID.
    EXPECT_TRUE(IsAdminPrincipal(L"s-1-5-32-544"));
    EXPECT_TRUE(IsAdminPrincipal(L"S-1-5-21-9", L"S-1-5-21-9"));
    EXPECT_FALSE(IsAdminPrincipal(L"S-1-5-21-9"));
}

}  // namespace mw
