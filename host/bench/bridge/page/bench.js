// Mean milliseconds per call of a cheap command: 1,000 calls one after another, then 1,000
// at once. In the host the calls go through the bridge; in the bare program (no bridge
// object) the same POST goes straight to its endpoint, which answers a fixed body.
const bridge = window.__varenta;
const count = 1000;

const call = bridge !== undefined
  ? () => bridge.invoke('plugin:app|version')
  : () => fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
    method: 'POST',
    body: '{}',
    headers: { 'Content-Type': 'application/json', 'Varenta-Callback': '1', 'Varenta-Error': '2', 'Varenta-Invoke-Key': '00000000000000000000' },
  }).then((response) => response.json());

const report = bridge !== undefined
  ? (text) => bridge.invoke('plugin:log|log', { level: 3, message: text, location: 'bench.js' })
  : (text) => window.webkit.messageHandlers.report.postMessage(text);

async function sequential() {
  const start = performance.now();
  for (let i = 0; i < count; i++) await call();
  return (performance.now() - start) / count;
}

async function concurrent() {
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, call));
  return (performance.now() - start) / count;
}

// The bridge's own script work per call, in microseconds: the same sequential calls with
// the transport replaced by one that answers at once (the host only).
async function scriptWork() {
  if (bridge === undefined) return 0;
  const transport = Object.getOwnPropertyDescriptor(bridge, 'postCall');
  Object.defineProperty(bridge, 'postCall', { configurable: true, value: (message) => bridge.runCallback(message.callback, '0.2.1') });
  try {
    for (let i = 0; i < 1000; i++) await call();  // warm-up
    const start = performance.now();
    for (let i = 0; i < 10 * count; i++) await call();
    return ((performance.now() - start) * 1000) / (10 * count);
  } finally {
    Object.defineProperty(bridge, 'postCall', transport);
  }
}

(async () => {
  for (let i = 0; i < 100; i++) await call();  // warm-up
  const seq = await sequential();
  const conc = await concurrent();
  const script = await scriptWork();
  await report(`bridge-bench: sequential ${seq.toFixed(4)} concurrent ${conc.toFixed(4)} script-us ${script.toFixed(3)}`);
})().catch((e) => report(`bridge-bench: failed ${e}`));
