"""squid (Debian's package) on two free loopback ports for the proxy tests: one open, one that asks
for Basic credentials. Its hosts_file names the test origin, so the program names its targets by a
host only the proxy resolves: WinHTTP then never sends the proxy a request for 127.0.0.1 itself
(Wine sends path-only request lines to a proxy on the target's own address).

    with Squid({"audit": "S3cr3t!pw"}) as squid:
        squid.open_port, squid.auth_port, squid.url(origin_port, "/x"), squid.access_log()
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

ORIGIN_HOST = "mw-origin.test"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def squid_program():
    return shutil.which("squid") or ("/usr/sbin/squid" if os.path.exists("/usr/sbin/squid") else None)


class Squid:
    def __init__(self, users):
        self.users = users
        # Not under pytest's private temporary folder: squid drops to its own user when started as root.
        self.folder = Path(tempfile.mkdtemp(prefix="mw-squid-"))
        os.chmod(self.folder, 0o755)
        self.open_port = _free_port()
        self.auth_port = _free_port()
        self.proc = None

    def url(self, origin_port, path, scheme="http"):
        return "%s://%s:%d%s" % (scheme, ORIGIN_HOST, origin_port, path)

    def start(self):
        program = squid_program()
        if not program:
            raise RuntimeError("squid is missing: scripts/bootstrap.sh installs it")
        logs = self.folder / "logs"
        logs.mkdir()
        os.chmod(logs, 0o777)
        (self.folder / "hosts").write_text("127.0.0.1 %s\n" % ORIGIN_HOST)
        lines = []
        for user, password in self.users.items():
            digest = subprocess.run(["openssl", "passwd", "-apr1", password], check=True, capture_output=True,
                                    text=True).stdout.strip()
            lines.append("%s:%s\n" % (user, digest))
        (self.folder / "passwd").write_text("".join(lines))
        conf = f"""http_port 127.0.0.1:{self.open_port} name=open
http_port 127.0.0.1:{self.auth_port} name=auth
pid_filename {logs}/squid.pid
cache_log {logs}/cache.log
access_log stdio:{logs}/access.log
cache_store_log none
cache deny all
cache_mem 4 MB
hosts_file {self.folder}/hosts
dns_nameservers 127.0.0.1
visible_hostname mw-test-proxy
cache_effective_user proxy
coredump_dir {logs}
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth {self.folder}/passwd
auth_param basic realm mosswarden-test
acl authport myportname auth
acl authed proxy_auth REQUIRED
http_access deny authport !authed
http_access allow localhost
http_access deny all
"""
        (self.folder / "squid.conf").write_text(conf)
        self.proc = subprocess.Popen([program, "-N", "-f", str(self.folder / "squid.conf")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(logs / "stderr.log", "wb"))
        deadline = time.monotonic() + 30
        waiting = [self.open_port, self.auth_port]
        while waiting and time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                socket.create_connection(("127.0.0.1", waiting[0]), timeout=0.2).close()
                waiting.pop(0)
            except OSError:
                time.sleep(0.1)
        if waiting:
            said = "".join(p.read_text(errors="replace")[-2000:] for p in (logs / "stderr.log", logs / "cache.log")
                           if p.exists())
            self.stop()
            raise RuntimeError("squid did not start: " + said)
        return self

    def access_log(self):
        """squid's access log lines so far (it writes them as each request ends)."""
        path = self.folder / "logs" / "access.log"
        return path.read_text(errors="replace").splitlines() if path.exists() else []

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
