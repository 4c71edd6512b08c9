// Reports what the page sees of its window and web view through the log command, one
// "page-test: ..." record at Info per observation; the test's keys ask for some of them.
const bridge = window.__varenta;
const log = (level, message) => bridge.invoke('plugin:log|log', { level, message, location: 'page_test.js' });
const report = (message) => log(3, `page-test: ${message}`);

// Loads within one run of the app (session storage), runs of the app (local storage).
const loads = Number(sessionStorage.getItem('loads') ?? 0) + 1;
sessionStorage.setItem('loads', String(loads));
const runs = Number(localStorage.getItem('runs') ?? 0) + (loads === 1 ? 1 : 0);
localStorage.setItem('runs', String(runs));

// What a zoom would change, and proof that the user's gestures reached the page.
let zoomKeys = 0;
let ctrlWheels = 0;
let contextMenus = 0;
let linkClicks = 0;
const ruler = document.getElementById('ruler');
const state = () =>
  `state href=${location.href} loads=${loads} innerWidth=${innerWidth} dpr=${devicePixelRatio} ` +
  `scale=${visualViewport.scale} ruler=${ruler.getBoundingClientRect().width}`;

addEventListener('wheel', (e) => { if (e.ctrlKey) ctrlWheels++; }, { passive: true });
addEventListener('contextmenu', () => { contextMenus++; });
document.getElementById('outside-link').addEventListener('click', () => { linkClicks++; });
addEventListener('keydown', (e) => {
  if (e.ctrlKey) {
    if (['+', '=', '-', '0'].includes(e.key)) zoomKeys++;
    return;
  }
  const actions = {
    s: () => report(state()),
    g: () => report(`gestures zoomKeys=${zoomKeys} ctrlWheels=${ctrlWheels} contextMenus=${contextMenus} linkClicks=${linkClicks}`),
    t: () => { document.title = 'Retitled by the page'; return report(`title ${document.title}`); },
    o: () => report(`window.open gave ${window.open('http://127.0.0.1:2/from-a-script')}`),
    f: () => fetch('/notes/réglages/niveau trois/quatre/été.txt').then(async (r) =>
      report(`file ${r.status} ${r.headers.get('Content-Type')} ${(await r.text()).trim()}`)),
    r: () => bridge.invoke('plugin:window-state|restore_state', { label: 'main' })
      .then(() => report('restored'), (error) => report(`restore failed ${error}`)),
  };
  if (actions[e.key]) actions[e.key]();
});

(async () => {
  await report(`load ${loads} origin=${location.origin} path=${location.pathname} ` +
               `document=${document.body.dataset.document} runs=${runs}`);
  if (loads === 1) {
    // A record below Info goes nowhere; the next one shows it has been handled.
    await log(2, 'page-test: a record at Debug');
    await report('debug record sent');
    location.assign('/settings');
  } else if (loads === 2) {
    location.reload();
  } else {
    await report('ready');
  }
})();
