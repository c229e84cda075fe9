// The rehearsal's pages in Chromium: the page that korvane-rehearsal-page makes of a guide, with
// a stand-in for the web view's message handler that keeps what the page tells its host. The
// roles and names of every control as Chromium's accessibility tree gives them, the navigation,
// and the record that the page's messages make after a scripted fill, checked as a simulated
// target's record is (tests/app/check_record.py).
//
//   KORVANE_REHEARSAL_PAGE=build/tools/rehearsal/korvane-rehearsal-page node --test rehearsal.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, axNode, until } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SOURCE = path.resolve(here, '../..');
const GUIDE_PATH = path.join(SOURCE, 'sim/guides/sample-guide.json');
const GUIDE = JSON.parse(fs.readFileSync(GUIDE_PATH, 'utf8'));
const TOOL = process.env.KORVANE_REHEARSAL_PAGE;

let browser;
let work;
before(async () => {
  assert.ok(TOOL, 'KORVANE_REHEARSAL_PAGE names the page tool');
  browser = await launchBrowser();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'rehearsal-page-'));
});
after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The guide's screens in order, with the screens' positions as the rehearsal counts them.
const SCREENS = GUIDE.charities.flatMap((c) => c.screens);

// What the application types for each value of the guide (the characters the tax program takes).
function typedValues() {
  const script = 'import json,sys; sys.path.insert(0, sys.argv[1]); import check_record as c; ' +
    'print(json.dumps({v: c.typed_text(v) for v in json.load(sys.stdin)}))';
  const values = SCREENS.flatMap((s) => s.actions.filter((a) => a.type === 'type').map((a) => a.value ?? ''));
  return JSON.parse(execFileSync('python3', ['-c', script, path.join(SOURCE, 'tests/app')],
    { input: JSON.stringify(values) }).toString());
}

