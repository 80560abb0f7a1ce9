#include "winsvc/hosting_win.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// The handler is called directly, as the service manager would call it: the stop it raises carries
// the reason the log and the state file show, and the limit the connector is given.
TEST(ServiceControlHandler, StopPreshutdownAndShutdownRaiseTheirStop) {
    StopSignal& stop = HostingStopSignal();
    if (stop.NativeHandle() == nullptr) {
        ASSERT_TRUE(stop.Create());
    }
    struct Case {
        DWORD control;
        StopReason reason;
        uint32_t limitMs;
    } cases[] = {
        {SERVICE_CONTROL_STOP, StopReason::Request, kNoGraceLimit},
        {SERVICE_CONTROL_PRESHUTDOWN, StopReason::Shutdown, kNoGraceLimit},
        {SERVICE_CONTROL_SHUTDOWN, StopReason::Shutdown, kServiceShutdownGraceMs},
    };
    for (const Case& c : cases) {
        stop.Lower();
        ASSERT_FALSE(stop.Requested());
        EXPECT_EQ(ServiceControlHandler(c.control, 0, nullptr, nullptr), DWORD(NO_ERROR)) << c.control;
        EXPECT_TRUE(stop.Requested()) << c.control;
        EXPECT_EQ(stop.Reason(), c.reason) << c.control;
        EXPECT_EQ(stop.GraceLimitMs(), c.limitMs) << c.control;
    }
    // Shutdown after preshutdown only shortens the wait: still a shutdown.
    stop.Lower();
    ServiceControlHandler(SERVICE_CONTROL_PRESHUTDOWN, 0, nullptr, nullptr);
    ServiceControlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr);
    EXPECT_EQ(stop.Reason(), StopReason::Shutdown);
    EXPECT_EQ(stop.GraceLimitMs(), kServiceShutdownGraceMs);
    stop.Lower();
    EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_PAUSE, 0, nullptr, nullptr), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_FALSE(stop.Requested());
}

}  // namespace
}  // namespace mw
