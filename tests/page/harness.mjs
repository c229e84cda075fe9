// Shared set-up of the page tests: a static server for ui/, the system Chromium, a scripted
// stand-in for the window shell's `window.korvane` object and a paused fake clock.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '../../ui');
export const OUTPUT_DIR = path.join(here, 'output');

// The moment every page's clock is paused at once loaded.
export const T0 = Date.parse('2025-01-31T14:05:09.123Z');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export function startServer() {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.resolve(UI_DIR, '.' + (urlPath === '/' ? '/index.html' : urlPath));
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': MIME[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ baseUrl: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export function launchBrowser() {
  // Playwright gives every launch its own fresh, temporary user-data directory.
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Answers of the scripted shell. Each command (or service, named like "dialog.open") has a queue
// of answers taken in order; the last one stays and answers every later call. A call with no
// answer, or with HOLD, stays pending until the test settles it.
export const ok = (value) => ({ value: value ?? null });
export const err = (error) => ({ error });
export const HOLD = { hold: true };

function installShell(initial) {
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const state = { calls: [], answers: {}, pending: [], handlers: {} };
  for (const [name, list] of Object.entries(initial)) state.answers[name] = list.slice();

  function answer(name, args) {
    state.calls.push({ name, args: args === undefined ? null : clone(args) });
    const queue = state.answers[name] ?? [];
    const next = queue.length > 1 ? queue.shift() : queue[0];
    if (next && 'error' in next) return Promise.reject(next.error);
    if (next && 'value' in next) return Promise.resolve(clone(next.value));
    return new Promise((resolve, reject) => state.pending.push({ name, resolve, reject }));
  }

  window.__shell = {
    calls: (name) => state.calls.filter((c) => name === undefined || c.name === name),
    script: (name, list) => {
      state.answers[name] = list.slice();
    },
    pendingCount: (name) => state.pending.filter((p) => p.name === name).length,
    settle: (name, outcome) => {
      const i = state.pending.findIndex((p) => p.name === name);
      if (i < 0) throw new Error('nothing pending for ' + name);
      const [call] = state.pending.splice(i, 1);
      if ('error' in outcome) call.reject(outcome.error);
      else call.resolve(clone(outcome.value));
    },
    emit: (event, payload) => {
      for (const handler of state.handlers[event] ?? []) handler(clone(payload));
    },
  };

  window.korvane = {
    invoke: (command, args) => answer(command, args),
    listen: (event, handler) => {
      (state.handlers[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    dialog: {
      open: (options) => answer('dialog.open', options),
      save: (options) => answer('dialog.save', options),
    },
    clipboard: { readText: () => answer('clipboard.readText') },
    opener: { openUrl: (url) => answer('opener.openUrl', url) },
    app: { getVersion: () => answer('app.getVersion') },
  };
}

const DEFAULT_ANSWERS = {
  check_permission: [ok(true)],
  check_turbotax: [ok(true)],
  open_accessibility_settings: [ok(null)],
  stop_automation: [ok(null)],
  show_in_folder: [ok(null)],
  read_entry_marks: [ok([])],
  forget_entry_marks: [ok(0)],
  'app.getVersion': [ok('1.3.28')],
  'opener.openUrl': [ok(null)],
};

// Opens the page with the scripted shell; `answers` override the defaults per command, and
// `browserOptions` those of the browser context (a Mac's user agent, say).
// One page server and one browser for a test file; returns `open(answers, browserOptions)`.
export function usePageSession(before, after) {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (answers, browserOptions) => openPage(browser, server.baseUrl, answers, browserOptions);
}

export async function openPage(browser, baseUrl, answers = {}, browserOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 480, height: 720 }, ...browserOptions });
  const page = await context.newPage();
  const problems = [];
  const consoleErrors = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  await page.clock.install({ time: T0 - 60000 });
  await page.addInitScript(installShell, { ...DEFAULT_ANSWERS, ...answers });
  await page.goto(baseUrl + 'index.html');
  await page.clock.pauseAt(T0);
  return {
    page,
    consoleErrors,
    calls: (name) => page.evaluate((n) => window.__shell.calls(n), name),
    script: (name, list) => page.evaluate(([n, l]) => window.__shell.script(n, l), [name, list]),
    settle: (name, outcome) => page.evaluate(([n, o]) => window.__shell.settle(n, o), [name, outcome]),
    emit: (payload) => page.evaluate((p) => window.__shell.emit('automation-progress', p), payload),
    async close() {
      assert.deepEqual(problems, [], 'the page raised script errors');
      assert.deepEqual(consoleErrors.filter((m) => /Refused to|Content.Security.Policy|Failed to load/i.test(m)), [],
        'the page broke its own security policy or missed an asset');
      await context.close();
    },
  };
}

// Retries an assertion until it holds: command answers reach the page asynchronously.
export async function until(check, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > deadline) throw e;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}

// The one visible step panel, or null before the first one is shown.
export function visibleStep(page) {
  return page.evaluate(() => {
    const shown = [...document.querySelectorAll('.step')].filter((s) => getComputedStyle(s).display !== 'none');
    return shown.length === 1 ? shown[0].id : shown.length === 0 ? null : shown.map((s) => s.id).join(',');
  });
}

