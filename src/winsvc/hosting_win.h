// The service's control handler and the hostings' stop signal, open to a test that calls the handler
// as the service manager would (Windows files only).
#pragma once

#include <cstdint>

#include "base/stop_signal.h"
#include "base/win.h"

namespace mw {

// At SERVICE_CONTROL_SHUTDOWN all services share a short budget and checkpoints are ignored: the
// connector is given this long at most.
constexpr uint32_t kServiceShutdownGraceMs = 3000;

// Stop: a stop request. Preshutdown: a shutdown with stop_timeout in full. Shutdown: a shutdown with
// kServiceShutdownGraceMs at most. Each reports STOP_PENDING (when the service is registered) first.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context);

// The signal every hosting raises at a stop; made once, never destroyed.
StopSignal& HostingStopSignal();

}  // namespace mw
