// Makes sure a verified cloudflared.exe of the right machine type is in place, and holds it until it starts.
#pragma once

#include <string>

#include "base/handles.h"
#include "base/process.h"
#include "config/settings.h"
#include "provision/plan.h"
#include "provision/proof.h"

namespace mw {

class StopSignal;

// "<connector> --version", run in ExeDir() for at most 20 s (then killed), with its output trimmed.
// hostJob: the hosting's job, or null outside a hosting.
CapturedRun RunConnectorVersion(const std::wstring& connector, const HostJob* hostJob);

// Runs every check on the file at `path` against the plan's architecture and checksum and the
// configured version, reading it through one handle opened with read sharing only. The "--version"
// run (only when no checksum is known) is started in hostJob when it is given, while that handle is
// open. `held` (may be null) gets the handle whenever the file could be opened. Logs nothing.
ConnectorProof ProveConnector(const std::wstring& path, const ConnectorPlan& plan,
                              const std::wstring& configuredVersion, const ProofRules& rules, const HostJob* hostJob,
                              UniqueHandle* held);

// The connector as provisioning proved it: its path, and the handle its proof read it through, open
// with read sharing only, so that until it closes nobody can write, replace, rename or delete the file.
// Whoever starts the connector lets the handle go only once the start has returned: what runs is what
// was proven.
struct ProvenConnector {
    std::wstring path;
    UniqueHandle file;
};

// Who asks for the connector.
struct ProvisionCaller {
    const StopSignal* stop = nullptr;  // a raised stop ends a running download early
    const HostJob* hostJob = nullptr;  // the "--version" runs are started in it
    // An administrator's command or the service: a download that matches no known checksum is refused
    // before anything runs it.
    bool elevated = false;
};

// Logs every decision. connector->path is set before any file is examined, so also on failure;
// connector->file holds the proven file on success. The old executable is replaced only after every
// check passed. A raised stop ends a running download early: false, with a WARN line in place of the
// troubleshooting advice. On failure error (optional) gets the last ERROR line's text, for a caller
// whose log could not be written.
bool EnsureConnector(const Config& config, bool forceDownload, const ProvisionCaller& caller,
                     ProvenConnector* connector, std::wstring* error = nullptr);

}  // namespace mw
