"""What the benchmark scripts share: Windows paths of Wine's Z: drive and a free loopback port."""
import socket


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
