// The script injected into every document of a browser (main world, sub-frames too) at
// document creation, before the page's own scripts. It keeps its own references to
// window.prompt, WebSocket and JSON, registers the context with the browser process, mounts
// what pagehost's OnContextCreated put on the global object as proxies, and runs what
// pagehost queues to the page. The browser's token and call marker are filled in per
// browser where the quoted placeholders stand; the video part (page_video.js) is spliced
// in where the commented placeholder stands.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__cefshimContext')) return;
  const TOKEN = '%TOKEN%';
  const MARK = '%MARK%';
  const promptFn = window.prompt;
  // Taken now, before page scripts run: nothing that carries the token (the call header,
  // the push connection, the slow-call request) ever passes through a function, accessor or
  // prototype hook that a page can replace (Function.prototype.call, JSON.stringify's
  // toJSON, getters on Object.prototype, WebSocket or XMLHttpRequest methods).
  const applyFn = Reflect.apply;
  const getter = function (proto, name) {
    return Reflect.getOwnPropertyDescriptor(proto, name).get;
  };
  const NativeWebSocket = window.WebSocket;
  const wsSend = NativeWebSocket.prototype.send;
  const wsReadyState = getter(NativeWebSocket.prototype, 'readyState');
  const wsBinaryType =
      Reflect.getOwnPropertyDescriptor(NativeWebSocket.prototype, 'binaryType').set;
  const listen = EventTarget.prototype.addEventListener;
  const messageData = getter(MessageEvent.prototype, 'data');
  const NativeXHR = window.XMLHttpRequest;
  const xhrOpen = NativeXHR.prototype.open;
  const xhrSend = NativeXHR.prototype.send;
  const xhrHeader = NativeXHR.prototype.setRequestHeader;
  const xhrStatus = getter(NativeXHR.prototype, 'status');
  const xhrText = getter(NativeXHR.prototype, 'responseText');
  const sendBeacon = Navigator.prototype.sendBeacon;
  const nav = navigator;
  const NativeSet = Set;
  const setHas = Set.prototype.has;
  const setAdd = Set.prototype.add;
  const setDelete = Set.prototype.delete;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const btoaFn = window.btoa.bind(window);
  const atobFn = window.atob.bind(window);
  const setTimeoutFn = window.setTimeout.bind(window);
  // Chromium lets file:// pages make no cross-origin request, so theirs cannot reach the
  // loopback server: their slow methods go the fast way, where the browser runs them
  // without waiting (the page gets undefined; their callbacks are pushed).
  const noSlowPath = location.protocol === 'file:';
  // Pages whose origin is one of the client's custom schemes may make no cross-origin
  // request either (they are local schemes): their slow calls go to their own origin, where
  // the browser takes them (they never reach the scheme's server) and relays them to the
  // push server. Decided by the origin, not the address: an about:blank frame of an https
  // page must never send the token to that page's server.
  const ownOrigin = String(location.origin);
  const originScheme = ownOrigin.indexOf('://') > 0 ? ownOrigin.split('://')[0] : '';
  const relaySlow = !noSlowPath && originScheme !== '' && originScheme !== 'http' &&
      originScheme !== 'https' && originScheme !== 'file';
  const encodeFn = encodeURIComponent;
  const utf8Encoder = new TextEncoder();
  const utf8Encode = TextEncoder.prototype.encode;
  // The largest slow call the push server takes (its body is the token, a line feed and the
  // call, in UTF-8), and the longest address Chromium sends (a relayed call rides in its
  // query): a larger call goes the fast way, where a declared-slow method runs without being
  // waited for.
  const kSlowBodyMax = 1 << 20;
  const kAddressMax = 2 << 20;
  const defineProperty = Reflect.defineProperty;
  const nameAccess = Reflect.getOwnPropertyDescriptor(window, 'name') ||
      Reflect.getOwnPropertyDescriptor(Window.prototype, 'name');
  const nameGet = nameAccess.get;
  const nameSet = nameAccess.set;

  // A sub-frame keeps its id across its documents. Qt tells the browser nothing about
  // frames, so the browser gives each sub-frame document a one-time secret; when the
  // document goes, the secret is written into the frame's name (the one thing a frame keeps
  // from one document to the next), and the frame's next document takes it out again,
  // before any of its page's scripts run, and presents it when it opens. The browser hands
  // the frame's id only to the one document that presents the secret, once; any other
  // document gets a new id. The page sees its name as it was.
  const HANDOFF = '\x01cefshim-frame:';
  const isSubFrame = window !== window.top;
  let pageName = '' + applyFn(nameGet, window, []);
  let presented = '';
  if (isSubFrame && pageName.indexOf(HANDOFF) === 0) {
    const end = pageName.indexOf('\x01', HANDOFF.length);
    if (end > 0) {
      presented = pageName.substring(HANDOFF.length, end);
      pageName = pageName.substring(end + 1);
      applyFn(nameSet, window, [pageName]);
    }
  }
  // The secret to hand to the frame's next document; a document that got no native objects
  // (and so no secret) passes on the one it was handed.
  let handoff = presented;
  function leaveHandoff(event) {
    if (!event.isTrusted || !handoff) return;
    let visible = '' + applyFn(nameGet, window, []);
    const write = function () {
      applyFn(nameSet, window, [HANDOFF + handoff + '\x01' + visible]);
    };
    write();
    // The leaving document's own unload handlers read and set the name they know.
    defineProperty(window, 'name', {
      __proto__: null,
      configurable: true,
      enumerable: true,
      get: function () { return visible; },
      set: function (value) { visible = '' + value; write(); },
    });
  }

  let ctx = 0;
  let dismissed = false;
  let dismissing = false;
  let socket = null;
  let socketQueue = [];
  let pushPort = 0;
  const slowIds = new Set();
  const functionIds = new WeakMap();
  const functionsById = new Map();
  let nextFunctionId = 1;
  const natives = new Map();
  const nativeIds = new WeakMap();
  let videoFrame = null;
  // A call's own callbacks run before it returns; pushed ones run when the page's script is
  // free, in the order pagehost made them. Every call tells pagehost the last pushed
  // callback run here ("r", its sequence number "s"; -1 once the push connection is gone and
  // nothing pushed will run), so a native object can answer as the page sees it. Frames are
  // not counted: a newer one may replace them.
  let pushedRun = 0;  // the highest sequence number of a pushed callback run
  let pushesLost = false;  // the push connection failed or closed: nothing more comes

  function toBase64(buffer) {
    const bytes = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoaFn(text);
  }
  function fromBase64(text) {
    const raw = atobFn(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  }

  // |path| holds the objects from the argument's root down to |value|, made at the first
  // object (a call of plain values makes none). An object met again there is a cycle and is
  // copied as undefined, where walking it again would copy it over and over (an object
  // holding itself twice, children pointing at their parent). An object met again elsewhere
  // (shared without a cycle) is copied in each place.
  function encode(value, depth, path) {
    if (depth > 64 || value === undefined) return {$: 'u'};
    if (value === null || typeof value === 'boolean' || typeof value === 'string') return value;
    if (typeof value === 'number') {
      if (value !== value) return {$: 'n', v: 'NaN'};
      if (value === Infinity) return {$: 'n', v: 'Infinity'};
      if (value === -Infinity) return {$: 'n', v: '-Infinity'};
      if (value === 0 && 1 / value < 0) return {$: 'n', v: '-0'};
      return value;
    }
    if (typeof value === 'function') {
      const nativeId = nativeIds.get(value);
      if (nativeId) return {$: 'nf', id: nativeId};
      let id = functionIds.get(value);
      if (!id) {
        id = nextFunctionId++;
        functionIds.set(value, id);
        functionsById.set(id, value);
      }
      return {$: 'f', id: id, name: String(value.name || '')};
    }
    if (typeof value === 'object') {
      const nativeId = nativeIds.get(value);
      if (nativeId) return {$: 'no', id: nativeId};
      if (value instanceof ArrayBuffer) return {$: 'b', v: toBase64(value)};
      if (ArrayBuffer.isView(value))
        return {$: 'b', v: toBase64(value.buffer.slice(value.byteOffset,
                                                         value.byteOffset + value.byteLength))};
      if (value instanceof Date) return {$: 'd', v: value.getTime()};
      if (!path) path = new NativeSet();
      else if (applyFn(setHas, path, [value])) return {$: 'u'};
      applyFn(setAdd, path, [value]);
      let copy;
      if (Array.isArray(value)) {
        copy = value.map(function (e) { return encode(e, depth + 1, path); });
      } else {
        const out = {};
        for (const key of Object.keys(value)) out[key] = encode(value[key], depth + 1, path);
        copy = {$: 'o', v: out};
      }
      applyFn(setDelete, path, [value]);
      return copy;
    }
    return {$: 'u'};
  }

  function decode(value, binaries) {
    if (value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) return value.map(function (e) { return decode(e, binaries); });
    switch (value.$) {
      case 'u': return undefined;
      case 'n':
        return value.v === 'NaN' ? NaN : value.v === 'Infinity' ? Infinity :
               value.v === '-Infinity' ? -Infinity : -0;
      case 'd': return new Date(value.v);
      case 'o': {
        const out = {};
        for (const key in value.v) out[key] = decode(value.v[key], binaries);
        return out;
      }
      case 'f': return functionsById.get(value.id);
      case 'nf': return nativeFunction(value.id);
      case 'no': return nativeObject(value.id, value.v, binaries, value.s);
      case 'r': return natives.get(value.id);
      case 'b': return fromBase64(value.v);
      case 'B': return binaries ? binaries[value.i] : undefined;
    }
    return undefined;
  }

  function nativeFunction(id) {
    let fn = natives.get(id);
    if (fn) return fn;
    fn = function () { return callNative(id, this, Array.prototype.slice.call(arguments)); };
    natives.set(id, fn);
    nativeIds.set(fn, id);
    return fn;
  }
  function nativeObject(id, properties, binaries, slow) {
    let object = natives.get(id);
    if (!object) {
      object = {};
      natives.set(id, object);
      nativeIds.set(object, id);
    }
    for (const key in properties) object[key] = decode(properties[key], binaries);
    // Methods the native object declared slow go through the slow path.
    if (Array.isArray(slow)) {
      for (const name of slow) {
        const fid = nativeIds.get(object[name]);
        if (fid) applyFn(setAdd, slowIds, [fid]);
      }
    }
    return object;
  }

  function parseAnswer(answer) {
    if (typeof answer !== 'string' || answer === '') return null;
    try { return parse(answer); } catch (e) { return null; }
  }
  // A fast call: prompt(), answered by the browser process. The header is put together by
  // hand: stringify only ever sees strings, never an object holding the token. Opening the
  // context tells where the document is; a call names only its context and function.
  let callHead = '';  // the marker and the header of this context's calls, up to "f"
  function sync(op, body, fid) {
    const message = op === 'call' ?
        callHead + (fid | 0) + '}' :
        MARK + '{"t":"' + TOKEN + '","op":' + stringify(op) + ',"u":' +
            stringify(String(location.href)) + ',"top":' + (window === window.top) +
            ',"h":' + stringify(presented) + ',"n":' + stringify(pageName) + '}';
    let answer = null;
    try { answer = applyFn(promptFn, window, [message, body]); } catch (e) { return null; }
    return parseAnswer(answer);
  }
  // A slow call: a synchronous request to pagehost's push server, which blocks only this
  // page, for as long as the native method takes. The token leads the body, never the URL:
  // the page can list request URLs (Resource Timing), and a header would need a preflight.
  // Where the slow call |body| goes: the relay address on the page's own origin, "" for the
  // push server, null when the call is too large for either.
  function slowAddress(body) {
    const room = kSlowBodyMax - TOKEN.length - 1;
    // A UTF-16 unit takes at most three bytes in UTF-8.
    if (body.length > room ||
        (body.length * 3 > room && applyFn(utf8Encode, utf8Encoder, [body]).length > room))
      return null;
    if (!relaySlow) return '';
    const url = ownOrigin + '/.cefshim-slow/' + ctx + '?c=' + encodeFn(body);
    return url.length <= kAddressMax ? url : null;
  }
  function slow(body, url) {
    const xhr = new NativeXHR();
    try {
      if (relaySlow) {
        // Its own origin: the token rides in a header, which a same-origin request sends
        // without a preflight.
        applyFn(xhrOpen, xhr, ['GET', url, false]);
        applyFn(xhrHeader, xhr, ['X-Cefshim-Token', TOKEN]);
        applyFn(xhrSend, xhr, [null]);
      } else {
        const url = 'http://127.0.0.1:' + pushPort + '/s/' + ctx;
        applyFn(xhrOpen, xhr, ['POST', url, false]);
        applyFn(xhrSend, xhr, [TOKEN + '\n' + body]);
      }
    } catch (e) { return null; }
    if (applyFn(xhrStatus, xhr, []) !== 200) return null;
    return parseAnswer(applyFn(xhrText, xhr, []));
  }
  function sendAsync(message) {
    const text = stringify(message);
    if (socket && applyFn(wsReadyState, socket, []) === 1) applyFn(wsSend, socket, [text]);
    else if (socketQueue) socketQueue.push(text);
  }
  function run(invocation, binaries) {
    const fn = functionsById.get(invocation.f);
    if (typeof fn !== 'function') return;
    try {
      fn.apply(undefined, decode(invocation.a, binaries));
    } catch (e) {
      setTimeoutFn(function () { throw e; }, 0);
    }
  }
  function runPushed(invocation) {
    if (invocation.s > pushedRun) pushedRun = invocation.s;
    run(invocation, null);
  }
  function callNative(id, self, args) {
    const call = {f: id, a: args.map(function (a) { return encode(a, 0, null); })};
    if (self !== undefined && self !== window) call.t = encode(self, 0, null);
    if (pushesLost) call.r = -1;
    else if (pushedRun) call.r = pushedRun;
    if (!ctx) return undefined;
    // Chromium refuses synchronous calls while the page is being dismissed.
    if (dismissed || dismissing) {
      sendAsync({call: call});
      return undefined;
    }
    const body = stringify(call);
    const address = pushPort && !noSlowPath && applyFn(setHas, slowIds, [id]) ?
        slowAddress(body) : null;
    const answer = address !== null ? slow(body, address) : sync('call', body, id);
    if (!answer) return undefined;
    if (answer.q) for (const invocation of answer.q) run(invocation, null);
    if (answer.e !== undefined) throw new Error(String(answer.e));
    return decode(answer.v, null);
  }

  function countBuffers(value) {
    if (value === null || typeof value !== 'object') return 0;
    if (Array.isArray(value)) return value.reduce(function (n, e) { return n + countBuffers(e); }, 0);
    if (value.$ === 'B') return 1;
    if (value.$ === 'o' || value.$ === 'no') {
      let n = 0;
      for (const key in value.v) n += countBuffers(value.v[key]);
      return n;
    }
    return 0;
  }
  function connect(port) {
    socket = new NativeWebSocket('ws://127.0.0.1:' + port + '/c/' + ctx + '?t=' + TOKEN);
    applyFn(wsBinaryType, socket, ['arraybuffer']);
    let waiting = null;
    let needed = 0;
    let binaries = [];
    const lost = function () { pushesLost = true; };
    applyFn(listen, socket, ['error', lost]);
    applyFn(listen, socket, ['close', lost]);
    applyFn(listen, socket, ['open', function () {
      const queued = socketQueue;
      socketQueue = null;
      for (const text of queued) applyFn(wsSend, socket, [text]);
    }]);
    applyFn(listen, socket, ['message', function (event) {
      const data = applyFn(messageData, event, []);
      if (typeof data === 'string') {
        const invocation = parse(data);
        needed = invocation.vf ? 1 : countBuffers(invocation.a);
        if (!needed) {
          runPushed(invocation);
          return;
        }
        waiting = invocation;
        binaries = [];
        return;
      }
      binaries.push(data);
      if (waiting && binaries.length === needed) {
        const invocation = waiting;
        waiting = null;
        if (invocation.vf) {
          if (videoFrame) videoFrame(invocation, binaries[0]);
        } else {
          run(invocation, binaries);
        }
        if (invocation.k) applyFn(wsSend, socket, [stringify({ack: invocation.k})]);
      }
    }]);
  }

  Object.defineProperty(window, '__cefshimContext', {get: function () { return ctx; }});
  const opened = sync('open', '');
  if (isSubFrame) {
    if (opened && typeof opened.h === 'string') handoff = opened.h;
    applyFn(listen, window, ['pagehide', leaveHandoff, true]);
  }
  if (!opened || !opened.c) return;
  ctx = opened.c;
  callHead = MARK + '{"t":"' + TOKEN + '","op":"call","c":' + ctx + ',"f":';
  const mount = opened.r || {};
  const global = mount.v;
  let mounted = 0;
  if (global && global.v) {
    for (const key in global.v) {
      try { window[key] = decode(global.v[key], null); ++mounted; } catch (e) {}
    }
  }
  pushPort = mount.ws | 0;
  if (mount.ws) connect(mount.ws);
  // Video streams come over the push connection, to frames that got native objects.
  if (mount.ws && mounted) {
    const video = /*%VIDEO%*/(sendAsync, document);
    videoFrame = video.frame;
    const openVideo = function cefshimVideoStream(owner, name) { return video.open(owner, name); };
    Object.defineProperty(openVideo, 'renderer', {value: video.renderer});
    Object.defineProperty(window, 'cefshimVideoStream', {value: openVideo});
  }
  window.addEventListener('error', function (event) {
    sendAsync({error: {m: String(event.message || ''), u: String(event.filename || ''),
                       l: event.lineno | 0, c: event.colno | 0}});
  });
  window.addEventListener('beforeunload', function () {
    dismissing = true;
    setTimeoutFn(function () { dismissing = false; }, 0);
  }, true);
  // The page is gone: pagehost releases its context. Sent once the page's own "pagehide" and
  // "unload" handlers have run, so that the calls they make (sent on the push connection,
  // ahead of it) still reach their objects.
  function release() {
    if (!socket) return;
    if (applyFn(wsReadyState, socket, []) === 1) {
      sendAsync({release: true});
      return;
    }
    // The push connection is not open: a removed frame's would never open, nor close, so
    // the release goes as a beacon, which outlives the document.
    try {
      applyFn(sendBeacon, nav, ['http://127.0.0.1:' + pushPort + '/r/' + ctx, TOKEN]);
    } catch (e) {}
  }
  window.addEventListener('pagehide', function () {
    dismissed = true;
    // Added now, it runs after every "unload" handler the page added before.
    applyFn(listen, window, ['unload', release]);
  }, true);
})();
