// The "health" line and exit code, for scripts and monitoring.
#pragma once

#include <string>

#include "supervisor/tunnel_check.h"

namespace mw {

// "健康: 就绪（N 条连接）", "健康: 未就绪（N 条连接）" or "健康: 未运行（<why>）".
std::wstring HealthLine(const HealthAnswer& answer);
// 0 ready, 1 not ready, 2 no answer from this INI's connector or the settings cannot be read.
int HealthExitCode(const HealthAnswer& answer);

}  // namespace mw
