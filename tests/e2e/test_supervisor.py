"""The supervisor end to end: the "run", "daemon" and "service" hostings around the connector stand-in."""
import os
import pty
import re
import select
import signal
import socket
import subprocess
import time
import uuid

import pytest

from conftest import ARCH, WINE_RUN, free_port, stand_in_sha_line, touch_later, winpath, wine_env

# The stand-in has the bitness of the build under test, which "auto" would not pick on a 64-bit Wine.
ARCH_LINE = "arch=386\r\n" if ARCH == "x86" else "arch=amd64\r\n"
TOKEN = "eyJhIjoiY29uZmlndXJlZC10b2tlbi0xMjM0NTY3ODkwIn0"


def write_ini(mw, tunnel="", supervisor="", cloudflared="", delays="restart_delay=1\r\nmax_restart_delay=4\r\n"):
    text = (
        "[cloudflared]\r\nreuse=1\r\n" + ARCH_LINE + stand_in_sha_line() + cloudflared +
        "[tunnel]\r\n" + tunnel +
        "[supervisor]\r\n" + delays + supervisor
    )
    (mw.dir / "mosswarden.ini").write_bytes(text.encode("utf-8"))


def log_text(mw, name=None):
    logs = mw.dir / "logs"
    files = [logs / name] if name else sorted(logs.glob("mosswarden*.log")) if logs.exists() else []
    return "".join(f.read_bytes().decode("utf-8", "replace") for f in files if f.exists())


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def wait_log(mw, pattern, count=1, timeout=40, name=None):
    wait_for(lambda: log_text(mw, name).count(pattern) >= count, timeout, repr(pattern))


