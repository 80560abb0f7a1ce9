// "tlsfix": writes the TLS 1.2 registry values and reports each group.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "diag/tls_fix.h"

namespace mw {

int TlsFixCommand(const CommandLine&) {
    for (const std::wstring& text : TlsFixReportLines(ApplyTlsFix())) WriteOut(text);
    return kExitDone;
}

}  // namespace mw
