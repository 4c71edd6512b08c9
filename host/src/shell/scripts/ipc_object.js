// The web-message object: hands a text to the shell's message channel.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: (message) => window.webkit.messageHandlers[@MESSAGE_HANDLER@].postMessage(message),
  }),
  configurable: false,
  enumerable: false,
  writable: false,
});
