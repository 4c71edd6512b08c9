// A press on an element carrying the drag-region attribute moves the window; a double
// click toggles its maximized state.
window.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || !(e.target instanceof Element) || !e.target.closest('[data-varenta-drag-region]')) return;
  const command = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__varenta.invoke(command).catch(() => {});
}, true);
