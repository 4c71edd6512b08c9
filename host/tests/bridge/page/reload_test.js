// A reload while a command runs. The page's calls travel over the message channel (its
// policy blocks the endpoint), so the native side answers by running a callback in the
// page. The first load starts a slow call, notes its callback ids in the address and
// reloads; the reloaded page must see the answer dropped with the console warning, and no
// promise of its own settle for it.
const warnings = [];
const warn = console.warn.bind(console);
console.warn = (...parts) => {
  warnings.push(parts.map(String).join(' '));
  warn(...parts);
};

const bridge = window.__varenta;
const report = (message) => bridge.invoke('plugin:log|log', { level: 3, message: `bridge-test: ${message}`, location: 'reload_test.js' });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The ids of the next call, seen on its way to the transport.
function nextCallIds() {
  const transport = Object.getOwnPropertyDescriptor(bridge, 'postCall');
  return new Promise((resolve) => {
    Object.defineProperty(bridge, 'postCall', {
      configurable: true,
      value: (message) => {
        Object.defineProperty(bridge, 'postCall', transport);
        resolve([message.callback, message.error]);
        transport.value(message);
      },
    });
  });
}

async function beforeReload() {
  await bridge.invoke('plugin:app|version');  // the endpoint fails; the channel answers
  const ids = nextCallIds();
  bridge.invoke('plugin:testing|slow', { ms: 2500, value: 'old page' });
  location.hash = (await ids).join(',');
  location.reload();
}

async function afterReload() {
  const [callback, error] = location.hash.slice(1).split(',');
  const settled = [];
  bridge.invoke('plugin:testing|slow', { ms: 4000, value: 'new page' }).then((v) => settled.push(v), (e) => settled.push(`error ${e}`));
  const dropped = () => warnings.some((w) => w.includes(`callback id ${callback}.`) || w.includes(`callback id ${error}.`));
  for (let i = 0; i < 100 && !dropped(); i++) await sleep(50);
  const pendingAtDrop = settled.length === 0;
  for (let i = 0; i < 100 && settled.length === 0; i++) await sleep(50);
  await sleep(300);  // room for a wrong second answer
  const fellBack = warnings.some((w) => w.includes('use the message channel'));
  const ok = fellBack && dropped() && pendingAtDrop && settled.length === 1 && settled[0] === 'new page';
  await report(`reloadDropsTheAnswer ${ok ? 'ok' : `FAIL ${JSON.stringify({ fellBack, dropped: dropped(), pendingAtDrop, settled, warnings })}`}`);
  const remote = await bridge.invoke('plugin:testing|remote_page');
  location.href = remote;
}

(location.hash ? afterReload() : beforeReload()).catch((e) => report(`reloadDropsTheAnswer FAIL ${e}`));