export async function expectStep(page, id) {
  await until(async () => assert.equal(await visibleStep(page), id));
}

export const text = (page, selector) => page.locator(selector).first().textContent();
export const visible = (page, selector) => page.locator(selector).first().isVisible();

export async function screenshot(page, name) {
  fs.mkdirSync(OUTPUT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(OUTPUT_DIR, name + '.png'), fullPage: true });
}

// A guide as the backend's parse_guide answers it, and a text standing for the file.
export function makeGuide(charities, overrides = {}) {
  const parsed = {
    version: '1.0',
    year: 2024,
    generatedAt: '2025-01-20T10:00:00Z',
    totalCharities: charities.length,
    totalScreens: charities.reduce((n, c) => n + c.screens.length, 0),
    totalValue: 1250.5,
    ...overrides,
    charities: charities.map((c) => ({
      charityName: c.name,
      charityId: null,
      screens: c.screens.map((s) => ({ screenName: s, actions: [], notes: null })),
    })),
  };
  const text = '  \n' + JSON.stringify(parsed, null, 1) + '\n';
  return { parsed, text };
}

// Loads a guide through the clipboard and waits for the selection panel.
export async function loadGuide(p, guide) {
  await p.script('clipboard.readText', [ok(guide.text)]);
  await p.script('parse_guide', [ok(guide.parsed)]);
  await p.page.click('#btn-paste');
  await expectStep(p.page, 'step-select');
}

export function progress(charityIndex, charityName, screenIndex, screenName, status, extra = {}) {
  return {
    charityIndex,
    charityName,
    screenIndex,
    screenName,
    totalCharities: 2,
    totalScreens: 4,
    status,
    message: null,
    ...extra,
  };
}

// ---- Accessibility ----

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const AXE_OPTIONS = {
  runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
  resultTypes: ['violations'],
};

// Runs axe-core over the page as it stands and returns one entry per failing element: the rule,
// the element's selector, and the selector of the exception it falls under (rule and element
// inside it), or null. axe runs in an isolated world of its own, which sees the same document
// but keeps the browser's own timers: on the page's paused fake clock it would never finish, and
// the page's security policy would refuse it as an injected script.
export async function axeViolations(page, exceptions = []) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { frameTree } = await cdp.send('Page.getFrameTree');
    const { executionContextId: contextId } = await cdp.send('Page.createIsolatedWorld', {
      frameId: frameTree.frame.id, worldName: 'axe',
    });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', {
        expression, contextId, awaitPromise: true, returnByValue: true,
      });
      if (exceptionDetails) throw new Error('axe: ' + (exceptionDetails.exception?.description ?? exceptionDetails.text));
      return result.value;
    };
    await evaluate(AXE_SOURCE);
    return await evaluate(`(async (options, exceptions) => {
      const results = await axe.run(document, options);
      return results.violations.flatMap((rule) => rule.nodes.map((node) => {
        const element = document.querySelector(node.target[0]);
        const exception = exceptions.find((e) => e.rule === rule.id && element && element.closest(e.selector));
        return { rule: rule.id, impact: rule.impact, target: node.target.join(' '), exception: exception ? exception.selector : null };
      }));
    })(${JSON.stringify(AXE_OPTIONS)}, ${JSON.stringify(exceptions)})`);
  } finally {
    await cdp.detach();
  }
}

// Chromium's own accessibility node for the first element matching SELECTOR: role, name,
// description, value and the properties a screen reader gets (focusable, checked, valuemax...).
export async function axNode(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error('no element for ' + selector);
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const node = nodes[0];
    const properties = Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value]));
    return {
      role: node.role?.value,
      name: node.name?.value ?? '',
      description: node.description?.value ?? '',
      value: node.value?.value,
      ignored: node.ignored,
      ...properties,
    };
  } finally {
    await cdp.detach();
  }
}

// Records every message written to the page's live regions from now on, as [politeness, lines].
export async function recordAnnouncements(page) {
  await page.evaluate(() => {
    window.__spoken = [];
    for (const region of document.querySelectorAll('[aria-live]')) {
      new MutationObserver(() => {
        const lines = [...region.children].map((line) => line.textContent);
        if (lines.length > 0) window.__spoken.push([region.getAttribute('aria-live'), lines]);
      }).observe(region, { childList: true, subtree: true, characterData: true });
    }
  });
  // Takes the messages recorded since the last call.
  return () => page.evaluate(() => window.__spoken.splice(0));
}

// What has keyboard focus, as a person would name it: "#id" for an element with an id, else its
// tag and its accessible text ("h2 Load Your Donation Guide", "input Alpha Food Bank").
export function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    if (el.id) return '#' + el.id;
    const labelledBy = el.getAttribute('aria-labelledby');
    const label = labelledBy ? document.getElementById(labelledBy).textContent : el.textContent;
    return el.tagName.toLowerCase() + ' ' + label.trim();
  });
}
