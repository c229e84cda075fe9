// The application from end to end through its real window, on the simulated desktop, on an X
// display of its own (run_e2e.sh starts it under xvfb-run):
//
//   success   the target mirrors the sample guide and starts without the accessibility
//             permission; the user grants it through the settings, pastes the guide, starts, and
//             sees the success form; every value of the guide must be in the target's record.
//   failure   the target shows a screen no guide knows; the user continues before the page has
//             detected the permission, pastes the guide, starts, sees the failure form and
//             saves the debug bundle through the native save dialog.
//
// usage: node --experimental-websocket e2e.mjs --build DIR --source DIR --out DIR [--only NAME]
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { compareRecord } from './lib/guide_values.mjs';
import { PageWindow } from './lib/page.mjs';
import { Processes } from './lib/processes.mjs';
import * as x11 from './lib/x11.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const { values: opts } = parseArgs({
  options: {
    build: { type: 'string' }, source: { type: 'string' }, out: { type: 'string' },
    only: { type: 'string' },
  },
});
const BUILD = path.resolve(opts.build);
const SOURCE = path.resolve(opts.source);
const OUT = path.resolve(opts.out);
const SIM_BIN = path.join(BUILD, 'sim-bin');
const LAUNCHER = path.join(SOURCE, 'tools/sim/sim-desktop');
const APP = path.join(BUILD, 'korvane');
const GUIDE_FILE = path.join(SOURCE, 'sim/guides/sample-guide.json');
const GUIDE_TEXT = readFileSync(GUIDE_FILE, 'utf8');
const GUIDE = JSON.parse(GUIDE_TEXT);

const APP_TITLE = '^Givora Korvane';
const RUN_TIMEOUT_MS = 240000;

const processes = new Processes();
writeFileSync(path.join(OUT, 'runner.pid'), String(process.pid));

class Scenario {
  constructor(name) {
    this.name = name;
    this.dir = path.join(OUT, name);
    rmSync(this.dir, { recursive: true, force: true });
    mkdirSync(this.dir, { recursive: true });
    // The desktop directory must be private (0700): the simulated desktop refuses anything else.
    this.desktop = path.join(this.dir, 'desktop');
    mkdirSync(this.desktop, { mode: 0o700 });
    this.shots = 0;
    this.checks = [];
  }

  env(extra = {}) {
    return {
      ...process.env,
      KORVANE_SIM_DIR: this.desktop,
      // The desktop's stand-in tools first; then this test's pgrep, which sees only this desktop's
      // targets (the stand-ins' own pgrep, once there is one, takes precedence).
      PATH: `${SIM_BIN}:${path.join(SOURCE, 'tests/e2e/bin')}:${process.env.PATH}`,
      GSETTINGS_BACKEND: 'memory',
      ASAN_OPTIONS: process.env.ASAN_OPTIONS || 'detect_leaks=0',
      ...extra,
    };
  }

  screenshot(label) {
    const file = path.join(this.dir, `${String(++this.shots).padStart(2, '0')}-${label}.png`);
    x11.screenshot(file);
    return file;
  }

  check(description, ok, detail = '') {
    this.checks.push({ description, ok: !!ok, detail });
    console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${description}${!ok && detail ? `\n       ${detail}` : ''}`);
    // A failed check does not stop the scenario: the steps after it still tell what works.
    return !!ok;
  }

  failedChecks() {
    return this.checks.filter((c) => !c.ok);
  }

  checkEqual(description, actual, expected) {
    this.check(description, actual === expected,
               `got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }

  // The simulated desktop through its launcher, once the target's socket is there to be reached.
  async startDesktop(targetArgs) {
    const record = path.join(this.dir, 'record.json');
    const log = path.join(this.dir, 'desktop.log');
    const desktop = processes.start('desktop', LAUNCHER,
      ['--dir', this.desktop, '--record', record, '--build', BUILD, ...targetArgs],
      { env: this.env(), log });
    const deadline = Date.now() + 30000;
    for (;;) {
      const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
      const pid = /^pid (\d+)$/m.exec(text);
      if (pid && existsSync(path.join(this.desktop, `${pid[1]}.sock`))) break;
      if (desktop.exited) throw new Error(`the simulated desktop ended at once (${this.logTail('desktop.log')})`);
      if (Date.now() > deadline) throw new Error(`the simulated desktop did not start (${this.logTail('desktop.log')})`);
      await sleep(100);
    }
    this.desktopProcess = desktop;
    this.recordFile = record;
    return desktop;
  }

