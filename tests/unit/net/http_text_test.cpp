// Open options, proxy name, time-outs, request headers, Content-Range/Content-Length numbers and error texts.
#include <gtest/gtest.h>

#include "net/http_text.h"

namespace mw {
namespace {

TEST(HttpText, ProxyNameStripsSchemeOnly) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"http://127.0.0.1:7890", L"127.0.0.1:7890"},
        {L"  socks://h:1  ", L"h:1"},
        {L"127.0.0.1:7890", L"127.0.0.1:7890"},
        {L"http=p1:80;https=p2:443", L"http=p1:80;https=p2:443"},
        {L"", L""},
        {L" \t ", L""},
        {L"://", L""},
        {L"http://audit:S3cr3t!pw@127.0.0.1:19161", L"127.0.0.1:19161"},
        {L"http://p:8080/", L"p:8080"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProxyNameForWinHttp(c.in), c.out) << c.in;
}

TEST(HttpText, ReceiveTimeoutAndOpenOptions) {
    EXPECT_EQ(ReceiveTimeoutMs(0), 600000u);
    EXPECT_EQ(ReceiveTimeoutMs(-3), 600000u);
    EXPECT_EQ(ReceiveTimeoutMs(30), 30000u);
    // The headers and each read wait min(timeout, stall); a stall of 0 is off and leaves the time-out alone.
    EXPECT_EQ(WaitLimitSeconds(600, 60), 60);
    EXPECT_EQ(WaitLimitSeconds(30, 60), 30);
    EXPECT_EQ(WaitLimitSeconds(0, 60), 60);
    EXPECT_EQ(WaitLimitSeconds(0, 0), 600);
    EXPECT_EQ(WaitLimitSeconds(45, -1), 45);

    struct Case {
        HttpOpenOptions options;
        ProxyMode mode;
        const wchar_t* name;
        uint32_t resolve, connect, send, header, receive;
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        {TransferOpenOptions(L"", 30), ProxyMode::SystemDefault, L"", 20000, 30000, 60000, 30000, 30000, L"", L""},
        {TransferOpenOptions(L" \t", -1), ProxyMode::SystemDefault, L"", 20000, 30000, 60000, 600000, 600000, L"", L""},
        {TransferOpenOptions(L" http://127.0.0.1:7890 ", 0, 60), ProxyMode::Named, L"127.0.0.1:7890", 20000, 30000,
         60000, 60000, 600000, L"", L""},
        {TransferOpenOptions(L"http://a%40corp:pa%3Ass@p:3128", 60, 10), ProxyMode::Named, L"p:3128", 20000, 30000,
         60000, 10000, 60000, L"a@corp", L"pa:ss"},
        {LocalOpenOptions(), ProxyMode::None, L"", 1000, 1000, 1000, 1000, 1000, L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.options.proxyMode, c.mode) << c.name;
        EXPECT_EQ(c.options.proxyName, c.name);
        EXPECT_EQ(c.options.resolveMs, c.resolve) << c.name;
        EXPECT_EQ(c.options.connectMs, c.connect) << c.name;
        EXPECT_EQ(c.options.sendMs, c.send) << c.name;
        EXPECT_EQ(c.options.headerMs, c.header) << c.name;
        EXPECT_EQ(c.options.receiveMs, c.receive) << c.name;
        EXPECT_EQ(c.options.proxyUser, c.user) << c.name;
        EXPECT_EQ(c.options.proxyPassword, c.password) << c.name;
    }

    // Every limit is cut to what remains of the deadline, one millisecond at least once it passed.
    HttpOpenOptions options = TransferOpenOptions(L"", 60);
    options.deadline = 100000;
    HttpOpenOptions cut = CutToDeadline(options, 75000);
    EXPECT_EQ(cut.resolveMs, 20000u);
    EXPECT_EQ(cut.connectMs, 25000u);
    EXPECT_EQ(cut.headerMs, 25000u);
    EXPECT_EQ(cut.receiveMs, 25000u);
    EXPECT_EQ(CutToDeadline(options, 100500).headerMs, 1u);
    options.deadline = 0;
    EXPECT_EQ(CutToDeadline(options, 100500).headerMs, 60000u);
}

TEST(HttpText, HeadersCarryRangeLineOnlyWhenAsked) {
    EXPECT_EQ(RequestHeaderText(5, 9, false), L"Accept: */*\r\nAccept-Encoding: identity\r\n");
    EXPECT_EQ(RequestHeaderText(0, 0, true), L"Accept: */*\r\nAccept-Encoding: identity\r\nRange: bytes=0-0\r\n");
    EXPECT_EQ(RequestHeaderText(4294967296ull, 18446744073709551615ull, true),
              L"Accept: */*\r\nAccept-Encoding: identity\r\nRange: bytes=4294967296-18446744073709551615\r\n");
}

