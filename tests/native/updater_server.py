#!/usr/bin/env python3
# The update server of the updater tests: https on 127.0.0.1 with a certificate of
# the tests' own authority, serving the files of one folder, plus a few misbehaving
# routes. Prints its port on the first line, then serves until killed.
#   /files/NAME          the file (or 204 when it does not exist and NAME ends in .json)
#   /truncated/NAME      announces the whole file but sends half of it and closes
#   /redirect/N/PATH     302 to https://127.0.0.1:PORT/PATH (N unused, keeps paths apart)
#   /to-http/PATH        302 to http://127.0.0.1:PORT/PATH
import http.server
import os
import ssl
import sys

folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send_bytes(self, status, body, length=None, headers=()):
        self.send_response(status)
        self.send_header('Content-Length', str(len(body) if length is None else length))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        # Kept so that tests can see which version header arrived.
        with open(os.path.join(folder, 'seen-version'), 'w') as f:
            f.write(self.headers.get('X-App-Version', ''))
        port = self.server.server_address[1]
        parts = self.path.split('/', 2)
        route, rest = parts[1], parts[2] if len(parts) > 2 else ''
        if route == 'redirect':
            target = rest.split('/', 1)[1]
            return self.send_bytes(302, b'', headers=[('Location', f'https://127.0.0.1:{port}/{target}')])
        if route == 'to-http':
            return self.send_bytes(302, b'', headers=[('Location', f'http://127.0.0.1:{port}/{rest}')])
        path = os.path.join(folder, os.path.basename(rest))
        if not os.path.isfile(path):
            if rest.endswith('.json'):
                return self.send_bytes(204, b'')
            return self.send_bytes(404, b'not found')
        with open(path, 'rb') as f:
            body = f.read()
        if route == 'truncated':
            self.send_bytes(200, body[: len(body) // 2], length=len(body))
            self.close_connection = True
            return
        self.send_bytes(200, body)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