async function openRehearsal(screens = ['--mirror', GUIDE_PATH]) {
  const file = path.join(work, 'page.html');
  fs.writeFileSync(file, execFileSync(TOOL, screens));
  const context = await browser.newContext({ viewport: { width: 900, height: 720 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.addInitScript(() => {
    window.__messages = [];
    window.webkit = { messageHandlers: { rehearsal: { postMessage: (text) => window.__messages.push(text) } } };
  });
  await page.goto('file://' + file);
  return {
    page,
    messages: () => page.evaluate(() => window.__messages.map((m) => JSON.parse(m))),
    rawMessages: () => page.evaluate(() => window.__messages.slice()),
    async close() {
      assert.deepEqual(problems, [], 'the page raised script errors');
      await context.close();
    },
  };
}

// The one screen shown, by its heading, or null while the next one loads.
const shownHeading = (page) => page.evaluate(() => {
  const shown = [...document.querySelectorAll('section.screen')].filter((s) => !s.hidden);
  return shown.length === 1 ? shown[0].dataset.heading : shown.length === 0 ? null : 'several';
});

async function expectScreen(page, heading) {
  await until(async () => assert.equal(await shownHeading(page), heading), 5000);
}

// The id of the control of this kind titled `title` on the screen shown.
function controlId(page, selector, title) {
  return page.evaluate(([sel, t]) => {
    const screen = [...document.querySelectorAll('section.screen')].find((s) => !s.hidden);
    const found = [...screen.querySelectorAll(sel)].filter((e) => e.dataset.title === t);
    return found.length === 1 ? found[0].id : `${found.length} controls`;
  }, [selector, title]);
}

const KINDS = {
  type: { selector: 'input[type=text]', role: 'textbox' },
  select: { selector: 'select', role: 'combobox' },
  check: { selector: 'input[type=checkbox]', role: 'checkbox' },
  uncheck: { selector: 'input[type=checkbox]', role: 'checkbox' },
  radio: { selector: 'input[type=radio]', role: 'radio' },
};

test('every control of every screen has its role and its guide label as its name', async () => {
  const r = await openRehearsal();
  const { page } = r;
  const banner = await axNode(page, 'header h2');
  assert.deepEqual([banner.role, banner.name], ['heading', '2025 TAXES']);
  for (const [index, screen] of SCREENS.entries()) {
    await expectScreen(page, screen.screenName);
    const heading = await axNode(page, `section[data-screen="${index}"] h1`);
    assert.deepEqual([heading.role, heading.name, heading.level], ['heading', screen.screenName, 1]);
    for (const action of screen.actions) {
      const title = action.fieldLabel ?? action.target;
      if (action.type === 'click') continue;
      const kind = KINDS[action.type];
      const id = await controlId(page, kind.selector, title);
      const node = await axNode(page, '#' + id);
      assert.deepEqual([node.role, node.name], [kind.role, title], `${screen.screenName}: ${action.type} ${title}`);
    }
    const buttons = new Set(['Continue', 'Done', 'Back',
      ...screen.actions.filter((a) => a.type === 'click').map((a) => a.target)]);
    for (const title of buttons) {
      const id = await controlId(page, 'button', title);
      const node = await axNode(page, '#' + id);
      assert.deepEqual([node.role, node.name], ['button', title], `${screen.screenName}: button ${title}`);
    }
    if (screen.actions.some((a) => a.type === 'radio')) {
      const none = await axNode(page, '#' + await controlId(page, 'input[type=radio]', 'None of the above'));
      assert.deepEqual([none.role, none.name], ['radio', 'None of the above']);
    }
    await page.click(`section[data-screen="${index}"] button[data-title="Continue"]`);
  }
  await expectScreen(page, 'Your charities and donations');
  await r.close();
});

test('buttons move between screens as the simulated target does, blank while the next loads', async () => {
  const r = await openRehearsal();
  const { page } = r;
  const press = (title) => page.click(`section:not([hidden]) button[data-title="${title}"]`);
  await expectScreen(page, SCREENS[0].screenName);
  await press('Back');  // nothing before the first screen
  await expectScreen(page, SCREENS[0].screenName);
  await press('Done');
  assert.equal(await shownHeading(page), null, 'no screen shows while the next one loads');
  await expectScreen(page, SCREENS[1].screenName);
  await press('Continue');
  await expectScreen(page, SCREENS[2].screenName);
  await press('Back');
  await expectScreen(page, SCREENS[1].screenName);
  await press('Back');
  await expectScreen(page, SCREENS[0].screenName);

  const messages = await r.messages();
  assert.deepEqual(messages[0], { kind: 'loaded' });
  assert.deepEqual(messages.filter((m) => m.kind === 'shown').map((m) => m.screen), [0, 1, 2, 1, 0]);
  assert.deepEqual(messages.filter((m) => m.kind === 'left').map((m) => m.screen), [0, 1, 2, 1]);
  assert.deepEqual(messages.filter((m) => m.kind === 'press').map((m) => [m.title, m.byClick]),
    [['Back', true], ['Done', true], ['Continue', true], ['Back', true], ['Back', true]]);
  await r.close();
});

test('a scripted fill of the whole guide makes a record that the record check accepts', async () => {
  const typed = typedValues();
  const r = await openRehearsal();
  const { page } = r;
  // The sample guide's one state code; every other pop-up value is an option's own text.
  const STATE_CODES = { WA: 'Washington' };
  for (const screen of SCREENS) {
    await expectScreen(page, screen.screenName);
    for (const action of screen.actions) {
      const title = action.fieldLabel ?? action.target;
      if (action.type === 'click') {
        await page.click(`section:not([hidden]) button[data-title="${title}"]`);
        continue;
      }
      const id = '#' + await controlId(page, KINDS[action.type].selector, title);
      if (action.type === 'type') {
        await page.fill(id, typed[action.value ?? '']);
        await page.locator(id).blur();
      } else if (action.type === 'select') {
        const options = await page.locator(id + ' option').allTextContents();
        const want = STATE_CODES[action.value] ?? options.find((o) => o.toLowerCase() === action.value.toLowerCase());
        await page.selectOption(id, { label: want });
      } else if (action.type === 'uncheck') {
        await page.uncheck(id);
      } else {
        await page.check(id);
      }
    }
  }
  await expectScreen(page, 'Your charities and donations');

  const messages = await r.messages();
  // Money and date fields ask their host to format them when they lose focus.
  const commits = messages.filter((m) => m.kind === 'commit');
  assert.ok(commits.some((m) => m.format === 'currency' && m.text === typed['$180.00']), 'a money field commits');
  assert.ok(commits.some((m) => m.format === 'date' && m.text === '03/14/2025'), 'a date field commits');

  const recordFile = path.join(work, 'record.json');
  fs.writeFileSync(recordFile, execFileSync(TOOL, ['--record-from-messages'],
    { input: (await r.rawMessages()).join('\n') + '\n' }));
  const record = JSON.parse(fs.readFileSync(recordFile, 'utf8'));
  assert.equal(record.screens.filter((s) => s.leftAt !== null).length, SCREENS.length);
  assert.equal(record.buttons.length, SCREENS.length);
  // The check exits 1 with its mismatches on standard output.
  execFileSync('python3', [path.join(SOURCE, 'tests/app/check_record.py'), GUIDE_PATH, recordFile], { stdio: 'inherit' });
  await r.close();
});

test('a scenario\'s buttons go where it says, ignore the presses it says, and a screen moves on by itself', async () => {
  const scenario = path.join(work, 'navigation.json');
  fs.writeFileSync(scenario, JSON.stringify({ targets: [{ transitionSeconds: 0.05, screens: [
    { heading: 'Start', elements: [
      { button: 'Stuck', ignorePresses: 2 }, { button: 'Skip ahead', goTo: 'Last' }, { button: 'Inert', effect: 'nothing' }] },
    { heading: 'Middle', autoAdvanceSeconds: 0.8, elements: [{ button: 'Back', effect: 'back' }] },
    { heading: 'Moved on', elements: [{ button: 'Back', effect: 'back' }] },
    { heading: 'Last', elements: [{ button: 'Back', effect: 'back' }, { button: 'Start over', goTo: 'Start' }] },
  ] }] }));
  const r = await openRehearsal(['--scenario', scenario]);
  const { page } = r;
  const press = (title) => page.click(`section:not([hidden]) button[data-title="${title}"]`);
  await expectScreen(page, 'Start');
  await press('Inert');
  await press('Stuck');
  await press('Stuck');
  assert.equal(await shownHeading(page), 'Start', 'the first two presses do not take');
  await press('Stuck');
  await expectScreen(page, 'Middle');
  await expectScreen(page, 'Moved on');  // by itself
  await press('Back');
  await expectScreen(page, 'Middle');
  await press('Back');  // before the race
  await expectScreen(page, 'Start');
  await press('Skip ahead');
  await expectScreen(page, 'Last');
  await press('Back');
  await expectScreen(page, 'Start');
  const presses = (await r.messages()).filter((m) => m.kind === 'press').map((m) => [m.title, m.ignored]);
  assert.deepEqual(presses, [['Inert', false], ['Stuck', true], ['Stuck', true], ['Stuck', false], ['Back', false],
    ['Back', false], ['Skip ahead', false], ['Back', false]]);
  await r.close();
});
