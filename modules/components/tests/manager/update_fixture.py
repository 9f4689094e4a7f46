#!/usr/bin/env python3
"""A small HTTP update site on 127.0.0.1 for the component manager's tests.

  update_fixture.py FOLDER LOG
Prints its port on the first line of standard output, then serves the files of FOLDER until
killed. Every request's path is appended to LOG, one a line. Paths:
  /PATH              the file FOLDER/PATH with its Content-Length (404 when there is none)
  /error/...         an HTML error page (status 200, as some servers answer)
  /truncated/PATH    announces the whole file, sends half of it and closes
  /stall/PATH        announces the whole file, sends 10 bytes and then nothing for a minute
  /redirect/PATH     a redirect to /PATH
  /slow/PATH         the whole file in pieces of 1024 bytes, 20 ms apart
  /hold/PATH         nothing until the file FOLDER/hold.release exists, then /PATH
  /huge/...          1 GiB of zero bytes with its Content-Length; once the body is sent or the
                     client went away, "sent N" (the bytes written) is appended to LOG
"""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
LOG = sys.argv[2]
ERROR_PAGE = (b'<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML 2.0//EN">\n'
              b"<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, body, length=None):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def file(self, path):
        full = os.path.realpath(os.path.join(FOLDER, path.lstrip("/")))
        if not full.startswith(os.path.realpath(FOLDER) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def huge(self, n):
        self.send_response(200)
        self.send_header("Content-Length", str(n))
        self.end_headers()
        chunk = bytes(1 << 16)
        sent = 0
        try:
            while sent < n:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        with open(LOG, "a") as log:
            log.write("sent %d\n" % sent)

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        for prefix in ("/truncated/", "/stall/", "/redirect/", "/slow/", "/hold/"):
            if path.startswith(prefix):
                kind, rest = prefix.strip("/"), path[len(prefix) - 1:]
                break
        else:
            kind, rest = ("error", "") if path.startswith("/error/") else ("plain", path)
        if kind == "error":
            return self.send(ERROR_PAGE)
        if path.startswith("/huge/"):
            return self.huge(1 << 30)
        if kind == "hold":
            while not os.path.exists(os.path.join(FOLDER, "hold.release")):
                time.sleep(0.02)
            kind = "plain"
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", rest)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = self.file(rest)
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "truncated":
            self.send(body[: len(body) // 2], len(body))
        elif kind == "slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for at in range(0, len(body), 1024):
                self.wfile.write(body[at:at + 1024])
                self.wfile.flush()
                time.sleep(0.02)
        elif kind == "stall":
            self.send(body[:10], len(body))
            self.wfile.flush()
            time.sleep(60)
        else:
            self.send(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
