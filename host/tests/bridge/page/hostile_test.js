// Hostile input through the real bridge: JSON nested far deeper than the host takes and
// bodies past its bound over the command endpoint, then deep JSON over the message channel
// (a message past its bound of 128 MiB is more than the web view carries here in time).
// Every such call must be refused with its text, and the host must go on answering. Each
// check reports through the log command.
const bridge = window.__varenta;
const report = (message) => bridge.invoke('plugin:log|log', { level: 3, message: `hostile-test: ${message}`, location: 'hostile_test.js' });
const settled = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const refusedWith = async (promise, text) => {
  const outcome = await settled(promise);
  if (outcome.ok || outcome.error !== text) throw new Error(`got ${JSON.stringify(outcome).slice(0, 200)}`);
  return (await bridge.invoke('plugin:app|version')) === '0.2.1';  // and the host still answers
};

// A record nested `depth` levels deep, as JSON text. The page's JSON writer stops far short
// of such depths, so the text is made by hand.
const deepRecord = (depth) => '{"a":'.repeat(depth) + '0' + '}'.repeat(depth);

// Runs `call` while the page's JSON writer puts `text` where it writes the string "@deep@":
// a hostile page can make the transport send any text this way, with the key it adds.
function writingInto(text, call) {
  const write = JSON.stringify;
  JSON.stringify = (...args) => write(...args).replace('"@deep@"', () => text);
  try {
    return call();
  } finally {
    JSON.stringify = write;
  }
}

const warnings = [];
const warn = console.warn.bind(console);
console.warn = (...parts) => {
  warnings.push(parts.map(String).join(' '));
  warn(...parts);
};

const overTheEndpoint = {
  async deepRecordOverTheEndpoint() {
    const call = writingInto(deepRecord(100000), () => bridge.invoke('plugin:app|version', { a: '@deep@' }));
    return refusedWith(call, 'the request body is nested deeper than 128 levels');
  },
  async deepEventPayloadOverTheEndpoint() {
    const call = writingInto(deepRecord(70000), () => bridge.event.emit('hostile', '@deep@'));
    return refusedWith(call, 'the request body is nested deeper than 128 levels');
  },
  async rawBodyOf30MBPasses() {
    return (await bridge.invoke('plugin:testing|bytes', new Uint8Array(30000000))) === 30000000;
  },
  async rawBodyPastTheBound() {
    return refusedWith(bridge.invoke('plugin:testing|bytes', new Uint8Array(64 * 1024 * 1024 + 1)),
      'the request body is larger than 64 MiB');
  },
};

const overMessages = {
  async fallsBackToMessages() {
    window.fetch = () => Promise.reject(new TypeError('the test blocks the endpoint'));
    const version = await bridge.invoke('plugin:app|version');
    return version === '0.2.1' && warnings.some((w) => w.includes('use the message channel'));
  },
  async deepRecordOverMessages() {
    const call = writingInto(deepRecord(100000), () => bridge.invoke('plugin:app|version', { a: '@deep@' }));
    return refusedWith(call, 'the message is nested deeper than 128 levels');
  },
  async deepEventPayloadOverMessages() {
    const call = writingInto(deepRecord(70000), () => bridge.event.emit('hostile', '@deep@'));
    return refusedWith(call, 'the message is nested deeper than 128 levels');
  },
};

(async () => {
  for (const [name, check] of [...Object.entries(overTheEndpoint), ...Object.entries(overMessages)]) {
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
