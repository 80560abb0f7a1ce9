// Reading a DACL for the rights of non-administrators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_access.h"

namespace mw {

using Strings = std::vector<std::wstring>;

TEST(NonAdminPrincipalsTest, FindsWhoMayWriteOrRead) {
    // The descriptors the install sets on the program folder and on the INI.
    const std::wstring lockedFolder = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    const std::wstring lockedIni = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    // What a folder made under C:\ inherits on Windows 7.
    const std::wstring win7Default =
        L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
        L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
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
    for (const auto& c : cases) {
        EXPECT_EQ(NonAdminPrincipals(c.sddl, false, c.admin), c.writers) << c.what;
        EXPECT_EQ(NonAdminPrincipals(c.sddl, true, c.admin), c.readers) << c.what;
    }
}

}  // namespace mw
