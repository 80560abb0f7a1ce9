#!/usr/bin/env python3
"""The connector's lifecycle, two supervisor builds side by side: reload gap, unready restart, stop time.

One round per build runs "mosswarden.exe run" under a pseudo-terminal in a fresh folder, with the
connector stand-in as cloudflared.exe; the stand-in registers REG ms after its start and stamps that
moment. In one run of the supervisor:
  1. the INI is saved with another extra_args: the reload gap is the time from the old connector's
     end (its exit line in the log) to the new connector's registration; 0 when the new one was
     registered before the old one ended (the overlap is printed);
  2. the new connector's /ready drops to 0 connections 3 s after its start: the restart overhead is
     the time from the supervisor's "no ready connection" restart line to the next registration;
  3. Ctrl+C: the stop time is from the key to the log's "mosswarden 已退出", and whether the
     connector printed its shutdown lines (asked to exit) or was killed.
Both builds drive the same stand-in (this tree's), with the same settings: restart_delay=5,
unready_restart_sec=30, and a fixed metrics address for the build before (which knows no other).

Usage: bench/lifecycle.py --before build/bench-before --after build/win64 [--rounds 2] [--reg 1500]
"""
import argparse
import hashlib
import os
import pty
import re
import select
import shutil
import signal
import sys
import time
from datetime import datetime
from pathlib import Path

from benchlib import free_port, winpath

