// What each install and uninstall step prints, and the exit code the steps end with.
#include "app/commands/install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mw {
namespace {

// Only kind and ok are set, so error, path, number, value, lines and flags keep their defaults.
InstallStep Step(InstallStepKind kind, bool ok = true) {
    InstallStep step;
    step.kind = kind;
    step.ok = ok;
    return step;
}

InstallStep Failed(InstallStepKind kind, const wchar_t* error) {
    InstallStep step = Step(kind, false);
    step.error = error;
    return step;
}

// In the rows below, number carries a PID or a service state code. It defaults to 0 for steps that
// show neither.
InstallStep With(InstallStep step, const wchar_t* path, uint32_t number = 0) {
    step.path = path;
    step.number = number;
    return step;
}

// Sets value, which the rows use for the Run value's name.
InstallStep Valued(InstallStep step, const wchar_t* value) {
    step.value = value;
    return step;
}

// Joins the lines into one string, each with a prefix for its stream: Progress gives "out: ",
// Notice gives "notice: ", and any other stream gives "err: ". One comparison then checks the
// text, the order and the stream of every line.
std::wstring Shown(const std::vector<InstallLine>& lines) {
    std::wstring text;
    for (const InstallLine& line : lines) {
        text += line.stream == InstallStream::Progress ? L"out: " : line.stream == InstallStream::Notice ? L"notice: " : L"err: ";
        text += line.text + L"\n";
    }
    return text;
}

// LockDown prints its own lines, on out when ok and on err when not. A successful Provision, a
// successful OldServiceDeleted, and an EventSourceRemoved that was never there print nothing.
// Failed ConfigYml and ServiceStarted wrap their error in a lead-in. Failed AutostartCleared,
// OldServiceDeleted and EventSourceRemoved print the error bare.
TEST(InstallStepLines, EachStepInItsWordsAndStream) {
    InstallStep locked = Step(InstallStepKind::LockDown);
    locked.lines = {L"已收紧权限: C:\\m …"};
    InstallStep refused = Step(InstallStepKind::LockDown, false);
    refused.lines = {L"拒绝收紧 C:\\ 的权限：它是驱动器根目录"};
    // The number is the PID in the line. forced selects the wording for a daemon that was ended
    // forcibly.
    InstallStep stopped = With(Step(InstallStepKind::DaemonStopped), L"", 77);
    stopped.forced = true;
    InstallStep created = Step(InstallStepKind::ServiceCreated);
    // With only failureActions applied, the registration line carries the trailing remark about
    // delayed start.
    created.applied.failureActions = true;
    InstallStep deleted = Step(InstallStepKind::ServiceDeleted);
    // existed chooses between the "deleted" and the "not installed" lines. Both are success lines
    // on out.
    deleted.existed = true;
    // A ServiceState number is a service state code. Per these rows, 1 shows as STOPPED, 2 as
    // START_PENDING and 4 as RUNNING.
    InstallStep notRunning = With(Step(InstallStepKind::ServiceState, false), L"", 1);
    // On a failed ServiceState, the step's lines are shown after the state as the service log's
    // last error. A failed query's error text takes that place instead.
    notRunning.lines = {L"已有 mosswarden 在守护 C:\\m\\mosswarden.ini（PID 4）"};
    InstallStep sourceRemoved = Step(InstallStepKind::EventSourceRemoved);
    sourceRemoved.existed = true;
    const struct {
        InstallStep step;
        const wchar_t* shown;
    } cases[] = {
        {locked, L"out: 已收紧权限: C:\\m …\n"},
        {refused, L"err: 拒绝收紧 C:\\ 的权限：它是驱动器根目录\n"},
        {Step(InstallStepKind::Provision), L""},
        {Step(InstallStepKind::Provision, false), L"err: cloudflared 落地失败，见日志\n"},
        {With(Step(InstallStepKind::ConfigYml), L"C:\\m\\config.yml"), L"out: 已生成 C:\\m\\config.yml\n"},
        {Failed(InstallStepKind::ConfigYml, L"写入 config.yml 失败: x"), L"err: 生成 config.yml 失败: 写入 config.yml 失败: x\n"},
        {Valued(Step(InstallStepKind::AutostartCleared), L"mosswarden"),
         L"out: 已清除登录自启项 HKCU\\...\\Run\\mosswarden（改由服务守护）\n"},
        {With(Valued(Step(InstallStepKind::AutostartKept), L"mosswarden"), L"D:\\b\\mosswarden.ini"),
         L"out: 登录自启项 HKCU\\...\\Run\\mosswarden 守护的是 D:\\b\\mosswarden.ini，保留不动\n"},
        {With(Step(InstallStepKind::AutostartNotSeen), L"admin"),
         L"out: 未见本 ini 的登录自启项（管理员进程只看得到提权账户 admin 的 HKCU；其他用户注册的自启项，请在该用户下运行 uninstall 清除）\n"},
        {Failed(InstallStepKind::AutostartCleared, L"清除 HKCU Run 键失败: 5"), L"err: 清除 HKCU Run 键失败: 5\n"},
        {stopped, L"out: 已强行结束后台守护（PID 77）\n"},
        {With(Step(InstallStepKind::OldServicePath), L"\"C:\\old\\mosswarden.exe\" --service"),
         L"out: 原服务指向: \"C:\\old\\mosswarden.exe\" --service\n"},
        {With(Step(InstallStepKind::ServiceReplacing), L"\"C:\\m\\mosswarden.exe\" --service"),
         L"out: 新服务将指向: \"C:\\m\\mosswarden.exe\" --service\nout: 服务已存在，先卸载再装…\n"},
        {Step(InstallStepKind::OldServiceDeleted), L""},
        {Failed(InstallStepKind::OldServiceDeleted, L"DeleteService 失败: 5"), L"err: DeleteService 失败: 5\n"},
        {created, L"out: 服务已注册: mosswarden (自动启动 + 崩溃重启)（延迟启动未生效）\n"},
        {Step(InstallStepKind::EventSource), L"out: 已注册事件日志源 mosswarden（Windows 日志 → 应用程序）\n"},
        {Step(InstallStepKind::ServiceStarted), L"out: 服务已启动\n"},
        {Failed(InstallStepKind::ServiceStarted, L"StartService 失败: 1053"), L"err: 启动失败: StartService 失败: 1053\n"},
        {With(Step(InstallStepKind::ServiceState), L"", 4), L"out: 当前状态: RUNNING\n"},
        {notRunning,
         L"err: 服务没有进入 RUNNING（当前状态: STOPPED）\n"
         L"err: 服务日志最后一条错误: 已有 mosswarden 在守护 C:\\m\\mosswarden.ini（PID 4）\n"},
        {With(Step(InstallStepKind::ServiceState, false), L"", 2), L"err: 服务没有进入 RUNNING（当前状态: START_PENDING）\n"},
        {With(Failed(InstallStepKind::ServiceState, L"QueryServiceStatus 失败: 6"), L"", 2),
         L"err: 服务没有进入 RUNNING（当前状态: START_PENDING）\nerr: QueryServiceStatus 失败: 6\n"},
        {With(Step(InstallStepKind::ServiceLog), L"C:\\m\\logs\\mosswarden-service.log"),
         L"out: 日志: C:\\m\\logs\\mosswarden-service.log\n"},
        {Step(InstallStepKind::NotElevated),
         L"err: 当前不是管理员：无法安装服务，改为注册登录自启（--daemon）。\nnotice: 要装成服务，请右键以管理员身份运行本程序。\n"},
        {Valued(Step(InstallStepKind::AutostartWritten), L"mosswarden (D:\\s.ini)"),
         L"out: 已写入 HKCU\\...\\Run\\mosswarden (D:\\s.ini)\n"},
        {With(Step(InstallStepKind::ServiceSupervises), L"C:\\m\\mosswarden.ini", 640),
         L"out: mosswarden 服务正在守护 C:\\m\\mosswarden.ini（PID 640），不写登录自启\n"},
        {With(Step(InstallStepKind::AlreadySupervised), L"C:\\m\\mosswarden.ini", 412),
         L"out: 已有 mosswarden 在守护 C:\\m\\mosswarden.ini（PID 412）\n"},
        {With(Step(InstallStepKind::DaemonLaunched), L"", 900), L"out: 现在启动一次后台守护…\nout: 后台守护已拉起（PID 900）\n"},
        {Failed(InstallStepKind::DaemonLaunched, L"CreateProcess 失败: 2"),
         L"out: 现在启动一次后台守护…\nerr: 拉起失败: CreateProcess 失败: 2\n"},
        {Valued(Step(InstallStepKind::AutostartRemoved), L"mosswarden"), L"out: 已清除登录自启项 HKCU\\...\\Run\\mosswarden\n"},
        {Step(InstallStepKind::ServiceNeedsAdmin), L"err: 不是管理员，只能清掉登录自启项；服务需要管理员才能删。\n"},
        {deleted, L"out: 服务已删除\n"},
        {Step(InstallStepKind::ServiceDeleted), L"out: 服务未安装\n"},
        {sourceRemoved, L"out: 已删除事件日志源 mosswarden\n"},
        {Step(InstallStepKind::EventSourceRemoved), L""},
        {Failed(InstallStepKind::EventSourceRemoved, L"RegDeleteKey 失败: 5"), L"err: RegDeleteKey 失败: 5\n"},
    };
    for (const auto& c : cases) {
        // The kind, cast to int, names the failing row.
        EXPECT_EQ(Shown(InstallStepLines(c.step)), c.shown) << static_cast<int>(c.step.kind);
    }
}

// LockDown failure gives 2, Provision failure 3, a failed AutostartWritten 4, and any failed
// service step 5. A running service ignores failed ConfigYml and EventSource steps, giving 0.
// NotElevated followed by a written autostart gives 7, whatever follows. For example,
// {NotElevated, AutostartWritten, AlreadySupervised} gives 7, while {Summary, AutostartWritten
// false} still gives 4.
TEST(InstallExitCode, TheStepThatEndedTheFlow) {
    using K = InstallStepKind;
    const struct {
        std::vector<InstallStep> steps;
        int code;
    } cases[] = {
        {{}, 0},
        {{Step(K::LockDown), Step(K::Provision), Step(K::ConfigYml, false), Step(K::ServiceCreated),
          Step(K::EventSource, false), Step(K::ServiceStarted), Step(K::ServiceState)},
         0},
        {{Step(K::LockDown, false)}, 2},
        // The install is done only when the service runs, whatever kept it from running.
        {{Step(K::ServiceCreated), Step(K::ServiceStarted, false), Step(K::ServiceState, false)}, 5},
        {{Step(K::ServiceCreated), Step(K::ServiceStarted), Step(K::ServiceState, false), Step(K::ServiceLog)}, 5},
        {{Step(K::NotElevated), Step(K::ServiceSupervises)}, 0},
        // Only the per-user autostart, however its daemon fared: a code of its own.
        {{Step(K::NotElevated), Step(K::AutostartWritten), Step(K::DaemonLaunched, false)}, 7},
        {{Step(K::NotElevated), Step(K::AutostartWritten), Step(K::AlreadySupervised)}, 7},
        {{Step(K::NotElevated), Step(K::AutostartWritten, false)}, 4},
        {{Step(K::Provision, false)}, 3},
        {{Step(K::Summary), Step(K::AutostartWritten, false)}, 4},
        {{Step(K::ServiceReplacing), Step(K::OldServiceDeleted, false)}, 5},
        {{Step(K::AutostartCleared, false), Step(K::ServiceCreated, false)}, 5},
        {{Step(K::AutostartRemoved, false), Step(K::ServiceNeedsAdmin), Step(K::LeftInPlace)}, 0},
        {{Step(K::ServiceDeleted, false)}, 5},
    };
    // The step count is streamed to help tell rows apart.
    for (const auto& c : cases) EXPECT_EQ(InstallExitCode(c.steps), c.code) << c.steps.size();
}

}  // namespace
}  // namespace mw
