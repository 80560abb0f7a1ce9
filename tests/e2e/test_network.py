"""Downloads and the network check against what a real network puts in the way: a proxy that asks
for credentials (squid), certificates that fail each in their own way, a redirect that leaves https,
a server that never answers, connections closed early, and leftovers that must never be installed."""
import os
import re
import sys
import time

import pytest

from conftest import ROOT, WINE_RUN, wine_env, winpath
from test_provision import MACHINE, sha, stand_in

sys.path.insert(0, str(ROOT / "tests" / "support"))
from http_fault_server import FaultServer  # noqa: E402
from squid_proxy import Squid  # noqa: E402
from tls_setup import CertificateSet  # noqa: E402

FAILED = "失败，见日志\r\n".encode("utf-8")
BIG = 4 * 1048576 + 4096  # past the size below which one connection is used
USER = "audit"
PASSWORD = "S3cr3t!p@w"
PASSWORD_WRITTEN = "S3cr3t!p%40w"  # as the INI holds it: "@" escaped
ASK_FOR_CREDENTIALS = "代理要求认证：在 proxy= 里写 http://用户:密码@主机:端口"
TLS_ADVICE = "TLS/安全通道失败：先安装系统更新 KB3140245"


@pytest.fixture(scope="module")
def www(tmp_path_factory):
    root = tmp_path_factory.mktemp("www")
    (root / "cf.exe").write_bytes(stand_in())
    (root / "big.exe").write_bytes(stand_in(BIG, b"\1"))
    with FaultServer(root=str(root)) as srv:
        srv.root = root
        yield srv


@pytest.fixture(scope="module")
def squid():
    with Squid({USER: PASSWORD}) as proxy:
        yield proxy


@pytest.fixture(scope="module")
def tls(www, tmp_path_factory):
    """HTTPS listeners of the fault server, one per certificate (and two handshake variants), named."""
    if os.geteuid() != 0:
        pytest.skip("trusting a test CA in the host's store needs root")
    with CertificateSet(tmp_path_factory.mktemp("certs"), [str(WINE_RUN)], wine_env()) as certs:
        ports = {name: www.add_tls(*certs.pair(name))
                 for name in ("good", "expired", "wrongname", "clientonly", "untrusted")}
        ports["tls13"] = www.add_tls(*certs.pair("good"), tls13_only=True)
        ports["clientcert"] = www.add_tls(*certs.pair("good"), ask_client_cert=True)
        yield ports


def write_ini(mw, url, **keys):
    settings = {"arch": MACHINE, "url": url, "chunks": "1"}
    settings.update(keys)
    text = "[cloudflared]\r\n" + "".join("%s=%s\r\n" % kv for kv in settings.items())
    (mw.dir / "mosswarden.ini").write_bytes(text.encode("utf-8"))
    (mw.dir / "fakecfd.txt").write_text("", encoding="utf-8")


def everything_written(mw, r):
    """Console and every log file, as one text."""
    logs = "".join(p.read_text(encoding="utf-8", errors="replace") for p in mw.dir.rglob("*.log"))
    return r.out_text + r.err_text + logs


CASES_CREDENTIALS = {
    # what proxy= carries, the exit code, the line the download ends with
    "right": ("%s:%s@" % (USER, PASSWORD_WRITTEN), 0, "已落地: "),
    "none": ("", 3, "[ERROR] 该地址失败: " + ASK_FOR_CREDENTIALS),
    "wrong": ("%s:wrong-pw@" % USER, 3, "[ERROR] 该地址失败: 代理拒绝了 proxy= 里的用户名和密码（HTTP 407）"),
}


@pytest.mark.parametrize("case", list(CASES_CREDENTIALS))
def test_a_proxy_that_asks_for_credentials_gets_them_and_never_shows_them(mw, www, squid, case):
    credentials, rc, line = CASES_CREDENTIALS[case]
    tag = "cred-" + case
    proxy = "http://%s127.0.0.1:%d" % (credentials, squid.auth_port)
    write_ini(mw, squid.url(www.port, "/static/cf.exe?tag=" + tag), sha256=sha(stand_in()), proxy=proxy)
    r = mw.run("download")
    assert r.rc == rc, r.out_text
    assert line in r.out_text
    shown = "代理: 使用配置 http://%s127.0.0.1:%d" % ("****:****@" if credentials else "", squid.auth_port)
    assert shown in r.out_text
    written = everything_written(mw, r)
    for secret in (PASSWORD, PASSWORD_WRITTEN, "wrong-pw", USER):
        assert secret not in written, secret
    passed = [entry for entry in squid.access_log() if "tag=" + tag in entry]
    assert bool(www.log(tag)) == (rc == 0)
    if rc == 0:
        assert (mw.dir / "cloudflared.exe").read_bytes() == stand_in()
        assert all(" %s " % USER in entry for entry in passed if "TCP_DENIED" not in entry), passed
    else:
        assert "排查顺序: 1) " in r.out_text and "tlsfix" not in r.out_text