  async startApp() {
    const port = await freePort();
    // A copy of its own: its log, debug bundles and marks of entered charities stay with this
    // scenario, so that one scenario's run is never "already entered" in the next.
    const app = path.join(this.dir, 'korvane');
    copyFileSync(APP, app);
    chmodSync(app, 0o755);
    this.app = processes.start('korvane', app, [], {
      env: this.env({
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
        UBSAN_OPTIONS: [process.env.UBSAN_OPTIONS, 'print_stacktrace=1'].filter(Boolean).join(':'),
      }),
      cwd: this.dir,
      log: path.join(this.dir, 'korvane.out'),
    });
    try {
      this.page = await PageWindow.attach({
        inspectorHost: `127.0.0.1:${port}`, titlePattern: APP_TITLE, timeoutMs: 60000,
        acceptUrl: (url) => url !== '' && url !== 'about:blank',
      });
    } catch (error) {
      if (this.app.exited) throw new Error(`the application ended (${this.logTail('korvane.out')})`);
      throw error;
    }
    return this.page;
  }

  // Puts text on the X clipboard, served by xclip until the scenario ends.
  async setClipboard(text) {
    const file = path.join(this.dir, 'clipboard.txt');
    writeFileSync(file, text);
    if (this.clipboard) await processes.stop(this.clipboard);
    this.clipboard = processes.start('xclip', 'xclip', ['-quiet', '-selection', 'clipboard', '-i', file], {
      log: path.join(this.dir, 'xclip.log'),
    });
    await sleep(300);
  }

  async stopAll() {
    if (this.app && !this.app.exited) this.screenshot('end');
    if (this.page) this.page.close();
    for (const entry of [this.app, this.clipboard, this.desktopProcess]) if (entry) await processes.stop(entry);
  }

  logTail(name, lines = 15) {
    try {
      return readFileSync(path.join(this.dir, name), 'utf8').trim().split('\n').slice(-lines).join('\n');
    } catch {
      return 'no log';
    }
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Other simulated targets on the machine should not matter (see bin/pgrep); they are named in
// the output all the same, for whoever reads a failure.
function warnOfOtherTargets() {
  let found = '';
  try { found = execFileSync('pgrep', ['-a', '-f', 'TurboTax'], { encoding: 'utf8' }).trim(); } catch { /* none */ }
  if (found) console.log(`  note: other target processes are running on this machine:\n    ${found.replace(/\n/g, '\n    ')}`);
}

// The argument lists the simulated desktop's `open` was called with, one JSON line each.
function openCalls(s) {
  const file = path.join(s.desktop, 'open.log');
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line).args);
}

// Loads the guide the way a user does it: onto the clipboard, then "Paste from Clipboard".
async function pasteGuide(s, page) {
  await s.setClipboard(GUIDE_TEXT);
  await page.click('btn-paste');
  await page.waitForStep('select', 20000).catch(async (error) => {
    throw new Error(`${error.message}; load-error reads ${JSON.stringify(await page.text('load-error'))}`);
  });
  s.checkEqual('the summary counts the guide\'s charities', await page.text('stat-charities'),
               `${GUIDE.charities.length} charities`);
  const rows = await page.eval(`[...document.querySelectorAll('#charity-list .charity-check')]
    .map((box) => box.checked)`);
  s.check('every charity is listed and checked', rows.length === GUIDE.charities.length && rows.every(Boolean),
          JSON.stringify(rows));
  // The banner comes a moment later and moves the controls under it: wait for the layout to settle.
  await page.waitFor('the target status banner', () => page.shown('tt-status'), { timeoutMs: 10000 });
  s.checkEqual('the banner sees the running target', await page.text('tt-status'),
               '\u2713 TurboTax Desktop detected');
}

