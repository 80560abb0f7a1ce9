// The severity of each supervisor event and the process-wide sink that receives them.
#include "supervisor/events.h"

#include <atomic>

namespace mw {

namespace {

// Atomic because the supervisor thread and the output pump may report while the hosting sets the
// sink.
std::atomic<EventSink> g_sink{nullptr};

}  // namespace

EventSeverity SeverityOf(SupervisorEvent event) {
    switch (event) {
        case SupervisorEvent::ConnectorExited:
        case SupervisorEvent::TunnelNotReady:
        case SupervisorEvent::IniReloadFailed:
        case SupervisorEvent::SecretRestored:
            return EventSeverity::Warning;
        case SupervisorEvent::ProvisionFailed:
            return EventSeverity::Error;
        default:
            return EventSeverity::Information;
    }
}

std::vector<SupervisorEvent> AllSupervisorEvents() {
    std::vector<SupervisorEvent> events;
    // Yields the ten IDs 1000 through 1009, which the enum fills without gaps.
    for (uint32_t id = 1000; id <= 1009; ++id) events.push_back(static_cast<SupervisorEvent>(id));
    return events;
}

void SetEventSink(EventSink sink) { g_sink.store(sink); }

void ReportSupervisorEvent(SupervisorEvent event, const std::vector<std::wstring>& inserts) {
    // Loaded once, so the sink that gets called is the same one that was tested for null.
    EventSink sink = g_sink.load();
    if (sink != nullptr) sink(event, inserts);
}

}  // namespace mw
