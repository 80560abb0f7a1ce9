// The tunnel mode's name.
#include "config/settings.h"

namespace mw {

const wchar_t* TunnelModeName(TunnelMode mode) { return mode == TunnelMode::Config ? L"config" : L"token"; }

}  // namespace mw
