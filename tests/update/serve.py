"""A small HTTP server for the update tests, on 127.0.0.1 and a free port.

Serves a folder (absent files answer 404, empty files an empty body), prints
its port on the first line of stdout, appends each requested path to a log
file, and for the names given with --truncate announces the whole file but
sends only half of it before closing the connection. --redirect NAME URL
answers a request for NAME with a redirect to URL; --tls CERT KEY serves
https instead of http.
"""
import argparse
import functools
import http.server
import os
import ssl
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--directory", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--truncate", action="append", default=[])
    parser.add_argument("--redirect", nargs=2, action="append", default=[])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    redirects = dict(args.redirect)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(path + "\n")
            name = path.rsplit("/", 1)[-1]
            if name in redirects:
                self.send_response(302)
                self.send_header("Location", redirects[name])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif name in args.truncate:
                self.send_truncated(path)
            else:
                super().do_GET()

        def send_truncated(self, path):
            with open(os.path.join(args.directory, path.lstrip("/")), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True

    handler = functools.partial(Handler, directory=args.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
