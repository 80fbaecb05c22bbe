// The video part of the injected page script: window.cefshimVideoStream(owner, name) gives
// a MediaStream that plays the frames of that stream, pushed by pagehost as I420 planes.
// Each picture is drawn on a canvas (WebGL converts YUV to RGB on the GPU; a 2D canvas
// converts in script where WebGL is missing) and the canvas's own capture stream is the
// MediaStream. It is spliced into the page script as an expression taking the page
// script's sender of push-connection messages.
(function (send, document) {
  'use strict';
  const streams = new Map();  // owner + '\n' + name -> entry

  const VERTEX = 'attribute vec2 p; uniform mat3 m; varying vec2 t;' +
      'void main() { gl_Position = vec4(p, 0.0, 1.0);' +
      ' t = (m * vec3((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5, 1.0)).xy; }';
  // BT.601, limited range.
  const FRAGMENT = 'precision mediump float; varying vec2 t;' +
      'uniform sampler2D ty; uniform sampler2D tu; uniform sampler2D tv;' +
      'void main() { float y = 1.1644 * (texture2D(ty, t).r - 0.0627);' +
      ' float u = texture2D(tu, t).r - 0.502; float v = texture2D(tv, t).r - 0.502;' +
      ' gl_FragColor = vec4(clamp(vec3(y + 1.596 * v, y - 0.3918 * u - 0.813 * v,' +
      ' y + 2.0172 * u), 0.0, 1.0), 1.0); }';
  // Picture position for each display position, per clockwise rotation.
  const ROTATIONS = {
    0: [1, 0, 0, 0, 1, 0, 0, 0, 1],
    90: [0, -1, 0, 1, 0, 0, 0, 1, 1],
    180: [-1, 0, 0, 0, -1, 0, 1, 1, 1],
    270: [0, 1, 0, -1, 0, 0, 1, 0, 1],
  };

  function webglPainter(canvas) {
    let gl = null;
    try {
      gl = canvas.getContext('webgl', {alpha: false, antialias: false, depth: false,
                                       preserveDrawingBuffer: true});
    } catch (e) {}
    if (!gl) return null;
    function shader(type, source) {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
    }
    const vs = shader(gl.VERTEX_SHADER, VERTEX);
    const fs = shader(gl.FRAGMENT_SHADER, FRAGMENT);
    if (!vs || !fs) return null;
    const program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    gl.useProgram(program);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]),
                  gl.STATIC_DRAW);
    const where = gl.getAttribLocation(program, 'p');
    gl.enableVertexAttribArray(where);
    gl.vertexAttribPointer(where, 2, gl.FLOAT, false, 0, 0);
    const matrix = gl.getUniformLocation(program, 'm');
    const textures = ['ty', 'tu', 'tv'].map(function (name, unit) {
      const texture = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      return texture;
    });
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    return function (frame, planes) {
      const w = frame.w, h = frame.h, cw = (w + 1) >> 1, ch = (h + 1) >> 1;
      const sizes = [[w, h, 0], [cw, ch, w * h], [cw, ch, w * h + cw * ch]];
      for (let i = 0; i < 3; ++i) {
        gl.activeTexture(gl.TEXTURE0 + i);
        gl.bindTexture(gl.TEXTURE_2D, textures[i]);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, sizes[i][0], sizes[i][1], 0, gl.LUMINANCE,
                      gl.UNSIGNED_BYTE,
                      new Uint8Array(planes, sizes[i][2], sizes[i][0] * sizes[i][1]));
      }
      gl.uniformMatrix3fv(matrix, false, ROTATIONS[frame.r] || ROTATIONS[0]);
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    };
  }

  function canvas2dPainter(canvas) {
    const context = canvas.getContext('2d');
    if (!context) return null;
    const scratch = document.createElement('canvas');
    const scratchContext = scratch.getContext('2d');
    let image = null;
    return function (frame, planes) {
      const w = frame.w, h = frame.h, cw = (w + 1) >> 1;
      if (!image || image.width !== w || image.height !== h) {
        scratch.width = w;
        scratch.height = h;
        image = scratchContext.createImageData(w, h);
      }
      const bytes = new Uint8Array(planes);
      const uOffset = w * h, vOffset = uOffset + cw * ((h + 1) >> 1);
      const out = image.data;
      for (let row = 0, o = 0; row < h; ++row) {
        const chromaRow = (row >> 1) * cw;
        for (let col = 0; col < w; ++col, o += 4) {
          const y = 1.1644 * (bytes[row * w + col] - 16);
          const u = bytes[uOffset + chromaRow + (col >> 1)] - 128;
          const v = bytes[vOffset + chromaRow + (col >> 1)] - 128;
          out[o] = y + 1.596 * v;
          out[o + 1] = y - 0.3918 * u - 0.813 * v;
          out[o + 2] = y + 2.0172 * u;
          out[o + 3] = 255;
        }
      }
      scratchContext.putImageData(image, 0, 0);
      const r = ROTATIONS[frame.r] ? frame.r : 0;
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.translate(canvas.width / 2, canvas.height / 2);
      context.rotate(r * Math.PI / 180);
      context.drawImage(scratch, -w / 2, -h / 2);
    };
  }

  function streamKey(owner, name) { return owner + '\n' + name; }

  function stop(entry) {
    if (streams.get(entry.key) === entry) streams.delete(entry.key);
    send({video: {o: entry.owner, n: entry.name, on: false}});
  }

  function open(owner, name) {
    owner = String(owner);
    name = String(name);
    if (!owner || !name) throw new TypeError('a video stream needs an owner and a name');
    const key = streamKey(owner, name);
    const existing = streams.get(key);
    if (existing && existing.stream.active) return existing.stream;
    if (existing) stop(existing);
    const canvas = document.createElement('canvas');
    canvas.width = 2;
    canvas.height = 2;
    const entry = {key: key, owner: owner, name: name, canvas: canvas, paint: null,
                   kind: '', stream: canvas.captureStream()};
    streams.set(key, entry);
    send({video: {o: owner, n: name, on: true}});
    return entry.stream;
  }

  // A picture pushed by pagehost: true when the page still shows its stream.
  function frame(header, planes) {
    const entry = streams.get(streamKey(String(header.o), String(header.n)));
    if (!entry) return false;
    if (!entry.stream.active) {
      stop(entry);  // every track was stopped by the page
      return false;
    }
    const turned = header.r === 90 || header.r === 270;
    const width = turned ? header.h : header.w, height = turned ? header.w : header.h;
    if (entry.canvas.width !== width) entry.canvas.width = width;
    if (entry.canvas.height !== height) entry.canvas.height = height;
    if (!entry.paint) {
      entry.paint = webglPainter(entry.canvas);
      entry.kind = 'webgl';
      if (!entry.paint) {
        entry.paint = canvas2dPainter(entry.canvas);
        entry.kind = '2d';
      }
    }
    if (entry.paint && planes.byteLength >= header.w * header.h +
                           2 * ((header.w + 1) >> 1) * ((header.h + 1) >> 1))
      entry.paint(header, planes);
    return true;
  }

  // How a stream is drawn ('webgl', '2d', '' before its first picture), for diagnostics.
  function renderer(owner, name) {
    const entry = streams.get(streamKey(String(owner), String(name)));
    return entry ? entry.kind : '';
  }

  return {open: open, frame: frame, renderer: renderer};
})