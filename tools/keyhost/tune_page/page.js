'use strict';
// keyhost tune's page. The server keys every picture through the module, as keyhost render does,
// and sends it as RGBA bytes; the page only lays the pictures out: over a background, as a
// matte, beside the input or wiped against it, zoomed and panned. The controls are made from the
// parameters the module defined (GET /api/session), never from a list of the page's own.

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);

const zoomSteps = [1, 2, 4, 8];
const maxZoom = 8;
const sideGap = 16;     // image pixels between the two pictures of the side-by-side view
const checkerSize = 16; // image pixels a side of a checkerboard square

const state = {
  session: null,
  values: {},          // parameter key -> text, as the server reads it
  committed: {},       // the values the last undo step left
  undo: [],
  frame: 0,
  view: 'result',
  background: 'checker',
  backgroundImage: null,
  backgroundName: '',
  zoom: 'fit',         // 'fit' or pixels of the screen per image pixel
  scale: 1,
  pan: {x: 0, y: 0},   // where the picture's top left corner lies on the canvas
  wipe: 0.5,
  picking: false,
};

// The layers, each the frame's size: the input, the keyed result and its matte.
const layers = {input: document.createElement('canvas'), keyed: document.createElement('canvas'),
                matte: document.createElement('canvas')};
let inputBytes = null;  // the input frame's RGBA, for the eyedropper
let inputFrame = -1;    // the frame the input layer holds
let keyedReady = false;
let keyedBytes = null;  // the keyed frame's RGBA, as the server sent it
let matteReady = false; // the matte layer is made from it when it is shown

// Every request carries the token in a header, so that it appears in no address but the page's.
async function api(path, options = {}) {
  const response = await fetch(path, {...options, headers: {...options.headers, 'X-Keyhost-Token': token}});
  if (!response.ok) throw new Error((await response.text()).trim() || response.statusText);
  return response;
}

function settingsQuery(values = state.values) {
  return new URLSearchParams(values).toString();
}

function showError(error) {
  $('error').textContent = error ? String(error.message || error) : '';
}

// ---- the controls, from the module's definitions ----