def live_processes():
    """(pid, command line) of every live process: defunct ones, not yet reaped, are left out."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmd = open(f"/proc/{pid}/cmdline", "rb").read()
            state = open(f"/proc/{pid}/stat", "rb").read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state != b"Z":
            yield pid, cmd


def live_processes_in(folder):
    """Live processes whose command line names the folder."""
    needle = str(folder).encode()
    wneedle = winpath(folder).encode()
    return [(pid, cmd) for pid, cmd in live_processes() if needle in cmd or wneedle in cmd]


def assert_nothing_left(mw):
    wait_for(lambda: not live_processes_in(mw.dir), 10, "no process of the test folder")


def log_lines(mw, name=None):
    """(time in seconds, level, text) of each log line."""
    out = []
    for line in log_text(mw, name).splitlines():
        m = re.match(r"\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3}) \[(\w+)\] (.*)$", line)
        if m:
            h, mi, s, ms = (int(x) for x in m.groups()[:4])
            out.append((h * 3600 + mi * 60 + s + ms / 1000.0, m.group(5), m.group(6)))
    return out


class PtyRun:
    """mosswarden.exe under a pseudo-terminal, so that Ctrl+C reaches its console handler."""

    def __init__(self, mw, *args, env=None):
        self.output = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(mw.dir)
            os.execve(str(WINE_RUN), [str(WINE_RUN), str(mw.exe), *args], wine_env(env))

    def pump(self, seconds=0.2):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    return

    def ctrl_c_and_key(self, mw, timeout=30):
        os.write(self.fd, b"\x03")
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.3)
            if "mosswarden 已退出" in log_text(mw):
                os.write(self.fd, b"x")
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pump(0.2)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("run did not end after Ctrl+C and a key")

    def screen_lines(self):
        """What the terminal showed, as lines: UTF-8 (the bootstrap makes the zh_CN.UTF-8 locale, through
        which Wine converts console output), without the cursor escapes Wine adds around each write."""
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", self.output.decode("utf-8", "replace"))
        return [line.rstrip("\r") for line in text.split("\n")]

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (OSError, ChildProcessError):
            pass

    def wait_log(self, mw, pattern, count=1, timeout=40):
        def seen():
            self.pump(0.05)
            return log_text(mw).count(pattern) >= count
        wait_for(seen, timeout, repr(pattern))


@pytest.fixture
def pty_run():
    runs = []

    def start(mw, *args, env=None):
        runs.append(PtyRun(mw, *args, env=env))
        return runs[-1]

    yield start
    for run in runs:
        run.kill()


def test_run_passes_the_token_by_environment_restarts_after_exits_and_stops_on_ctrl_c(mw, pty_run):
    token_file, args_file, pid_file = mw.dir / "token.txt", mw.dir / "args.txt", mw.dir / "grand.txt"
    mw.place_fake_connector(
        f"token={winpath(token_file)}\nargs={winpath(args_file)}\n"
        "print=INF Registered tunnel connection connIndex=0\nsleep=300\nexit=1\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    run = pty_run(mw, "run", env={"TUNNEL_TOKEN": "stale-inherited-token"})
    run.wait_log(mw, "退出码 1（0x00000001）", count=2)
    # From now on the connector stays up and starts a grandchild that shares its output pipe.
    (mw.dir / "fakecfd.txt").write_text(
        f"grandchild=600000\ngrandpid={winpath(pid_file)}\nprint=staying up\n", encoding="utf-8")
    run.wait_log(mw, "[CFD] staying up")
    assert run.ctrl_c_and_key(mw) == 0

    assert token_file.read_text() == TOKEN
    assert args_file.read_bytes().decode() == f'"{winpath(mw.dir)}\\cloudflared.exe" --no-autoupdate tunnel run'
    text = log_text(mw)
    assert TOKEN not in text and TOKEN[:20] not in text
    assert text.count("(token 通过环境变量 TUNNEL_TOKEN 传入，不出现在命令行里)") >= 3
    assert text.count("已生成 ") == 1
    lines = log_lines(mw)
    waits = [t for _, lvl, t in lines if t.endswith("秒后重启")]
    assert waits[:2] == ["1 秒后重启", "1 秒后重启"]
    # The restart comes after the fixed delay, not at once.
    for i, (when, _, t) in enumerate(lines):
        if t == "1 秒后重启":
            nxt = next(w for w, _, u in lines[i:] if u.startswith("启动: "))
            assert nxt - when >= 0.9
    # Ctrl+C is asked of the connector first, which ends as the real one does.
    connector = [t for _, _, t in lines if t.startswith("cloudflared 已启动，PID ")][-1].split("PID ")[1]
    tail = [t for _, _, t in lines[-7:]]
    assert tail[:2] == ["收到停止信号，退出", f"请求 cloudflared 退出（PID {connector}）"], tail
    assert tail[2:5] == ["2023-10-31T00:00:00Z INF Initiating graceful shutdown due to signal interrupt ...",
                         "2023-10-31T00:00:00Z INF Tunnel server stopped",
                         "2023-10-31T00:00:00Z INF Metrics server stopped"], tail
    assert re.fullmatch(r"cloudflared 已退出（用时 \d+ ms）", tail[5]), tail
    assert tail[6] == "mosswarden 已退出"
    screen = run.screen_lines()
    assert screen[screen.index("退出码 0") + 1] == "按任意键关闭…", screen[-5:]
    assert pid_file.read_text().strip() not in ("", "0")
    assert_nothing_left(mw)


STOPS = {
    # INI lines, script lines, the lines after the request (the connector's own as "CFD …")
    "asked, it exits": ("", "", None),
    "asked, it does not exit in time": ("stop_timeout=1\r\n", "ctrlc=ignore\n", "1 秒内没有退出，强制结束"),
    "stop_timeout=0 kills at once": ("stop_timeout=0\r\n", "", None),
}


@pytest.mark.parametrize("case", list(STOPS))
def test_a_stop_asks_the_connector_to_exit_and_kills_it_only_after_stop_timeout(mw, pty_run, case):
    ini_lines, script, forced = STOPS[case]
    mw.place_fake_connector(script + "grandchild=600000\nprint=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor=ini_lines)
    run = pty_run(mw, "run")
    run.wait_log(mw, "[CFD] up")
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    pid = next(t for t in texts if t.startswith("cloudflared 已启动，PID ")).split("PID ")[1]
    after = texts[texts.index("收到停止信号，退出") + 1:]
    if case == "stop_timeout=0 kills at once":
        assert after == [f"stop_timeout=0，直接结束 cloudflared（PID {pid}）", "mosswarden 已退出"]
    elif forced:
        assert after == [f"请求 cloudflared 退出（PID {pid}）", "2023-10-31T00:00:00Z INF ignoring signal interrupt",
                         forced, "mosswarden 已退出"]
    else:
        assert after[0] == f"请求 cloudflared 退出（PID {pid}）"
        assert "2023-10-31T00:00:00Z INF Metrics server stopped" in after
        assert re.fullmatch(r"cloudflared 已退出（用时 \d+ ms）", after[-2]) and after[-1] == "mosswarden 已退出"
    # Never mistaken for a crash.
    assert not [t for t in texts if t.startswith("cloudflared 退出，退出码")]
    assert_nothing_left(mw)


def test_extra_args_reach_the_connector_before_run_and_no_line_carries_the_token(mw, pty_run):
    # The template's own example: the stand-in, like the real connector, rejects these flags after
    # "run" with "Incorrect Usage" and prints the token as the --token flag's default.
    args_file = mw.dir / "args.txt"
    mw.place_fake_connector(
        f"args={winpath(args_file)}\nprint=INF token seen: {TOKEN}\n"
        f"print=   --token value  (default: \"{TOKEN}\") [$TUNNEL_TOKEN] {TOKEN}\nprint=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\nextra_args=--loglevel debug --edge-ip-version 4\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "[CFD] up")
    assert run.ctrl_c_and_key(mw) == 0
    assert args_file.read_bytes().decode().endswith(" --no-autoupdate tunnel --loglevel debug --edge-ip-version 4 run")
    text = log_text(mw)
    assert "Incorrect Usage" not in text
    assert TOKEN not in text and TOKEN[:20] not in text
    masked = f"{TOKEN[:6]}...{TOKEN[-4:]} (len={len(TOKEN)})"
    assert f"[CFD] INF token seen: {masked}" in text
    assert f'(default: "{masked}") [$TUNNEL_TOKEN] {masked}' in text
    assert TOKEN.encode() not in run.output
    assert_nothing_left(mw)


def test_the_stand_in_rejects_tunnel_flags_after_run_and_shows_the_token_as_the_real_connector_does(mw):
    mw.place_fake_connector("print=up\nexit=0\n")
    result = mw.run("tunnel", "run", "--loglevel", "debug", program=mw.dir / "cloudflared.exe",
                    env={"TUNNEL_TOKEN": TOKEN})
    assert result.rc == 0
    err = result.err_text
    assert err.startswith("Incorrect Usage: flag provided but not defined: -loglevel\n")
    assert f'(default: "{TOKEN}") [$TUNNEL_TOKEN]' in err and "up" not in err.split("\n")


def test_the_stand_in_binds_its_metrics_address_as_the_real_connector_does(mw):
    stand_in = mw.place_fake_connector("exit=0\n")
    r = mw.run("tunnel", "run", program=stand_in, env={"TUNNEL_METRICS": "127.0.0.1:0"})
    m = re.search(r"INF Starting metrics server on 127\.0\.0\.1:(\d+)/metrics\n", r.err_text)
    assert r.rc == 0 and m and int(m.group(1)) > 0, r.err_text
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        r = mw.run("tunnel", "run", program=stand_in, env={"TUNNEL_METRICS": f"127.0.0.1:{port}"})
    assert r.rc == 1
    assert r.err_text == ("2023-10-31T00:00:00Z ERR Error opening metrics server listener error=\"listen tcp "
                          f"127.0.0.1:{port}: bind: winapi error #10048\"\n")


def test_two_inis_in_one_folder_each_get_a_metrics_port_and_health_speaks_for_each(mw):
    # Two INIs, one log folder, one default metrics setting (auto); a daily log from long ago.
    registered = "print=INF Registered tunnel connection connIndex=0\n"
    mw.place_fake_connector("", name="cf2.exe")
    (mw.dir / "cf2.exe.script").write_text(registered + "ready=5\n", encoding="utf-8")
    mw.place_fake_connector(registered + "ready=2\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    text = (mw.dir / "mosswarden.ini").read_bytes()
    text = text.replace(b"[cloudflared]\r\n", b"[cloudflared]\r\nexe=cf2.exe\r\n")
    (mw.dir / "second.ini").write_bytes(text.replace(b"[tunnel]\r\n", b"[tunnel]\r\nconfig_file=second.yml\r\n"))
    (mw.dir / "logs").mkdir()
    old_log = mw.dir / "logs" / "mosswarden-20000101.log"
    old_log.write_bytes(b"long ago\r\n")
    first, second = daemon(mw), daemon(mw, "--ini", "second.ini")
    try:
        wait_for(lambda: "隧道可用连接: 0 → 2" in log_text(mw) and "隧道可用连接: 0 → 5" in log_text(mw), 60,
                 "both tunnels ready")
        assert (mw.run("health").out_text, mw.run("health", "--ini", "second.ini").out_text) == (
            "健康: 就绪（2 条连接）\r\n", "健康: 就绪（5 条连接）\r\n")
        ports = re.findall(r"\[CFD\] .*Starting metrics server on 127\.0\.0\.1:(\d+)/metrics", log_text(mw))
        assert len(set(ports)) == 2, ports
        assert sorted(p.name for p in (mw.dir / "logs").glob("*state.txt")) == [
            "mosswarden-second-state.txt", "mosswarden-state.txt"]
        assert not old_log.exists()
    finally:
        stop(first, second)
    assert " 占用，cloudflared 改用自动选择的空闲端口" not in log_text(mw)
    assert_nothing_left(mw)


def test_a_fixed_metrics_address_that_is_taken_moves_to_a_free_port_and_health_trusts_only_the_connector(mw):
    port = free_port()
    release = mw.dir / "holder.lock"
    release.write_bytes(b"")
    # Another Windows program listens on the address and answers /ready with 7 connections.
    holder = mw.place_fake_connector("", name="holder.exe")
    (mw.dir / "holder.exe.script").write_text(f"ready=7\nlock={winpath(release)}\nexit=0\n", encoding="utf-8")
    held = subprocess.Popen([str(WINE_RUN), str(holder), "tunnel", "run"], cwd=mw.dir,
                            env=wine_env({"TUNNEL_METRICS": f"127.0.0.1:{port}"}), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = None
    try:
        wait_for(lambda: (mw.dir / "holder.lock.held").exists(), 30, "the holder")
        mw.place_fake_connector("print=INF Registered tunnel connection connIndex=0\nready=2\n")
        write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor=f"metrics=127.0.0.1:{port}\r\n")
        p = daemon(mw)
        wait_log(mw, "隧道可用连接: 0 → 2", timeout=60)
        assert re.search(rf"\[WARN\] metrics 地址 127\.0\.0\.1:{port} 已被 holder\.exe（PID \d+） 占用，"
                         r"cloudflared 改用自动选择的空闲端口\r\n", log_text(mw))
        assert (mw.run("health").rc, mw.run("health").out_text) == (0, "健康: 就绪（2 条连接）\r\n")
        # Should the state name the holder's port, its answer is not this INI's connector's.
        state = mw.dir / "logs" / "mosswarden-state.txt"
        own = re.search(rb"^metrics=(.*)\r$", state.read_bytes(), re.M).group(1)
        state.write_bytes(state.read_bytes().replace(b"metrics=" + own, b"metrics=127.0.0.1:%d" % port))
        r = mw.run("health")
        assert (r.rc, r.out_text) == (2, "健康: 未运行（应答的不是本 INI 的 cloudflared）\r\n")
    finally:
        (mw.dir / "holder.lock.release").write_bytes(b"")
        held.wait(timeout=60)
        if p:
            stop(p)
    assert_nothing_left(mw)


def test_provisioning_failures_back_off_then_a_connector_starts(mw, pty_run, closed_port):
    # No connector and a download URL that refuses at once: provisioning fails without network.
    write_ini(mw, cloudflared=f"url=http://127.0.0.1:{closed_port}/cloudflared.exe\r\n", tunnel=f"token={TOKEN}\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "秒后重试", count=4, timeout=90)
    mw.place_fake_connector("print=up\n")
    run.wait_log(mw, "[CFD] up", timeout=60)
    assert run.ctrl_c_and_key(mw) == 0
    retries = [t for _, lvl, t in log_lines(mw) if lvl == "ERROR" and t.endswith("秒后重试")]
    assert retries[:4] == ["1 秒后重试", "2 秒后重试", "4 秒后重试", "4 秒后重试"]
    assert_nothing_left(mw)


def started_pids(texts):
    return [t.split("PID ")[1] for t in texts if t.startswith("cloudflared 已启动，PID ")]


@pytest.mark.parametrize("metrics", ["auto", "fixed"])
def test_saving_the_ini_starts_the_new_connector_before_the_old_one_stops(mw, pty_run, metrics):
    args_file = mw.dir / "args.txt"
    mw.place_fake_connector(f"args={winpath(args_file)}\nsleep=300\nprint=INF Registered tunnel connection connIndex=0\n"
                            "ready=1\nprint=up\n")
    metrics_line = "metrics=127.0.0.1:%d\r\n" % free_port() if metrics == "fixed" else ""
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor=metrics_line)
    run = pty_run(mw, "run")
    run.wait_log(mw, "[CFD] up")
    (mw.dir / "mosswarden.ini").write_bytes(
        ("[cloudflared]\r\nreuse=1\r\n" + ARCH_LINE + stand_in_sha_line() + "[tunnel]\r\nmode=config\r\n"
         "tunnel_id=0c8f3e4a-1111-2222-3333-444455556666\r\nextra_args=--loglevel debug\r\n[supervisor]\r\n"
         "restart_delay=2\r\n" + metrics_line).encode())
    touch_later(mw.dir / "mosswarden.ini")
    run.wait_log(mw, "[CFD] up", count=2, timeout=40)
    # The old connector has ended (the new one takes over at the watch's next look once it is ready).
    run.wait_log(mw, "cloudflared 已退出（用时", timeout=20)
    status = mw.run("status").out_text.split("\r\n")
    assert run.ctrl_c_and_key(mw) == 0

    texts = [t for _, _, t in log_lines(mw)]
    old, new = started_pids(texts)[:2]
    i = texts.index("检测到 mosswarden.ini 变化，重新加载配置")
    if metrics == "auto":
        # The new connector registers while the old one still runs; only then is the old one asked to exit.
        assert texts[i + 1] == f"cloudflared 的配置变了：先启动新的，新的就绪后再停旧的（PID {old}）"
        takeover = texts.index(f"新的 cloudflared 已就绪，停止旧的（PID {old}）")
        assert texts.index(f"cloudflared 已启动，PID {new}") < takeover
        assert texts[i:takeover].count("INF Registered tunnel connection connIndex=0") == 1
        assert texts[takeover + 1] == f"请求 cloudflared 退出（PID {old}）"
    else:
        # Two connectors cannot share the port: the old one goes first, the new one follows at once.
        assert texts[i + 1] == "cloudflared 的配置变了，重启 cloudflared（metrics 端口固定，新旧两个不能同时运行）"
        assert texts[i + 2] == f"请求 cloudflared 退出（PID {old}）"
        exited = next(j for j in range(i, len(texts)) if texts[j].startswith("cloudflared 已退出（用时"))
        assert texts.index(f"cloudflared 已启动，PID {new}") > exited
    assert not [t for t in texts if t.endswith("秒后重启") or t.startswith("cloudflared 退出，退出码")]
    assert "上次退出码: 0（0x00000000），由 mosswarden 结束（配置变化）" in status
    yml = f"{winpath(mw.dir)}\\config.yml"
    starts = [t for t in texts if t.startswith("启动: ")]
    assert starts[-1].endswith(f'--no-autoupdate tunnel --config "{yml}" --loglevel debug run')
    assert args_file.read_bytes().decode().endswith(f'tunnel --config "{yml}" --loglevel debug run')
    assert texts.count("已生成 " + yml) == 1
    assert_nothing_left(mw)


def test_a_saved_ini_restarts_only_for_what_the_connector_uses_and_resets_the_back_off(mw, pty_run):
    runlog = mw.dir / "runs.txt"
    mw.place_fake_connector(f"runlog={winpath(runlog)}\nexit=3\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", delays="restart_delay=1\r\nmax_restart_delay=8\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "8 秒后重启", timeout=60)
    # A smaller cap during the long wait: it ends the wait, and the back-off starts again from restart_delay.
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", delays="restart_delay=1\r\nmax_restart_delay=2\r\n")
    touch_later(mw.dir / "mosswarden.ini")
    run.wait_log(mw, "秒后重启", count=7, timeout=60)
    # Now the connector stays up; a setting only the supervisor reads is applied without a restart.
    (mw.dir / "fakecfd.txt").write_text("print=up\n", encoding="utf-8")
    run.wait_log(mw, "[CFD] up", timeout=40)
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", delays="restart_delay=1\r\nmax_restart_delay=2\r\nheartbeat_warn_sec=600\r\n")
    touch_later(mw.dir / "mosswarden.ini")
    run.wait_log(mw, "改动不涉及 cloudflared，它继续运行（PID ", timeout=40)
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    waits = [t for t in texts if t.endswith("秒后重启")]
    assert waits[:7] == ["1 秒后重启", "2 秒后重启", "4 秒后重启", "8 秒后重启", "1 秒后重启", "2 秒后重启", "2 秒后重启"]
    up = started_pids(texts)[-1]
    assert texts[-1] == "mosswarden 已退出" and f"请求 cloudflared 退出（PID {up}）" in texts
    assert f"改动不涉及 cloudflared，它继续运行（PID {up}）" in texts
    assert_nothing_left(mw)


def test_a_reload_whose_new_connector_fails_before_it_is_ready_keeps_the_old_one(mw, pty_run):
    mw.place_fake_connector("print=INF Registered tunnel connection connIndex=0\nready=1\nprint=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "[CFD] up")
    # The connector the saved INI asks for cannot run.
    (mw.dir / "fakecfd.txt").write_text("print=broken\nexit=1\n", encoding="utf-8")
    write_ini(mw, tunnel=f"token={TOKEN}\r\nextra_args=--loglevel debug\r\n")
    touch_later(mw.dir / "mosswarden.ini")
    run.wait_log(mw, "新的 cloudflared 没等到就绪就退出了", timeout=40)
    status = mw.run("status").out_text.split("\r\n")
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    old, new = started_pids(texts)
    assert f"新的 cloudflared 没等到就绪就退出了，退出码 1（0x00000001）；旧的继续运行（PID {old}），改好 ini 保存后再换" in texts
    # The old connector served on until the stop, and status still named it.
    assert [t for t in texts if t.startswith("请求 cloudflared 退出")] == [f"请求 cloudflared 退出（PID {old}）"]
    assert any(line.startswith(f"cloudflared 进程: PID {old}，") for line in status), status
    assert texts.index("收到停止信号，退出") < texts.index(f"请求 cloudflared 退出（PID {old}）")
    assert not [t for t in texts if t.startswith("cloudflared 退出，退出码") or t.endswith("秒后重启")]
    assert_nothing_left(mw)


def test_an_ini_held_open_when_its_change_is_noticed_keeps_the_old_settings_and_the_connector(mw, pty_run):
    ini = mw.dir / "mosswarden.ini"
    # The connector locks the INI while changing it, and keeps it locked.
    mw.place_fake_connector(f"print=up\nsleep=500\nholdfile={winpath(ini)}\nprint=held\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\nextra_args=--old\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "重新加载配置失败，继续用旧配置: ")
    run.wait_log(mw, "[CFD] held")
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    warn = next(t for t in texts if t.startswith("重新加载配置失败"))
    assert warn == f"重新加载配置失败，继续用旧配置: 读取配置失败: {winpath(ini)} (32: 共享冲突。)"
    # A rejected INI is no reason to restart: the one connector runs until the stop.
    pids = started_pids(texts)
    assert len(pids) == 1 and f"请求 cloudflared 退出（PID {pids[0]}）" in texts
    assert [t for t in texts if t.startswith("启动: ")][0].endswith("tunnel --old run")
    assert not [t for t in texts if t.startswith("cloudflared 退出，退出码") or t.endswith("秒后重启")]
    assert_nothing_left(mw)


def test_service_typed_into_a_console_runs_in_the_foreground(mw, pty_run):
    mw.place_fake_connector("grandchild=600000\nprint=up\n")
    write_ini(mw)
    run = pty_run(mw, "--service")
    run.wait_log(mw, "[CFD] up")
    assert run.ctrl_c_and_key(mw) == 0
    assert "token 为空：cloudflared 会立即退出，填好 token 之前隧道不会启动。" in log_text(mw)
    screen = run.screen_lines()
    assert screen[screen.index("退出码 0") + 1] == "按任意键关闭…", screen[-5:]
    assert_nothing_left(mw)


def test_daemon_killed_takes_its_connector_and_grandchild_along(mw):
    mw.place_fake_connector("grandchild=600000\nprint=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    p = subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon"], cwd=mw.dir, env=wine_env(),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_log(mw, "[CFD] up")
        assert len(live_processes_in(mw.dir)) >= 3  # mosswarden, connector, grandchild
    finally:
        p.kill()
        p.wait()
    assert_nothing_left(mw)


def daemon(mw, *args):
    return subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon", *args], cwd=mw.dir, env=wine_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(*procs):
    for p in procs:
        p.kill()
        p.wait()


def windows_process(exe):
    """The pid of the Windows program's own process, not the `wine` launcher's; None while there is none.
    Its command line starts with the program's path: the Windows form for x64, whose launcher runs it
    through start.exe, the Unix form for x86, which the launcher becomes itself."""
    want = (winpath(exe).lower().encode(), str(exe).lower().encode())
    for pid, cmd in live_processes():
        if cmd.split(b"\0", 1)[0].lower() in want:
            return int(pid)
    return None


def wine_loader_stub(cmd):
    """A kill inside Wine's CreateProcess, after the child's loader was spawned but before it joined the
    wineserver, leaves that loader waiting for ever under its Unix command line ("/usr/lib/wine/wine64
    <exe> …"). It never becomes a Windows process: no snapshot lists it and it holds no file (the
    connector can be replaced). Windows creates a process in its parent's job atomically."""
    return os.path.basename(cmd.split(b"\0", 1)[0]) in (b"wine", b"wine64", b"wine-preloader", b"wine64-preloader")


