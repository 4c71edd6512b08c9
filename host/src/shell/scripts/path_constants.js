// The path group's constants for this platform.
Object.defineProperty(window.__varenta, 'path', {
  value: Object.freeze({ sep: @PATH_SEP@, delimiter: @PATH_DELIMITER@ }),
  configurable: false,
  writable: false,
});
