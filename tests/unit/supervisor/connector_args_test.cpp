// The connector's argument string and the environment that carries the token.
#include "supervisor/connector_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw {
namespace {

// The token never appears in the arguments: it travels only as TUNNEL_TOKEN, and only in token
// mode with a non-empty token. Extra arguments sit between "tunnel" and "run". Config mode adds a
// quoted --config path, since the path holds spaces.
TEST(ConnectorArgs, ShapesByModeAndExtraArguments) {
    struct Case {
        TunnelMode mode;
        std::wstring token;
        std::wstring extra;
        std::wstring args;
        bool tokenInEnvironment;
    };
    const std::wstring yml = L"C:\\Program Files\\mw\\config.yml";
    const std::vector<Case> cases = {
        {TunnelMode::Token, L"secret-token", L"", L"--no-autoupdate tunnel run", true},
        {TunnelMode::Token, L"", L"", L"--no-autoupdate tunnel run", false},
        {TunnelMode::Token, L"secret-token", L"--loglevel debug --edge-ip-version 4",
         L"--no-autoupdate tunnel --loglevel debug --edge-ip-version 4 run", true},
        {TunnelMode::Config, L"secret-token", L"",
         L"--no-autoupdate tunnel --config \"C:\\Program Files\\mw\\config.yml\" run", false},
        {TunnelMode::Config, L"", L"--protocol http2",
         L"--no-autoupdate tunnel --config \"C:\\Program Files\\mw\\config.yml\" --protocol http2 run", false},
    };
    for (const Case& c : cases) {
        Config config;
        config.tunnel.mode = c.mode;
        config.tunnel.token = c.token;
        config.tunnel.extra_args = c.extra;
        std::wstring args = BuildConnectorArgs(config, yml);
        EXPECT_EQ(args, c.args);
        // Checked on every row, including config-mode rows that still carry a token.
        EXPECT_EQ(args.find(L"secret-token"), std::wstring::npos);
        // An empty metrics address adds no TUNNEL_METRICS, so the environment holds the token or
        // nothing.
        EnvironmentList env = BuildConnectorEnvironment(config, L"");
        if (c.tokenInEnvironment) {
            EXPECT_EQ(env, (EnvironmentList{{L"TUNNEL_TOKEN", c.token}}));
        } else {
            EXPECT_TRUE(env.empty());
        }
    }
}

// A non-empty metrics address is added as TUNNEL_METRICS after any token. In config mode it is the
// only entry, and the argument string never names metrics.
TEST(ConnectorArgs, TheMetricsAddressOfTheRunTravelsInTheEnvironment) {
    Config config;
    config.tunnel.token = L"secret-token";
    EXPECT_EQ(BuildConnectorEnvironment(config, L"127.0.0.1:0"),
              (EnvironmentList{{L"TUNNEL_TOKEN", L"secret-token"}, {L"TUNNEL_METRICS", L"127.0.0.1:0"}}));
    config.tunnel.mode = TunnelMode::Config;
    config.supervisor.metrics = L"127.0.0.1:9000";
    EXPECT_EQ(BuildConnectorEnvironment(config, L"127.0.0.1:9000"), (EnvironmentList{{L"TUNNEL_METRICS", L"127.0.0.1:9000"}}));
    EXPECT_EQ(BuildConnectorArgs(config, L"c.yml").find(L"metrics"), std::wstring::npos);
}

}  // namespace
}  // namespace mw
