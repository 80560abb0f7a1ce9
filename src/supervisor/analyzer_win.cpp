// The analyzer bound to the process-wide logger and the system tick count.
#include "base/logger.h"
#include "base/text.h"
#include "base/win.h"
#include "supervisor/analyzer.h"
#include "supervisor/events.h"

namespace mw {

void AnalyzeConnectorLine(Logger& logger, ConnectorRunState& state, const std::wstring& line) {
    // Read before the analysis, so only the line that flips the flag raises the event.
    const bool wasRegistered = state.registered.load(std::memory_order_relaxed);
    // One tick serves both the log line and the event, so both report the same number of seconds.
    const uint64_t now = GetTickCount64();
    AnalyzeLine(state, line, now, [&logger](const wchar_t* level, const std::wstring& text) { logger.Write(level, text); });
    if (!wasRegistered && state.registered.load(std::memory_order_relaxed)) {
        ReportSupervisorEvent(SupervisorEvent::TunnelRegistered,
                              {FormatText(L"%u", static_cast<unsigned>((now - state.startTick) / 1000))});
    }
}

}  // namespace mw
