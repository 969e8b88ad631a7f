#!/usr/bin/python3
"""The tests' update server: HTTPS on localhost with a certificate from a test
CA made at start, serving what the tests put in its routes file.

Usage: update_server.py STATE_DIR

In STATE_DIR it makes ca.pem (the test CA), other-ca.pem (a CA that signed
nothing of this server), a signing key pair for update archives (signing.pem,
and signing.hex: the public point x then y in hexadecimal), and then writes "ports": "https P", "silent P"
(accepts connections and never answers) and "control P". The test connects
to the control port and keeps the connection: when it closes (the test ended,
even by a crash) the server ends and removes STATE_DIR. It also ends after
an hour, or when no test connects to the control port within a minute.

routes.json maps a request path (as sent, "%20" and all) to an answer:
  {"file": NAME, "status": 200, "stall_after": N, "no_length": false, "location": URL, "sign": false,
   "cut_to": N}
"file" is a file in STATE_DIR/content with the body; "stall_after" sends only
the first N bytes of it and then nothing; "no_length" sends the body without a
Content-Length and closes the connection after it; "location" answers with a
redirect there; "sign" answers with the body's ECDSA P-256 / SHA-256 signature
(DER) by signing.pem instead of the body; "cut_to" sends only the first N bytes of
the answer, as the whole of it. A path without a route gets 404. Every request is appended
to requests.log as "GET PATH".
"""
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time

STATE = sys.argv[1]
LIFETIME_S = 3600
CONTROL_WAIT_S = 60


def run(*args):
    subprocess.run(args, check=True, cwd=STATE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    for name in ("ca", "other-ca"):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=Talonix update test " + name,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(os.path.join(STATE, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-out", "server.pem", "-extfile", "server.ext")


def make_signing_key():
    run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "signing.pem")
    der = subprocess.run(["openssl", "pkey", "-in", "signing.pem", "-pubout", "-outform", "DER"], check=True,
                         cwd=STATE, stdout=subprocess.PIPE).stdout
    with open(os.path.join(STATE, "signing.hex"), "w") as f:
        f.write(der[-64:].hex() + "\n")


def signature_of(path):
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", "signing.pem", path], check=True, cwd=STATE,
                          stdout=subprocess.PIPE).stdout


def routes():
    try:
        with open(os.path.join(STATE, "routes.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(os.path.join(STATE, "requests.log"), "a") as log:
            log.write("GET " + self.path + "\n")
        route = routes().get(self.path)
        if route is None:
            self.answer(404, b"404: Not Found")
            return
        if "location" in route:
            self.send_response(route.get("status", 302))
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(os.path.join(STATE, "content", route["file"]), "rb") as f:
            body = f.read()
        if route.get("sign"):
            body = signature_of(os.path.join(STATE, "content", route["file"]))
        if "cut_to" in route:
            body = body[:route["cut_to"]]
        self.answer(route.get("status", 200), body, route.get("stall_after"), route.get("no_length", False))

    def answer(self, status, body, stall_after=None, no_length=False):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall_after is None:
            self.wfile.write(body)
            return
        self.wfile.write(body[:stall_after])
        self.wfile.flush()
        time.sleep(120)  # the client gives up long before
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake in the request's own thread: a client that connects
        # and says nothing holds up no one else.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address


def silent_listener():
    listener = socket.create_server(("127.0.0.1", 0))
    held = []

    def hold():
        while True:
            held.append(listener.accept()[0])

    threading.Thread(target=hold, daemon=True).start()
    return listener


def finish(code=0):
    shutil.rmtree(STATE, ignore_errors=True)
    os._exit(code)


def watch_control(listener):
    listener.settimeout(CONTROL_WAIT_S)
    try:
        connection, _ = listener.accept()
    except OSError:
        finish(1)
    connection.settimeout(None)
    while True:
        try:
            if not connection.recv(4096):
                break
        except OSError:
            break
    finish()


def main():
    os.makedirs(os.path.join(STATE, "content"), exist_ok=True)
    make_certificates()
    make_signing_key()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(STATE, "server.pem"), os.path.join(STATE, "server.key"))
    server = Server(context)
    silent = silent_listener()
    control = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=watch_control, args=(control,), daemon=True).start()
    threading.Timer(LIFETIME_S, finish).start()
    ports = os.path.join(STATE, "ports")
    with open(ports + ".tmp", "w") as f:
        f.write("https %d\nsilent %d\ncontrol %d\n" % (server.server_address[1], silent.getsockname()[1],
                                                         control.getsockname()[1]))
    os.rename(ports + ".tmp", ports)
    server.serve_forever()


if __name__ == "__main__":
    sys.stdout = sys.stderr = open(os.path.join(sys.argv[1], "server.out"), "a")
    main()
