"""Service control, install/uninstall and the status report under Wine's real service manager."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import ARCH, WINE_RUN, Mosswarden, stand_in_sha_line, wine_env, winpath

SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\mosswarden"
MACHINE = "amd64" if ARCH == "x64" else "386"
# Wine refuses the delayed automatic start (error 124) and accepts the failure actions.
REGISTERED = "服务已注册: mosswarden (自动启动 + 崩溃重启)（延迟启动未生效）"
# An elevated install or uninstall that finds no autostart of its INI says whose HKCU it looked at.
NOT_SEEN = ("未见本 ini 的登录自启项（管理员进程只看得到提权账户 %s 的 HKCU；其他用户注册的自启项，请在该用户下运行 uninstall 清除）"
            % os.environ.get("USER", "root"))
TOKEN_WARNING = [
    "提醒: [tunnel] token 还是空的。",
    "      到 Zero Trust -> Networks -> Tunnels -> Create tunnel 拿 token，填进 {ini}",
    "      填完保存即可，守护进程会自动重启 cloudflared，不用重启服务。",
]


def lines(data):
    text = data.decode("utf-8")
    assert text == "" or text.endswith("\r\n")
    return text.split("\r\n")[:-1]


def write_ini(mw, text):
    """The INI as an administrator would keep it: Wine reads the Unix mode as its DACL, and a
    world-readable file is reported by status as readable by everyone."""
    path = mw.dir / "mosswarden.ini"
    path.write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
    path.chmod(0o600)


# The checksum line for INIs written with LF line ends.
def sha_line():
    return stand_in_sha_line().replace("\r\n", "\n")


def script_beside_connector(mw, folder=None):
    """The elevated install locks only a folder that holds nothing but the program's files: the
    stand-in's script moves from fakecfd.txt to cloudflared.exe.script, which it reads first."""
    folder = folder or mw.dir
    (folder / "fakecfd.txt").replace(folder / "cloudflared.exe.script")


def place_connector_for_install(mw, text=None, script=""):
    """The stand-in, and an INI naming its machine ("auto" means amd64 on 64-bit Windows, which
    the x86 stand-in is not) and its checksum, which a reused connector must match."""
    mw.place_fake_connector(script)
    script_beside_connector(mw)
    write_ini(mw, "[cloudflared]\narch=%s\n" % MACHINE + sha_line() + (text or ""))


