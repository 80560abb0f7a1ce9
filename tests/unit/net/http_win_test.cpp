// URL cracking, request options and headers, and the named proxy, against the fault server.
#include <algorithm>
#include <atomic>
#include <memory>

#include "net/deadline_run.h"
#include "net/http.h"
#include "net/http_text.h"
#include "net/request_rules.h"
#include "net_fixture.h"

namespace mw {
namespace {

TEST(CrackUrl, Table) {
    struct Case {
        const wchar_t* url;
        bool valid;
        const wchar_t* host;
        const wchar_t* path;
        uint16_t port;
        bool secure;
    } cases[] = {
        {L"https://github.com/cloudflare/cloudflared/releases/download/2023.10.0/cloudflared-windows-amd64.exe",
         true, L"github.com", L"/cloudflare/cloudflared/releases/download/2023.10.0/cloudflared-windows-amd64.exe",
         443, true},
        {L"http://127.0.0.1:8080/a/b?x=1&y=2#frag", true, L"127.0.0.1", L"/a/b?x=1&y=2#frag", 8080, false},
        {L"http://host", true, L"host", L"", 80, false},
        {L"ftp://host/file", false, L"", L"", 0, false},
        {L"host/file", false, L"", L"", 0, false},
        {L"", false, L"", L"", 0, false},
    };
    for (const Case& c : cases) {
        CrackedUrl cracked = CrackUrl(c.url);
        EXPECT_EQ(cracked.valid, c.valid) << c.url;
        if (!c.valid) continue;
        EXPECT_EQ(cracked.host, c.host);
        EXPECT_EQ(cracked.path, c.path);
        EXPECT_EQ(cracked.port, c.port);
        EXPECT_EQ(cracked.secure, c.secure);
    }
    EXPECT_FALSE(CrackUrl(L"http://" + std::wstring(1100, L'h') + L"/x").valid);
}

TEST(HttpRequestOpen, BadUrlsNameTheUrl) {
    for (const wchar_t* url : {L"ftp://127.0.0.1/x", L"no scheme at all", L""}) {
        HttpRequest request;
        NetOutcome outcome = request.Open(url, TransferOpenOptions(L"", 30));
        EXPECT_EQ(outcome.result, NetResult::BadUrl) << url;
        EXPECT_NE(outcome.code, 0u) << url;
        EXPECT_EQ(NetOutcomeText(outcome), std::wstring(L"URL 解析失败: ") + url);
    }
}

using HttpRequestTest = NetTest;

TEST_F(HttpRequestTest, RangeLineQueryAndHeaders) {
    HttpRequest request;
    ASSERT_TRUE(request.Open(Url(L"/file/4096", L"longheader=600"), TransferOpenOptions(L"", 30)).ok());
    ASSERT_TRUE(request.Send(0, 0, true).ok());
    EXPECT_EQ(request.StatusCode(), 206u);
    std::wstring value;
    EXPECT_TRUE(request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"Content-Range", &value));
    EXPECT_EQ(value, L"bytes 0-0/4096");
    EXPECT_TRUE(request.QueryHeaderText(WINHTTP_QUERY_CONTENT_LENGTH, nullptr, &value));
    EXPECT_EQ(value, L"1");
    EXPECT_FALSE(request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"X-Long", &value)) << "600 characters do not fit";
    EXPECT_FALSE(request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"X-Absent", &value));
    request.Close();
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"bytes=0-0"});
}

TEST_F(HttpRequestTest, BlankOrNoProxyIsDirectAndSchemeProxyIsNamed) {
    for (const HttpOpenOptions& options :
         {TransferOpenOptions(L"  ", 30), TransferOpenOptions(ProxyUrl(), 30), LocalOpenOptions()}) {
        HttpRequest request;
        ASSERT_TRUE(request.Open(Url(L"/file/10"), options).ok());
        ASSERT_TRUE(request.Send(0, 0, false).ok());
        EXPECT_EQ(request.StatusCode(), 200u);
    }
    std::string passed = ProxyLog();
    EXPECT_EQ(std::count(passed.begin(), passed.end(), '\n'), 1) << passed;
    EXPECT_EQ(ServerRanges().size(), 3u);
}

TEST_F(HttpRequestTest, RefusedConnectionFailsSend) {
    HttpRequest request;
    ASSERT_TRUE(request.Open(L"http://127.0.0.1:1/x", TransferOpenOptions(L"", 30)).ok());
    NetOutcome outcome = request.Send(0, 0, false);
    EXPECT_EQ(outcome.result, NetResult::RequestFailed);
    EXPECT_EQ(outcome.code, 12029u);
    EXPECT_EQ(NetOutcomeText(outcome), L"请求失败: 12029: 无法连接到服务器");
    EXPECT_EQ(request.StatusCode(), 0u);
}

