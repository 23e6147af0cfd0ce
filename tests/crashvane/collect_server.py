#!/usr/bin/python3
"""Stand-in for the maker's log-collection server, for Crashvane's tests.

Listens on a free port of 127.0.0.1 and prints "PORT <n>" on its first line.
Every POST is parsed with Python's own e-mail package (an independent
multipart reader) and written as <record dir>/request-<n>.json:
  path, query (raw text), query_items (decoded pairs in order),
  content_type, parts: [{name, filename, content_type, body_hex}].
When the request headers have arrived, <record dir>/started-<n> is created.

Modes:
  ok       answer 200 "accepted"
  error    answer 500
  redirect answer "302 Found" towards another address (a moved collector or
           a captive portal), which never saw the log
  silent   read the whole request and never answer
  slow     answer "200 OK", then send the announced body a byte every 0.2 s,
           so that the answer never ends while bytes keep coming
  hold     read the headers, then stop reading and never answer, so the
           client's upload stays under way until it gives up or goes away
"""
import argparse
import email.parser
import email.policy
import http.server
import json
import os
import sys
import threading
import urllib.parse


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        filename = part.get_param("filename", header="content-disposition")
        if isinstance(filename, str):
            # Raw UTF-8 bytes in a header come back surrogate-escaped.
            filename = filename.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": filename,
            "content_type": part.get("Content-Type"),
            "body_hex": (part.get_payload(decode=True) or b"").hex(),
        })
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("collect_server: " + (fmt % args) + "\n")

    def do_POST(self):
        server = self.server
        with server.lock:
            server.count += 1
            index = server.count
        open(os.path.join(server.record_dir, "started-%d" % index), "w").close()
        if server.mode == "hold":
            server.release.wait()
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if server.mode == "silent":
            server.release.wait()
            return
        url = urllib.parse.urlsplit(self.path)
        record = {
            "path": url.path,
            "query": url.query,
            "query_items": urllib.parse.parse_qsl(url.query, keep_blank_values=True),
            "content_type": self.headers.get("Content-Type", ""),
            "parts": parse_form(self.headers.get("Content-Type", ""), body),
        }
        target = os.path.join(server.record_dir, "request-%d.json" % index)
        with open(target + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(target + ".tmp", target)
        if server.mode == "slow":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                while not server.release.wait(0.2):
                    self.wfile.write(b"a")
            except OSError:  # the client gave up
                pass
            return
        status, answer = {"ok": (200, b"accepted"), "redirect": (302, b"moved")}.get(
            server.mode, (500, b"broken"))
        self.send_response(status)
        if status == 302:
            self.send_header("Location", "http://127.0.0.1:9/portal")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["ok", "error", "redirect", "silent", "hold", "slow"], default="ok")
    parser.add_argument("--record-dir", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.mode = args.mode
    server.record_dir = args.record_dir
    server.count = 0
    server.lock = threading.Lock()
    server.release = threading.Event()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
