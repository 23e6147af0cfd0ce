#!/usr/bin/python3
"""Stand-in for the maker's update server, for the update check's tests.

Listens on a free port of 127.0.0.1 and prints "PORT <n>" on its first line.
The first path segment of a request names its case in the case file (JSON:
{case: {"status": int, "body": text, "mode": "answer" | "silent" | "partial"}});
the rest of the path is recorded, not interpreted. Every request is parsed by
Python's own HTTP server and written, before it is answered, as
<record dir>/<case>-<n>.json: method, path, content_type, body (raw text) and
json (the body parsed by Python's json module, or null).

Modes:
  answer   answer with the case's status and body
  silent   read the request and never answer
  partial  send the headers and half of the body, then never send the rest
"""
import argparse
import http.server
import json
import os
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("update_server: " + (fmt % args) + "\n")

    def do_POST(self):
        server = self.server
        case_name = self.path.lstrip("/").split("/", 1)[0]
        case = server.cases.get(case_name, {"status": 404, "body": "no such case", "mode": "answer"})
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        try:
            parsed = json.loads(body.decode("utf-8"))
        except ValueError:
            parsed = None
        with server.lock:
            server.count += 1
            index = server.count
        record = {
            "method": self.command,
            "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "body": body.decode("utf-8", "replace"),
            "json": parsed,
        }
        target = os.path.join(server.record_dir, "%s-%d.json" % (case_name, index))
        with open(target + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(target + ".tmp", target)

        mode = case.get("mode", "answer")
        if mode == "silent":
            server.release.wait()
            return
        answer = case.get("body", "").encode("utf-8")
        self.send_response(case.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        if mode == "partial":
            self.wfile.write(answer[: len(answer) // 2])
            self.wfile.flush()
            server.release.wait()
            return
        self.wfile.write(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", required=True)
    parser.add_argument("--record-dir", required=True)
    args = parser.parse_args()
    with open(args.cases, encoding="utf-8") as f:
        cases = json.load(f)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.cases = cases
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