// The record's receive time-out bounds a body read, and the read reports the time-out's code
// (Wine passes on the socket's WSAETIMEDOUT where Windows says ERROR_WINHTTP_TIMEOUT).
TEST_F(HttpRequestTest, ReceiveTimeOutOfTheOptionsEndsASilentBody) {
    HttpOpenOptions options = LocalOpenOptions();
    HttpRequest request;
    ASSERT_TRUE(request.Open(Url(L"/file/100000", L"stall=30&stall_at=0"), options).ok());
    ASSERT_TRUE(request.Send(0, 0, false).ok());
    EXPECT_EQ(request.StatusCode(), 200u);
    uint32_t available = 0;
    NetOutcome outcome = request.QueryAvailable(&available);
    EXPECT_EQ(outcome.result, NetResult::ReadFailed);
    EXPECT_TRUE(outcome.code == ERROR_WINHTTP_TIMEOUT || outcome.code == WSAETIMEDOUT) << outcome.code;
    EXPECT_GT(ServerActive(), 0) << "the server's 30 s pause still runs";
}

// A server that takes the request and never answers: WinHTTP itself would wait for ever (so would
// Wine's); the header limit ends the wait while the server is still silent, and the text says
// which limit it was. A deadline nearer than the header limit ends it sooner, saying so.
TEST_F(HttpRequestTest, TheHeaderLimitAndTheDeadlineEndASilentServer) {
    HttpRequest silent;
    ASSERT_TRUE(silent.Open(Url(L"/file/10", L"silent=1"), TransferOpenOptions(L"", 30, 1)).ok());
    NetOutcome outcome = silent.Send(0, 0, false);
    EXPECT_EQ(NetOutcomeText(outcome), L"1 秒内没有收到服务器的响应");
    EXPECT_EQ(ServerActive(), 1) << "the server is still silent";

    HttpOpenOptions options = TransferOpenOptions(L"", 30, 30);
    options.deadline = GetTickCount64() + 1000;
    options.deadlineSeconds = 600;
    HttpRequest late;
    ASSERT_TRUE(late.Open(Url(L"/file/10", L"silent=1"), options).ok());
    EXPECT_EQ(NetOutcomeText(late.Send(0, 0, false)), L"600 秒内没有完成");
    EXPECT_EQ(ServerActive(), 2);
    ReleaseSilent();
}

// The watchdog, should a wait outlast its deadline: it closes the request's handles, which Wine 8
// does not let end a synchronous call (Windows does), so the caller goes on without the transfer,
// which ends by itself once its call returns and then knows its handles were taken.
TEST_F(HttpRequestTest, TheCallerGoesOnAtTheDeadlineWhileTheBlockedCallIsLeftBehind) {
    struct Work {
        std::shared_ptr<RequestWatch> watch = std::make_shared<RequestWatch>();
        std::wstring url;
        NetOutcome outcome;
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<Work> work = std::make_shared<Work>();
    work->url = Url(L"/file/10", L"silent=1");
    // No limit of the request's own comes first: only the watchdog can end this wait.
    const uint64_t deadline = GetTickCount64() + 500;
    const bool ended = RunWithDeadline(
        [work]() {
            HttpOpenOptions options = TransferOpenOptions(L"", 120, 120);
            options.watch = work->watch.get();
            options.deadlineSeconds = 120;
            HttpRequest request;
            work->outcome = request.Open(work->url, options);
            if (work->outcome.ok()) work->outcome = request.Send(0, 0, false);
            work->ended = true;
        },
        deadline, work->watch);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(work->ended) << "Wine ended the blocked call after all: the caller need not leave it";
    EXPECT_EQ(ServerActive(), 1) << "the server never answered";

    ReleaseSilent();
    for (int i = 0; i < 300 && !work->ended; ++i) Sleep(100);
    ASSERT_TRUE(work->ended) << "the left call never returned";
    EXPECT_EQ(work->outcome.result, NetResult::DeadlinePassed);
}

// A proxy's 407 is answered with the credentials of the proxy setting (Basic here: Wine has NTLM
// only with Samba's winbind); without them, or with the wrong ones, the text says what to write.
TEST_F(HttpRequestTest, AProxyThatAsksForCredentials) {
    const std::wstring proxyHost = L"127.0.0.1:" + proxyPort_;
    struct Case {
        std::wstring proxy;
        std::wstring offered;
        std::wstring text;
        std::string authSent;  // the scheme of the last request that reached the proxy
    } cases[] = {
        {L"http://audit:S3cr3t%21pw@" + proxyHost, L"Basic", L"", "Basic"},
        {L"http://" + proxyHost, L"Basic", L"代理要求认证：在 proxy= 里写 http://用户:密码@主机:端口", "-"},
        {L"http://audit:wrong@" + proxyHost, L"Basic", L"代理拒绝了 proxy= 里的用户名和密码（HTTP 407）", "Basic"},
        // Negotiate without credentials: the program's own identity, which Wine without Samba's
        // winbind cannot give; the proxy turns it down and the text says what to write instead.
        {L"http://" + proxyHost, L"Negotiate,NTLM",
         L"代理不接受本程序的身份（在服务里是本机的计算机账户，工作组里即匿名）：在 proxy= 里写 http://用户:密码@主机:端口", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.proxy));
        tag_ += L"a";
        HttpRequest request;
        ASSERT_TRUE(request.Open(Url(L"/file/10", L"proxyauth=" + c.offered + L"&proxycred=audit:S3cr3t!pw"),
                                 TransferOpenOptions(c.proxy, 30))
                        .ok());
        NetOutcome outcome = request.Send(0, 0, false);
        EXPECT_EQ(NetOutcomeText(outcome), c.text);
        if (c.text.empty()) {
            EXPECT_EQ(request.StatusCode(), 200u);
        }
        const std::string log = ProxyLog();
        EXPECT_EQ(log.substr(log.rfind(" auth=") + 6, c.authSent.size() + 1), c.authSent + "\n") << log;
    }
}

