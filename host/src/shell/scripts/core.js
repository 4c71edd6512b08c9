// The core of the bridge: the callback registry, the command call and its dispatcher, the
// local-address function, channels and the page side of the event system.
(function () {
  const bridge = window.__varenta;

  if (@FREEZE_PROTOTYPE@) Object.freeze(Object.prototype);

  // Calls go straight to the transport, with no isolating frame.
  Object.defineProperty(bridge, 'pattern', { value: Object.freeze({ pattern: 'brownfield' }) });

  function define(name, value) {
    Object.defineProperty(bridge, name, { value, configurable: false, writable: false });
  }

  // --- Callbacks ----------------------------------------------------------------------
  // Lasting callbacks (channels, event handlers) by id, and pending command calls under
  // both of their ids: whichever answer comes first settles the call and removes both.
  const callbacks = new Map();
  const calls = new Map();
  const drawn = new Uint32Array(2);

  function taken(id) {
    return callbacks.has(id) || calls.has(id);
  }

  function randomId() {
    do window.crypto.getRandomValues(drawn); while (taken(drawn[0]));
    return drawn[0];
  }

  function registerCallback(fn, once) {
    const id = randomId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const call = calls.get(id);
    if (call !== undefined) {
      calls.delete(call.callback);
      calls.delete(call.error);
      if (id === call.callback) call.resolve(data);
      else call.reject(data);
      return;
    }
    const fn = callbacks.get(id);
    if (!fn) {
      console.warn(`[varenta] Couldn't find callback id ${id}. This can happen when the page is reloaded while a command runs.`);
      return;
    }
    fn(data);
  }

  // --- Dispatcher: each call message to the transport; before it exists, into a queue
  // that is polled every 50 ms and sent in order. ----------------------------------------
  const queue = [];
  let polling = null;

  function flush() {
    if (typeof bridge.postCall !== 'function') return;
    clearInterval(polling);
    polling = null;
    while (queue.length > 0) bridge.postCall(queue.shift());
  }

  function dispatch(message) {
    if (queue.length === 0 && typeof bridge.postCall === 'function') {
      bridge.postCall(message);
      return;
    }
    queue.push(message);
    if (polling === null) polling = setInterval(flush, 50);
  }

  // --- The command call ---------------------------------------------------------------
  // The call message carries its own settling functions; the transport answers through
  // runCallback with one of the two ids.
  function invoke(cmd, args = {}, options) {
    let message;
    const promise = new Promise((resolve, reject) => {
      do window.crypto.getRandomValues(drawn); while (drawn[0] === drawn[1] || taken(drawn[0]) || taken(drawn[1]));
      message = { cmd, callback: drawn[0], error: drawn[1], payload: args, options, resolve, reject };
    });
    calls.set(message.callback, message);
    calls.set(message.error, message);
    dispatch(message);
    return promise;
  }

  // The address under which the shell serves `path` over the protocol `protocol`.
  function localAddress(path, protocol = 'app') {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }

  // --- Channels: the native side sends ordered messages, each with its index; a large
  // one is collected with the channel-data fetch command. ----------------------------------
  const toIpc = Symbol.for('varenta.toIpc');

  class Channel {
    #next = 0;
    #pending = new Map();
    #draining = false;

    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.id = registerCallback((data) => this.#receive(data), false);
    }

    #receive(data) {
      const slot = 'fetch' in data
        ? invoke('plugin:channel|fetch', { id: data.fetch })
        : Promise.resolve(data.message);
      this.#pending.set(data.index, slot);
      this.#drain();
    }

    #drain() {
      if (this.#draining) return;
      const slot = this.#pending.get(this.#next);
      if (slot === undefined) return;
      this.#draining = true;
      this.#pending.delete(this.#next);
      this.#next += 1;
      slot
        .then((message) => this.onmessage(message), (reason) => console.warn('[varenta] A channel message was lost:', reason))
        .finally(() => {
          this.#draining = false;
          this.#drain();
        });
    }

    [toIpc]() {
      return `__VARENTA_CHANNEL__:${this.id}`;
    }
  }

  // --- Events: listeners registered by name -------------------------------------------
  const listeners = new Map();  // event name -> Map(event id -> callback id)

  function unlisten(event, eventId) {
    const named = listeners.get(event);
    if (named && named.has(eventId)) {
      unregisterCallback(named.get(eventId));
      named.delete(eventId);
    }
    return invoke('plugin:event|unlisten', { event, eventId });
  }

  function listen(event, handler, options = {}) {
    const target = options.target === undefined ? { kind: 'Any' } : options.target;
    const handlerId = registerCallback(handler, false);
    return invoke('plugin:event|listen', { event, target, handler: handlerId }).then((eventId) => {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(eventId, handlerId);
      return () => unlisten(event, eventId);
    }, (reason) => {
      unregisterCallback(handlerId);
      throw reason;
    });
  }

  function once(event, handler, options) {
    let stop = null;
    return listen(event, (message) => {
      if (stop) stop();
      handler(message);
    }, options).then((unlistenFn) => (stop = unlistenFn));
  }

  define('registerCallback', registerCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('invoke', invoke);
  define('localAddress', localAddress);
  define('Channel', Channel);
  define('event', Object.freeze({
    listen,
    once,
    unlisten,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
  }));
})();
