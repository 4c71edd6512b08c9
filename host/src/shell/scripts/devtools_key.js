// Ctrl+Shift+I opens the developer tools, or closes them when they are open.
window.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && e.code === 'KeyI') {
    e.preventDefault();
    window.__varenta.invoke('plugin:webview|internal_toggle_devtools').catch(() => {});
  }
}, true);