def test_a_daemon_killed_at_any_moment_of_its_start_leaves_no_connector_or_version_run(mw):
    mw.place_fake_connector("grandchild=600000\nprint=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")

    def start():
        p = daemon(mw)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            pid = windows_process(mw.exe)
            if pid is not None:
                return p, pid, time.monotonic()
            time.sleep(0.002)
        raise AssertionError("no Windows process of " + str(mw.exe))

    # One undisturbed start measures the window up to the connector's first line, and when the
    # connector appears: a kill during its CreateProcess is what used to leave a child behind, so half
    # of the offsets sit around that moment, the rest spread evenly. Its checksum is configured, so no
    # "--version" run comes first.
    p, pid, began = start()
    appeared = {}
    while "[CFD] up" not in log_text(mw) and time.monotonic() - began < 40:
        for _, cmd in live_processes_in(mw.dir):
            for kind in (b"--version", b"tunnel"):
                if kind in cmd:
                    appeared.setdefault(kind, time.monotonic() - began)
        time.sleep(0.002)
    window = time.monotonic() - began
    os.kill(pid, signal.SIGKILL)
    p.wait(timeout=30)
    assert_nothing_left(mw)
    assert set(appeared) == {b"tunnel"}, appeared
    offsets = [window * i / 11 for i in range(12)]
    deltas = (-50, -40, -30, -24, -18, -12, -9, -6, -3, 0, 3, 6)
    offsets += [max(0.0, at + d / 1000) for at in appeared.values() for d in deltas]

    left = {}
    for i, offset in enumerate(offsets):
        p, pid, began = start()
        time.sleep(max(0.0, began + offset - time.monotonic()))
        os.kill(pid, signal.SIGTERM if i % 2 else signal.SIGKILL)
        p.wait(timeout=30)
        try:
            wait_for(lambda: not live_processes_in(mw.dir), 3, "no process of the test folder")
        except AssertionError:
            found = live_processes_in(mw.dir)
            programs = [cmd.replace(b"\0", b" ").strip() for _, cmd in found if not wine_loader_stub(cmd)]
            if programs:
                left["%.3f s" % offset] = programs
            for other, _ in found:
                os.kill(int(other), signal.SIGKILL)
            wait_for(lambda: not live_processes_in(mw.dir), 10, "the leftovers to end")
    assert not left, "window %.3f s: %r" % (window, left)


