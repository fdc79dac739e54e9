// keyhost tune in a real browser: Debian's chromium driven by Playwright. The page is opened on
// the bundled sample, a slider is dragged, the eyedropper clicked on the picture, the views and
// the zoom switched, a preset saved; every picture the page was sent must be keyhost render's
// bytes for the page's settings, and what the canvas shows must be those pictures. Requests
// without the token, or naming another host, must be refused.
//
// Run by CTest (tests/tune/CMakeLists.txt) with KEYHOST and SAMPLE set; CHROMIUM names the
// browser where it is not "chromium" on the PATH. TUNE_SCREENSHOT=FILE also saves a picture of
// the page, for the guide.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const keyhost = process.env.KEYHOST;
const sample = process.env.SAMPLE;

// What this test cannot run without: said on one line that CTest reads as a skip.
function skip(why) {
  console.log('keyhost-tune-browser: skipped: ' + why);
  process.exit(0);
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

if (!keyhost || !sample) skip('KEYHOST and SAMPLE are not set');
const chromiumPath = process.env.CHROMIUM || onPath('chromium');
if (!chromiumPath) skip('no chromium on the PATH (Debian package chromium)');
let chromium;
try {
  ({chromium} = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/tune)');
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'keyhost-tune-browser-'));
const presetPath = path.join(work, 'tuned.preset');
let tune, address, context, page;

// Never left hanging: whatever is still running after three minutes is stopped, and the test
// fails.
setTimeout(async () => {
  console.error('keyhost tune browser test: still running after 180 s; stopped');
  tune?.kill('SIGKILL');
  await context?.close().catch(() => {});
  process.exit(1);
}, 180000).unref();
const keyed = [];   // every /api/key answer: {query, body}
let frameBytes;     // the /api/frame answer: the input's RGBA

// keyhost tune on the sample; its address from the first line it prints.
function startTune() {
  return new Promise((resolve, reject) => {
    tune = spawn(keyhost, ['tune', sample, '--preset', presetPath], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '';
    tune.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /keyhost tune: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))\n/.exec(out);
      if (match) resolve({url: match[1], port: Number(match[2]), token: match[3]});
    });
    tune.on('exit', (code) => reject(new Error('keyhost tune ended with ' + code + ' before serving')));
    setTimeout(() => reject(new Error('keyhost tune printed no address')), 20000).unref();
  });
}

// keyhost render's output for the page's settings (a query such as "color=44B05A&..."), as RGBA.
function rendered(query, extra = []) {
  const options = [];
  for (const [key, value] of new URLSearchParams(query)) options.push(key === 'mask-only' ? '--mask-only=' + value : '--' + key, ...(key === 'mask-only' ? [] : [value]));
  const out = path.join(work, 'rendered.bgra');
  execFileSync(keyhost, ['render', '-y', '--in', sample, '--out', out, ...options, ...extra]);
  const bytes = fs.readFileSync(out);
  for (let i = 0; i < bytes.length; i += 4) [bytes[i], bytes[i + 2]] = [bytes[i + 2], bytes[i]];
  return bytes;
}

// The settings of the picture shown, once no picture is on its way.
async function shownSettings() {
  await page.waitForFunction(() => document.getElementById('status').dataset.pending === '0');
  const shown = await page.getAttribute('#status', 'data-shown');
  return shown.slice(shown.indexOf('&') + 1);
}

// The last picture the server sent, which must be the one for the settings shown.
async function lastKeyed(query) {
  await page.waitForFunction(() => document.getElementById('status').dataset.pending === '0');
  for (let i = 0; i < 50 && (keyed.length === 0 || keyed.at(-1).query !== query); i++)
    await new Promise((r) => setTimeout(r, 20));
  assert.equal(keyed.at(-1).query, query, 'the last picture sent is for the settings shown');
  return keyed.at(-1).body;
}

// The canvas's RGBA at points of the image: each read at the middle of the screen pixels that
// show it, from where the page says the picture lies.
async function canvasAt(points) {
  return page.evaluate((pts) => {
    const canvas = document.getElementById('picture');
    const {scale, panX, panY} = canvas.dataset;
    const context = canvas.getContext('2d');
    return pts.map(([x, y]) => Array.from(context.getImageData(
      Math.floor(Number(panX) + (x + 0.5) * Number(scale)),
      Math.floor(Number(panY) + (y + 0.5) * Number(scale)), 1, 1).data));
  }, points);
}

