// Says that the page runs inside the shell, and makes the bridge object unless the page
// already has one.
Object.defineProperty(window, '__VARENTA_SHELL__', { value: true, configurable: false, writable: false });
if (!window.__varenta) {
  Object.defineProperty(window, '__varenta', { value: { plugins: {} }, configurable: false, writable: false });
}
