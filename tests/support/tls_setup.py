"""Certificates for the HTTPS tests: a CA and server certificates made by openssl for this run, with
the CA trusted by the host's store (which Wine's crypt32 reads) only while they are in use.

    with CertificateSet(folder, [wine_run], wine_env) as certs:
        certs.pair("good")   -> (cert, key) for localhost and mw-origin.test, issued by the CA
        pair("expired"), pair("wrongname") (issued for mw-other.test), pair("clientonly") (client
        authentication only), pair("untrusted") (self-signed)

The CA's key is deleted as soon as the server certificates are issued, so the trusted CA can sign
nothing else. Trusting appends the CA to /etc/ssl/certs/ca-certificates.crt between two marker lines;
untrusting removes exactly that block and the copy Wine keeps in its (volatile) registry root store,
which outlives the file's change until the Wine server ends. Blocks left by a run that was killed
(whose process is gone) are removed by the next one.
"""
import fcntl
import os
import re
import struct
import subprocess
from pathlib import Path

BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")
LOCK = Path("/tmp/mosswarden-test-ca.lock")
BEGIN = "# mosswarden test CA, process %d\n"
END = "# end of mosswarden test CA, process %d\n"
BLOCK = re.compile(r"# mosswarden test CA, process (\d+)\n.*?# end of mosswarden test CA, process \1\n", re.S)

CA_CONFIG = """[ca]
default_ca = test
[test]
database = {db}/index.txt
serial = {db}/serial
new_certs_dir = {db}
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[good]
subjectAltName = DNS:localhost,DNS:mw-origin.test
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
[expired]
subjectAltName = DNS:localhost,DNS:mw-origin.test
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
[wrongname]
subjectAltName = DNS:mw-other.test
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
[clientonly]
subjectAltName = DNS:localhost,DNS:mw-origin.test
basicConstraints = CA:FALSE
extendedKeyUsage = clientAuth
"""


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def _alive(pid):
    return os.path.exists("/proc/%d" % pid)


class CertificateSet:
    def __init__(self, folder, wine_command, wine_env):
        self.folder = Path(folder)
        self.wine_command = wine_command
        self.wine_env = wine_env
        self.thumbprint = None
        self.trusted = False

    def pair(self, name):
        return str(self.folder / (name + ".pem")), str(self.folder / (name + ".key"))

    def make(self):
        d = self.folder
        d.mkdir(parents=True, exist_ok=True)
        db = d / "db"
        db.mkdir(exist_ok=True)
        (db / "index.txt").write_text("")
        (db / "serial").write_text("1000\n")
        (d / "ca.cnf").write_text(CA_CONFIG.format(db=db))
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=mosswarden test CA %d" % os.getpid(),
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 cwd=d)
        for name in ("good", "expired", "wrongname", "clientonly"):
            _openssl("req", *ec, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name, cwd=d)
            dates = ["-startdate", "20200101000000Z", "-enddate", "20200201000000Z"] if name == "expired" else ["-days", "2"]
            _openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", name + ".csr",
                     "-out", name + ".pem", "-extensions", name, *dates, cwd=d)
        os.remove(d / "ca.key")
        _openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2",
                 "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,DNS:mw-origin.test", cwd=d)
        out = subprocess.run(["openssl", "x509", "-in", str(d / "ca.pem"), "-noout", "-fingerprint", "-sha1"],
                             check=True, capture_output=True, text=True).stdout
        self.thumbprint = out.split("=", 1)[1].strip().replace(":", "").upper()
        return self

    def _edit_bundle(self, change):
        with open(LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            text = BUNDLE.read_text()
            # Blocks of runs that were killed before they could remove theirs.
            text = BLOCK.sub(lambda m: m.group(0) if _alive(int(m.group(1))) else "", text)
            BUNDLE.write_text(change(text))

    def trust(self):
        pem = (self.folder / "ca.pem").read_text()
        pid = os.getpid()
        self._edit_bundle(lambda text: text + (BEGIN % pid) + pem + (END % pid))
        self.trusted = True
        # Wine's crypt32 copies the host's bundle into its registry root store only in a process that
        # finds no other importer's semaphore ("crypt32_root_semaphore", which an importer never
        # closes): while any Wine process that imported earlier lives, later processes keep the old
        # copy. The CA therefore also goes into that store itself, as the serialised element crypt32
        # writes there: one property header (CERT_CERT_PROP_ID 32, 1, length) and the DER.
        der = subprocess.run(["openssl", "x509", "-in", str(self.folder / "ca.pem"), "-outform", "DER"],
                             check=True, capture_output=True, timeout=60).stdout
        blob = struct.pack("<III", 32, 1, len(der)) + der
        subprocess.run([*self.wine_command, "reg", "add", self._root_key(), "/v", "Blob", "/t", "REG_BINARY",
                        "/d", blob.hex(), "/f"], env=self.wine_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)

    def _root_key(self):
        return r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates" + "\\" + self.thumbprint

    def untrust(self):
        if not self.trusted:
            return
        pid = os.getpid()
        self._edit_bundle(lambda text: re.sub(re.escape(BEGIN % pid) + ".*?" + re.escape(END % pid), "", text,
                                              flags=re.S))
        self.trusted = False
        subprocess.run([*self.wine_command, "reg", "delete", self._root_key(), "/f"], env=self.wine_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def __enter__(self):
        self.make()
        self.trust()
        return self

    def __exit__(self, *exc):
        self.untrust()