// The screen point over an image pixel.
async function screenPointOf(x, y) {
  const box = await page.locator('#picture').boundingBox();
  const d = await page.evaluate(() => ({...document.getElementById('picture').dataset, ratio: devicePixelRatio}));
  return {x: box.x + (Number(d.panX) + (x + 0.5) * Number(d.scale)) / d.ratio,
          y: box.y + (Number(d.panY) + (y + 0.5) * Number(d.scale)) / d.ratio};
}

function raw(port, headers, pathname) {
  return new Promise((resolve, reject) => {
    const request = http.request({host: '127.0.0.1', port, path: pathname, headers}, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', reject);
    request.end();
  });
}

before(async () => {
  address = await startTune();
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: chromiumPath, headless: true, args: flags, viewport: {width: 1280, height: 760},
    timeout: 60000,
  });
  page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(20000);
  page.on('response', async (response) => {
    const url = new URL(response.url());
    if (url.pathname === '/api/key' && response.ok()) {
      url.searchParams.delete('frame');
      keyed.push({query: url.searchParams.toString(), body: await response.body()});
    }
    if (url.pathname === '/api/frame' && response.ok()) frameBytes = await response.body();
  });
  await page.goto(address.url);
  await shownSettings();
});

after(async () => {
  await context?.close();
  if (tune && tune.exitCode === null) tune.kill('SIGKILL');
  fs.rmSync(work, {recursive: true, force: true});
});

test('the controls are the module\'s parameters, at their defaults', async () => {
  const labels = await page.locator('#controls .control > label').allTextContents();
  assert.deepEqual(labels, ['Color', 'Similarity', 'Blend', 'Threshold', 'Cutoff', 'Smoothing', 'Mask Only']);
  assert.deepEqual(await page.locator('#param-smoothing option').allTextContents(), ['None', 'Low', 'High']);
  assert.equal(await page.getAttribute('#param-similarity', 'max'), '100');
  assert.equal(await page.getAttribute('#param-similarity', 'step'), '0.1');
  const query = await shownSettings();
  assert.equal(query, 'color=FFFFFF&similarity=0&blend=0&threshold=0&cutoff=0&smoothing=none&mask-only=off');
  assert.ok((await lastKeyed(query)).equals(rendered(query)), 'the first picture is keyhost render\'s');
});

test('dragging a slider keys live, and the picture is keyhost render\'s', async () => {
  await page.fill('#param-color + input', '44B05A');
  await page.press('#param-color + input', 'Enter');
  const before = keyed.length;
  const box = await page.locator('#param-similarity').boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + box.width * 0.024 * i, box.y + box.height / 2);
  await page.mouse.up();
  const query = await shownSettings();
  const similarity = Number(new URLSearchParams(query).get('similarity'));
  assert.ok(similarity > 15 && similarity < 30, 'the slider moved: similarity ' + similarity);
  assert.ok(keyed.length - before >= 2, 'pictures came while the slider moved');
  assert.ok((await lastKeyed(query)).equals(rendered(query)));
  await page.waitForFunction((s) => document.getElementById('command').textContent.includes('--similarity ' + s),
                             similarity);
  assert.match(await page.textContent('#command'),
               new RegExp('^keyhost render --in \\S+ --out greenscreen-keyed.png --color 44B05A --similarity ' + similarity + '$'));
});

test('the eyedropper takes the colour under the pointer', async () => {
  await page.click('#eyedropper');
  const point = await screenPointOf(30, 40);
  await page.mouse.click(point.x, point.y);
  assert.equal(await page.getAttribute('#picture', 'data-picked'), '30,40');
  const query = await shownSettings();
  const color = new URLSearchParams(query).get('color');
  const i = 4 * (40 * 640 + 30);
  const hex = (b) => b.toString(16).padStart(2, '0').toUpperCase();
  assert.equal(color, hex(frameBytes[i]) + hex(frameBytes[i + 1]) + hex(frameBytes[i + 2]));
  // keyhost render's own eyedropper at that pixel keys the same.
  const others = new URLSearchParams(query);
  others.delete('color');
  assert.ok((await lastKeyed(query)).equals(rendered(others.toString(), ['--color-at', '30,40'])));

  // Undo takes the pick back; the picture follows.
  await page.click('#undo');
  assert.equal(new URLSearchParams(await shownSettings()).get('color'), '44B05A');
});

