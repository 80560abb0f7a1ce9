// Addresses, the listeners in the way of an address, and the ports a process serves.
#include "base/tcp_listeners.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(TcpListeners, Ipv4Text) {
    EXPECT_EQ(ParseIpv4(L"127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(ParseIpv4(L"192.0.2.255"), 0xC00002FFu);
    EXPECT_EQ(ParseIpv4(L"0.0.0.0"), 0u);
    for (const wchar_t* bad : {L"", L"localhost", L"127.0.0", L"127.0.0.1.5", L"256.0.0.1", L"1..2.3", L"[::1]"}) {
        EXPECT_EQ(ParseIpv4(bad), 0u) << bad;
    }
}

TEST(TcpListeners, WhoIsInTheWayAndWhatAProcessServes) {
    const std::vector<TcpListener> listeners = {
        {0x7F000001, 20241, 900},   // a program on the loopback address
        {0, 8080, 4},               // HTTP.sys on every address
        {0xC0000207, 9000, 900},    // a LAN address: not reachable as 127.0.0.1
        {0x7F000001, 54321, 3080},  // a connector's metrics
        {0x7F000001, 54322, 3080},
    };
    struct Case {
        uint32_t address;
        uint16_t port;
        std::vector<uint32_t> holders;
    } cases[] = {
        {0x7F000001, 20241, {900}},
        {0, 20241, {900}},            // every address collides with any
        {0x7F000002, 20241, {}},      // another loopback address does not
        {0x7F000001, 8080, {4}},      // a listener on every address collides with any
        {0x7F000001, 9000, {}},
        {0xC0000207, 9000, {900}},
        {0x7F000001, 20242, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> holders;
        for (const TcpListener& l : ListenersInTheWay(listeners, c.address, c.port)) holders.push_back(l.pid);
        EXPECT_EQ(holders, c.holders) << c.address << ":" << c.port;
    }
    EXPECT_EQ(LocalPortsOf(listeners, 3080), (std::vector<uint16_t>{54321, 54322}));
    EXPECT_EQ(LocalPortsOf(listeners, 900), (std::vector<uint16_t>{20241}));
    EXPECT_EQ(LocalPortsOf(listeners, 4), (std::vector<uint16_t>{8080}));
    EXPECT_TRUE(LocalPortsOf(listeners, 0).empty());
}

}  // namespace
}  // namespace mw