// A 206 is used only when its Content-Range answers the range asked for.
TEST(HttpText, ContentRangeAnswers) {
    struct Case {
        const wchar_t* value;
        uint64_t first, last, total;
        bool answers;
    } cases[] = {
        {L"bytes 0-0/4096", 0, 0, 0, true},
        {L"bytes 0-0/*", 0, 0, 0, true},
        {L"bytes 1048576-2097151/4194304", 1048576, 2097151, 4194304, true},
        // A shorter answer is a range the server may send; the rest is asked for again.
        {L"bytes 10-99/4096", 10, 4095, 4096, true},
        {L"bytes 11-4095/4096", 10, 4095, 4096, false},  // starts elsewhere
        {L"bytes 10-4095/5000", 10, 4095, 4096, false},  // another total
        {L"bytes 10-5000/9999", 10, 4095, 0, false},     // beyond the range asked for
        {L"bytes */4096", 0, 0, 0, false},
        {L"bytes 5-4/4096", 5, 5, 0, false},
        {L"bytes 0-4096/4096", 0, 4096, 0, false},  // the last byte is beyond the total
        {L"items 0-0/1", 0, 0, 0, false},
        {L"", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RangeAnswers(ParseContentRange(c.value), c.first, c.last, c.total), c.answers) << c.value;
    }
    const ContentRange parsed = ParseContentRange(L" BYTES 2-7/ 100 ");
    EXPECT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.first, 2u);
    EXPECT_EQ(parsed.last, 7u);
    EXPECT_EQ(parsed.total, 100u);
}

TEST(HttpText, DecimalAndContentRangeTotal) {
    struct Case {
        const wchar_t* in;
        uint64_t decimal;
        uint64_t total;
    } cases[] = {
        {L"4096", 4096, 0},
        {L"  \t 42abc", 42, 0},
        {L"abc", 0, 0},
        {L"", 0, 0},
        {L"18446744073709551615", 18446744073709551615ull, 0},
        {L"18446744073709551616", 18446744073709551615ull, 0},
        {L"99999999999999999999999", 18446744073709551615ull, 0},
        {L"bytes 0-0/4096", 0, 4096},
        {L"bytes 0-0/*", 0, 0},
        {L"bytes 0-0/ * ", 0, 0},
        {L"bytes 0-0/ 4096 ", 0, 4096},
        {L"bytes 0-0/8/9", 0, 8},
        {L"bytes 0-0/", 0, 0},
        {L"bytes 0-0/-5", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalU64(c.in), c.decimal) << c.in;
        EXPECT_EQ(ContentRangeTotal(c.in), c.total) << c.in;
    }
}

// Every code of the common set reads as a short meaning; only a failed handshake is a protocol
// failure; any other 12xxx code takes winhttp.dll's text, and the number alone when there is none.
TEST(HttpText, WinHttpErrorTexts) {
    struct Case {
        uint32_t code;
        std::wstring text;
        bool tls;
    } cases[] = {
        {12002, L"12002: 超时，服务器长时间没有响应", false},
        {12007, L"12007: 无法解析服务器名称（DNS）", false},
        {12029, L"12029: 无法连接到服务器", false},
        {12030, L"12030: 连接被中止", false},
        {12031, L"12031: 连接被重置", false},
        {12152, L"12152: 服务器的响应无效", false},
        {12156, L"12156: 重定向失败（多为跳转后的 TLS/安全通道失败）", false},
        {12157, L"12157: 安全通道错误（TLS 握手失败）", true},
        {12175, L"12175: 安全连接失败（TLS）", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeWinHttpErrorText(c.code, L"from the module"), c.text);
        EXPECT_EQ(NetErrorText(c.code), c.text);
        EXPECT_EQ(IsTlsProtocolCode(c.code), c.tls) << c.code;
    }
    EXPECT_EQ(ComposeWinHttpErrorText(12150, L"  The header could not be found.\r\n"),
              L"12150: The header could not be found.");
    EXPECT_EQ(ComposeWinHttpErrorText(12150, L" \r\n"), L"12150");
    EXPECT_EQ(WinHttpErrorMeaning(12150), nullptr);
    EXPECT_FALSE(IsTlsProtocolCode(5));
}

}  // namespace
}  // namespace mw