// Starts the run and waits for the completion view, with pictures of the run along the way.
async function runToCompletion(s, page) {
  await page.click('btn-start');
  // A run that cannot start at all goes on to the completion view at once.
  await page.waitFor('the run to start', async () => ['running', 'complete'].includes(await page.currentStep()),
                     { timeoutMs: 10000 });
  s.screenshot('running');
  const deadline = Date.now() + RUN_TIMEOUT_MS;
  let lastShot = Date.now();
  for (;;) {
    const step = await page.currentStep();
    if (step === 'complete') break;
    if (s.app.exited) throw new Error(`the application ended during the run (${s.logTail('korvane.out')})`);
    if (Date.now() > deadline) {
      s.screenshot('run-timed-out');
      throw new Error(`no completion view after ${RUN_TIMEOUT_MS} ms; the page shows ${step}, ` +
                      `${await page.text('stat-screens-done')}`);
    }
    if (Date.now() - lastShot > 8000) {
      s.screenshot('running');
      lastShot = Date.now();
    }
    await sleep(500);
  }
  s.screenshot('complete');
  // The page's own account of the run, kept beside the pictures for whoever reads a failure.
  const state = await page.eval('JSON.stringify({ lastResult, debugLog })').catch((e) => `"${e.message}"`);
  writeFileSync(path.join(s.dir, 'page-result.json'), state);
  return JSON.parse(state);
}

async function success(s) {
  await s.startDesktop(['--mirror', GUIDE_FILE, '--untrusted', '--grant-delay', '1']);
  const page = await s.startApp();
  await page.waitFor('a step to be shown', () => page.currentStep(), { timeoutMs: 30000 });
  s.screenshot('start');
  s.checkEqual('without the permission the page asks for it', await page.currentStep(), 'permission');

  // The simulated settings grant the permission a moment after they are opened.
  await page.click('btn-grant-permission');
  await page.waitForStep('load', 30000);
  s.screenshot('permission-granted');
  const opened = openCalls(s);
  s.check('"Grant Permission" opened the Accessibility settings',
          opened.some((args) => args.length === 1 && /Privacy_Accessibility/.test(args[0])), JSON.stringify(opened));

  await pasteGuide(s, page);
  s.screenshot('guide-loaded');

  const { lastResult } = await runToCompletion(s, page);
  s.check('the success form', (await page.text('complete-title')) === 'Automation Complete',
          `the page reads ${JSON.stringify(await page.text('complete-title'))}; result ${JSON.stringify(lastResult)}`);
  const charities = GUIDE.charities.length;
  s.checkEqual('every charity completed', await page.text('complete-stats'),
               `${charities} of ${charities} charities completed`);
  const screens = GUIDE.charities.reduce((n, c) => n + c.screens.length, 0);
  const detail = await page.text('complete-detail');
  s.check('every screen completed', detail.startsWith(`${screens} screens completed \u00b7 `), detail);
  s.check('the review steps are shown and the debug block is not',
          (await page.shown('review-section')) && !(await page.shown('debug-section')));

  await s.stopAll();  // the target writes its final record as it ends
  const record = JSON.parse(readFileSync(s.recordFile, 'utf8'));
  const problems = compareRecord(GUIDE, record);
  s.check('every value of the guide was recorded by the target', problems.length === 0,
          problems.join('\n       '));
}

