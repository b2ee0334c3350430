#!/usr/bin/env python3
"""A local stand-in for the release host, for the update-check tests.

It listens on 127.0.0.1 as an HTTP proxy: every CONNECT tunnel, whatever host it names, is answered
by this server itself over TLS, with a certificate for the release host signed by a test authority
(or, when the routes say so, a self-signed one nobody trusts). Requests are answered from
routes.json, which is read again for every request so a test can change what is served.

  release_server.py DIR     DIR receives ca.pem, the port in "port", and one line per request in
                            requests.log ("GET /path").

routes.json: {"tls": "trusted" | "untrusted",
              "routes": {"/path": {"status": 200, "body": "text" | "body_file": "name",
                                   "location": "...", "cut_after": N, "delay": seconds}}}
"""
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

HOSTS = ["releases.tovrane.app", "localhost"]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tovrane Test Authority", cwd=folder)
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=releases.tovrane.app", cwd=folder)
    names = ",".join(["DNS:" + h for h in HOSTS] + ["IP:127.0.0.1"])
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
            "-days", "2", "-extfile", "server.ext", cwd=folder)
    # The same names, but vouched for by nobody the program trusts.
    openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2",
            "-subj", "/CN=releases.tovrane.app", "-addext", "subjectAltName=" + names, cwd=folder)


class Server:
    def __init__(self, folder):
        self.folder = folder
        self.log_lock = threading.Lock()
        self.contexts = {}
        for name, cert in (("trusted", "server"), ("untrusted", "untrusted")):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"))
            self.contexts[name] = context

    def config(self):
        try:
            with open(os.path.join(self.folder, "routes.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"routes": {}}

    def log(self, line):
        with self.log_lock, open(os.path.join(self.folder, "requests.log"), "a") as f:
            f.write(line + "\n")

    def serve(self, client):
        try:
            head = read_head(client)
            if not head:
                return
            method, target, _ = head[0].split(" ", 2)
            if method != "CONNECT":
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            context = self.contexts.get(self.config().get("tls", "trusted"), self.contexts["trusted"])
            try:
                tls = context.wrap_socket(client, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate
            self.answer(tls)
        finally:
            try:
                client.close()
            except OSError:
                pass

    def answer(self, tls):
        head = read_head(tls)
        if not head:
            return
        method, path, _ = head[0].split(" ", 2)
        self.log(method + " " + path)
        route = self.config().get("routes", {}).get(path)
        if route is None:
            route = {"status": 404, "body": "not here"}
        if route.get("delay"):
            time.sleep(route["delay"])
        if "body_file" in route:
            with open(os.path.join(self.folder, route["body_file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        status = route.get("status", 200)
        headers = ["HTTP/1.1 %d %s" % (status, "OK" if status == 200 else "Other"),
                   "Content-Length: %d" % len(body), "Connection: close", "Cache-Control: no-store"]
        if "location" in route:
            headers.append("Location: " + route["location"])
        tls.sendall(("\r\n".join(headers) + "\r\n\r\n").encode())
        cut = route.get("cut_after")
        if cut is not None:
            tls.sendall(body[:cut])
            time.sleep(0.2)
            # Drop the connection without a TLS goodbye, as a server that died would.
            raw = socket.socket(fileno=os.dup(tls.fileno()))
            raw.shutdown(socket.SHUT_RDWR)
            raw.close()
            return
        tls.sendall(body)
        try:
            tls.unwrap()
        except (ssl.SSLError, OSError):
            pass


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    server = Server(folder)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    while True:
        client, _ = listener.accept()
        threading.Thread(target=server.serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
