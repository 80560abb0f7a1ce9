// Makes sure a verified cloudflared.exe of the right machine type is in place.
#pragma once

#include <string>

#include "base/process.h"
#include "config/settings.h"

namespace mw {

class StopSignal;

// "<connector> --version", run in ExeDir() for at most 20 s (then killed), with its output trimmed.
// hostJob: the hosting's job, or null outside a hosting.
CapturedRun RunConnectorVersion(const std::wstring& connector, const HostJob* hostJob);

// Logs every decision. connectorPathOut gets the connector path before any file is examined, so it
// is set on failure too. The old executable is replaced only after every check passed. A raised
// stop (may be null) ends a running download early: false, with a WARN line in place of the
// troubleshooting advice. The "--version" runs are started in hostJob when it is given. On failure
// error (optional) gets the last ERROR line's text, for a caller whose log could not be written.
bool EnsureConnector(const Config& config, bool forceDownload, const StopSignal* stop = nullptr,
                     std::wstring* connectorPathOut = nullptr, const HostJob* hostJob = nullptr,
                     std::wstring* error = nullptr);

}  // namespace mw
