// "version": the program's version and build, and the Windows it runs on.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/version.h"

namespace mw {

int VersionCommand(const CommandLine&) {
    WriteOut(FormatText(L"mosswarden " MW_VERSION_TEXT_W L" (Win7 SP1 目标构建, 本进程 %s)", BuildArchWord()));
    WriteOut(DescribeOs(GetOsVersionInfo()));
    return kExitDone;
}

}  // namespace mw