function makeControl(p) {
  const box = document.createElement('div');
  box.className = 'control';
  const label = document.createElement('label');
  label.textContent = p.label;
  label.htmlFor = 'param-' + p.key;
  const inputs = document.createElement('div');
  inputs.className = 'inputs';
  box.append(label, inputs);
  const set = (text, commit) => setValue(p.key, text, commit);

  if (p.type === 'slider') {
    const step = String(Math.pow(10, -p.precision));
    const range = Object.assign(document.createElement('input'),
      {type: 'range', id: 'param-' + p.key, min: p.sliderMin, max: p.sliderMax, step});
    const number = Object.assign(document.createElement('input'),
      {type: 'number', min: p.validMin, max: p.validMax, step});
    number.setAttribute('aria-label', p.label);
    range.addEventListener('input', () => set(range.value, false));
    range.addEventListener('change', () => set(range.value, true));
    number.addEventListener('change', () => {
      const v = Number(number.value);
      if (number.value === '' || !(v >= p.validMin && v <= p.validMax)) { showControl(p); return; }
      set(number.value, true);
    });
    inputs.append(range, number);
    p.show = (text) => { range.value = text; number.value = text; };
  } else if (p.type === 'color') {
    const picker = Object.assign(document.createElement('input'), {type: 'color', id: 'param-' + p.key});
    const text = Object.assign(document.createElement('input'), {type: 'text', maxLength: 7});
    text.setAttribute('aria-label', p.label);
    picker.addEventListener('input', () => set(picker.value.slice(1).toUpperCase(), false));
    picker.addEventListener('change', () => set(picker.value.slice(1).toUpperCase(), true));
    text.addEventListener('change', () => {
      const hex = text.value.replace(/^#/, '').toUpperCase();
      if (!/^[0-9A-F]{6}$/.test(hex)) { showControl(p); return; }
      set(hex, true);
    });
    inputs.append(picker, text);
    p.show = (value) => { picker.value = '#' + value.toLowerCase(); text.value = value; };
  } else if (p.type === 'popup') {
    const select = Object.assign(document.createElement('select'), {id: 'param-' + p.key});
    for (const choice of p.choices) select.add(new Option(choice, choice.toLowerCase()));
    select.addEventListener('change', () => set(select.value, true));
    inputs.append(select);
    p.show = (value) => { select.value = value; };
  } else {
    const box2 = Object.assign(document.createElement('input'), {type: 'checkbox', id: 'param-' + p.key});
    box2.addEventListener('change', () => set(box2.checked ? 'on' : 'off', true));
    inputs.append(box2);
    if (p.checkboxLabel) inputs.append(p.checkboxLabel);
    p.show = (value) => { box2.checked = value === 'on'; };
  }
  return box;
}

function showControl(p) { p.show(state.values[p.key]); }
function showControls() { for (const p of state.session.parameters) showControl(p); }

// A value changed: the picture follows at once; a finished change is a step that Undo takes back.
function setValue(key, text, commit) {
  state.values[key] = text;
  const p = state.session.parameters.find((q) => q.key === key);
  if (p) showControl(p);
  if (commit) commitValues();
  requestPicture();
}

function commitValues() {
  if (settingsQuery(state.committed) === settingsQuery()) return;
  state.undo.push({...state.committed});
  state.committed = {...state.values};
  $('undo').disabled = false;
}

function undo() {
  const previous = state.undo.pop();
  if (!previous) return;
  state.values = {...previous};
  state.committed = {...previous};
  $('undo').disabled = state.undo.length === 0;
  showControls();
  requestPicture();
}

function reset() {
  for (const p of state.session.parameters) state.values[p.key] = p.default;
  commitValues();
  showControls();
  requestPicture();
}

// ---- pictures from the server: one request at a time, the latest settings next ----

let inFlight = false;
let wanted = null;

function requestPicture() {
  wanted = {frame: state.frame, query: settingsQuery(), since: performance.now()};
  $('status').dataset.pending = '1';
  if (!inFlight) fetchPicture();
}

async function fetchPicture() {
  const job = wanted;
  wanted = null;
  inFlight = true;
  try {
    if (job.frame !== inputFrame) {
      const response = await api('/api/frame?frame=' + job.frame);
      inputBytes = new Uint8ClampedArray(await response.arrayBuffer());
      putLayer(layers.input, inputBytes);
      inputFrame = job.frame;
    }
    const response = await api('/api/key?frame=' + job.frame + '&' + job.query);
    keyedBytes = new Uint8ClampedArray(await response.arrayBuffer());
    putLayer(layers.keyed, keyedBytes);
    matteReady = false;
    keyedReady = true;
    draw();
    const ms = performance.now() - job.since;
    const status = $('status');
    status.textContent = 'picture in ' + ms.toFixed(0) + ' ms';
    status.dataset.ms = ms.toFixed(1);
    status.dataset.shown = job.frame + '&' + job.query;
    showError(null);
    updateCommand();
  } catch (error) {
    showError(error);
  } finally {
    inFlight = false;
    if (wanted) fetchPicture();
    else $('status').dataset.pending = '0';
  }
}

function putLayer(canvas, bytes) {
  const {width, height} = state.session;
  // Set only when it changes: setting it clears and allocates the canvas anew.
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
}

// The alpha as an opaque grey picture, as keyhost render --matte writes it.
function matteOf(rgba) {
  const grey = new Uint8ClampedArray(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    grey[i] = grey[i + 1] = grey[i + 2] = rgba[i + 3];
    grey[i + 3] = 255;
  }
  return grey;
}

// ---- drawing: the view, zoomed and panned ----

const canvas = $('picture');
const context = canvas.getContext('2d');

// The picture's size in image pixels: the side-by-side view holds two frames and a gap.
function contentSize() {
  const {width, height} = state.session;
  return state.view === 'side' ? {w: 2 * width + sideGap, h: height} : {w: width, h: height};
}

function fitScale() {
  const {w, h} = contentSize();
  return Math.min(canvas.width / w, canvas.height / h);
}

function sizeCanvas() {
  const area = $('picture-area');
  canvas.width = Math.max(1, Math.round(area.clientWidth * devicePixelRatio));
  canvas.height = Math.max(1, Math.round(area.clientHeight * devicePixelRatio));
}

function setZoom(zoom, at) {
  const before = state.scale;
  state.zoom = zoom;
  state.scale = zoom === 'fit' ? fitScale() : zoom;
  if (zoom === 'fit') {
    const {w, h} = contentSize();
    state.pan = {x: (canvas.width - w * state.scale) / 2, y: (canvas.height - h * state.scale) / 2};
  } else {
    // The point under the pointer (or the middle) stays where it is.
    const p = at || {x: canvas.width / 2, y: canvas.height / 2};
    state.pan.x = p.x - (p.x - state.pan.x) * state.scale / before;
    state.pan.y = p.y - (p.y - state.pan.y) * state.scale / before;
  }
  for (const b of document.querySelectorAll('#zooms button'))
    b.classList.toggle('on', b.dataset.zoom === String(zoom));
  $('zoom-level').textContent = state.scale >= 1 ? state.scale.toFixed(state.scale % 1 ? 2 : 0) + ':1'
                                                 : '1:' + (1 / state.scale).toFixed(2);
  draw();
}

// Two squares of each grey, a tile that repeats over the picture.
const checkerboard = (() => {
  const tile = document.createElement('canvas');
  tile.width = tile.height = 2 * checkerSize;
  const c = tile.getContext('2d');
  c.fillStyle = '#999';
  c.fillRect(0, 0, 2 * checkerSize, 2 * checkerSize);
  c.fillStyle = '#666';
  c.fillRect(checkerSize, 0, checkerSize, checkerSize);
  c.fillRect(0, checkerSize, checkerSize, checkerSize);
  return context.createPattern(tile, 'repeat');
})();

function drawBackground(x, y, w, h) {
  if (state.background === 'color') {
    context.fillStyle = $('background-color').value;
    context.fillRect(x, y, w, h);
  } else if (state.background === 'image' && state.backgroundImage) {
    context.drawImage(state.backgroundImage, x, y, w, h);
  } else {
    // The pattern lies in image pixels, from the picture's corner.
    checkerboard.setTransform(new DOMMatrix([1, 0, 0, 1, x, y]));
    context.fillStyle = checkerboard;
    context.fillRect(x, y, w, h);
  }
}

function drawResult(x) {
  const {width, height} = state.session;
  drawBackground(x, 0, width, height);
  context.drawImage(layers.keyed, x, 0);
}

function draw() {
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  if (!keyedReady) return;
  const {width, height} = state.session;
  context.setTransform(state.scale, 0, 0, state.scale, state.pan.x, state.pan.y);
  context.imageSmoothingEnabled = state.scale < 1;
  switch (state.view) {
    case 'matte':
      if (!matteReady) putLayer(layers.matte, matteOf(keyedBytes));
      matteReady = true;
      context.drawImage(layers.matte, 0, 0);
      break;
    case 'input': context.drawImage(layers.input, 0, 0); break;
    case 'side':
      context.drawImage(layers.input, 0, 0);
      drawResult(width + sideGap);
      break;
    case 'split': {
      const at = Math.round(state.wipe * width);
      drawResult(0);
      context.save();
      context.beginPath();
      context.rect(0, 0, at, height);
      context.clip();
      context.drawImage(layers.input, 0, 0);
      context.restore();
      context.fillStyle = '#fff';
      context.fillRect(at - 1 / state.scale, 0, 2 / state.scale, height);
      break;
    }
    default: drawResult(0);
  }
  // Where the picture lies, for whoever reads the canvas back (the browser tests).
  Object.assign(canvas.dataset, {view: state.view, scale: state.scale, panX: state.pan.x, panY: state.pan.y});
}

// The image pixel under a point of the canvas (in canvas pixels), or null off the frames.
function pixelAt(point) {
  const {width, height} = state.session;
  let x = Math.floor((point.x - state.pan.x) / state.scale);
  const y = Math.floor((point.y - state.pan.y) / state.scale);
  if (state.view === 'side' && x >= width + sideGap) x -= width + sideGap;
  if (x < 0 || y < 0 || x >= width || y >= height) return null;
  return {x, y};
}

function canvasPoint(event) {
  const box = canvas.getBoundingClientRect();
  return {x: (event.clientX - box.left) * devicePixelRatio, y: (event.clientY - box.top) * devicePixelRatio};
}

// ---- the eyedropper: the input's colour under the pointer, averaged over the square ----

function colourAt(pixel, square) {
  const {width, height} = state.session;
  const half = (square - 1) / 2;
  const sum = [0, 0, 0];
  let count = 0;
  for (let y = Math.max(0, pixel.y - half); y <= Math.min(height - 1, pixel.y + half); y++)
    for (let x = Math.max(0, pixel.x - half); x <= Math.min(width - 1, pixel.x + half); x++) {
      const i = 4 * (y * width + x);
      for (let c = 0; c < 3; c++) sum[c] += inputBytes[i + c];
      count++;
    }
  return sum.map((s) => Math.round(s / count).toString(16).padStart(2, '0')).join('').toUpperCase();
}

function setPicking(on) {
  state.picking = on;
  $('eyedropper').classList.toggle('on', on);
  canvas.classList.toggle('picking', on);
}

// ---- pointer: pick, pan, zoom ----

let drag = null;

canvas.addEventListener('pointerdown', (event) => {
  const point = canvasPoint(event);
  if (state.picking) {
    const pixel = pixelAt(point);
    if (!pixel || !inputBytes) return;
    const square = Number($('square').value);
    const key = state.session.parameters.find((p) => p.type === 'color').key;
    setValue(key, colourAt(pixel, square), true);
    $('pointer-info').textContent = 'Color taken at ' + pixel.x + ',' + pixel.y +
      (square > 1 ? ' (' + square + ' × ' + square + ' average)' : '');
    canvas.dataset.picked = pixel.x + ',' + pixel.y;
    setPicking(false);
    return;
  }
  drag = {point, pan: {...state.pan}};
  canvas.setPointerCapture(event.pointerId);
});

canvas.addEventListener('pointermove', (event) => {
  const point = canvasPoint(event);
  if (drag) {
    state.pan = {x: drag.pan.x + point.x - drag.point.x, y: drag.pan.y + point.y - drag.point.y};
    if (state.zoom === 'fit') setZoom(state.scale, point);
    draw();
  }
  const pixel = pixelAt(point);
  if (pixel && inputBytes && !drag) {
    const i = 4 * (pixel.y * state.session.width + pixel.x);
    $('pointer-info').textContent = pixel.x + ',' + pixel.y + '  input ' +
      [0, 1, 2].map((c) => inputBytes[i + c].toString(16).padStart(2, '0')).join('').toUpperCase();
  }
});

canvas.addEventListener('pointerup', () => { drag = null; });

canvas.addEventListener('wheel', (event) => {
  event.preventDefault();
  const factor = Math.pow(2, -Math.sign(event.deltaY) / 4);
  const lowest = Math.min(fitScale(), 1);
  setZoom(Math.min(maxZoom, Math.max(lowest, state.scale * factor)), canvasPoint(event));
}, {passive: false});

// ---- the command line and the preset ----

function backgroundField() {
  if (!$('with-background').checked) return '';
  if (state.background === 'color') return $('background-color').value.slice(1).toUpperCase();
  if (state.background === 'image') return state.backgroundName;
  return '';
}

let commandTimer = 0;
function updateCommand() {
  clearTimeout(commandTimer);
  commandTimer = setTimeout(async () => {
    const fields = new URLSearchParams(state.values);
    const background = backgroundField();
    if (background) fields.set('background', background);
    try {
      const lines = await (await api('/api/command?' + fields)).json();
      $('command').textContent = lines.command;
      $('preset-command').hidden = !lines.presetCommand;
      $('preset-command').textContent = lines.presetCommand || '';
    } catch (error) {
      showError(error);
    }
  }, 100);
}

async function save() {
  $('save-status').textContent = 'saving…';
  try {
    const answer = await (await api('/api/preset', {
      method: 'POST',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: settingsQuery(),
    })).json();
    $('save-status').textContent = 'saved to ' + answer.saved;
  } catch (error) {
    $('save-status').textContent = 'not saved: ' + error.message;
  }
}

// ---- start ----

function setView(view) {
  state.view = view;
  for (const b of document.querySelectorAll('#views button')) b.classList.toggle('on', b.dataset.view === view);
  $('wipe-group').hidden = view !== 'split';
  setZoom(state.zoom);
}

function setFrame(n) {
  state.frame = n;
  $('frame').value = n;
  $('frame-number').value = n;
  requestPicture();
}

function wire() {
  for (const b of document.querySelectorAll('#views button')) b.addEventListener('click', () => setView(b.dataset.view));
  for (const b of document.querySelectorAll('#zooms button'))
    b.addEventListener('click', () => setZoom(b.dataset.zoom === 'fit' ? 'fit' : Number(b.dataset.zoom)));
  $('background').addEventListener('change', () => {
    state.background = $('background').value;
    $('background-color').hidden = state.background !== 'color';
    $('background-image').hidden = state.background !== 'image';
    draw();
    updateCommand();
  });
  $('background-color').addEventListener('input', () => { draw(); updateCommand(); });
  // Read by the browser alone: the server reads no file but its input.
  $('background-image').addEventListener('change', async () => {
    const file = $('background-image').files[0];
    if (!file) return;
    try {
      state.backgroundImage = await createImageBitmap(file);
      state.backgroundName = file.name;
    } catch (error) {
      showError(file.name + ' is not an image the browser reads');
    }
    draw();
    updateCommand();
  });
  $('wipe').addEventListener('input', () => { state.wipe = Number($('wipe').value) / 100; draw(); });
  $('eyedropper').addEventListener('click', () => setPicking(!state.picking));
  $('undo').addEventListener('click', undo);
  $('reset').addEventListener('click', reset);
  $('with-background').addEventListener('change', updateCommand);
  $('copy').addEventListener('click', () => navigator.clipboard.writeText($('command').textContent));
  $('save').addEventListener('click', save);
  $('frame').addEventListener('input', () => setFrame(Number($('frame').value)));
  $('frame-number').addEventListener('change', () => {
    const n = Math.round(Number($('frame-number').value));
    if (n >= 0 && n < state.session.frames) setFrame(n);
  });
  new ResizeObserver(() => { sizeCanvas(); setZoom(state.zoom); }).observe($('picture-area'));
}

async function start() {
  try {
    state.session = await (await api('/api/session')).json();
  } catch (error) {
    showError(error);
    return;
  }
  const s = state.session;
  $('input-name').textContent = s.input + ' (' + s.width + '×' + s.height + ')';
  document.title = 'keyhost tune: ' + s.input;
  if (s.video) {
    $('scrubber').hidden = false;
    for (const id of ['frame', 'frame-number']) $(id).max = s.frames - 1;
  }
  $('save').disabled = !s.preset;
  if (!s.preset) $('save').title = 'Start keyhost tune with --preset FILE to save one';
  for (const p of s.parameters) $('controls').append(makeControl(p));
  state.values = {...s.start};
  state.committed = {...s.start};
  showControls();
  wire();
  sizeCanvas();
  setZoom('fit');
  requestPicture();
}

start();
