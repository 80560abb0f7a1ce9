// The three hostings of the supervisor: console foreground, hidden console, Windows service.
#pragma once

#include <string>

namespace mw {

// "run" (daemon false) and "daemon": 2 when the settings cannot be prepared, 6 when another supervisor
// of this user holds the same INI or the service supervises it (also when the service takes it over
// while this one runs), else the supervisor's 0.
int HostSupervisor(const std::wstring& iniPath, bool daemon);

// "service": runs under the service control manager on `iniPath` (the registration carries "--ini"
// for an INI other than the default); from a console it falls back to "run".
int RunServiceDispatcher(const std::wstring& iniPath);

}  // namespace mw
