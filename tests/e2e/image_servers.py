"""Servers that publish firmware images on loopback for the simulated BMC to
fetch, and the images themselves, built in code.

From Python: HttpServer, HttpsServer, FtpServer and TftpServer, each started
with start() and stopped with stop() (or used with "with"). HTTP, HTTPS and
FTP run as child processes of this script:

    python3 image_servers.py http  ROOT ADDR PORT [BYTES_PER_SECOND]
    python3 image_servers.py https ROOT ADDR PORT CERT KEY
    python3 image_servers.py ftp   ROOT ADDR PORT USER     # password: $FTP_PASSWORD

TFTP (RFC 1350, read requests only) runs on a thread of the caller."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Where an image's version string starts being looked for, and the window the
# whole header must fit in (the utility's own rules).
PREAMBLE = 10
HEADER_WINDOW = 156
# pyftpdlib comes as a Debian package, for the system's interpreter.
SYSTEM_PYTHON = "/usr/bin/python3"
START_TIMEOUT = 15.0


def bmc_image(version, size=48 * 1024, board="S2U", rom="BMC"):
    """A BMC image: ten preamble bytes, then the board, ROM and version texts
    each with a length byte in front, padded to size. A version longer than
    15 characters gives an image whose header the BMC refuses."""
    head = bytes(range(PREAMBLE))
    for text in (board, rom, version):
        data = text.encode()
        head += bytes([len(data)]) + data
    assert len(head) <= HEADER_WINDOW
    body = bytes((i * 7) & 0xFF for i in range(max(size, HEADER_WINDOW) - len(head)))
    return head + body


def free_port(addr, kind=socket.SOCK_STREAM):
    """A port on addr that nobody holds right now."""
    with socket.socket(socket.AF_INET, kind) as sock:
        sock.bind((addr, 0))
        return sock.getsockname()[1]


def _wait_for_tcp(addr, port, proc):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("image server ended at start-up: %s" % proc.stderr.read().decode())
        try:
            with socket.create_connection((addr, port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("image server did not come up on %s:%d" % (addr, port))


class _ChildServer:
    """A server of this script run as a child process."""

    python = sys.executable

    def __init__(self, root, addr):
        self.root = root
        self.addr = addr
        self.port = None
        self.proc = None

    def _args(self):
        raise NotImplementedError

    def _env(self):
        return dict(os.environ)

    def start(self):
        self.port = free_port(self.addr)
        self.proc = subprocess.Popen([self.python, os.path.abspath(__file__)] + self._args(),
                                     env=self._env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            _wait_for_tcp(self.addr, self.port, self.proc)
        except RuntimeError:
            self.stop()
            raise
        return self

    def stop(self):
        proc, self.proc = self.proc, None
        if proc is not None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


class HttpServer(_ChildServer):
    """HTTP from ROOT; rate (bytes per second) slows it so that a transfer
    lasts long enough to be watched."""

    scheme = "http"

    def __init__(self, root, addr, rate=0):
        super().__init__(root, addr)
        self.rate = rate

    def _args(self):
        return ["http", self.root, self.addr, str(self.port), str(self.rate)]

    def url(self, name):
        return "%s://%s:%d/%s" % (self.scheme, self.addr, self.port, name)


class HttpsServer(HttpServer):
    """HTTPS with a self-signed certificate for the address, made at start;
    ca_file is what a client must trust."""

    scheme = "https"

    def __init__(self, root, addr):
        super().__init__(root, addr)
        self.certdir = None
        self.ca_file = None

    def start(self):
        self.certdir = tempfile.mkdtemp(prefix="zv-tls-")
        self.ca_file = os.path.join(self.certdir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=" + self.addr, "-addext", "subjectAltName=IP:" + self.addr,
                        "-keyout", os.path.join(self.certdir, "key.pem"), "-out", self.ca_file],
                       check=True, capture_output=True, timeout=60)
        return super().start()

    def _args(self):
        return ["https", self.root, self.addr, str(self.port), self.ca_file,
                os.path.join(self.certdir, "key.pem")]

    def stop(self):
        super().stop()
        if self.certdir:
            shutil.rmtree(self.certdir, ignore_errors=True)
            self.certdir = None


class FtpServer(_ChildServer):
    """FTP from ROOT for one user; the password reaches the child through
    its environment."""

    python = SYSTEM_PYTHON

    def __init__(self, root, addr, user, password):
        super().__init__(root, addr)
        self.user = user
        self._password = password

    def _args(self):
        return ["ftp", self.root, self.addr, str(self.port), self.user]

    def _env(self):
        return dict(os.environ, FTP_PASSWORD=self._password)

    def url(self, name, user=None, password=None):
        user = self.user if user is None else user
        password = self._password if password is None else password
        return "ftp://%s:%s@%s:%d/%s" % (user, password, self.addr, self.port, name)


class TftpServer:
    """TFTP read requests from ROOT, answered on a thread; one transfer at a
    time is all a BMC makes."""

    BLOCK = 512
    TIMEOUT = 1.0
    TRIES = 5
    OP_RRQ, OP_DATA, OP_ACK, OP_ERROR = 1, 3, 4, 5
    ERR_NOT_FOUND = 1

    def __init__(self, root, addr):
        self.root = root
        self.addr = addr
        self.port = None
        self._sock = None
        self._thread = None
        self._stop = threading.Event()

    def start(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind((self.addr, 0))
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join()
            self._thread = None
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def url(self, name):
        return "tftp://%s:%d/%s" % (self.addr, self.port, name)

    def _serve(self):
        while not self._stop.is_set():
            try:
                packet, peer = self._sock.recvfrom(2048)
            except socket.timeout:
                continue
            if len(packet) < 4 or struct.unpack("!H", packet[:2])[0] != self.OP_RRQ:
                continue
            name = packet[2:].split(b"\0")[0].decode(errors="replace").lstrip("/")
            self._send_file(name, peer)

    def _send_file(self, name, peer):
        # Options (tsize, blksize) are not acknowledged: the client falls back
        # to plain 512-byte blocks.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.bind((self.addr, 0))
            sock.settimeout(self.TIMEOUT)
            path = os.path.join(self.root, os.path.basename(name))
            if not os.path.isfile(path):
                sock.sendto(struct.pack("!HH", self.OP_ERROR, self.ERR_NOT_FOUND)
                            + b"File not found\0", peer)
                return
            with open(path, "rb") as image:
                data = image.read()
            block = 1
            while not self._stop.is_set():
                chunk = data[(block - 1) * self.BLOCK:block * self.BLOCK]
                if not self._send_block(sock, peer, block, chunk):
                    return
                if len(chunk) < self.BLOCK:
                    return
                block = (block + 1) & 0xFFFF

    def _send_block(self, sock, peer, block, chunk):
        for _ in range(self.TRIES):
            sock.sendto(struct.pack("!HH", self.OP_DATA, block) + chunk, peer)
            try:
                while True:
                    ack, _ = sock.recvfrom(516)
                    if struct.unpack("!HH", ack[:4]) == (self.OP_ACK, block):
                        return True
            except socket.timeout:
                continue
        return False


def _serve_http(root, addr, port, rate, tls=None):
    import functools
    import http.server

    class Handler(http.server.SimpleHTTPRequestHandler):
        def copyfile(self, source, outputfile):
            if not rate:
                return super().copyfile(source, outputfile)
            # A tenth of a second's worth at a time.
            step = max(1, rate // 10)
            while True:
                chunk = source.read(step)
                if not chunk:
                    return
                outputfile.write(chunk)
                outputfile.flush()
                time.sleep(0.1)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(
        (addr, port), functools.partial(Handler, directory=root))
    if tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


def _serve_ftp(root, addr, port, user):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["FTP_PASSWORD"], root, perm="elr")  # read only
    handler = FTPHandler
    handler.authorizer = authorizer
    FTPServer((addr, port), handler).serve_forever()


def main(argv):
    import logging
    import signal
    logging.disable(logging.CRITICAL)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    kind, root, addr, port = argv[0], argv[1], argv[2], int(argv[3])
    if kind == "http":
        _serve_http(root, addr, port, int(argv[4]) if len(argv) > 4 else 0)
    elif kind == "https":
        _serve_http(root, addr, port, 0, tls=(argv[4], argv[5]))
    elif kind == "ftp":
        _serve_ftp(root, addr, port, argv[4])
    else:
        sys.exit("unknown server kind " + kind)


if __name__ == "__main__":
    main(sys.argv[1:])


class PublishedImage:
    """One BMC image of the given version, made in code and served over HTTP from a
    folder of its own on addr; stop() ends the server and removes the folder."""

    def __init__(self, addr, name, version):
        self.name = name
        self.root = tempfile.mkdtemp(prefix="zv-images-")
        with open(os.path.join(self.root, name), "wb") as out:
            out.write(bmc_image(version))
        self.server = HttpServer(self.root, addr)
        try:
            self.server.start()
        except Exception:
            shutil.rmtree(self.root, ignore_errors=True)
            raise

    def url(self):
        return self.server.url(self.name)

    def stop(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)


class PublishedImageSuite:
    """For a test case class: one BMC image of IMAGE_VERSION named IMAGE, served over HTTP on
    SERVER_ADDR while the class's tests run, as cls.image."""

    IMAGE_VERSION = "3.1"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.image = PublishedImage(cls.SERVER_ADDR, cls.IMAGE, cls.IMAGE_VERSION)

    @classmethod
    def tearDownClass(cls):
        cls.image.stop()
        super().tearDownClass()
