// The proxy value's parts: the address WinHTTP gets, the decoded credentials, the shown and the masked forms.
#include "base/proxy_setting.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(ProxySetting, PartsDisplayAndSecrets) {
    struct Case {
        const wchar_t* setting;
        const wchar_t* address;
        const wchar_t* user;
        const wchar_t* password;
        bool credentials;
        const wchar_t* shown;
        std::vector<std::wstring> secrets;
    } cases[] = {
        {L"http://audit:S3cr3t!pw@127.0.0.1:19161", L"127.0.0.1:19161", L"audit", L"S3cr3t!pw", true,
         L"http://****:****@127.0.0.1:19161", {L"S3cr3t!pw", L"audit"}},
        // Percent-escapes are UTF-8; the password keeps an unescaped "@" and "/", the host never has one.
        {L" http://DOMAIN%5Cops:p%40ss/w@rd@proxy.corp:8080/ ", L"proxy.corp:8080", L"DOMAIN\\ops", L"p@ss/w@rd", true,
         L"http://****:****@proxy.corp:8080/", {L"p%40ss/w@rd", L"p@ss/w@rd", L"DOMAIN%5Cops", L"DOMAIN\\ops"}},
        {L"http://%E5%BC%A0%E4%B8%89:%E5%AF%86@p:1", L"p:1", L"张三", L"密", true, L"http://****:****@p:1",
         {L"%E5%AF%86", L"密", L"%E5%BC%A0%E4%B8%89"}},
        // A user alone, a user of two letters (masked nowhere, shown nowhere), an empty password.
        {L"ops@p:3128", L"p:3128", L"ops", L"", true, L"****@p:3128", {L"ops"}},
        {L"http://ab:x@p:3128", L"p:3128", L"ab", L"x", true, L"http://****:****@p:3128", {L"x"}},
        {L"http://u:@p:3128", L"p:3128", L"u", L"", true, L"http://****:****@p:3128", {}},
        // No credentials: the address as before, a trailing "/" dropped, a per-scheme list untouched.
        {L"http://127.0.0.1:7890", L"127.0.0.1:7890", L"", L"", false, L"http://127.0.0.1:7890", {}},
        {L"127.0.0.1:7890/", L"127.0.0.1:7890/", L"", L"", false, L"127.0.0.1:7890/", {}},
        {L"http=p1:80;https=p2:443", L"http=p1:80;https=p2:443", L"", L"", false, L"http=p1:80;https=p2:443", {}},
        {L"  ", L"", L"", L"", false, L"", {}},
        // A broken escape stays as written.
        {L"u:100%@p:1", L"p:1", L"u", L"100%", true, L"****:****@p:1", {L"100%"}},
    };
    for (const Case& c : cases) {
        const ProxySetting parsed = ParseProxySetting(c.setting);
        EXPECT_EQ(parsed.address, c.address) << c.setting;
        EXPECT_EQ(parsed.user, c.user) << c.setting;
        EXPECT_EQ(parsed.password, c.password) << c.setting;
        EXPECT_EQ(parsed.credentials, c.credentials) << c.setting;
        EXPECT_EQ(ProxyDisplayText(c.setting), c.shown) << c.setting;
        EXPECT_EQ(ProxySecrets(c.setting), c.secrets) << c.setting;
    }
}

}  // namespace
}  // namespace mw
