// What "health" and "status" trust: the processes the state file names, the owner of an answer, the reasons.
#include "supervisor/tunnel_check.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// IsRecordedProcess accepts a process only if it runs with the recorded start time and the same
// image path, compared ignoring case and slash direction. A reused PID with a later start, or a
// different program, fails. A running process whose facts cannot be read still counts, while an
// empty recorded image never matches.
TEST(TunnelCheck, ARecordedProcessIsTheOneWithItsStartAndProgram) {
    const uint64_t started = 133780000000000000ULL;
    const std::wstring image = L"C:\\mw\\cloudflared.exe";
    // Builds ProcessFacts from its four fields so each row fits on one line.
    auto facts = [](bool running, bool readable, uint64_t at, const wchar_t* program) {
        ProcessFacts f;
        f.running = running;
        f.readable = readable;
        f.started = at;
        f.image = program;
        return f;
    };
    struct Case {
        const char* what;
        ProcessFacts facts;
        bool recorded;
    } cases[] = {
        {"the same", facts(true, true, started, L"C:\\mw\\cloudflared.exe"), true},
        {"the same in another case and slash", facts(true, true, started, L"c:/MW/cloudflared.exe"), true},
        {"gone", facts(false, false, 0, L""), false},
        {"the id given to a later process", facts(true, true, started + 1, L"C:\\mw\\cloudflared.exe"), false},
        {"the id given to another program", facts(true, true, started, L"C:\\Windows\\notepad.exe"), false},
        {"running but closed to this user", facts(true, false, 0, L""), true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRecordedProcess(started, image, c.facts), c.recorded) << c.what;
    EXPECT_FALSE(IsRecordedProcess(started, L"", facts(true, true, started, L"")));
}

TEST(TunnelCheck, AnAnswerCountsOnlyFromASocketOfTheConnector) {
    ReadyAnswer answered;
    answered.answered = true;
    answered.status = 200;
    answered.connections = 4;
    struct Case {
        const char* what;
        bool answeredAtAll;
        std::vector<TcpListener> listeners;
        TunnelVerdict verdict;
    } cases[] = {
        {"the connector listens there", true, {{0x7F000001, 54321, 3080}}, TunnelVerdict::Answered},
        {"on every address", true, {{0, 54321, 3080}}, TunnelVerdict::Answered},
        {"another program listens there", true, {{0x7F000001, 54321, 900}}, TunnelVerdict::Foreign},
        {"the connector listens elsewhere", true, {{0x7F000001, 54322, 3080}}, TunnelVerdict::Foreign},
        // Wine shows 0 for a socket of a Linux program.
        {"an owner that cannot be named", true, {{0x7F000001, 54321, 0}}, TunnelVerdict::Foreign},
        {"no listener left", true, {}, TunnelVerdict::Foreign},
        {"nothing answered", false, {{0x7F000001, 54321, 3080}}, TunnelVerdict::NoAnswer},
    };
    for (const Case& c : cases) {
        // A default-constructed ReadyAnswer is unanswered.
        ReadyAnswer answer = c.answeredAtAll ? answered : ReadyAnswer();
        EXPECT_EQ(JudgeAnswer(answer, 54321, 3080, c.listeners), c.verdict) << c.what;
    }
}

// TunnelProblemText gives one line per verdict. It names the INI for Unsupervised and the state's
// metrics address for NoAnswer. The query's error is added after a colon only when there is one,
// as the last check shows.
TEST(TunnelCheck, TheReasonOfEachVerdict) {
    RunState state;
    state.metrics = L"127.0.0.1:54321";
    ReadyAnswer none;
    none.error = L"12029: 无法连接到服务器";
    const std::wstring ini = L"C:\\mw\\mosswarden.ini";
    struct Case {
        TunnelVerdict verdict;
        const wchar_t* text;
    } cases[] = {
        {TunnelVerdict::Unsupervised, L"没有 mosswarden 在守护 C:\\mw\\mosswarden.ini"},
        {TunnelVerdict::Waiting, L"cloudflared 未运行，等待重启"},
        {TunnelVerdict::ReadinessOff, L"ini 里 metrics= 为空，没有就绪检查"},
        {TunnelVerdict::PortUnknown, L"还不知道 cloudflared 的 metrics 端口"},
        {TunnelVerdict::NoAnswer, L"127.0.0.1:54321 没有应答: 12029: 无法连接到服务器"},
        {TunnelVerdict::Foreign, L"应答的不是本 INI 的 cloudflared"},
    };
    for (const Case& c : cases) EXPECT_EQ(TunnelProblemText(c.verdict, state, none, ini), c.text);
    EXPECT_EQ(TunnelProblemText(TunnelVerdict::NoAnswer, state, ReadyAnswer(), ini), L"127.0.0.1:54321 没有应答");
}

}  // namespace
}  // namespace mw