def test_checknet_answers_the_proxy_and_masks_it(mw, www, squid):
    proxy = "http://%s:%s@127.0.0.1:%d" % (USER, PASSWORD_WRITTEN, squid.auth_port)
    (mw.dir / "mosswarden.ini").write_text("[cloudflared]\r\nproxy=%s\r\n" % proxy, encoding="utf-8")
    r = mw.run("checknet", squid.url(www.port, "/static/cf.exe?tag=cn-auth"))
    assert (r.rc, r.err) == (0, b""), r.err_text
    assert r.out_text.startswith("代理: 使用配置 http://****:****@127.0.0.1:%d\r\nHTTP 200，" % squid.auth_port)
    assert PASSWORD not in r.out_text and PASSWORD_WRITTEN not in r.out_text and USER not in r.out_text

    (mw.dir / "mosswarden.ini").write_text("[cloudflared]\r\nproxy=127.0.0.1:%d\r\n" % squid.auth_port, encoding="utf-8")
    r = mw.run("checknet", squid.url(www.port, "/static/cf.exe"))
    assert r.rc == 1
    assert r.err_text.startswith("请求失败: " + ASK_FOR_CREDENTIALS + "\r\n"), r.err_text


@pytest.mark.parametrize("case", ["none", "wrong"])
def test_an_https_tunnel_refused_for_credentials_says_so(mw, www, squid, tls, case):
    # Wine 8 sends CONNECT without credentials and reads the proxy's 407 as a failed handshake
    # (12157); the proxy is then asked over plain http whether it wants them. On Windows the 407 of
    # the CONNECT is answered as any other (see the Windows 7 checklist).
    credentials, _, line = CASES_CREDENTIALS[case]
    write_ini(mw, squid.url(tls["good"], "/static/cf.exe", scheme="https"), sha256=sha(stand_in()),
              proxy="http://%s127.0.0.1:%d" % (credentials, squid.auth_port))
    r = mw.run("download")
    assert (r.rc, r.err) == (3, FAILED), r.out_text
    assert line in r.out_text
    assert "tlsfix" not in r.out_text


CASES_CERTIFICATE = {
    # the listener, the failure line (a pattern after "请求失败: "), the first advice line's start
    "untrusted": ("untrusted", r"12157: 证书不受信任（Windows 7 的根证书过旧，或公司代理在检查 HTTPS）", "证书不受信任："),
    "expired": ("expired", r"12157: 证书过期或尚未生效（本机时间 \d{4}-\d\d-\d\d \d\d:\d\d，请先校准时间）",
                "先把本机的日期、时间和时区校准"),
    "another name": ("wrongname", r"12157: 证书名称与 localhost 不符", "证书名称不符："),
    "client authentication only": ("clientonly", r"12157: 证书不是用于服务器身份验证的", "服务器的证书有问题："),
    "TLS 1.3 only": ("tls13", r"12157: 安全通道错误（TLS 握手失败）", TLS_ADVICE),
}


@pytest.mark.parametrize("case", list(CASES_CERTIFICATE))
def test_checknet_names_the_certificate_problem_and_sends_only_handshake_failures_to_tlsfix(mw, tls, case):
    listener, failure, advice = CASES_CERTIFICATE[case]
    r = mw.run("checknet", "https://localhost:%d/static/cf.exe" % tls[listener])
    assert r.rc == 1, r.out_text
    lines = r.err_text.split("\r\n")
    assert re.fullmatch("请求失败: " + failure, lines[0]), lines[0]
    assert lines[1].startswith(advice), lines[1]
    assert ("tlsfix" in r.err_text) == (listener == "tls13")


@pytest.mark.parametrize("listener", ["good", "clientcert"])
def test_checknet_over_https_passes_also_when_the_server_asks_for_a_client_certificate(mw, tls, listener):
    r = mw.run("checknet", "https://localhost:%d/static/cf.exe" % tls[listener])
    assert (r.rc, r.err) == (0, b""), r.err_text
    assert "\r\nHTTP 200，%d 字节，" % len(stand_in()) in r.out_text


def test_a_download_whose_certificate_expired_says_to_set_the_clock(mw, tls):
    write_ini(mw, "https://localhost:%d/static/cf.exe" % tls["expired"])
    r = mw.run("download")
    assert (r.rc, r.err) == (3, FAILED), r.out_text
    target = winpath(mw.dir / "cloudflared.exe")
    assert ("[ERROR] 排查顺序: 1) 先把本机的日期、时间和时区校准，再重试  2) 手动下载 cloudflared 2023.10.0 (windows-%s) "
            "放到 %s 后程序会直接复用\r\n" % (MACHINE, target)) in r.out_text
    assert "tlsfix" not in r.out_text


