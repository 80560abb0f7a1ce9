// Reading the INI a registered command line supervises.
#include "winsvc/service_supervision.h"

#include <gtest/gtest.h>

#include "winsvc/service_control.h"

namespace mw {
namespace {

// Without --ini, the INI is mosswarden.ini in the program's folder. The flag is matched in any
// case, and an unquoted program path or value is accepted. --ini with no value and a blank line
// both fail.
TEST(ServiceSupervision, ParsesTheCommandLinesThisProgramRegisters) {
    struct Case {
        const char* what;
        std::wstring line;
        bool ok;
        std::wstring exe;
        std::wstring ini;
    };
    const Case cases[] = {
        {"default INI beside the program", ServiceCommandLine(L"C:\\Program Files\\m w\\mosswarden.exe"), true,
         L"C:\\Program Files\\m w\\mosswarden.exe", L"C:\\Program Files\\m w\\mosswarden.ini"},
        {"an --ini of its own", ServiceCommandLine(L"C:\\m\\mosswarden.exe", L"D:\\conf dir\\site.ini"), true,
         L"C:\\m\\mosswarden.exe", L"D:\\conf dir\\site.ini"},
        {"unquoted, --INI in capitals, a bare value", L"C:\\m\\mw.exe --service --INI D:\\s.ini", true,
         L"C:\\m\\mw.exe", L"D:\\s.ini"},
        {"--ini without a value", L"\"C:\\m\\mw.exe\" --service --ini", false, L"", L""},
        {"blank", L"   ", false, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceTarget target;
        ASSERT_EQ(ParseServiceCommandLine(c.line, &target), c.ok);
        // The target's fields are checked only after a successful parse.
        if (!c.ok) continue;
        EXPECT_EQ(target.exePath, c.exe);
        EXPECT_EQ(target.iniPath, c.ini);
    }
}

// SupervisesIni needs targetKnown and matches the path despite case and slash differences.
// SupervisesIniNow also needs stateKnown and a state of 2, 4 or 5 (start pending, running,
// continue pending). States 1, 3 and 7 do not count.
TEST(ServiceSupervision, WhetherItSupervisesThisIniAndRunsNow) {
    ServiceSupervision service;
    service.installed = true;
    service.targetKnown = true;
    service.target.iniPath = L"C:\\M\\mosswarden.ini";
    EXPECT_TRUE(SupervisesIni(service, L"c:/m/MOSSWARDEN.ini"));
    EXPECT_FALSE(SupervisesIni(service, L"C:\\other\\mosswarden.ini"));
    EXPECT_FALSE(SupervisesIniNow(service, L"C:\\M\\mosswarden.ini"));  // state unknown
    service.stateKnown = true;
    for (uint32_t state : {2u, 4u, 5u}) {
        service.state = state;
        EXPECT_TRUE(SupervisesIniNow(service, L"C:\\M\\mosswarden.ini")) << state;
    }
    for (uint32_t state : {1u, 3u, 7u}) {
        service.state = state;
        EXPECT_FALSE(SupervisesIniNow(service, L"C:\\M\\mosswarden.ini")) << state;
    }
    service.targetKnown = false;
    service.state = 4;
    EXPECT_FALSE(SupervisesIni(service, L"C:\\M\\mosswarden.ini"));
}

}  // namespace
}  // namespace mw
