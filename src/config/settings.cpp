// The tunnel mode's name and the word of an automatic metrics port.
#include "config/settings.h"

namespace mw {

const wchar_t kAutoMetrics[] = L"auto";

const wchar_t* TunnelModeName(TunnelMode mode) { return mode == TunnelMode::Config ? L"config" : L"token"; }

}  // namespace mw
