// The next steps after a failed request, one sentence each: the network check prints them, provisioning numbers them.
#pragma once

#include <string>
#include <vector>

#include "net/outcome.h"

namespace mw {

// What to do about `outcome`; viaProxy says whether the request went through a proxy. The TLS
// advice (Windows updates, --tlsfix) comes only for a handshake that failed on protocols or cipher
// suites, never for a certificate.
std::vector<std::wstring> NetAdvice(const NetOutcome& outcome, bool viaProxy);

}  // namespace mw
