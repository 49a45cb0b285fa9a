#!/usr/bin/env python3
"""A local HTTPS feed for the update tests.

Serves DIR on 127.0.0.1 with the given certificate and prints the port once it listens.
  /f/NAME          the file, with Content-Length
  /chunked/NAME    the file in several chunks, without Content-Length
  /status/CODE     a reply with that status
  /redirect?to=U   302 to U
  /huge            announces 300 MiB, sends nothing
"""
import argparse
import http.server
import os
import ssl
import sys
import urllib.parse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, code, body=b"", headers=()):
            self.send_response(code)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def file(self, name):
            path = os.path.join(args.dir, os.path.basename(name))
            try:
                with open(path, "rb") as f:
                    return f.read()
            except OSError:
                return None

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.split("/", 2)
            kind = parts[1] if len(parts) > 1 else ""
            rest = parts[2] if len(parts) > 2 else ""
            if kind == "f":
                data = self.file(rest)
                if data is None:
                    return self.reply(404, b"missing")
                return self.reply(200, data)
            if kind == "chunked":
                data = self.file(rest)
                if data is None:
                    return self.reply(404, b"missing")
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Connection", "close")
                self.end_headers()
                step = max(1, len(data) // 3)
                for i in range(0, len(data), step):
                    piece = data[i : i + step]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                self.wfile.write(b"0\r\n\r\n")
                return
            if kind == "status":
                return self.reply(int(rest), b"failed")
            if kind == "redirect":
                to = urllib.parse.parse_qs(url.query)["to"][0]
                return self.reply(302, b"", [("Location", to)])
            if kind == "huge":
                self.send_response(200)
                self.send_header("Content-Length", str(300 << 20))
                self.send_header("Connection", "close")
                self.end_headers()
                return
            self.reply(404, b"unknown")

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # clients that give up on purpose (size caps, refused redirects)

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
