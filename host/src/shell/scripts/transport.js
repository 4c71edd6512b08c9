// Sends call messages to the command endpoint; after the endpoint fails as a request, over
// the web-message channel for the rest of the page's life. The invoke key stays in here.
(function () {
  const key = @INVOKE_KEY@;
  const endpoint = @ENDPOINT@;
  const bridge = window.__varenta;
  const toIpc = Symbol.for('varenta.toIpc');
  let overMessages = false;

  function isRaw(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // JSON form of an argument: Maps become objects, byte buffers arrays of numbers, and
  // an object with the serialisation hook what the hook returns.
  function replacer(_name, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) return Array.from(value);
    if (value !== null && typeof value === 'object' && typeof value[toIpc] === 'function') return value[toIpc]();
    return value;
  }

  // An argument record with nothing in it, for which the replacer has nothing to do.
  function isEmptyRecord(value) {
    if (value === null || typeof value !== 'object' || Object.getPrototypeOf(value) !== Object.prototype || toIpc in value) return false;
    for (const _ in value) return false;
    return true;
  }

  // Each command's address, encoded once; a page names only a few commands.
  const addresses = new Map();
  function addressOf(cmd) {
    let address = addresses.get(cmd);
    if (address === undefined) {
      address = endpoint + encodeURIComponent(cmd);
      if (addresses.size < 256) addresses.set(cmd, address);
    }
    return address;
  }

  function bytesOf(value) {
    return value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  function sendMessage(message) {
    const raw = isRaw(message.payload);
    window.ipc.postMessage(JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: raw ? Array.from(bytesOf(message.payload)) : message.payload,
      raw,
      options: Object.assign({}, message.options, { endpointFailed: true }),
      key,
    }, replacer));
  }

  function read(response, type) {
    if (type !== null) type = type.split(';')[0].trim();
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // The request's headers: a plain record unless the call options bring headers of their
  // own, which the transport's headers then override.
  function headersOf(callback, error, type, options) {
    if (options && options.headers) {
      const headers = new Headers(options.headers);
      headers.set('Content-Type', type);
      headers.set('Varenta-Callback', String(callback));
      headers.set('Varenta-Error', String(error));
      headers.set('Varenta-Invoke-Key', key);
      return headers;
    }
    return { 'Content-Type': type, 'Varenta-Callback': String(callback), 'Varenta-Error': String(error), 'Varenta-Invoke-Key': key };
  }

  function post(message) {
    const { cmd, callback, error, payload, options } = message;
    const raw = isRaw(payload);
    const headers = headersOf(callback, error, raw ? 'application/octet-stream' : 'application/json', options);
    const body = raw ? payload : payload === undefined || isEmptyRecord(payload) ? '{}' : JSON.stringify(payload, replacer);
    fetch(addressOf(cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const answer = response.headers;
        const id = answer.get('Varenta-Status') === 'ok' ? callback : error;
        return read(response, answer.get('Content-Type')).then(
          (value) => bridge.runCallback(id, value),
          (reason) => bridge.runCallback(error, String(reason)),
        );
      },
      (reason) => {
        console.warn('The command endpoint failed, so calls use the message channel from now on:', reason);
        overMessages = true;
        sendMessage(message);
      },
    );
  }

  Object.defineProperty(bridge, 'postCall', {
    value: (message) => (overMessages ? sendMessage(message) : post(message)),
    configurable: true,
    writable: false,
  });
})();
