// Makes images and menus through the bridge and reports what it sees through the log
// command, one "menu-test: ..." record at Info each; the test's keys ask for the menus.
const bridge = window.__varenta;
const invoke = bridge.invoke;
const report = (message) =>
  invoke('plugin:log|log', { level: 3, message: `menu-test: ${message}`, location: 'menu_test.js' });
const item = (kind, options) => ({ kind, options });

// An image made from PNG bytes (a canvas's, of opaque pixels) reads back the canvas's pixels.
async function checkImage() {
  const canvas = document.createElement('canvas');
  canvas.width = 5;
  canvas.height = 3;
  const context = canvas.getContext('2d');
  const colours = ['#ff0000', '#00ff00', '#0000ff', '#123456', '#fedcba'];
  colours.forEach((colour, x) => {
    context.fillStyle = colour;
    context.fillRect(x, 0, 1, 3);
  });
  context.fillStyle = '#ffffff';
  context.fillRect(0, 2, 5, 1);
  const expected = Array.from(context.getImageData(0, 0, 5, 3).data);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const rid = await invoke('plugin:image|from_bytes', { bytes: Array.from(bytes) });
  const size = await invoke('plugin:image|size', { rid });
  const rgba = await invoke('plugin:image|rgba', { rid });
  const same = size.width === 5 && size.height === 3 && JSON.stringify(rgba) === JSON.stringify(expected);
  await invoke('plugin:resources|close', { rid });
  let refused = '';
  await invoke('plugin:image|from_bytes', { bytes: [1, 2, 3] }).catch((reason) => { refused = reason; });
  await report(`image ${same ? 'same pixels' : `different: ${JSON.stringify(size)} ${rgba}`}; refused: ${refused}`);
  return rid;
}

let checked = null;

async function setMenuBar() {
  const menu = await invoke('plugin:menu|new', item('Menu', {
    items: [
      item('Submenu', {
        id: 'file',
        text: 'File',
        items: [
          item('MenuItem', { id: 'open-book', text: 'Open Book', accelerator: 'Ctrl+O' }),
          item('Check', { id: 'night', text: 'Night', checked: false }),
          item('Predefined', { item: 'separator' }),
          item('Predefined', { item: 'copy' }),
        ],
      }),
      item('Submenu', { id: 'view', text: 'View', items: [item('MenuItem', { id: 'zoom', text: 'Zoom' })] }),
    ],
  }));
  checked = (await invoke('plugin:menu|get', { rid: menu.rid, id: 'night' })).rid;
  await invoke('plugin:menu|set_as_window_menu', { rid: menu.rid });
  await report('menu bar set');
}

async function openPopup() {
  const menu = await invoke('plugin:menu|new', item('Menu', {
    items: [
      item('MenuItem', { id: 'define-word', text: 'Define Word' }),
      item('MenuItem', { id: 'mark-word', text: 'Mark Word' }),
    ],
  }));
  await invoke('plugin:menu|popup', { rid: menu.rid, at: { x: 300, y: 200 } });
  await report('popup open');
}

addEventListener('keydown', (e) => {
  const actions = {
    m: setMenuBar,
    p: openPopup,
    c: async () => report(`night checked ${await invoke('plugin:menu|is_checked', { rid: checked })}`),
  };
  if (actions[e.key]) actions[e.key]().catch((reason) => report(`FAIL ${e.key}: ${reason}`));
});

(async () => {
  await bridge.event.listen('menu-event', (event) => report(`menu event ${event.payload}`));
  await checkImage();
  await report('ready');
})().catch((reason) => report(`FAIL start: ${reason}`));