def test_a_start_ends_connectors_whose_parent_is_gone_and_leaves_those_whose_parent_lives(mw):
    mw.place_fake_connector("print=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    # A second INI beside the first supervises the same connector file and logs to a folder of its own.
    text = (mw.dir / "mosswarden.ini").read_bytes()
    text = text.replace(b"[tunnel]\r\n", b"[tunnel]\r\nconfig_file=second.yml\r\n")
    (mw.dir / "second.ini").write_bytes(text.replace(b"[supervisor]\r\n", b"[supervisor]\r\nlog_dir=logs-second\r\n"))

    def second_log():
        return "".join(f.read_text(encoding="utf-8") for f in (mw.dir / "logs-second").glob("mosswarden*.log"))

    def grandchildren():
        return [pid for pid, cmd in live_processes_in(mw.dir) if b"--grandchild" in cmd]

    first = daemon(mw)
    second = None
    try:
        wait_log(mw, "[CFD] up")
        # The orphan: a copy of the stand-in, started by a stand-in that has exited since.
        script, pid_file = mw.dir / "orphan-maker.txt", mw.dir / "orphan.txt"
        script.write_text(f"grandchild=600000\ngrandpid={winpath(pid_file)}\nexit=0\n", encoding="utf-8")
        subprocess.run([str(WINE_RUN), str(mw.dir / "cloudflared.exe"), "tunnel", "run"], cwd=mw.dir,
                       env=wine_env({"FAKECFD_SCRIPT": winpath(script)}), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        orphan = int(pid_file.read_text())
        assert grandchildren()
        connector = [pid for pid, cmd in live_processes_in(mw.dir) if b"tunnel" in cmd]
        assert len(connector) == 1
        # A relative INI path, which leaves the second's connector path relative too.
        second = daemon(mw, "--ini", "second.ini")
        wait_for(lambda: "[CFD] up" in second_log(), 40, "the second supervisor's connector")
        assert not grandchildren()
        ended = [line.split("[WARN] ", 1)[1] for line in second_log().splitlines() if "[WARN] 结束遗留的" in line]
        assert ended == [f"结束遗留的 cloudflared 进程 PID {orphan}（启动它的进程已不在）"]
        # The first supervisor's connector, whose parent lives, runs on.
        assert [pid for pid, cmd in live_processes_in(mw.dir) if b"tunnel" in cmd] == connector
        assert log_text(mw).count("cloudflared 已启动，PID") == 1 and "cloudflared 退出" not in log_text(mw)
    finally:
        stop = [first] + ([second] if second else [])
        for p in stop:
            p.kill()
            p.wait()
        for pid in grandchildren():
            os.kill(int(pid), signal.SIGKILL)
    assert_nothing_left(mw)


def test_run_with_an_unreadable_ini_fails_before_supervising(mw):
    (mw.dir / "mosswarden.ini").mkdir()  # exists, but cannot be read as a file
    r = mw.run("run")
    assert r.rc == 2
    assert r.err_text.startswith("准备配置失败: ")
    assert not (mw.dir / "logs").exists() or "mosswarden 启动" not in log_text(mw)


def sc(*args):
    p = subprocess.run([str(WINE_RUN), "sc.exe", *args], env=wine_env(), capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def test_service_under_the_service_manager_warns_without_registration_and_stops(mw):
    name = "mwsup-" + uuid.uuid4().hex[:10]
    mw.place_fake_connector("grandchild=600000\nprint=waiting\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor="heartbeat_warn_sec=30\r\n")
    rc, out = sc("create", name, "binPath=", f'"{winpath(mw.exe)}" --service')
    assert rc == 0, out
    try:
        rc, out = sc("start", name)
        assert rc == 0, out
        log = "mosswarden-service.log"
        wait_log(mw, "[CFD] waiting", name=log)
        wait_log(mw, '秒未看到 "Registered tunnel connection"，隧道可能没通', name=log, timeout=60)
        rc, out = sc("stop", name)
        assert rc == 0 and "STOP_PENDING" in out, out
        wait_for(lambda: "STOPPED" in sc("query", name)[1], 15, "STOPPED")
    finally:
        sc("stop", name)
        sc("delete", name)
    lines = log_lines(mw, "mosswarden-service.log")
    texts = [t for _, _, t in lines]
    warn = next(t for t in texts if t.startswith("已 "))
    # Not before the limit; how late depends on the machine's load, which a test does not judge.
    assert int(warn.split()[1]) >= 30
    pid = started_pids(texts)[0]
    stop = texts.index("收到停止信号，退出")
    assert texts[stop + 1] == f"请求 cloudflared 退出（PID {pid}）"
    assert "2023-10-31T00:00:00Z INF Initiating graceful shutdown due to signal interrupt ..." in texts[stop:]
    assert re.fullmatch(r"cloudflared 已退出（用时 \d+ ms）", texts[-2]) and texts[-1] == "mosswarden 已退出"
    assert TOKEN not in log_text(mw, "mosswarden-service.log")
    assert_nothing_left(mw)


def test_a_service_whose_ini_cannot_be_loaded_runs_on_the_defaults_and_says_so(mw):
    name = "mwsup-" + uuid.uuid4().hex[:10]
    ini = mw.dir / "mosswarden.ini"
    # A control character refuses the whole file; config mode would be the INI's, token mode is the default's.
    ini.write_bytes(b"[tunnel]\r\nmode=config\r\ntunnel_id=0c8f3e4a-1111-2222-3333-444455556666\r\nextra_args=a\x01b\r\n")
    rc, out = sc("create", name, "binPath=", f'"{winpath(mw.exe)}" --service')
    assert rc == 0, out
    try:
        assert sc("start", name)[0] == 0
        log = "mosswarden-service.log"
        wait_log(mw, "================ mosswarden 启动 ================", name=log)
        assert "RUNNING" in sc("query", name)[1]
        sc("stop", name)
        # A download of the default release may be under way; it ends at its next read or time-out.
        wait_for(lambda: "STOPPED" in sc("query", name)[1], 60, "STOPPED")
    finally:
        sc("stop", name)
        sc("delete", name)
    levelled = [(lvl, t) for _, lvl, t in log_lines(mw, "mosswarden-service.log")]
    assert levelled[:2] == [
        ("ERROR", f"配置 [tunnel] extra_args 的值含控制字符，拒绝加载: {winpath(ini)}"),
        ("ERROR", "服务以默认配置继续运行（隧道大概率连不上，先跑一次 --install 生成 ini）"),
    ]
    texts = [t for _, t in levelled]
    assert "隧道模式: token，cloudflared 2023.10.0 (auto)" in texts
    assert "token 为空：cloudflared 会立即退出，填好 token 之前隧道不会启动。" in texts
    assert texts[-1] == "mosswarden 已退出"
    assert ini.read_bytes().endswith(b"extra_args=a\x01b\r\n"), "the administrator's file is left as it was"
    assert_nothing_left(mw)


def test_a_connector_that_exits_before_registering_backs_off_and_gets_the_token_hint(mw, pty_run):
    runlog = mw.dir / "runs.txt"
    mw.place_fake_connector(f"runlog={winpath(runlog)}\nprint=Provided Tunnel token is not valid.\nexit=255\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor=f"metrics=127.0.0.1:{free_port()}\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "秒后重启", count=4)
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    waits = [t for t in texts if t.endswith("秒后重启")]
    assert waits[:4] == ["1 秒后重启", "2 秒后重启", "4 秒后重启", "4 秒后重启"]
    hint = "看起来是认证/注册失败：token 复制不全、隧道已删除，或该 token 属于别的隧道"
    # Once per run: one hint for each start.
    assert texts.count(hint) == runlog.read_text().count("run ")
    assert "cloudflared 退出，退出码 255（0x000000FF）" in texts
    assert_nothing_left(mw)


def test_a_tunnel_that_stays_unready_is_restarted_at_once_and_health_tells_its_state(mw, pty_run):
    port = free_port()
    mw.place_fake_connector("print=INF Registered tunnel connection connIndex=0\nsleep=2000\nready=4\nsleep=7000\nready=0\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor=f"metrics=127.0.0.1:{port}\r\nunready_restart_sec=30\r\n",
              delays="restart_delay=60\r\n")
    ini = f"{winpath(mw.dir)}\\mosswarden.ini"
    r = mw.run("health")
    assert (r.rc, r.err, r.out_text) == (2, b"", f"健康: 未运行（没有 mosswarden 在守护 {ini}）\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "隧道可用连接: 0 → 4", timeout=30)
    r = mw.run("health")
    assert (r.rc, r.out_text) == (0, "健康: 就绪（4 条连接）\r\n")
    run.wait_log(mw, "隧道可用连接: 4 → 0", timeout=30)
    r = mw.run("health")
    assert (r.rc, r.out_text) == (1, "健康: 未就绪（0 条连接）\r\n")
    run.wait_log(mw, "没有可用连接，重启 cloudflared", timeout=60)
    run.wait_log(mw, "cloudflared 已启动，PID", count=2, timeout=30)
    assert run.ctrl_c_and_key(mw) == 0
    r = mw.run("health")
    assert (r.rc, r.out_text) == (2, f"健康: 未运行（没有 mosswarden 在守护 {ini}）\r\n")
    lines = log_lines(mw)
    texts = [t for _, _, t in lines]
    assert f"[CFD] 2023-10-31T00:00:00Z INF Starting metrics server on 127.0.0.1:{port}/metrics" in log_text(mw)
    when_ready = next(w for w, _, t in lines if t == "隧道可用连接: 0 → 4")
    warn_at, warn = next((w, t) for w, _, t in lines if t.endswith("没有可用连接，重启 cloudflared"))
    seconds = int(warn.split()[1])
    # Counted from the last ready answer, which came before "4 → 0": never before the limit.
    assert seconds >= 30, warn
    assert warn_at > when_ready
    # The old connector is asked to exit, and the new one starts at once: no wait, however long
    # restart_delay is, and no crash.
    old, new = started_pids(texts)[:2]
    i = texts.index(warn)
    assert texts[i + 1] == f"请求 cloudflared 退出（PID {old}）"
    exited = next(j for j in range(i, len(texts)) if texts[j].startswith("cloudflared 已退出（用时"))
    assert texts[exited + 1].startswith("cloudflared 已就绪: ")
    assert texts.index(f"cloudflared 已启动，PID {new}") > exited
    assert not [t for t in texts if t.endswith("秒后重启") or t.startswith("cloudflared 退出，退出码")]
    assert_nothing_left(mw)


def test_an_ini_saved_while_provisioning_keeps_failing_is_used_at_once(mw, pty_run, closed_port):
    # A 60 s back-off: the connector can only be up within the test's 40 s if the saved INI ends the wait.
    write_ini(mw, cloudflared=f"url=http://127.0.0.1:{closed_port}/cloudflared.exe\r\n", tunnel=f"token={TOKEN}\r\n",
              delays="restart_delay=60\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "60 秒后重试", timeout=60)
    mw.place_fake_connector("print=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n")
    touch_later(mw.dir / "mosswarden.ini")
    run.wait_log(mw, "[CFD] up", timeout=40)
    assert run.ctrl_c_and_key(mw) == 0
    texts = [t for _, _, t in log_lines(mw)]
    saved = texts.index("检测到 mosswarden.ini 变化，重新加载配置")
    assert [t for t in texts if t.endswith("秒后重试")] == ["60 秒后重试"]
    assert saved < texts.index("up")
    assert_nothing_left(mw)


def test_status_shows_the_running_tunnel_from_the_supervisors_state(mw, pty_run):
    import base64
    tunnel_id = "0c8f3e4a-1111-2222-3333-444455556666"
    token = base64.b64encode(('{"a":"0123456789abcdef","t":"%s","s":"c2VjcmV0"}' % tunnel_id).encode()).decode()
    port = free_port()
    mw.place_fake_connector("print=INF Registered tunnel connection connIndex=0\nready=3\n")
    write_ini(mw, tunnel=f"token={token}\r\n", supervisor=f"metrics=127.0.0.1:{port}\r\n")
    run = pty_run(mw, "run")
    run.wait_log(mw, "隧道可用连接: 0 → 3", timeout=30)
    r = mw.run("status")
    out = r.out_text.split("\r\n")
    assert "隧道 ID: " + tunnel_id in out
    assert token not in r.out_text
    at = next(i for i, line in enumerate(out) if line.startswith("守护进程: PID "))
    assert re.fullmatch(r"cloudflared 进程: PID \d+，已运行 0:00:\d\d", out[at + 1]), out[at + 1]
    assert out[at + 2:at + 5] == [f"metrics 地址: 127.0.0.1:{port}", "隧道可用连接: 3", "近一小时重启: 0 次"]
    assert run.ctrl_c_and_key(mw) == 0
    assert mw.run("status").out_text.count("守护进程: 未运行") == 1
    assert_nothing_left(mw)


def test_status_finds_a_daemon_that_logs_beside_the_ini_because_log_dir_cannot_be_made(mw):
    mw.place_fake_connector("print=up\n")
    write_ini(mw, tunnel=f"token={TOKEN}\r\n", supervisor="log_dir=notadir\r\nmetrics=\r\n")
    (mw.dir / "notadir").write_bytes(b"a file, not a folder")

    def beside_the_ini():
        return "".join(f.read_text(encoding="utf-8") for f in mw.dir.glob("mosswarden-*.log"))

    p = daemon(mw)
    try:
        wait_for(lambda: "[CFD] up" in beside_the_ini() and (mw.dir / "mosswarden-state.txt").exists(), 40,
                 "the daemon's log and state beside the INI")
        r = mw.run("status")
        out = r.out_text.split("\r\n")
        at = next(i for i, line in enumerate(out) if line.startswith("守护进程: "))
        assert re.fullmatch(r"守护进程: PID \d+", out[at]), out[at]
        assert re.fullmatch(r"cloudflared 进程: PID \d+，已运行 0:00:\d\d", out[at + 1]), out[at + 1]
        log = next(mw.dir.glob("mosswarden-*.log"))
        assert "日志: %s\\%s" % (mw.win_dir, log.name) in out, out
        assert any(line.startswith("  ") and line.endswith("[CFD] up") for line in out), out
        assert "(日志为空)" not in out
    finally:
        p.kill()
        p.wait()
    assert_nothing_left(mw)