// Where a redirect leads: in a loop, or to a scheme WinHTTP does not speak (never through it).
TEST_F(HttpRequestTest, RedirectLoopsAndUnsupportedTargets) {
    struct Case {
        std::wstring query;
        std::wstring text;
    } cases[] = {
        {L"redirect=self", L"请求失败: 12156: 重定向过多"},
        // Wine 8 fails some of these with 12152 and "follows" others to a garbled path on the same server.
        {L"redirect=ftp://127.0.0.1/cf.exe", L"请求失败: 12156: 重定向到不支持的地址 ftp://127.0.0.1/cf.exe"},
        {L"redirect=ftp://127.0.0.1/x", L"重定向到不支持的地址 ftp://127.0.0.1/x"},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        ASSERT_TRUE(request.Open(Url(L"/file/10", c.query), TransferOpenOptions(L"", 30)).ok());
        const std::wstring text = NetOutcomeText(request.Send(0, 0, false));
        EXPECT_NE(text.find(c.text), std::wstring::npos) << WideToUtf8(text);
    }
}

// On Windows a certificate failure reaches the caller as 12175 and its reason only through the
// secure-failure callback (Wine calls none): the flags, injected through the recording of a
// callback, make the reading name the problem.
TEST(RequestEvents, SecureFailureFlagsAndRedirectTargetsAreRecorded) {
    RequestEvents events;
    const DWORD flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    RecordRequestEvent(events, WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, &flags, sizeof(flags));
    const wchar_t target[] = L"https://cdn.example/cf.exe?sig=1";
    RecordRequestEvent(events, WINHTTP_CALLBACK_STATUS_REDIRECT, target, static_cast<uint32_t>(wcslen(target)));
    RecordRequestEvent(events, WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, nullptr, 0);
    EXPECT_EQ(events.secureFlags, flags);
    EXPECT_EQ(events.hops, std::vector<std::wstring>{target});
    const SendFailureReading reading = ReadSendFailure(ERROR_WINHTTP_SECURE_FAILURE, L"https://release.example/cf.exe",
                                                       events.hops, events.secureFlags);
    EXPECT_EQ(reading.result, NetResult::Certificate);
    EXPECT_EQ(reading.cert, CertProblem::Untrusted);
    EXPECT_EQ(reading.where, target);
}

// A 12xxx code outside the short table reads winhttp.dll's own text, or the number alone; never
// the system table's "(no description)".
TEST(NetErrorText, OtherWinHttpCodesUseTheModuleText) {
    std::wstring text = NetErrorText(12150);
    EXPECT_EQ(text.rfind(L"12150", 0), 0u) << WideToUtf8(text);
    EXPECT_EQ(text.find(L"(no description)"), std::wstring::npos) << WideToUtf8(text);
    EXPECT_EQ(NetErrorText(5), Win32ErrorText(5));
}

}  // namespace
}  // namespace mw