@pytest.mark.parametrize("command", ["checknet", "download"])
def test_a_redirect_from_https_to_http_is_refused(mw, www, tls, command):
    plain = www.url("/static/cf.exe?tag=plain-" + command)
    url = "https://localhost:%d/static/cf.exe?redirect=%s" % (tls["good"], plain.replace("?", "%3F").replace("&", "%26"))
    refused = "拒绝从 HTTPS 跳转到 HTTP: " + plain
    if command == "checknet":
        r = mw.run("checknet", url)
        assert r.rc == 1
        assert r.err_text.startswith("请求失败: " + refused + "\r\n"), r.err_text
    else:
        write_ini(mw, url, sha256=sha(stand_in()))
        r = mw.run("download")
        assert (r.rc, r.err) == (3, FAILED), r.out_text
        assert "[ERROR] 该地址失败: " + refused in r.out_text
        assert not (mw.dir / "cloudflared.exe").exists()
    assert www.log("plain-" + command) == [], "nothing was fetched over plain http"


def test_a_first_url_that_never_answers_gives_way_to_the_mirror(mw, www):
    silent = www.url("/static/cf.exe?silent=1&tag=silent")
    write_ini(mw, silent, sha256=sha(stand_in()), stall_timeout="10", mirrors=www.url("/static/cf.exe?tag=mirror"))
    try:
        r = mw.run("download")
    finally:
        www.release("silent")
    assert r.rc == 0, r.out_text
    assert "[ERROR] 该地址失败: 10 秒内没有收到服务器的响应\r\n" in r.out_text
    assert "[WARN] 换下一个地址重试: " + www.url("/static/cf.exe?tag=mirror") in r.out_text
    assert (mw.dir / "cloudflared.exe").read_bytes() == stand_in()


@pytest.mark.parametrize("chunks, cut", [("1", 1000000), ("4", 300000)], ids=["one connection", "four segments"])
def test_connections_closed_early_are_continued_within_one_run(mw, www, chunks, cut):
    served = (www.root / "big.exe").read_bytes()
    write_ini(mw, www.url("/static/big.exe?short=%d&tag=fin-%s" % (cut, chunks)), chunks=chunks, sha256=sha(served))
    r = mw.run("download")
    assert r.rc == 0, r.out_text
    assert (mw.dir / "cloudflared.exe").read_bytes() == served
    assert len(www.log("fin-" + chunks)) > 1 + int(chunks), "the connections were cut"
    assert "该地址失败" not in r.out_text


CASES_STALE = {
    # the file served, what the server does, chunks
    "server ignores ranges": ("big.exe", "norange=1&", "4"),
    "one connection": ("big.exe", "", "1"),
    "a file under 4 MiB": ("cf.exe", "", "4"),
}


@pytest.mark.parametrize("case", list(CASES_STALE))
def test_a_stale_partial_file_is_never_installed(mw, www, case):
    name, query, chunks = CASES_STALE[case]
    served = (www.root / name).read_bytes()
    # A leftover of the right size with other bytes: installing it unfetched fails the checksum.
    (mw.dir / "cloudflared.exe.part").write_bytes(stand_in(len(served), b"\2"))
    write_ini(mw, www.url("/static/%s?%stag=stale" % (name, query)), chunks=chunks, sha256=sha(served))
    r = mw.run("download")
    assert r.rc == 0, r.out_text
    assert (mw.dir / "cloudflared.exe").read_bytes() == served
    assert "SHA256 不匹配" not in r.out_text


@pytest.mark.parametrize("record", [False, True], ids=["alone", "beside a record of the remote file"])
def test_a_hard_link_planted_at_the_partial_file_is_not_written_through(mw, www, tmp_path, record):
    served = (www.root / "cf.exe").read_bytes()
    url = www.url("/static/cf.exe")
    outside = tmp_path / "outside.txt"
    outside.write_bytes(b"not yours")
    os.link(outside, mw.dir / "cloudflared.exe.part")
    if record:
        info = os.stat(www.root / "cf.exe")
        (mw.dir / "cloudflared.exe.part.seg").write_bytes(
            ('url=%s\r\nsize=%d\r\netag="%x-%x"\r\nlast_modified=%s\r\nsegments=1\r\n'
             % (url, len(served), len(served), info.st_mtime_ns,
                time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(info.st_mtime))))
            .encode())
    write_ini(mw, url, sha256=sha(served))
    r = mw.run("download")
    assert outside.read_bytes() == b"not yours"
    if record:
        assert (r.rc, r.err) == (3, FAILED), r.out_text
        part = winpath(mw.dir / "cloudflared.exe.part")
        assert "[ERROR] 该地址失败: 拒绝写入 %s：它还有别的硬链接（共 2 个名字）" % part in r.out_text
    else:
        # Bytes of unknown origin are removed, and with them the planted name.
        assert r.rc == 0, r.out_text
        assert (mw.dir / "cloudflared.exe").read_bytes() == served
