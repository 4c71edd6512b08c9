// Drives the bridge from a real page and reports each check through the log command.
const bridge = window.__varenta;
const report = (message) => bridge.invoke('plugin:log|log', { level: 3, message: `bridge-test: ${message}`, location: 'bridge_test.js' });
const settled = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const within = (ms, promise) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('pending'), ms))]);

const checks = {
  async shellFlag() {
    return window.__VARENTA_SHELL__ === true && bridge.metadata.currentWindow.label === 'main';
  },
  async granted() {
    return (await bridge.invoke('plugin:app|version')) === '0.2.1';
  },
  async refusals() {
    const set = await settled(bridge.invoke('plugin:window|set_title', { title: 'x' }));
    const tray = await settled(bridge.invoke('plugin:tray|new'));
    const own = await settled(bridge.invoke('own_command'));
    return set.error === 'Command plugin:window|set_title not allowed by ACL' && tray.error === 'Command new not found' &&
      own.error === 'Command own_command not found';
  },
  async concurrent() {
    const [a, b] = await Promise.all([
      bridge.invoke('plugin:path|join', { paths: ['a', 'b'] }),
      bridge.invoke('plugin:path|join', { paths: ['c', 'd'] }),
    ]);
    return a === 'a/b' && b === 'c/d';
  },
  async heldUntilTheTransportExists() {
    const transport = Object.getOwnPropertyDescriptor(bridge, 'postCall');
    delete bridge.postCall;
    const order = [];
    const first = bridge.invoke('plugin:path|join', { paths: ['1'] }).then((v) => order.push(v));
    const second = bridge.invoke('plugin:path|join', { paths: ['2'] }).then((v) => order.push(v));
    const early = await within(120, first);
    Object.defineProperty(bridge, 'postCall', transport);
    await Promise.all([first, second]);
    return early === 'pending' && order.join() === '1,2';
  },
  async events() {
    let received = null;
    const stop = await bridge.event.listen('bridge-test', (message) => { received = message.payload; });
    await bridge.event.emit('bridge-test', { n: 7 });
    for (let i = 0; i < 50 && received === null; i++) await new Promise((r) => setTimeout(r, 10));
    await stop();
    return received !== null && received.n === 7;
  },
  async wrongKeyNeverSettles() {
    const request = fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST',
      body: '{}',
      headers: { 'Content-Type': 'application/json', 'Varenta-Callback': '1', 'Varenta-Error': '2', 'Varenta-Invoke-Key': '00000000000000000000' },
    });
    const outcome = await within(500, settled(request));
    // The endpoint still answers afterwards.
    return outcome === 'pending' && (await bridge.invoke('plugin:app|version')) === '0.2.1';
  },
};

(async () => {
  for (const [name, check] of Object.entries(checks)) {
    let verdict;
    try {
      verdict = (await check()) ? 'ok' : 'FAIL';
    } catch (e) {
      verdict = `FAIL ${e}`;
    }
    await report(`${name} ${verdict}`);
  }
  await report('done');
})();
