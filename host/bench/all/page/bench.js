// Page fetches of the embedded assets: every small script at once, then the one large
// script, each read to its last byte. In the host the figures go out through the log
// command, in the bare program (no bridge object) through a script message.
const bridge = window.__varenta;
const report = bridge !== undefined
  ? (text) => bridge.invoke('plugin:log|log', { level: 3, message: text, location: 'bench.js' })
  : (text) => window.webkit.messageHandlers.report.postMessage(text);

async function fetchAll(paths) {
  const start = performance.now();
  const sizes = await Promise.all(paths.map((p) => fetch(p).then((r) => r.arrayBuffer()).then((b) => b.byteLength)));
  return [performance.now() - start, sizes.reduce((a, b) => a + b, 0)];
}

(async () => {
  const count = Number(new URLSearchParams(location.search).get('small') || 300);
  const small = Array.from({ length: count }, (_, i) => `/small/s${i}.js`);
  await fetchAll(small.slice(0, 10));  // warm-up
  const [smallMs, smallBytes] = await fetchAll(small);
  const [largeMs, largeBytes] = await fetchAll(['/large.js']);
  await new Promise((resolve) => setTimeout(resolve, 200));  // the answer's buffers released
  await report(`asset-bench: large ${largeMs.toFixed(2)} small ${smallMs.toFixed(2)} bytes ${largeBytes} ${smallBytes}`);
})().catch((e) => report(`asset-bench: failed ${e}`));