ROOT = Path(__file__).resolve().parent.parent
FILETIME_UNIX = 116444736000000000
LOG_LINE = re.compile(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[(\w+)\] (.*)$")


def log_lines(work):
    out = []
    for log in sorted((work / "logs").glob("mosswarden-*.log")):
        for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
            m = LOG_LINE.match(line)
            if m:
                out.append((datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp(), m.group(3)))
    return out


def stamps(path):
    if not path.exists():
        return []
    return [(int(pid), (int(t) - FILETIME_UNIX) / 1e7) for pid, t in
            (line.split() for line in path.read_text().splitlines() if line.strip())]


class Run:
    def __init__(self, exe, work, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.execve(str(ROOT / "scripts" / "wine-run"), [str(ROOT / "scripts" / "wine-run"), str(exe), "run"], env)

    def pump(self):
        ready, _, _ = select.select([self.fd], [], [], 0.05)
        if ready:
            try:
                os.read(self.fd, 65536)
            except OSError:
                pass

    def wait(self, what, check, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump()
            value = check()
            if value:
                return value
            time.sleep(0.1)
        raise SystemExit("bench: no %s within %d s" % (what, timeout))

    def stop(self, work):
        """Ctrl+C, then any key; returns the time of the Ctrl+C."""
        at = time.time()
        os.write(self.fd, b"\x03")
        deadline = at + 60
        while time.time() < deadline:
            self.pump()
            if any(t == "mosswarden 已退出" for _, t in log_lines(work)):
                os.write(self.fd, b"x")
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return at
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise SystemExit("bench: run did not end after Ctrl+C")


def ini_text(arch, sha, metrics, extra):
    return ("[cloudflared]\r\nreuse=1\r\narch=%s\r\nsha256=%s\r\n[tunnel]\r\ntoken=x\r\nextra_args=%s\r\n"
            "[supervisor]\r\nrestart_delay=5\r\nunready_restart_sec=30\r\n%s" % (
                arch, sha, extra, "metrics=%s\r\n" % metrics if metrics else ""))


def one_round(label, exe, fakecfd, work, env, reg_ms, fixed_metrics):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shutil.copy(exe, work / "mosswarden.exe")
    data = fakecfd.read_bytes()
    data += b"\0" * (1100 * 1024 - len(data))
    (work / "cloudflared.exe").write_bytes(data)
    sha = hashlib.sha256(data).hexdigest()
    arch = "amd64"
    registered = work / "registered.txt"
    script = "sleep=%d\nstamp=%s\nprint=INF Registered tunnel connection connIndex=0\nready=1\n" % (
        reg_ms, winpath(registered))
    (work / "fakecfd.txt").write_text(script, encoding="utf-8")
    metrics = "127.0.0.1:%d" % free_port() if fixed_metrics else ""
    ini = work / "mosswarden.ini"
    ini.write_bytes(ini_text(arch, sha, metrics, "--loglevel info").encode())
    run = Run(work / "mosswarden.exe", work, env)
    try:
        run.wait("first registration", lambda: len(stamps(registered)) >= 1, 60)
        time.sleep(1)
        # The next connectors lose their connections 3 s after they start.
        (work / "fakecfd.txt").write_text(script + "sleep=%d\nready=0\n" % max(0, 3000 - reg_ms), encoding="utf-8")
        ini.write_bytes(ini_text(arch, sha, metrics, "--loglevel debug").encode())
        os.utime(ini, (time.time() + 2, time.time() + 2))
        run.wait("second registration", lambda: len(stamps(registered)) >= 2, 60)
        lines = run.wait("the old connector's end", lambda: [
            (w, t) for w, t in log_lines(work)
            if t.startswith("cloudflared 退出，退出码") or t.startswith("cloudflared 已退出（用时")
            or t.endswith("秒内没有退出，强制结束")], 60)
        old_end = lines[0][0]
        new_ready = stamps(registered)[1][1]
        reload_gap = new_ready - old_end
        restart_line = run.wait("the unready restart", lambda: [
            w for w, t in log_lines(work) if t.endswith("没有可用连接，重启 cloudflared")], 90)[0]
        run.wait("third registration", lambda: len(stamps(registered)) >= 3, 60)
        restart_overhead = stamps(registered)[2][1] - restart_line
        pressed = run.stop(work)
    except BaseException:
        os.kill(run.pid, signal.SIGKILL)
        os.waitpid(run.pid, 0)
        raise
    texts = log_lines(work)
    exited = next(w for w, t in texts if t == "mosswarden 已退出")
    graceful = any("Initiating graceful shutdown" in t for _, t in texts)
    return {"label": label, "reload_gap": reload_gap, "restart": restart_overhead, "stop": exited - pressed,
            "graceful": graceful}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--before", required=True, help="build folder of the supervisor before the change")
    ap.add_argument("--after", default=str(ROOT / "build" / "win64"))
    ap.add_argument("--stand-in", default=str(ROOT / "build" / "win64" / "tests" / "support" / "fakecfd.exe"))
    ap.add_argument("--work", default=str(ROOT / "build" / "bench-lifecycle"))
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--reg", type=int, default=1500, help="ms from a connector's start to its registration")
    args = ap.parse_args()
    fakecfd = Path(args.stand_in).resolve()
    builds = [("before", Path(args.before).resolve() / "src" / "app" / "mosswarden.exe", True),
              ("after", Path(args.after).resolve() / "src" / "app" / "mosswarden.exe", False)]
    for needed in [fakecfd] + [exe for _, exe, _ in builds]:
        if not needed.exists():
            sys.exit("bench: %s is missing; build it first" % needed)
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    env["WINEDEBUG"] = "-all"
    env.setdefault("LC_ALL", "zh_CN.UTF-8")
    results = []
    for round_no in range(args.rounds):
        # Alternating, so that both builds see the same load on a shared machine.
        for label, exe, fixed in builds:
            r = one_round(label, exe, fakecfd, Path(args.work).resolve() / ("%s-%d" % (label, round_no)), env,
                          args.reg, fixed)
            results.append(r)
            print("round %d %-6s reload gap %6.2f s  restart overhead %5.2f s  stop %5.2f s  connector %s" % (
                round_no, label, max(0.0, r["reload_gap"]), r["restart"], r["stop"],
                "asked, exited" if r["graceful"] else "killed"), flush=True)
            if r["reload_gap"] < 0:
                print("          (the new connector was registered %.2f s before the old one ended)" % -r["reload_gap"])
    print()
    print("| build | reload gap s | restart overhead s | stop s | connector at a stop |")
    print("|---|---|---|---|---|")
    for label, _, _ in builds:
        mine = [r for r in results if r["label"] == label]
        fmt = lambda key: " / ".join("%.2f" % max(0.0, r[key]) for r in mine)
        print("| %s | %s | %s | %s | %s |" % (label, fmt("reload_gap"), fmt("restart"), fmt("stop"),
                                             "asked (Ctrl+C), exited" if all(r["graceful"] for r in mine)
                                             else "killed"))


if __name__ == "__main__":
    main()
