// Makes sure a verified cloudflared.exe of the right machine type is in place.
#pragma once

#include <string>

#include "config/settings.h"

namespace mw {

class StopSignal;

// Logs every decision. connectorPathOut gets the connector path before any file is examined, so it
// is set on failure too. The old executable is replaced only after every check passed. A raised
// stop (may be null) ends a running download early: false, with a WARN line in place of the
// troubleshooting advice.
bool EnsureConnector(const Config& config, bool forceDownload, const StopSignal* stop = nullptr,
                     std::wstring* connectorPathOut = nullptr);

}  // namespace mw
