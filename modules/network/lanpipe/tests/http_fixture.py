#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the network stream's tests.

Prints its port on the first line of standard output, then serves until killed. Every request
is logged to the file named by the first argument as "<path>\t<user agent>". Paths:
  /body?n=N         N bytes (byte i is i % 251) with Content-Length
  /unsized?n=N      N bytes without Content-Length, ended by closing the connection
  /truncated?n=N    announces N bytes, sends half and closes
  /stall?n=N        announces N bytes, sends 10 and then nothing for a minute
  /redirect?k=K     K redirects in a row, then /body?n=10
  /redirect-file    a redirect to file:///etc/passwd
  /silent           nothing at all for a minute (no status line)
  /missing          404
"""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


def pattern(n):
    return (bytes(range(251)) * (n // 251 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        n = int(query.get("n", "0"))
        if url.path == "/body":
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(pattern(n))
        elif url.path == "/unsized":
            self.send_response(200)
            self.end_headers()
            self.wfile.write(pattern(n))
        elif url.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(pattern(n // 2))
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(pattern(10))
            self.wfile.flush()
            time.sleep(60)
        elif url.path == "/silent":
            time.sleep(60)
        elif url.path == "/redirect":
            k = int(query.get("k", "1"))
            self.send_response(302)
            self.send_header("Location", "/redirect?k=%d" % (k - 1) if k > 1 else "/body?n=10")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/redirect-file":
            self.send_response(302)
            self.send_header("Location", "file:///etc/passwd")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
