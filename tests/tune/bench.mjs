// How long the page takes from a control to the new picture: keyhost tune on a frame (1080p in
// scripts/bench-tune), Debian's chromium on the page, the Similarity slider moved step by step;
// each step's time is the page's own measure, from the slider's input event to the new picture
// drawn on the canvas. Prints the median, the 90th percentile and the slowest of the steps.
//
//   node tests/tune/bench.mjs KEYHOST INPUT [STEPS]
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

const [keyhost, input, stepsText = '40'] = process.argv.slice(2);
const steps = Number(stepsText);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'keyhost-tune-bench-'));
// The server on one core of its own, where KEYHOST_CORE names one.
const core = process.env.KEYHOST_CORE;
const tune = core ? spawn('taskset', ['-c', core, keyhost, 'tune', input], {stdio: ['ignore', 'pipe', 'inherit']})
                  : spawn(keyhost, ['tune', input], {stdio: ['ignore', 'pipe', 'inherit']});
process.on('exit', () => tune.kill('SIGINT'));
const url = await new Promise((resolve, reject) => {
  let out = '';
  tune.stdout.on('data', (chunk) => {
    out += chunk;
    const match = /keyhost tune: (\S+)\n/.exec(out);
    if (match) resolve(match[1]);
  });
  tune.on('exit', () => reject(new Error('keyhost tune ended before serving')));
});

const onPath = (name) => (process.env.PATH || '').split(':').map((d) => path.join(d, name))
  .find((p) => { try { fs.accessSync(p, fs.constants.X_OK); return true; } catch { return false; } });
const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: process.env.CHROMIUM || onPath('chromium'), headless: true, viewport: {width: 1600, height: 900},
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  const settled = () => page.waitForFunction(() => document.getElementById('status').dataset.pending === '0');
  await settled();
  const times = [];
  for (let i = 0; i < steps; i++) {
    await page.evaluate((value) => {
      const slider = document.getElementById('param-similarity');
      slider.value = value;
      slider.dispatchEvent(new Event('input'));
    }, String(20 + (i % 20) * 0.5));
    await settled();
    times.push(Number(await page.getAttribute('#status', 'data-ms')));
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const size = await page.evaluate(() => document.getElementById('input-name').textContent);
  console.log(`control to picture, ${size}, ${steps} steps: median ${at(0.5).toFixed(1)} ms, ` +
              `90th percentile ${at(0.9).toFixed(1)} ms, slowest ${times.at(-1).toFixed(1)} ms`);
} finally {
  await context.close();
  tune.kill('SIGINT');
  fs.rmSync(work, {recursive: true, force: true});
}
