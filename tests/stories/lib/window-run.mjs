// One run started in the application's own window on an X display, as a user starts it: the
// window moved to where the target's click points lie under it, the guide put on the clipboard,
// "Paste from Clipboard", "Start Automation", and the completion view awaited. Reads the page
// through WebKitGTK's inspector and acts only with real X input (tests/e2e/lib).
//
// usage: node --experimental-websocket window-run.mjs --inspector HOST:PORT --guide FILE
//            --out DIR [--move X,Y]
// Writes DIR/answer.txt (the run's result as the page got it, one line of JSON), DIR/page.json
// (the page's result and its debug log) and DIR/end.png; exits 1 when the run could not be
// started or did not end.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { PageWindow } from '../../e2e/lib/page.mjs';
import * as x11 from '../../e2e/lib/x11.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const { values: opts } = parseArgs({
  options: { inspector: { type: 'string' }, guide: { type: 'string' }, out: { type: 'string' },
             move: { type: 'string' } },
});
const OUT = path.resolve(opts.out);
const RUN_TIMEOUT_MS = 240000;

let clipboard = null;
async function main() {
  const page = await PageWindow.attach({
    inspectorHost: opts.inspector, titlePattern: '^Givora Korvane', timeoutMs: 60000,
    acceptUrl: (url) => url !== '' && url !== 'about:blank',
  });
  if (opts.move) {
    // Under Xvfb there is no window manager: the window goes where it is told, and the shell
    // tells the run where it now lies.
    const [x, y] = opts.move.split(',');
    x11.xdotool('windowmove', '--sync', page.windowId, x, y);
    await sleep(500);
  }
  const g = x11.windowGeometry(page.windowId);
  console.log(`     the window lies at ${g.x},${g.y}, ${g.width} by ${g.height}`);
  await page.waitForStep('load', 30000);

  // The guide on the clipboard, served by xclip until the run has started.
  const file = path.join(OUT, 'clipboard.txt');
  writeFileSync(file, readFileSync(opts.guide));
  clipboard = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i', file], { stdio: 'ignore' });
  await sleep(300);
  await page.click('btn-paste');
  await page.waitForStep('select', 20000);
  await page.waitFor('the target status banner', () => page.shown('tt-status'), { timeoutMs: 10000 });

  await page.click('btn-start');
  const deadline = Date.now() + RUN_TIMEOUT_MS;
  while ((await page.currentStep()) !== 'complete') {
    if (Date.now() > deadline) throw new Error(`no completion view after ${RUN_TIMEOUT_MS} ms`);
    await sleep(500);
  }
  x11.screenshot(path.join(OUT, 'end.png'));
  const state = await page.eval('JSON.stringify({ lastResult, debugLog })');
  writeFileSync(path.join(OUT, 'page.json'), state);
  writeFileSync(path.join(OUT, 'answer.txt'), `${JSON.stringify(JSON.parse(state).lastResult)}\n`);
  console.log(`     the page reads "${await page.text('complete-title')}"`);
  page.close();
}

main().then(() => {
  if (clipboard) clipboard.kill();
  process.exit(0);
}, (error) => {
  x11.screenshot(path.join(OUT, 'end.png'));
  console.log(`FAIL the run in the window: ${error.message}`);
  if (clipboard) clipboard.kill();
  process.exit(1);
});
