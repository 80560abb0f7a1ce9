// The wording of the install and uninstall steps, and the exit code they end with.
#include "app/commands/install.h"

#include "base/exit_code.h"
#include "base/text.h"
#include "winsvc/service_control.h"
#include "winsvc/single_instance.h"

namespace mw {

namespace {

// What a step says on success, and its failure's error on standard error.
std::vector<InstallLine> Outcome(const InstallStep& step, const std::wstring& done, const std::wstring& failedPrefix = L"") {
    // A failed step always yields exactly one Error line, its error after the optional prefix. The
    // done text is ignored then.
    if (!step.ok) return {{InstallStream::Error, failedPrefix + step.error}};
    // An empty done text lets a successful step pass silently, such as OldServiceDeleted, or
    // EventSourceRemoved when nothing existed.
    if (done.empty()) return {};
    return {{InstallStream::Progress, done}};
}

// "HKCU\...\Run\<value>", as the lines name a Run value.
std::wstring RunValueText(const std::wstring& value) { return L"HKCU\\...\\Run\\" + value; }

// Tags every text with the same stream and keeps their order. An empty list yields no lines.
std::vector<InstallLine> Each(InstallStream stream, const std::vector<std::wstring>& texts) {
    std::vector<InstallLine> lines;
    for (const std::wstring& text : texts) lines.push_back({stream, text});
    return lines;
}

}  // namespace

// Maps each step kind to its lines. The kinds that build their lines without Outcome print the
// same lines whether or not the step succeeded.
std::vector<InstallLine> InstallStepLines(const InstallStep& step) {
    const InstallStream progress = InstallStream::Progress;
    switch (step.kind) {
        case InstallStepKind::LockDown:
            // The lock-down's own lines go to the Error stream when it refused, so "--quiet" still
            // shows them.
            return Each(step.ok ? progress : InstallStream::Error, step.lines);
        case InstallStepKind::Provision:
            // A successful provision prints nothing. Its failure points to the log instead of
            // carrying the step's error text.
            if (step.ok) return {};
            return {{InstallStream::Error, L"cloudflared 落地失败，见日志"}};
        case InstallStepKind::ConfigYml:
            return Outcome(step, L"已生成 " + step.path, L"生成 config.yml 失败: ");
        case InstallStepKind::Summary:
        case InstallStepKind::LeftInPlace:
            return Each(progress, step.lines);
        case InstallStepKind::AutostartCleared:
            return Outcome(step, L"已清除登录自启项 " + RunValueText(step.value) + L"（改由服务守护）");
        case InstallStepKind::AutostartKept:
            return {{progress, L"登录自启项 " + RunValueText(step.value) + L" 守护的是 " + step.path + L"，保留不动"}};
        case InstallStepKind::AutostartNotSeen:
            // Here step.path carries the elevated account's name, not a file path.
            return {{progress, L"未见本 ini 的登录自启项（管理员进程只看得到提权账户 " + step.path +
                                   L" 的 HKCU；其他用户注册的自启项，请在该用户下运行 uninstall 清除）"}};
        case InstallStepKind::DaemonStopped:
            // Here step.number carries the stopped supervisor's process id.
            return {{progress, ConsoleSupervisorStoppedText(step.number, step.forced)}};
        case InstallStepKind::OldServicePath:
            return {{progress, L"原服务指向: " + step.path}};
        case InstallStepKind::ServiceReplacing:
            // Yields two lines: the new target first, then the notice that the existing service is
            // removed before the reinstall.
            return {{progress, L"新服务将指向: " + step.path}, {progress, L"服务已存在，先卸载再装…"}};
        case InstallStepKind::OldServiceDeleted:
            return Outcome(step, L"");
        case InstallStepKind::AutostartRemoved:
            return Outcome(step, L"已清除登录自启项 " + RunValueText(step.value));
        case InstallStepKind::ServiceCreated:
            return Outcome(step, RegistrationLine(step.applied));
        case InstallStepKind::EventSource:
            return Outcome(step, L"已注册事件日志源 mosswarden（Windows 日志 → 应用程序）");
        case InstallStepKind::ServiceStarted:
            return Outcome(step, L"服务已启动", L"启动失败: ");
        // The braces give the vector its own scope inside the switch.
        case InstallStepKind::ServiceState: {
            // Here step.number holds the service state code, which ServiceStateName puts into
            // words.
            if (step.ok) return {{progress, L"当前状态: " + ServiceStateName(step.number)}};
            // On failure the headline comes first, then the step's error if it has one, then each
            // of step.lines as a last service-log error. For example, one error and two log lines
            // give four Error lines.
            std::vector<InstallLine> lines = {
                {InstallStream::Error, L"服务没有进入 RUNNING（当前状态: " + ServiceStateName(step.number) + L"）"}};
            if (!step.error.empty()) lines.push_back({InstallStream::Error, step.error});
            for (const std::wstring& line : step.lines) lines.push_back({InstallStream::Error, L"服务日志最后一条错误: " + line});
            return lines;
        }
        case InstallStepKind::ServiceLog:
            return {{progress, L"日志: " + step.path}};
        case InstallStepKind::NotElevated:
            // Also under "--quiet": a deployment must see that no service was installed.
            return {{InstallStream::Error, L"当前不是管理员：无法安装服务，改为注册登录自启（--daemon）。"},
                    {InstallStream::Notice, L"要装成服务，请右键以管理员身份运行本程序。"}};
        case InstallStepKind::ServiceSupervises:
            return {{progress, ServiceSupervisingText(step.path, step.number) + L"，不写登录自启"}};
        case InstallStepKind::AutostartWritten:
            return Outcome(step, L"已写入 " + RunValueText(step.value));
        case InstallStepKind::AlreadySupervised:
            return {{progress, AlreadySupervisingText(step.path, step.number)}};
        // The announcement comes before the outcome, so a failed launch prints one Progress line
        // and then one Error line.
        case InstallStepKind::DaemonLaunched: {
            std::vector<InstallLine> lines = {{progress, L"现在启动一次后台守护…"}};
            for (const InstallLine& line :
                 Outcome(step, DaemonLaunchedText(step.number), L"拉起失败: ")) {
                lines.push_back(line);
            }
            return lines;
        }
        case InstallStepKind::ServiceNeedsAdmin:
            return {{InstallStream::Error, L"不是管理员，只能清掉登录自启项；服务需要管理员才能删。"}};
        case InstallStepKind::ServiceDeleted:
            return Outcome(step, step.existed ? L"服务已删除" : L"服务未安装");
        case InstallStepKind::EventSourceRemoved:
            return Outcome(step, step.existed ? L"已删除事件日志源 mosswarden" : L"");
    }
    // Reached only for a kind value outside the listed cases, and then nothing is printed.
    return {};
}

// The first failed step whose kind has its own exit code decides, and the steps after it are not
// looked at.
int InstallExitCode(const std::vector<InstallStep>& steps) {
    bool autostartOnly = false;
    for (const InstallStep& step : steps) {
        // The logon autostart in place of a service; a service that already supervises the INI serves it.
        autostartOnly = autostartOnly || step.kind == InstallStepKind::AutostartWritten;
        if (step.ok) continue;
        switch (step.kind) {
            case InstallStepKind::LockDown: return kExitSettings;
            case InstallStepKind::Provision: return kExitProvision;
            case InstallStepKind::AutostartWritten: return kExitAutostart;
            case InstallStepKind::OldServiceDeleted:
            case InstallStepKind::ServiceCreated:
            case InstallStepKind::ServiceStarted:
            case InstallStepKind::ServiceState:
            case InstallStepKind::ServiceDeleted: return kExitService;
            // Failures of other kinds, such as ConfigYml, EventSource or AutostartRemoved, keep
            // the loop going and leave the code alone.
            default: break;
        }
    }
    // With no deciding failure, for example [LockDown ok, AutostartWritten ok] gives
    // kExitAutostartOnly, while a flow without any AutostartWritten step gives kExitDone.
    return autostartOnly ? kExitAutostartOnly : kExitDone;
}

}  // namespace mw
