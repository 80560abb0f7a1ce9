// "selftest": the offline checks, passed ones on standard output and failed ones on standard error.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/text.h"
#include "config/loader.h"
#include "diag/self_test.h"
#include "winsvc/lock_down.h"

namespace mw {

// A missing INI stops everything before any check runs. Otherwise every row is printed in order,
// the failed ones are counted, and a single failure makes the result kExitUsage.
int SelfTestCommand(const CommandLine& line) {
    std::wstring missing;
    if (!IniPresent(line.iniPath, &missing)) {
        WriteErr(missing);
        return kExitSettings;
    }
    // RunSelfTest supplies the connector path. The program and INI paths come from here, with line
    // captured by reference.
    const AccessNotes accessNotes = [&line](const std::wstring& connectorPath) {
        return InstallAccessWarnings(ModulePath(), connectorPath, line.iniPath);
    };
    int failures = 0;
    for (const SelfTestRow& row : RunSelfTest(line.iniPath, accessNotes)) {
        if (row.kind == SelfTestRow::Kind::Failed) {
            WriteErr(row.text);
            ++failures;
        } else {
            WriteOut(row.text);
        }
    }
    if (failures == 0) {
        WriteOut(L"全部通过。");
        return kExitDone;
    }
    // For example, three failed rows end with "3 项失败。" on standard error.
    WriteErr(FormatText(L"%d 项失败。", failures));
    return kExitUsage;
}

}  // namespace mw