def registration(mw, key=SERVICE_KEY):
    """The service's registry values as Wine's reg.exe exports them (UTF-16 keeps the Chinese text)."""
    target = mw.dir / "service.reg"
    r = mw.run("export", key, mw.win_dir + "\\service.reg", "/y", program="reg.exe")
    if r.rc != 0:
        return None
    values = {}
    text = re.sub(r"\\\r?\n\s*", "", target.read_bytes().decode("utf-16"))  # hex values continue over lines
    for line in text.splitlines():
        m = re.match(r'^"([^"]+)"=(.*)$', line)
        if not m:
            continue
        raw = m.group(2)
        if raw.startswith('"'):
            raw = raw[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        values[m.group(1)] = raw
    target.unlink()
    return values


def event_source(mw):
    """The Event Log source's values; REG_EXPAND_SZ comes as hex(2) UTF-16 bytes."""
    values = registration(mw, r"HKLM\System\CurrentControlSet\Services\EventLog\Application\mosswarden")
    if values is None:
        return None
    raw = values.get("EventMessageFile", "")
    if raw.startswith("hex(2):"):
        data = bytes(int(b, 16) for b in raw[7:].replace("\\", "").replace(" ", "").split(",") if b)
        values["EventMessageFile"] = data.decode("utf-16-le").rstrip("\0")
    return values


def sc_state(mw):
    r = mw.run("query", "mosswarden", program="sc.exe")
    m = re.search(rb"STATE\s*:\s*\d+\s+(\w+)", r.out)
    return m.group(1).decode() if m else None


def wait_state(mw, wanted, seconds=15):
    deadline = time.monotonic() + seconds
    state = sc_state(mw)
    while state != wanted and time.monotonic() < deadline:
        time.sleep(0.25)
        state = sc_state(mw)
    return state


def kill_processes_under(folder):
    """Ends what the tests left running from their folders, matched by full command line."""
    needles = [str(folder).lower(), ("z:" + str(folder).replace("/", "\\")).lower()]
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace").lower()
        except OSError:
            continue
        if any(n in cmdline for n in needles):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except OSError:
                pass


@pytest.fixture
def svc(mw, tmp_path):
    """The shared prefix has one "mosswarden" service: start and end every test without it."""
    mw.run("uninstall")
    yield mw
    mw.run("uninstall")
    kill_processes_under(tmp_path)


def install_lines_ok(r):
    assert (r.rc, r.err) == (0, b""), r.err.decode("utf-8", "replace")
    return lines(r.out)


def test_first_install_registers_and_starts_then_commands_control_it(svc):
    mw = svc
    place_connector_for_install(mw)
    ini = mw.win_dir + "\\mosswarden.ini"
    out = install_lines_ok(mw.run())
    assert (mw.dir / "mosswarden.ini").is_file()
    assert ("已收紧权限: %s 及其中的文件仅 SYSTEM 和管理员可改（Users 只能打开文件夹、运行程序）；%s 仅 SYSTEM 和管理员可读写"
            % (mw.win_dir, ini)) in out
    tail = [line.format(ini=ini) for line in TOKEN_WARNING] + [
        NOT_SEEN,
        REGISTERED,
        "已注册事件日志源 mosswarden（Windows 日志 → 应用程序）",
        "服务已启动",
    ]
    start = out.index(TOKEN_WARNING[0])
    assert out[start:start + len(tail)] == tail
    assert out[start + len(tail)] == "当前状态: RUNNING"
    assert out[-1] == "日志: " + mw.win_dir + "\\logs\\mosswarden-service.log"
    assert len(out) == start + len(tail) + 2

    reg = registration(mw)
    assert reg["ImagePath"] == '"' + mw.win_dir + '\\mosswarden.exe" --service'
    assert reg["Start"] == "dword:00000002"
    assert reg["Type"] == "dword:00000010"
    assert reg["ErrorControl"] == "dword:00000001"
    assert reg["DisplayName"] == "mosswarden (Cloudflare Tunnel 守护)"
    assert reg["Description"] == "自动下载并守护 cloudflared，把本机端口通过 Cloudflare Tunnel 暴露出去"
    assert wait_state(mw, "RUNNING") == "RUNNING"

    for word, expected in [("stop", "已停止"), ("--stop", "已停止")]:
        r = mw.run(word)
        assert (r.rc, r.err, lines(r.out)) == (0, b"", [expected])
    assert sc_state(mw) == "STOPPED"
    r = mw.run("start")
    assert (r.rc, r.err) == (0, b"")
    assert lines(r.out) in (["状态: RUNNING"], ["状态: START_PENDING"])
    assert wait_state(mw, "RUNNING") == "RUNNING"
    r = mw.run("--restart")
    assert (r.rc, r.err, lines(r.out)) == (0, b"", ["已重启"])
    assert wait_state(mw, "RUNNING") == "RUNNING"

    assert event_source(mw) == {"EventMessageFile": mw.win_dir + "\\mosswarden.exe", "TypesSupported": "dword:00000007"}
    for said in ([NOT_SEEN, "服务已删除", "已删除事件日志源 mosswarden"], [NOT_SEEN, "服务未安装"]):
        r = mw.run("uninstall")
        assert (r.rc, r.err) == (0, b"")
        out = lines(r.out)
        assert out[:len(said) + 2] == said + ["以下文件未删除（不再需要请手动删除）：", "  " + ini + "（配置文件）"]
        assert event_source(mw) is None
        assert "  " + mw.win_dir + "\\cloudflared.exe" in out
        assert out[-1] == "  " + mw.win_dir + "\\logs（日志）"
        assert registration(mw) is None
    for word in ("start", "stop", "restart"):
        r = mw.run(word)
        assert (r.rc, r.out, r.err) == (5, b"", "服务未安装\r\n".encode("utf-8")), word


def test_second_install_from_another_folder_replaces_the_running_service(svc, tmp_path):
    first = svc
    place_connector_for_install(first)
    install_lines_ok(first.run("install"))
    assert wait_state(first, "RUNNING") == "RUNNING"

    other = tmp_path / "other"
    other.mkdir()
    second = Mosswarden(other)
    place_connector_for_install(second)
    out = install_lines_ok(second.run("--install"))
    at = out.index("原服务指向: \"" + first.win_dir + "\\mosswarden.exe\" --service")
    assert out[at + 1:at + 4] == [
        "新服务将指向: \"" + second.win_dir + "\\mosswarden.exe\" --service",
        "服务已存在，先卸载再装…",
        REGISTERED,
    ]
    assert registration(second)["ImagePath"] == '"' + second.win_dir + '\\mosswarden.exe" --service'
    assert wait_state(second, "RUNNING") == "RUNNING"


TOKEN_160 = "eyJh" + "Q" * 146 + "0123456789"


@pytest.mark.parametrize("ini, summary", [
    ("[tunnel]\nmode=token\ntoken=" + TOKEN_160 + "\n", ["token 已配置，长度 160"]),
    ("[tunnel]\nmode=config\ntunnel_id=6ff42ae2-765d-4adf-8112-31c55c1551ef\ncredentials=cred.json\n",
     ["已生成 {dir}\\config.yml",
      "config 模式：隧道 6ff42ae2-765d-4adf-8112-31c55c1551ef，路由 0 条",
      "提醒: [routes] 是空的，config.yml 里只有 404 兜底，流量进来会全是 404。"]),
], ids=["token-160", "config-no-routes"])
def test_install_summarises_the_tunnel_without_showing_the_token(svc, ini, summary):
    mw = svc
    place_connector_for_install(mw, ini)
    r = mw.run("install")
    out = install_lines_ok(r)
    expected = [line.format(dir=mw.win_dir) for line in summary] + [NOT_SEEN, REGISTERED]
    at = out.index(expected[0])
    assert out[at:at + len(expected)] == expected
    assert TOKEN_160.encode() not in r.out + r.err
    if "config" in ini:
        assert (mw.dir / "config.yml").is_file()


def test_install_fails_with_3_when_the_connector_cannot_be_provisioned(svc, closed_port):
    mw = svc
    write_ini(mw, "[cloudflared]\nurl=http://127.0.0.1:%d/cloudflared.exe\nchunks=1\ntimeout=10\n" % closed_port)
    r = mw.run("install")
    assert r.rc == 3
    assert r.err == "cloudflared 落地失败，见日志\r\n".encode("utf-8")
    assert registration(mw) is None


def test_install_fails_with_2_when_the_ini_cannot_be_read(svc):
    mw = svc
    (mw.dir / "mosswarden.ini").mkdir()
    r = mw.run("install")
    assert r.rc == 2
    assert r.err.decode("utf-8").startswith("准备配置失败: ")
    assert registration(mw) is None


def test_status_without_ini_prints_exactly_four_lines_and_exits_2(svc):
    mw = svc
    r = mw.run("status")
    assert (r.rc, r.err) == (2, b"")
    assert lines(r.out) == [
        "服务 mosswarden: 服务未安装",
        "程序路径: " + mw.win_dir + "\\mosswarden.exe",
        "配置文件不存在: " + mw.win_dir + "\\mosswarden.ini",
        "尚未初始化：先跑 --ini 生成配置，再跑 --install",
    ]
    assert not (mw.dir / "mosswarden.ini").exists()


def one_mib_log(path):
    """Exactly 1 MiB of log lines with blank lines between them; returns its last 12 non-blank lines."""
    entries = ["2026-01-02 03:04:05.678 [INFO] 条目 %06d 连接正常" % i for i in range(16000)]
    body = "".join(e + "\r\n\r\n  \r\n" for e in entries).encode("utf-8")
    body = b"x" * (1048576 - len(body)) + body
    assert len(body) == 1048576
    path.write_bytes(body)
    return entries[-12:]


def daily_log(mw):
    """A daily log of some earlier day: status shows the log written last, whatever its date."""
    logs = mw.dir / "logs"
    logs.mkdir(exist_ok=True)
    return logs / "mosswarden-20260101.log"


def test_status_shows_connector_version_masked_token_and_service_log_tail(svc):
    mw = svc
    connector = mw.place_fake_connector("version=cloudflared version 2023.10.0 (stand-in)\n")
    write_ini(mw, "[tunnel]\ntoken=abcdefghijkl\n")
    daily_log(mw).write_bytes(b"daily line\r\n")
    tail = one_mib_log(mw.dir / "logs" / "mosswarden-service.log")
    r = mw.run("--status")
    assert (r.rc, r.err) == (0, b"")
    assert lines(r.out) == [
        "服务 mosswarden: 服务未安装",
        "程序路径: " + mw.win_dir + "\\mosswarden.exe",
        "配置文件: " + mw.win_dir + "\\mosswarden.ini",
        "cloudflared: %s\\cloudflared.exe (%d 字节, %s)" % (mw.win_dir, connector.stat().st_size, MACHINE),
        "版本: cloudflared version 2023.10.0 (stand-in)",
        "隧道模式: token，token: ****",
        "token 格式不对：解码后不是完整的 JSON 对象（复制不全？）",
        "守护进程: 未运行",
        "日志: " + mw.win_dir + "\\logs\\mosswarden-service.log",
    ] + ["  " + line for line in tail]


def test_status_of_a_non_pe_connector_and_the_daily_log(svc):
    mw = svc
    (mw.dir / "cloudflared.exe").write_bytes(b"not a program\r\n" * 100)
    write_ini(mw, "[tunnel]\nmode=config\ntoken=abcdefghijklmnopqrstuvwxyz\n")
    log = daily_log(mw)
    log.write_bytes("第一行\r\n\r\n第二行\r\n".encode("utf-8"))
    r = mw.run("status")
    assert (r.rc, r.err) == (0, b"")
    assert lines(r.out)[3:] == [
        "cloudflared: %s\\cloudflared.exe (1500 字节, unknown)" % mw.win_dir,
        "隧道模式: config，token: abcdef...wxyz (len=26)",
        "守护进程: 未运行",
        "日志: %s\\logs\\%s" % (mw.win_dir, log.name),
        "  第一行",
        "  第二行",
    ]


def test_status_without_connector_or_log(svc):
    mw = svc
    write_ini(mw, "[cloudflared]\nexe=bin\\cf.exe\n")
    r = mw.run("status")
    assert (r.rc, r.err) == (0, b"")
    out = lines(r.out)
    assert out[3:6] + out[7:] == [
        "cloudflared: 尚未下载（%s\\bin\\cf.exe）" % mw.win_dir,
        "隧道模式: token，token: (none)",
        "守护进程: 未运行",
        "(日志为空)",
    ]
    # Today's daily log by the program's clock, which a test started before midnight cannot know.
    assert re.fullmatch(re.escape("日志: %s\\logs\\mosswarden-" % mw.win_dir) + r"\d{8}\.log", out[6]), out[6]


def live_commands_in(folder):
    """Command lines of live (not defunct) processes that name the folder."""
    needles = [str(folder).encode(), ("Z:" + str(folder).replace("/", "\\")).encode()]
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmd = (entry / "cmdline").read_bytes()
            state = (entry / "stat").read_bytes().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state != b"Z" and any(n in cmd for n in needles):
            found.append(cmd)
    return found


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < deadline, "timed out waiting for " + what
        time.sleep(0.2)


def test_second_daemon_on_one_ini_exits_6_and_one_connector_runs(svc):
    mw = svc
    mw.place_fake_connector("print=up\n")
    write_ini(mw, "[cloudflared]\nreuse=1\narch=%s\n" % MACHINE + sha_line() + "[supervisor]\nrestart_delay=1\n")
    first = subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon"], cwd=mw.dir, env=wine_env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        log = lambda: b"".join(f.read_bytes() for f in (mw.dir / "logs").glob("*.log")) if (mw.dir / "logs").exists() else b""
        wait_until(lambda: b"[CFD] up" in log(), 40, "the first connector")
        for word in ("daemon", "run"):
            r = mw.run(word, "--ini", "mosswarden.ini")
            assert r.rc == 6, (word, r.err)
            m = re.fullmatch(r"已有 mosswarden 在守护 (.+)（PID (\d+)）\r\n", r.err_text)
            assert m and m.group(1) == mw.win_dir + "\\mosswarden.ini" and int(m.group(2)) > 0, r.err_text
        connectors = [c for c in live_commands_in(mw.dir) if b"cloudflared.exe" in c and b"tunnel" in c]
        assert len(connectors) == 1, connectors
        assert log().count(b"[CFD] up") == 1
    finally:
        first.kill()
        first.wait()


def test_quiet_install_from_a_token_file_prints_nothing_and_the_service_gets_the_token(svc):
    mw = svc
    token = "eyJhIjoi" + "T" * 120 + "Zz0"
    place_connector_for_install(mw, "[tunnel]\nmode=token\ntoken=\n", script="token=" + mw.win_dir + "\\token-seen.txt\n")
    (mw.dir / "token.txt").write_bytes(("\ufeff" + token + "\r\n").encode("utf-8"))
    r = mw.run("install", "--token-file", mw.win_dir + "\\token.txt", "--quiet")
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert token.encode() in (mw.dir / "mosswarden.ini").read_bytes()
    wait_until(lambda: (mw.dir / "token-seen.txt").exists(), 30, "the connector")
    assert (mw.dir / "token-seen.txt").read_text(encoding="utf-8").strip() == token
    r = mw.run("status")
    assert "隧道模式: token，token: eyJhIj...TZz0 (len=131)\r\n" in r.out_text
    assert token.encode() not in r.out + r.err


@pytest.mark.parametrize("contents, error", [
    (None, "准备配置失败: 读取 token 文件失败: {tok} (2: 找不到文件。)"),
    (b"\r\n  \r\n", "准备配置失败: token 文件是空的: {tok}"),
], ids=["missing", "blank"])
def test_install_with_an_unusable_token_file_exits_2(svc, contents, error):
    mw = svc
    place_connector_for_install(mw)
    if contents is not None:
        (mw.dir / "token.txt").write_bytes(contents)
    tok = mw.win_dir + "\\token.txt"
    r = mw.run("install", "--token-file", tok)
    assert (r.rc, r.err_text) == (2, error.format(tok=tok) + "\r\n")
    assert registration(mw) is None


def test_install_with_another_ini_registers_a_service_that_reads_it(svc):
    mw = svc
    conf = mw.dir / "conf dir"
    conf.mkdir()
    site = mw.win_dir + "\\conf dir\\site.ini"
    mw.place_fake_connector("print=from-site\n")
    (conf / "cloudflared.exe").write_bytes((mw.dir / "cloudflared.exe").read_bytes())
    (conf / "fakecfd.txt").write_bytes((mw.dir / "fakecfd.txt").read_bytes())
    script_beside_connector(mw)
    (conf / "site.ini").write_bytes(("[cloudflared]\r\narch=%s\r\n" % MACHINE + stand_in_sha_line()).encode("utf-8"))
    out = install_lines_ok(mw.run("install", "--ini", site))
    assert out[-1] == "日志: " + mw.win_dir + "\\conf dir\\logs\\mosswarden-service.log"
    assert registration(mw)["ImagePath"] == '"%s\\mosswarden.exe" --service --ini "%s"' % (mw.win_dir, site)
    log = conf / "logs" / "mosswarden-service.log"
    wait_until(lambda: log.exists() and b"[CFD] from-site" in log.read_bytes(), 30, "the service's connector")
    assert not (mw.dir / "mosswarden.ini").exists()


def test_status_warns_of_an_ini_that_everyone_may_read(svc):
    mw = svc
    write_ini(mw, "[tunnel]\ntoken=abcdefghijkl\n")
    (mw.dir / "mosswarden.ini").chmod(0o644)
    r = mw.run("status")
    assert (r.rc, r.err) == (0, b"")
    out = lines(r.out)
    # The warnings come first, before anything that depends on the files.
    assert out[2:4] == ["配置文件: " + mw.win_dir + "\\mosswarden.ini",
                        "警告: " + mw.win_dir + "\\mosswarden.ini 可被非管理员读取（Everyone）"]
    assert out[4] == "cloudflared: 尚未下载（%s\\cloudflared.exe）" % mw.win_dir


def start_daemon(mw):
    p = subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon"], cwd=mw.dir, env=wine_env(),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = lambda: b"".join(f.read_bytes() for f in (mw.dir / "logs").glob("mosswarden-2*.log")) if (mw.dir / "logs").exists() else b""
    wait_until(lambda: b"[CFD] up" in log(), 40, "the daemon's connector")
    return p, log


RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def run_value(mw, name="mosswarden"):
    r = mw.run("query", RUN_KEY, "/v", name, program="reg.exe")
    return r.rc == 0


def add_run_value(mw, name, data):
    assert mw.run("add", RUN_KEY, "/v", name, "/t", "REG_SZ", "/d", data, "/f", program="reg.exe").rc == 0


def test_elevated_install_takes_over_from_the_autostart_and_its_daemon_and_leaves_another_inis(svc):
    mw = svc
    place_connector_for_install(mw, "[cloudflared]\nreuse=1\n", script="print=up\n")
    add_run_value(mw, "mosswarden", '"%s\\mosswarden.exe" --daemon' % mw.win_dir)
    # Another folder's tunnel, started at logon by a value of its own.
    other = r"C:\other\site.ini"
    add_run_value(mw, "mosswarden (%s)" % other, r'"C:\other\mosswarden.exe" --daemon --ini "%s"' % other)
    daemon, log = start_daemon(mw)
    try:
        out = install_lines_ok(mw.run("install"))
        at = out.index("已清除登录自启项 HKCU\\...\\Run\\mosswarden（改由服务守护）")
        assert out[at + 1] == "登录自启项 HKCU\\...\\Run\\mosswarden (%s) 守护的是 %s，保留不动" % (other, other)
        m = re.fullmatch(r"已停止后台守护（PID (\d+)）", out[at + 2])
        assert m, out
        assert daemon.wait(timeout=20) == 0
        assert b"\xe6\x94\xb6\xe5\x88\xb0\xe5\x81\x9c\xe6\xad\xa2\xe4\xbf\xa1\xe5\x8f\xb7" in log()  # 收到停止信号
        assert not run_value(mw)
        assert run_value(mw, "mosswarden (%s)" % other)
        assert wait_state(mw, "RUNNING") == "RUNNING"
        # Uninstalling this INI leaves the other one's autostart too.
        out = lines(mw.run("uninstall").out)
        assert out[0] == "登录自启项 HKCU\\...\\Run\\mosswarden (%s) 守护的是 %s，保留不动" % (other, other)
        assert out[1] == NOT_SEEN
        assert run_value(mw, "mosswarden (%s)" % other)
    finally:
        mw.run("delete", RUN_KEY, "/v", "mosswarden (%s)" % other, "/f", program="reg.exe")
        daemon.kill()
        daemon.wait()


def test_uninstall_ends_the_daemon_of_its_ini(svc):
    mw = svc
    mw.place_fake_connector("print=up\n")
    write_ini(mw, "[cloudflared]\nreuse=1\narch=%s\n" % MACHINE + sha_line())
    daemon, _ = start_daemon(mw)
    try:
        r = mw.run("uninstall")
        assert (r.rc, r.err) == (0, b"")
        out = lines(r.out)
        assert out[0] == NOT_SEEN
        assert re.fullmatch(r"已停止后台守护（PID (\d+)）", out[1]) and out[2] == "服务未安装", out
        assert daemon.wait(timeout=20) == 0
        wait_until(lambda: not [c for c in live_commands_in(mw.dir) if b"cloudflared.exe" in c], 10, "no connector")
    finally:
        daemon.kill()
        daemon.wait()


def test_commands_act_on_the_supervisor_of_their_own_ini(svc):
    """The service supervises the folder's default INI; a daemon supervises another INI. Commands
    given that other INI report it, reach its daemon and never the service."""
    mw = svc
    place_connector_for_install(mw)
    install_lines_ok(mw.run("install"))
    assert wait_state(mw, "RUNNING") == "RUNNING"
    ini = mw.win_dir + "\\mosswarden.ini"
    site_dir = mw.dir / "site"
    site_dir.mkdir()
    (site_dir / "cloudflared.exe").write_bytes((mw.dir / "cloudflared.exe").read_bytes())
    (site_dir / "fakecfd.txt").write_bytes(b"print=up\n")
    (site_dir / "site.ini").write_bytes(("[cloudflared]\r\nreuse=1\r\narch=%s\r\n" % MACHINE + stand_in_sha_line()
                                         + "[supervisor]\r\nunready_restart_sec=5分钟\r\n").encode("utf-8"))
    site = mw.win_dir + "\\site\\site.ini"

    def site_log():
        logs = site_dir / "logs"
        return b"".join(f.read_bytes() for f in logs.glob("mosswarden-2*.log")) if logs.exists() else b""

    daemon = subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon", "--ini", site], cwd=mw.dir, env=wine_env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: b"[CFD] up" in site_log() and (site_dir / "logs" / "mosswarden-state.txt").exists(), 40,
                   "the site's daemon")
        # The banner names the value it did not take.
        assert "[WARN] [supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理".encode("utf-8") in site_log()
        r = mw.run("status", "--ini", site)
        assert (r.rc, r.err) == (0, b"")
        out = lines(r.out)
        assert out[:4] == ["服务 mosswarden: RUNNING", "服务 mosswarden 守护的是 " + ini,
                           "程序路径: " + mw.win_dir + "\\mosswarden.exe", "配置文件: " + site]
        assert "警告: [supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理" in out
        assert any(re.fullmatch(r"守护进程: PID \d+", line) for line in out), out
        assert "日志: " + mw.win_dir + "\\site\\logs\\" in "\n".join(out)

        # The daemon of this INI is what stop reaches; the service of the other one runs on.
        r = mw.run("stop", "--ini", site)
        assert (r.rc, r.err) == (0, b""), r.err_text
        assert re.fullmatch(r"已停止后台守护（PID \d+）\r\n", r.out_text), r.out_text
        assert daemon.wait(timeout=20) == 0
        # Nothing of this INI runs: nothing is changed, and the code says so.
        for word in ("stop", "start", "restart"):
            r = mw.run(word, "--ini", site)
            assert (r.rc, r.out, r.err_text) == (8, b"", "服务 mosswarden 守护的是 " + ini + "\r\n"), word
        assert sc_state(mw) == "RUNNING"

        # Restart brings this INI's daemon back, detached and hidden, on the same INI.
        daemon = subprocess.Popen([str(WINE_RUN), str(mw.exe), "daemon", "--ini", site], cwd=mw.dir,
                                  env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_until(lambda: site_log().count(b"[CFD] up") == 2, 40, "the site's daemon again")
        # Output to files: a program Wine starts keeps the Unix descriptors of its starter's standard
        # output, and a pipe would stay open as long as the new daemon runs.
        with open(mw.dir / "restart.out", "wb") as out, open(mw.dir / "restart.err", "wb") as err:
            rc = subprocess.run([str(WINE_RUN), str(mw.exe), "restart", "--ini", site], cwd=mw.dir, env=wine_env(),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120).returncode
        assert (rc, (mw.dir / "restart.err").read_bytes()) == (0, b"")
        said = (mw.dir / "restart.out").read_bytes().decode("utf-8")
        assert re.fullmatch(r"已停止后台守护（PID \d+）\r\n后台守护已拉起（PID (\d+)）\r\n", said), said
        assert daemon.wait(timeout=20) == 0
        wait_until(lambda: site_log().count(b"[CFD] up") == 3, 40, "the restarted daemon")
        assert sc_state(mw) == "RUNNING"
    finally:
        daemon.kill()
        daemon.wait()


def test_status_warns_first_and_does_not_run_a_connector_others_may_write(svc):
    mw = svc
    connector = mw.place_fake_connector("version=cloudflared version 2023.10.0 (stand-in)\n")
    connector.chmod(0o666)  # Wine reads it as a DACL that lets everyone write
    write_ini(mw, "[tunnel]\nmode=config\ncredentials=cred.json\n")
    (mw.dir / "cred.json").write_bytes(b"{}")
    (mw.dir / "cred.json").chmod(0o644)
    r = mw.run("status")
    assert (r.rc, r.err) == (0, b"")
    assert lines(r.out)[3:7] == [
        "警告: %s\\cloudflared.exe 可被非管理员写入（Everyone）" % mw.win_dir,
        "警告: %s\\cred.json 可被非管理员读取（Everyone）" % mw.win_dir,
        "cloudflared: %s\\cloudflared.exe (%d 字节, %s)" % (mw.win_dir, connector.stat().st_size, MACHINE),
        "版本: 未检查（非管理员可改写 cloudflared 或其目录，不运行它）",
    ]
    assert not any("cloudflared version" in line for line in lines(r.out)), r.out_text


def test_install_locks_no_folder_that_holds_other_files(svc):
    mw = svc
    place_connector_for_install(mw)
    (mw.dir / "notes.txt").write_bytes(b"someone else's")
    r = mw.run("install")
    assert (r.rc, r.err_text) == (2, "拒绝收紧 %s 的权限：其中的 notes.txt 不是 mosswarden 的文件，请把 mosswarden.exe 放进单独的文件夹\r\n"
                                  % mw.win_dir)
    assert "已收紧权限" not in r.out_text
    assert registration(mw) is None
    assert not (mw.dir / "cloudflared.exe.part").exists()


def test_install_refuses_an_ini_elsewhere_in_a_folder_others_may_change(svc, tmp_path):
    mw = svc
    place_connector_for_install(mw)
    conf = tmp_path / "conf"
    conf.mkdir()
    conf.chmod(0o777)  # Wine reads the mode as a DACL that lets everyone add and delete
    (conf / "site.ini").write_bytes((mw.dir / "mosswarden.ini").read_bytes())
    site, folder = winpath(conf / "site.ini"), winpath(conf)
    r = mw.run("install", "--ini", site)
    assert (r.rc, r.err_text) == (2, "拒绝安装：配置文件 %s 在程序文件夹之外，而非管理员能改动 %s（Everyone）；请把它移进 %s，或只让管理员能改 %s\r\n"
                                  % (site, folder, mw.win_dir, folder))
    assert registration(mw) is None


def test_a_token_file_others_may_read_is_named_after_the_install(svc, tmp_path):
    mw = svc
    place_connector_for_install(mw, "[tunnel]\nmode=token\ntoken=\n")
    deploy = tmp_path / "deploy"
    deploy.mkdir()
    token = "eyJhIjoi" + "K" * 100 + "Zz0"
    (deploy / "token.txt").write_bytes(token.encode() + b"\r\n")  # 0644: Wine reads it as readable by everyone
    tok = winpath(deploy / "token.txt")
    r = mw.run("install", "--token-file", tok)
    assert r.rc == 0, r.err_text
    assert r.err_text == "警告: token 文件 %s 可被非管理员读取（Everyone）；token 已写进配置，请删除这个文件\r\n" % tok
    assert ("token=" + token).encode() in (mw.dir / "mosswarden.ini").read_bytes()
    # The new INI was made beside the old one and moved over it: nothing of it is left behind.
    assert not [p.name for p in mw.dir.iterdir() if p.name.endswith(".tmp")]


def test_a_daemon_stands_down_for_the_service_of_its_ini_and_the_service_guards_the_ini(svc):
    mw = svc
    mw.place_fake_connector("print=up\nsleep=60000\n")
    write_ini(mw, "[cloudflared]\nreuse=1\narch=%s\n" % MACHINE + sha_line())
    (mw.dir / "mosswarden.ini").chmod(0o644)
    ini = mw.win_dir + "\\mosswarden.ini"
    daemon, log = start_daemon(mw)
    try:
        # As a delayed-start service does after the logon that started the daemon.
        r = mw.run("create", "mosswarden", "binPath=", '"%s\\mosswarden.exe" --service' % mw.win_dir, program="sc.exe")
        assert r.rc == 0, r.out
        assert mw.run("start", "mosswarden", program="sc.exe").rc == 0
        assert daemon.wait(timeout=30) == 6
        m = re.search(r"mosswarden 服务开始守护 (.+)（PID (\d+)），本进程让位退出", log().decode("utf-8"))
        assert m and m.group(1) == ini, log()
        r = mw.run("run")
        assert (r.rc, r.err_text) == (6, "mosswarden 服务正在守护 %s（PID %s）\r\n" % (ini, m.group(2)))
        service_log = mw.dir / "logs" / "mosswarden-service.log"
        wait_until(lambda: service_log.exists() and b"[CFD] up" in service_log.read_bytes(), 30, "the service's connector")
        # Wine keeps no file DACLs: the restore is logged at every load, and the file stays as it was.
        assert ("[WARN] %s 可被非管理员访问（Everyone），已恢复为仅 SYSTEM 和管理员可读写\r\n" % ini).encode() in service_log.read_bytes()
    finally:
        daemon.kill()
        daemon.wait()
