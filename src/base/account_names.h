// Account names for messages: "BUILTIN\Users" rather than "BU" or a bare SID.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mw {

// What looking one SID up gave.
struct AccountLookup {
    bool found = false;  // false: no such account is known (ERROR_NONE_MAPPED) or the lookup failed
    std::wstring domain;
    std::wstring name;
};

// Pure: "DOMAIN\name", "name" for an account without a domain (Everyone), or `sid` when nothing was found.
std::wstring AccountDisplayName(const std::wstring& sid, const AccountLookup& lookup);

// Looks up one SID in its "S-1-..." form. A domain SID may block for a long time while the domain
// controller cannot be reached.
using AccountLookupFn = std::function<AccountLookup(const std::wstring& sid)>;

// The display names of `sids`, in order. The lookups run one after another on a thread of their own,
// waited for at most `waitMs` in all: a SID whose lookup has not come back by then is shown as itself.
// The thread keeps what it uses, so it may finish after the return.
std::vector<std::wstring> AccountDisplayNames(const std::vector<std::wstring>& sids, const AccountLookupFn& lookup,
                                              uint32_t waitMs);

// LookupAccountSid, whose names come in the system's language.
AccountLookup LookupAccount(const std::wstring& sid);
// The "S-1-..." form of a SID as SDDL writes it ("BU" is "S-1-5-32-545"); the text itself when it is
// no SID.
std::wstring SidString(const std::wstring& sddlSid);
// AccountDisplayNames with LookupAccount and a wait of 2 s, for the SIDs as an SDDL text names them.
std::vector<std::wstring> AccountNamesOf(const std::vector<std::wstring>& sddlSids);

}  // namespace mw
