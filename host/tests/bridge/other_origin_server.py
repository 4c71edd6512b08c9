"""A page of another origin, on loopback: it calls granted commands through the bridge and
sends what each call gave to /report, which appends the text to a file. /frame is a page
for a frame inside a local page, which tells its parent whether it got the bridge; /poster
one that posts each text its parent sends it over the web-message channel, and /stale one
that keeps the message function of a blank frame of its own, sends that frame to a local
page, and then posts its parent's text with the function it kept.

    other_origin_server.py PORT_FILE REPORT_FILE
"""
import http.server
import sys
import urllib.parse

PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>another origin</title></head><body>another origin<script>
const bridge = window.__varenta;
const outcome = (promise) => promise.then((value) => 'answered ' + JSON.stringify(value), (error) => String(error));
const calls = bridge === undefined ? [Promise.resolve('no bridge')] : [
  outcome(bridge.invoke('plugin:log|log', { level: 3, message: 'bridge-test: from another origin', location: 'remote' })),
  outcome(bridge.invoke('plugin:app|version')),
  outcome(bridge.invoke('own_command')),
];
Promise.all(calls)
  .then((results) => fetch('/report?' + new URLSearchParams({ text: results.join('\\n') })))
  .then(() => { location.href = 'app://localhost/#done'; });
</script></body></html>
"""

# Shown in a frame inside a local page: tells its parent whether it got the bridge.
FRAME = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
parent.postMessage('bridge: ' + typeof window.__varenta, '*');
</script></body></html>
"""

# Shown in a frame inside a local page: posts what its parent sends over the message channel.
POSTER = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
addEventListener('message', (event) => window.webkit.messageHandlers.ipc.postMessage(event.data));
</script></body></html>
"""

STALE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
const child = document.createElement('iframe');
document.body.append(child);
const post = child.contentWindow.webkit.messageHandlers.ipc.postMessage;
let text = null;
child.addEventListener('load', () => { if (text !== null) post(text); });
addEventListener('message', (event) => {
  text = event.data;
  child.src = 'app://localhost/poster.html';
});
</script></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/report":
            with open(sys.argv[2], "a", encoding="utf-8") as out:
                out.write(urllib.parse.parse_qs(url.query).get("text", [""])[0] + "\n")
            body, kind = b"", "text/plain"
        elif url.path == "/frame":
            body, kind = FRAME, "text/html; charset=utf-8"
        elif url.path == "/poster":
            body, kind = POSTER, "text/html; charset=utf-8"
        elif url.path == "/stale":
            body, kind = STALE, "text/html; charset=utf-8"
        else:
            body, kind = PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