async function failure(s) {
  // The permission comes a few seconds after the settings are opened, but the user does not wait
  // for the page to notice and continues at once.
  await s.startDesktop(['--scenario', path.join(SOURCE, 'tests/e2e/unknown-screen.json'),
                       '--grant-delay', '5']);
  const page = await s.startApp();
  await page.waitForStep('permission', 30000);
  s.screenshot('start');
  await page.click('btn-grant-permission');
  await page.waitFor('the waiting panel', () => page.shown('btn-skip-permission'), { timeoutMs: 10000 });
  s.screenshot('waiting-for-permission');
  await page.click('btn-skip-permission');
  await page.waitForStep('load', 10000);

  await pasteGuide(s, page);
  s.screenshot('guide-loaded');
  await runToCompletion(s, page);
  s.checkEqual('the failure form', await page.text('complete-title'), 'Automation Stopped');
  s.checkEqual('no charity completed', await page.text('complete-stats'),
               `0 of ${GUIDE.charities.length} charities completed`);
  s.check('the debug block and Retry are offered, the review steps are not',
          (await page.shown('debug-section')) && (await page.shown('btn-retry')) &&
          !(await page.shown('review-section')));

  // Save the bundle through the native save dialog, typing the path as a user would.
  const saveDir = path.join(s.dir, 'saved bundles');
  mkdirSync(saveDir);
  const zip = path.join(saveDir, 'debug bundle.zip');
  await page.click('btn-copy-debug');
  const dialog = await x11.waitForWindow('^Save debug bundle$', 15000);
  await sleep(500);
  s.screenshot('save-dialog');
  x11.raise(dialog);
  x11.key('ctrl+a');
  x11.type(zip);
  await sleep(200);
  s.screenshot('save-dialog-path');
  x11.key('Return');
  await page.waitFor('the archive', () => existsSync(zip), { timeoutMs: 30000 });
  const label = await page.waitFor('the save to finish', async () => {
    const text = await page.text('btn-copy-debug');
    return text === 'Saving...' ? null : text;
  }, { timeoutMs: 30000 });
  s.screenshot('bundle-saved');
  s.check('the save did not fail', label !== 'Save failed', label);

  const entries = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n').sort();
  s.checkEqual('the archive holds the five files', entries.join(' '),
               'error.txt frontend-log.json guide.json korvane.log metadata.json');
  const entry = (name) => execFileSync('unzip', ['-p', zip, name], { encoding: 'utf8' });
  s.check('error.txt names the screen the target was on',
          entry('error.txt').includes('Welcome back! Pick up where you left off'), entry('error.txt'));
  s.checkEqual('guide.json is the pasted text exactly', entry('guide.json'), GUIDE_TEXT);
  const metadata = JSON.parse(entry('metadata.json'));
  s.check('metadata.json tells the failed result',
          metadata.app === 'Givora Korvane' && metadata.result && metadata.result.failed === 1,
          JSON.stringify(metadata));
  const log = JSON.parse(entry('frontend-log.json'));
  s.check('frontend-log.json holds the failed screen',
          log.some((e) => e.status === 'failed' && e.screen === GUIDE.charities[0].screens[0].screenName),
          JSON.stringify(log));
  await page.waitFor('the archive to be revealed with open -R', () =>
    openCalls(s).some((args) => args[0] === '-R' && args[1] === zip), { timeoutMs: 10000 });
}

const scenarios = { success, failure };
let failed = 0;
const results = [];
for (const [name, scenario] of Object.entries(scenarios)) {
  if (opts.only && opts.only !== name) continue;
  const s = new Scenario(name);
  console.log(`scenario: ${name}`);
  warnOfOtherTargets();
  let error = null;
  try {
    await scenario(s);
  } catch (e) {
    error = e;
    console.log(`scenario ${name} stopped: ${e.stack}`);
  } finally {
    await s.stopAll();
  }
  const ok = !error && s.failedChecks().length === 0;
  results.push({ name, ok, error: error ? error.message : null, checks: s.checks });
  if (!ok) {
    failed++;
    console.log(`scenario ${name} FAILED`);
    try {
      const dir = path.join(OUT, name);
      for (const log of readdirSync(dir).filter((f) => f.endsWith('.out') || f.endsWith('.log'))) {
        console.log(`--- ${name}/${log} (last lines)\n${readFileSync(path.join(dir, log), 'utf8').trim().split('\n').slice(-25).join('\n')}`);
      }
    } catch { /* diagnostics are best effort */ }
  }
}
await processes.stopAll();
writeFileSync(path.join(OUT, 'results.json'), JSON.stringify(results, null, 2));
console.log(failed ? `${failed} scenario(s) failed; pictures and logs in ${OUT}` : `all scenarios passed; pictures in ${OUT}`);
process.exit(failed ? 1 : 0);
