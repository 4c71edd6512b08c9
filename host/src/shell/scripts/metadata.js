// The labels of this page's window and web view.
Object.defineProperty(window.__varenta, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: @WINDOW_LABEL@ }),
    currentWebview: Object.freeze({ windowLabel: @WINDOW_LABEL@, label: @WEBVIEW_LABEL@ }),
  }),
  configurable: false,
  writable: false,
});
