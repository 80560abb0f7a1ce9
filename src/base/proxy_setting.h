// The INI proxy value taken apart: the address WinHTTP is given and the credentials for a 407.
#pragma once

#include <string>
#include <vector>

namespace mw {

// "http://user:password@host:port" and its shorter forms. The loader masks the credentials and the
// download engine answers a proxy's 407 with them, so both read the value the same way.
struct ProxySetting {
    // host:port (or a WinHTTP list of per-scheme entries), trimmed, without "scheme://", user
    // information and any path.
    std::wstring address;
    std::wstring user;      // percent-decoded; empty when none was given
    std::wstring password;  // percent-decoded
    bool credentials = false;  // "user:password@" or "user@" was written
};

ProxySetting ParseProxySetting(const std::wstring& setting);
// The trimmed setting as it may be shown: the user information becomes "****@", or "****:****@"
// when a password was written.
std::wstring ProxyDisplayText(const std::wstring& setting);
// What no log line may show: the password (as written and decoded) and the user name (the same),
// the user name only from three characters on, since a shorter one would mask those letters in
// every line and the program itself never shows it.
std::vector<std::wstring> ProxySecrets(const std::wstring& setting);

}  // namespace mw
