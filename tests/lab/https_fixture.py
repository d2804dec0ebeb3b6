#!/usr/bin/python3
"""Small HTTPS server for tests, listening on 127.0.0.1 (or a lab address, --bind).

Usage:
  /usr/bin/python3 https_fixture.py [--cert-dir DIR] [--log FILE] [--exit-on-stdin-eof]
                                   [--bind ADDR]
                                   (--dir DIR | --script FILE)

  --cert-dir DIR  use DIR/cert.pem and DIR/key.pem; when they are missing they are
                  generated there with `openssl req` (self-signed, CN and SAN = the bind address).
                  Without it a temporary directory is used and removed at exit.
  --dir DIR       serve the files below DIR (GET and HEAD). A request with a
                  "Range: bytes=N-" header gets the file from byte N (206, or 416
                  when N is past the end), so an interrupted download can resume.
  --cut-first N   (with --dir) the first GET of a file with more than N bytes to
                  send sends N of them and then drops the connection, as a broken
                  link would.
  --script FILE   answer from a JSON description:
                    {"routes": {"/versions.json": {"status": 200, "body": "[\"1.0\"]"}},
                     "default": {"status": 404, "body": "not found"}}
                  A response may hold: "status" (default 200), "body" (text) or "json"
                  (any JSON value, sent encoded), "headers" (object), "delay" (seconds
                  to wait before answering), "hang" (true: read the request, never
                  answer) and "stall" (true, or a number N for the first N requests
                  of the route: send "200" and the headers of a 1 MiB body, then
                  nothing, never closing; later requests get the route's answer).
                  A path without a route gets "default" (404 when absent).
  --bind ADDR     listen on ADDR instead of 127.0.0.1 (a loopback address or an
                  address of the test lab's network only); it is added to the
                  certificate's names when the certificate is generated.
  --port N        listen on port N instead of one the system picks (a server started
                  again on the same address and port, e.g. with another key).
  --log FILE      append one line "METHOD PATH" per request (flushed at once),
                  followed by " RANGE" when the request carried a Range header.
  --exit-on-stdin-eof  also stop when standard input reaches end of file (the C++
                  helper passes a pipe, so the server ends with the test process).

The server binds port 0 (or --port) and prints the port alone on the first line of
standard output, then serves until it gets SIGTERM or SIGINT. The TLS handshake
runs in each connection's own thread, so a silent client blocks nobody.
From C++ tests use tests/lab/https_fixture.h (HttpsFixture).
"""

import argparse
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time


def ensure_cert(cert_dir, addr):
    cert = os.path.join(cert_dir, "cert.pem")
    key = os.path.join(cert_dir, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + addr,
             "-addext", "subjectAltName=IP:%s,DNS:localhost" % addr],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(http.server.SimpleHTTPRequestHandler):
    script = None
    log_file = None
    cut_first = None
    cut_lock = threading.Lock()
    stalled = {}  # requests stalled so far, by path
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        if self.log_file:
            with open(self.log_file, "a") as f:
                rng = self.headers.get("Range")
                f.write("%s %s%s\n" % (self.command, self.path, " " + rng if rng else ""))
                f.flush()

    def scripted(self):
        path = self.path.split("?", 1)[0]
        routes = self.script.get("routes", {})
        resp = routes.get(path, self.script.get("default", {"status": 404, "body": "not found"}))
        if resp.get("hang"):
            while True:
                time.sleep(3600)
        stall = resp.get("stall")
        if stall:
            with Handler.cut_lock:
                n = Handler.stalled.get(path, 0)
                stall = stall is True or n < int(stall)
                if stall:
                    Handler.stalled[path] = n + 1
        if stall:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.flush()
            while True:
                time.sleep(3600)
        if resp.get("delay"):
            time.sleep(float(resp["delay"]))
        if "json" in resp:
            body = json.dumps(resp["json"]).encode()
        else:
            body = resp.get("body", "").encode()
        self.send_response(int(resp.get("status", 200)))
        headers = resp.get("headers", {})
        for k, v in headers.items():
            self.send_header(k, v)
        if "Content-Type" not in headers:
            self.send_header("Content-Type", "application/json" if "json" in resp else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve_file(self, head_only):
        """A regular file below the directory, whole or from the byte a Range asks for.
        Returns False for anything else (left to the standard handler)."""
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            return False
        size = os.path.getsize(path)
        start = 0
        rng = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d+)-", rng.strip()) if rng else None
        if m:
            start = int(m.group(1))
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        if head_only:
            return True
        limit = None
        with Handler.cut_lock:
            if Handler.cut_first is not None and size - start > Handler.cut_first:
                limit, Handler.cut_first = Handler.cut_first, None
        sent = 0
        with open(path, "rb") as f:
            f.seek(start)
            while limit is None or sent < limit:
                chunk = f.read(65536 if limit is None else min(65536, limit - sent))
                if not chunk:
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
        if limit is not None:
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return True

    def do_GET(self):
        self.record()
        if self.script is not None:
            self.scripted()
        elif not self.serve_file(False):
            super().do_GET()

    def do_HEAD(self):
        self.record()
        if self.script is not None:
            self.scripted()
        elif not self.serve_file(True):
            super().do_HEAD()

    def do_POST(self):
        self.record()
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length:
            self.rfile.read(length)
        if self.script is not None:
            self.scripted()
        else:
            self.send_error(405)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert-dir")
    ap.add_argument("--log")
    ap.add_argument("--exit-on-stdin-eof", action="store_true")
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--dir")
    group.add_argument("--script")
    ap.add_argument("--cut-first", type=int)
    args = ap.parse_args()
    Handler.cut_first = args.cut_first

    tmp = None
    cert_dir = args.cert_dir
    if not cert_dir:
        tmp = tempfile.mkdtemp(prefix="https-fixture-")
        cert_dir = tmp
    try:
        cert, key = ensure_cert(cert_dir, args.bind)
        if args.script:
            with open(args.script) as f:
                Handler.script = json.load(f)
        Handler.log_file = args.log
        directory = os.path.abspath(args.dir) if args.dir else os.getcwd()

        def make_handler(*a, **kw):
            return Handler(*a, directory=directory, **kw)

        server = http.server.ThreadingHTTPServer((args.bind, args.port), make_handler)
        server.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

        def stop(*_):
            threading.Thread(target=server.shutdown, daemon=True).start()

        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)

        def watch_stdin():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except Exception:
                pass
            stop()

        if args.exit_on_stdin_eof:
            threading.Thread(target=watch_stdin, daemon=True).start()
        print(server.server_address[1], flush=True)
        server.serve_forever()
        server.server_close()
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
