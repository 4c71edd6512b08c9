// Drives the bridge from a real page and reports each check through the log command. The
// checks run on the first load; then the page goes on to /reload.html with a call still
// running, and comes back as /#done at the end, when the test goes on with the inspector.
const bridge = window.__varenta;
const report = (message) => bridge.invoke('plugin:log|log', { level: 3, message: `bridge-test: ${message}`, location: 'bridge_test.js' });
const settled = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
// Deep equality of JSON values, whatever the order of their keys.
const same = (a, b) => {
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return a === b;
  const keys = Object.keys(a);
  return Array.isArray(a) === Array.isArray(b) && keys.length === Object.keys(b).length && keys.every((k) => same(a[k], b[k]));
};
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
  async channelInOrder() {
    const count = 200;
    const received = [];
    const channel = new bridge.Channel((message) => received.push(message));
    const sent = await bridge.invoke('plugin:testing|count', { channel, count });
    for (let i = 0; i < 500 && received.length < count; i++) await new Promise((r) => setTimeout(r, 10));
    const expected = (index) => {
      if (index === 0) return { event: 'Started', data: { contentLength: count } };
      if (index === count - 1) return { event: 'Finished' };
      const data = { chunkLength: index };
      if (index % 20 === 0) data.note = 'n'.repeat(9000 + index);
      return { event: 'Progress', data };
    };
    const wrong = received.findIndex((message, index) => !same(message, expected(index)));
    if (sent !== count || received.length !== count || wrong !== -1) {
      throw new Error(`sent ${sent}, received ${received.length}, first wrong ${wrong}: ${JSON.stringify(received[wrong]).slice(0, 200)}`);
    }
    return true;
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
  // A frame of another origin inside this page gets neither the bridge nor its key.
  async frameOfAnotherOriginHasNoBridge() {
    const remote = await bridge.invoke('plugin:testing|remote_page');
    const answer = new Promise((resolve) => {
      window.addEventListener('message', (event) => resolve(event.data), { once: true });
    });
    const frame = document.createElement('iframe');
    frame.src = `${remote}frame`;
    document.body.append(frame);
    const seen = await within(5000, answer);
    frame.remove();
    return seen === 'bridge: undefined';
  },
  // A frame inside this page that got hold of the key and posts a call message over the
  // message channel is judged by its own origin, not this page's: a data: frame, a srcdoc
  // frame, a frame of another origin and a blank frame written by this page are refused,
  // as is a frame of another origin posting with the function of a document that has gone
  // (its frame now shows a local page); a local frame and this page itself are granted.
  // The answers come here, to the callbacks the message names.
  async framesJudgedByTheirOwnOrigin() {
    const key = await bridge.invoke('plugin:testing|invoke_key');
    const remote = await bridge.invoke('plugin:testing|remote_page');
    const poster = '<script>addEventListener("message", (e) => window.webkit.messageHandlers.ipc.postMessage(e.data));</script>';
    const call = (post) => within(3000, new Promise((resolve) => {
      const callback = bridge.registerCallback((value) => resolve(`granted ${value}`), true);
      const error = bridge.registerCallback((reason) => resolve(`refused ${reason}`), true);
      post(JSON.stringify({ cmd: 'plugin:app|version', callback, error, payload: {}, options: {}, key }));
    }));
    const framed = async (setUp, post) => {
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      setUp(frame);
      document.body.append(frame);
      await within(5000, loaded);
      const outcome = await call((text) => post(frame, text));
      frame.remove();
      return outcome;
    };
    const byMessage = (frame, text) => frame.contentWindow.postMessage(text, '*');
    const outcomes = {
      data: await framed((f) => { f.src = `data:text/html,${encodeURIComponent(poster)}`; }, byMessage),
      srcdoc: await framed((f) => { f.srcdoc = poster; }, byMessage),
      otherOrigin: await framed((f) => { f.src = `${remote}poster`; }, byMessage),
      blank: await framed(() => {}, (f, text) => f.contentWindow.webkit.messageHandlers.ipc.postMessage(text)),
      stale: await framed((f) => { f.src = `${remote}stale`; }, byMessage),
      local: await framed((f) => { f.src = '/poster.html'; }, byMessage),
      page: await call((text) => window.ipc.postMessage(text)),
    };
    const refused = 'refused Command plugin:app|version not allowed by ACL';
    const granted = 'granted 0.2.1';
    const expected = {
      data: refused, srcdoc: refused, otherOrigin: refused, blank: refused, stale: refused, local: granted, page: granted,
    };
    if (!same(outcomes, expected)) throw new Error(JSON.stringify(outcomes));
    return true;
  },
};

(async () => {
  if (location.hash === '#done') {
    await report('done');
    return;
  }
  for (const [name, check] of Object.entries(checks)) {
    let verdict;
    try {
      verdict = (await check()) ? 'ok' : 'FAIL';
    } catch (e) {
      verdict = `FAIL ${e}`;
    }
    await report(`${name} ${verdict}`);
  }
  // A call still running over the endpoint when the page goes: its answer has no page.
  bridge.invoke('plugin:testing|slow', { ms: 1000, value: 'left behind' });
  location.href = '/reload.html';
})();
