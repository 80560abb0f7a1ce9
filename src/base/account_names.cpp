// The display form of an account in messages.
#include "base/account_names.h"

namespace mw {

std::wstring AccountDisplayName(const std::wstring& sid, const AccountLookup& lookup) {
    if (!lookup.found || lookup.name.empty()) return sid;
    return lookup.domain.empty() ? lookup.name : lookup.domain + L"\\" + lookup.name;
}

}  // namespace mw