test('the views and the zoom show the pictures as they are', async () => {
  await page.fill('#param-blend + input', '36');
  await page.press('#param-blend + input', 'Enter');
  const query = await shownSettings();
  const result = await lastKeyed(query);
  assert.ok(result.equals(rendered(query)));

  await page.click('#views button[data-view="matte"]');
  await page.click('#zooms button[data-zoom="8"]');
  assert.equal(await page.getAttribute('#picture', 'data-scale'), '8');
  // The middle of the frame at 8:1: the page's own pixels, each an 8 x 8 square of grey.
  const points = [];
  for (let y = 176; y < 184; y += 2) for (let x = 316; x < 324; x += 2) points.push([x, y]);
  const matte = await canvasAt(points);
  points.forEach(([x, y], k) => {
    const a = result[4 * (y * 640 + x) + 3];
    assert.deepEqual(matte[k], [a, a, a, 255], 'matte at ' + x + ',' + y);
  });

  // Panned by a drag, the same pixels lie elsewhere on the screen and show the same.
  const from = await screenPointOf(320, 180);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 40, from.y + 24);
  await page.mouse.up();
  assert.deepEqual(await canvasAt(points), matte);

  await page.click('#views button[data-view="input"]');
  const input = await canvasAt(points);
  points.forEach(([x, y], k) => {
    const i = 4 * (y * 640 + x);
    assert.deepEqual(input[k], [...frameBytes.subarray(i, i + 3), 255], 'input at ' + x + ',' + y);
  });

  // The wipe: the input left of it, the result right of it.
  await page.click('#views button[data-view="split"]');
  await page.click('#zooms button[data-zoom="fit"]');
  const [left, right] = await canvasAt([[100, 300], [600, 300]]);
  assert.deepEqual(left.slice(0, 3), [...frameBytes.subarray(4 * (300 * 640 + 100), 4 * (300 * 640 + 100) + 3)]);
  assert.equal(right[3], 255);
  await page.click('#views button[data-view="side"]');
  assert.equal(await page.getAttribute('#picture', 'data-view'), 'side');
  await page.click('#views button[data-view="result"]');
  if (process.env.TUNE_SCREENSHOT) await page.screenshot({path: process.env.TUNE_SCREENSHOT});
});

test('the preset saved keys in keyhost render as the page shows', async () => {
  await page.selectOption('#param-smoothing', 'low');
  const query = await shownSettings();
  await page.click('#save');
  await page.waitForFunction(() => document.getElementById('save-status').textContent.startsWith('saved'));
  assert.ok(fs.readFileSync(presetPath, 'utf8').includes('\nsmoothing = low\n'));
  assert.ok((await lastKeyed(query)).equals(rendered('', ['--preset', presetPath])));
  assert.ok((await page.textContent('#preset-command')).endsWith('--preset ' + presetPath));

  await page.click('#reset');
  assert.equal(await shownSettings(), 'color=FFFFFF&similarity=0&blend=0&threshold=0&cutoff=0&smoothing=none&mask-only=off');
});

test('requests without the token, or naming another host, are refused', async () => {
  const {port, token} = address;
  const host = '127.0.0.1:' + port;
  assert.equal(await raw(port, {Host: host, 'X-Keyhost-Token': token}, '/api/session'), 200);
  assert.equal(await raw(port, {Host: host}, '/api/session'), 403);
  assert.equal(await raw(port, {Host: host}, '/'), 403);
  assert.equal(await raw(port, {Host: 'attacker.example:' + port, 'X-Keyhost-Token': token}, '/api/session'), 403);
  assert.equal(await raw(port, {Host: 'attacker.example:' + port}, '/?token=' + token), 403);
});

test('Ctrl-C ends tune cleanly', async () => {
  const ended = new Promise((resolve) => tune.on('exit', (code, signal) => resolve({code, signal})));
  let said = '';
  tune.stderr.on('data', (chunk) => { said += chunk; });
  tune.kill('SIGINT');
  assert.deepEqual(await ended, {code: 0, signal: null});
  assert.ok(!said.includes(address.token), 'the token is not on stderr');
});
