// The limit the settings and the download engine share: how many segments one download may run.
#pragma once

namespace mw {

// The loader clamps `chunks` to it; the engine never plans more, and clears this many segment names.
constexpr int kMaxSegments = 16;

}  // namespace mw
