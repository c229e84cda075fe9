// The set-up flow: start-up, the permission step and its polling, loading a guide, the selection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePageSession, ok, err, HOLD, until, visibleStep, expectStep, text, visible,
  screenshot, makeGuide, loadGuide,
} from './harness.mjs';

const open = usePageSession(before, after);

const THREE = makeGuide([
  { name: 'Alpha Food Bank', screens: ['Let\'s enter your charities one at a time', 'Charity details', 'Donation amount', 'Done'] },
  { name: 'Beta Shelter', screens: ['Only one'] },
  { name: 'Gamma Library', screens: ['S1', 'S2'] },
]);

test('start-up shows no step until the permission answer, then load or permission', async () => {
  for (const [granted, step] of [[true, 'step-load'], [false, 'step-permission']]) {
    const p = await open({ check_permission: [HOLD] });
    assert.equal(await visibleStep(p.page), null);
    await until(async () => assert.equal(await text(p.page, '#app-version'), 'v1.3.28'));
    assert.equal(await p.page.$eval('.app-logo', (img) => img.complete && img.naturalWidth), 128);
    await p.settle('check_permission', ok(granted));
    await expectStep(p.page, step);
    await screenshot(p.page, granted ? '01-start-load' : '02-start-permission');
    assert.equal(await visible(p.page, '#permission-initial'), !granted);
    assert.equal(await visible(p.page, '#permission-waiting'), false);
    assert.deepEqual((await p.calls()).map((c) => c.name).sort(), ['app.getVersion', 'check_permission']);
    await p.close();
  }
});

test('the page texts that carry special characters are exact', async () => {
  const p = await open({ check_permission: [ok(false)] });
  await expectStep(p.page, 'step-permission');
  const expected = {
    'title': 'Givora Korvane',
    '#step-permission .card-icon': '\u{1F510}',
    '#step-permission > .card > p': 'This tool needs permission to control TurboTax Desktop \u2014 typing into fields, clicking buttons, and selecting options on your behalf.',
    '#btn-skip-permission': 'I\'ve Enabled It \u2014 Continue',
    '#btn-skip-permission-timeout': 'I\'ve Enabled It \u2014 Continue',
    '.permission-why summary': 'Why does this need Accessibility permission?',
    '.permission-why p': 'Givora Korvane uses macOS Accessibility APIs to read TurboTax\'s screen and automate form entry. It reads headings to know which screen you\'re on, types into text fields, and clicks buttons \u2014 just like you would manually. Your data never leaves your computer.',
    '#running-charity': '\u2014',
    '.walkthrough-step:nth-child(3) .walkthrough-text': 'Find Givora Korvane and toggle it ON.You may need to click + to add it first.',
    '.pre-start-tips p:nth-child(3)': 'If the TurboTax Digital Assistant is visible, click the \u00D7 to dismiss it.',
    '.pre-start-tips p:nth-child(4)': 'Navigate to the "Let\'s enter your charities one at a time" screen.',
    '.debug-email': 'Email to support@givora.app so we can fix this.',
    '.tax-advice-disclaimer': 'Givora does not provide tax advice. This app helps you transfer donation data into TurboTax; it is not a substitute for guidance from a qualified tax professional. By using Givora you agree to our Terms of Service.',
  };
  for (const [selector, want] of Object.entries(expected)) {
    const got = selector === 'title' ? await p.page.title() : await text(p.page, selector);
    assert.equal(got.replace(/\s+/g, ' ').trim(), want, selector);
  }
  // Closed at first; the title's marker turns when it opens.
  const marker = () => p.page.evaluate(() => getComputedStyle(document.querySelector('.permission-why summary'), '::before').content);
  assert.equal(await marker(), '"\u25B8 "');
  await p.page.click('.permission-why summary');
  assert.equal(await marker(), '"\u25BE "');
  await p.close();
});

test('rem sizes resolve against the 15 px base, and the header keeps to one line', async () => {
  const p = await open();
  await expectStep(p.page, 'step-load');
  await until(async () => assert.equal(await text(p.page, '#app-version'), 'v1.3.28'));
  const sizes = await p.page.evaluate(() => Object.fromEntries(
    ['html', '.header-text h1', '.subtitle', '#step-load h2', '#btn-open-file'].map((s) => [s, getComputedStyle(document.querySelector(s)).fontSize])));
  assert.deepEqual(sizes, {
    'html': '15px', '.header-text h1': '16.5px', '.subtitle': '12px', '#step-load h2': '16.5px', '#btn-open-file': '13.2px',
  });
  const lines = await p.page.$eval('.subtitle', (el) => el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
  assert.equal(Math.round(lines), 1, 'the version stays on the subtitle\'s line');
  await p.close();
});

test('permission polling reaches the load step and stops polling', async () => {
  const p = await open({ check_permission: [ok(false), ok(false), ok(false), ok(true)] });
  await expectStep(p.page, 'step-permission');
  await p.page.click('#btn-grant-permission');
  assert.equal((await p.calls('open_accessibility_settings')).length, 1);
  assert.equal(await visible(p.page, '#permission-initial'), false);
  assert.equal(await visible(p.page, '#permission-waiting'), true);
  assert.equal(await visible(p.page, '#permission-timeout'), false);
  await screenshot(p.page, '03-permission-waiting');

  await p.page.clock.runFor(1499);
  assert.equal((await p.calls('check_permission')).length, 1, 'no poll before the interval');
  await p.page.clock.runFor(1501); // two negative polls
  await until(async () => assert.equal((await p.calls('check_permission')).length, 3));
  assert.equal(await visibleStep(p.page), 'step-permission');
  await p.page.clock.runFor(1500); // the third poll answers true
  await expectStep(p.page, 'step-load');
  await p.page.clock.runFor(15000);
  assert.equal((await p.calls('check_permission')).length, 4, 'the poll timer was cancelled');
  await p.close();
});

test('permission polling times out after two minutes; each button keeps or renews the window', async () => {
  const p = await open({ check_permission: [ok(false)] });
  await expectStep(p.page, 'step-permission');
  await p.page.click('#btn-open-settings');

  // "Open System Settings Again" in the middle of the window leaves the window where it was.
  await p.page.clock.runFor(60000);
  await p.page.click('#btn-open-settings-retry');
  assert.equal((await p.calls('open_accessibility_settings')).length, 2);
  await p.page.clock.runFor(60000); // 120000 ms: not yet more than the time-out
  await until(async () => assert.equal((await p.calls('check_permission')).length, 81));
  assert.equal(await visible(p.page, '#permission-waiting'), true);
  await p.page.clock.runFor(1500); // first negative answer past two minutes
  await until(async () => assert.equal(await visible(p.page, '#permission-timeout'), true));
  assert.equal(await visible(p.page, '#permission-waiting'), false);
  await screenshot(p.page, '04-permission-timeout');
  await p.page.clock.runFor(6000);
  assert.equal((await p.calls('check_permission')).length, 82, 'polling stopped at the time-out');

  // Granted while the time-out panel shows: nothing notices until a button is used.
  await p.script('check_permission', [ok(true)]);
  await p.page.clock.runFor(6000);
  assert.equal(await visibleStep(p.page), 'step-permission');

  // "Open System Settings" there opens a fresh two-minute window.
  await p.script('check_permission', [ok(false)]);
  await p.page.click('#btn-open-settings-timeout');
  assert.equal(await visible(p.page, '#permission-waiting'), true);
  assert.equal(await visible(p.page, '#permission-timeout'), false);
  await p.page.clock.runFor(120000);
  await until(async () => assert.equal((await p.calls('check_permission')).length, 162));
  assert.equal(await visible(p.page, '#permission-waiting'), true);
  await p.page.clock.runFor(1500);
  await until(async () => assert.equal(await visible(p.page, '#permission-timeout'), true));

  await p.page.click('#btn-skip-permission-timeout');
  await expectStep(p.page, 'step-load');
  await p.close();
});

test('on a Mac the timed-out panel tells how to renew a grant an update left behind', async () => {
  // WKWebView's user agent on a Mac; the tests' Chromium gives Linux's.
  const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  for (const [userAgent, shown] of [[mac, true], [undefined, false]]) {
    const p = await open({ check_permission: [ok(false)] }, userAgent ? { userAgent } : {});
    await expectStep(p.page, 'step-permission');
    await p.page.click('#btn-grant-permission');
    assert.equal(await visible(p.page, '#permission-update-hint'), false);
    await p.page.clock.runFor(121500);
    await until(async () => assert.equal(await visible(p.page, '#permission-timeout'), true));
    assert.equal(await visible(p.page, '#permission-update-hint'), shown, userAgent ?? 'Linux');
    if (shown) {
      assert.equal(await text(p.page, '#permission-update-hint'),
        'Already ON after an update? Remove Givora Korvane with \u2212, then add it again with +.');
      const colour = (selector) => p.page.$eval(selector, (el) => getComputedStyle(el).color);
      assert.equal(await colour('#permission-update-hint'), await colour('.permission-timeout-msg'),
        'the hint is part of the message, in its colour');
      await screenshot(p.page, '04b-permission-timeout-mac');
    }
    await p.close();
  }
});

test('continuing by hand stops polling and a late poll answer moves nothing', async () => {
  const p = await open({ check_permission: [ok(false), HOLD] });
  await expectStep(p.page, 'step-permission');
  await p.page.click('#btn-grant-permission');
  await p.page.clock.runFor(1500);
  await until(async () => assert.equal((await p.calls('check_permission')).length, 2));
  await p.page.click('#btn-skip-permission');
  await expectStep(p.page, 'step-load');
  await loadGuide(p, THREE);
  await p.settle('check_permission', ok(true));
  await p.page.clock.runFor(6000);
  assert.equal(await visibleStep(p.page), 'step-select');
  assert.equal((await p.calls('check_permission')).length, 2);
  await p.close();
});

test('loading from a file: cancel, read failure, parse failure and success', async () => {
  const p = await open();
  await expectStep(p.page, 'step-load');
  await screenshot(p.page, '05-load');

  await p.script('dialog.open', [ok('/missing.json'), ok(null), ok('/bad.json'), ok('/guide.json')]);
  await p.script('read_file', [err('No such file or directory (os error 2)'), ok('{"year":'), ok(THREE.text)]);
  await p.script('parse_guide', [err('Invalid guide JSON: EOF while parsing a value at line 1 column 8'), ok(THREE.parsed)]);

  await p.page.click('#btn-open-file');
  await until(async () => assert.equal(await text(p.page, '#load-error'), 'Could not read file: No such file or directory (os error 2)'));
  assert.deepEqual((await p.calls('dialog.open'))[0].args, {
    title: 'Select Givora Automation Guide',
    filters: [{ name: 'JSON', extensions: ['json'] }],
  });
  assert.deepEqual((await p.calls('read_file'))[0].args, { path: '/missing.json' });

  // A cancelled dialog leaves the earlier message and calls nothing.
  await p.page.click('#btn-open-file');
  await until(async () => assert.equal((await p.calls('dialog.open')).length, 2));
  assert.equal((await p.calls('read_file')).length, 1);
  assert.equal(await visible(p.page, '#load-error'), true);

  // The backend's parse error is shown exactly as it came.
  await p.page.click('#btn-open-file');
  await until(async () => assert.equal(await text(p.page, '#load-error'), 'Invalid guide JSON: EOF while parsing a value at line 1 column 8'));
  await screenshot(p.page, '06-load-error');
  assert.equal(await visibleStep(p.page), 'step-load');

  await p.page.click('#btn-open-file');
  await expectStep(p.page, 'step-select');
  const parses = await p.calls('parse_guide');
  assert.equal(parses[1].args.json, THREE.text, 'the file text goes to the backend untouched');
  assert.equal(await p.page.locator('#load-error').isHidden(), true);
  await p.close();
});

test('loading from the clipboard checks the text before the backend sees it', async () => {
  const cases = [
    { clip: ok(' \n\t' + '{"x":1}'), accepted: true },
    { clip: ok('[{"year": 2024}]'), message: 'Clipboard doesn\'t contain a valid JSON guide.' },
    { clip: ok(''), message: 'Clipboard doesn\'t contain a valid JSON guide.' },
    { clip: ok('   '), message: 'Clipboard doesn\'t contain a valid JSON guide.' },
    { clip: err('clipboard is empty'), message: 'Clipboard error: clipboard is empty' },
  ];
  const p = await open({ parse_guide: [err('Invalid guide JSON: missing field `version` at line 1 column 7')] });
  await expectStep(p.page, 'step-load');
  for (const c of cases) {
    const before = (await p.calls('parse_guide')).length;
    await p.script('clipboard.readText', [c.clip]);
    await p.page.click('#btn-paste');
    if (c.accepted) {
      await until(async () => assert.equal((await p.calls('parse_guide')).length, before + 1));
      assert.equal((await p.calls('parse_guide'))[before].args.json, c.clip.value, 'sent untrimmed');
      await until(async () => assert.equal(await text(p.page, '#load-error'), 'Invalid guide JSON: missing field `version` at line 1 column 7'));
    } else {
      await until(async () => assert.equal(await text(p.page, '#load-error'), c.message));
      assert.equal((await p.calls('parse_guide')).length, before, 'the backend is not called');
    }
  }
  await p.close();
});

test('the selection panel shows the guide: chips, rows and the TurboTax banner', async () => {
  const cases = [
    { guide: THREE, year: '2024', charities: '3 charities', value: '$1250.50' },
    { guide: makeGuide([{ name: 'Solo', screens: ['One'] }], { totalValue: 12.5, year: 2023 }), year: '2023', charities: '1 charity', value: '$12.50' },
    { guide: makeGuide([], { totalValue: 0 }), year: '2024', charities: '0 charities', value: '$0.00' },
    // The stated totals are shown even when they disagree with the list.
    { guide: makeGuide([{ name: 'A', screens: [] }], { totalCharities: 7, totalValue: 1234567.891 }), year: '2024', charities: '7 charities', value: '$1234567.89' },
  ];
  const p = await open();
  await expectStep(p.page, 'step-load');
  for (const c of cases) {
    await loadGuide(p, c.guide);
    assert.equal(await text(p.page, '#stat-year'), c.year);
    assert.equal(await text(p.page, '#stat-charities'), c.charities);
    assert.equal(await text(p.page, '#stat-value'), c.value);
    const rows = await p.page.$$eval('#charity-list .charity-item', (items) => items.map((row) => ({
      index: row.querySelector('.charity-check').dataset.index,
      checked: row.querySelector('.charity-check').checked,
      name: row.querySelector('.charity-name').textContent,
      meta: row.querySelector('.charity-meta').textContent,
    })));
    assert.deepEqual(rows, c.guide.parsed.charities.map((ch, i) => ({
      index: String(i), checked: true, name: ch.charityName, meta: `${ch.screens.length} screens`,
    })));
    if (c.guide === THREE) await screenshot(p.page, '07-select');
    // Back to the load step for the next guide.
    await p.page.evaluate(() => showStep('load'));
  }

  // Banner: detected, not detected, and a failed call hides it.
  for (const [answer, cls, banner] of [
    [ok(true), 'tt-status ready', '\u2713 TurboTax Desktop detected'],
    [ok(false), 'tt-status not-ready', '\u26A0 TurboTax Desktop not detected \u2014 please open it'],
    [err('boom'), null, null],
  ]) {
    await p.script('check_turbotax', [answer]);
    await loadGuide(p, THREE);
    if (cls) {
      await until(async () => assert.equal(await p.page.getAttribute('#tt-status', 'class'), cls));
      assert.equal(await text(p.page, '#tt-status'), banner);
      assert.equal(await visible(p.page, '#tt-status'), true);
      if (answer.value === false) await screenshot(p.page, '08-select-not-detected');
    } else {
      await until(async () => assert.equal(await visible(p.page, '#tt-status'), false));
    }
    await p.page.evaluate(() => showStep('load'));
  }
  await p.close();
});

test('Select All sets every row; a row leaves Select All alone', async () => {
  const p = await open();
  await expectStep(p.page, 'step-load');
  await loadGuide(p, THREE);
  const states = () => p.page.$$eval('.charity-check', (boxes) => boxes.map((b) => b.checked));
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
  assert.deepEqual(await states(), [true, false, true]);
  assert.equal(await p.page.isChecked('#select-all'), true);
  await p.page.uncheck('#select-all');
  assert.deepEqual(await states(), [false, false, false]);
  await p.page.check('#select-all');
  assert.deepEqual(await states(), [true, true, true]);
  // Clicking a row outside its check box toggles nothing.
  await p.page.click('.charity-item:nth-child(1) .charity-meta');
  assert.deepEqual(await states(), [true, true, true]);

  // Nothing checked: Start does nothing at all.
  await p.page.uncheck('#select-all');
  await p.page.click('#btn-start');
  await p.page.clock.runFor(2000);
  assert.equal(await visibleStep(p.page), 'step-select');
  assert.equal((await p.calls('run_automation')).length, 0);

  // A guide without charities: Start does nothing either.
  await p.page.evaluate(() => showStep('load'));
  await loadGuide(p, makeGuide([]));
  assert.equal(await p.page.locator('#charity-list .charity-item').count(), 0);
  await p.page.click('#btn-start');
  await p.page.clock.runFor(2000);
  assert.equal(await visibleStep(p.page), 'step-select');
  assert.equal((await p.calls('run_automation')).length, 0);
  await p.close();
});

test('texts from the guide, the clipboard and the backend are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const guide = makeGuide([{ name: evil, screens: ['<b>bold</b> screen'] }]);
  const p = await open({ run_automation: [HOLD] });
  let dialogs = 0;
  p.page.on('dialog', (d) => {
    dialogs += 1;
    d.dismiss();
  });
  await expectStep(p.page, 'step-load');

  await p.script('clipboard.readText', [ok('{' + evil)]);
  await p.script('parse_guide', [err('Invalid guide JSON: ' + evil)]);
  await p.page.click('#btn-paste');
  await until(async () => assert.equal(await text(p.page, '#load-error'), 'Invalid guide JSON: ' + evil));

  await loadGuide(p, guide);
  assert.equal(await text(p.page, '.charity-name'), evil);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  await p.emit({ charityIndex: 0, charityName: evil, screenIndex: 0, screenName: '<b>bold</b> screen', totalCharities: 1, totalScreens: 1, status: 'starting', message: null });
  assert.equal(await text(p.page, '#running-charity'), evil + ' (1/1)');
  assert.equal(await text(p.page, '#screen-0-0 .screen-label'), '<b>bold</b> screen');
  await screenshot(p.page, '09-markup-as-text');
  await p.settle('run_automation', ok({ succeeded: 1, failed: 0, total: 1, error: null, debugBundleDir: null,
    screensNotEntered: [{ charityIndex: 0, charityName: evil, screenIndex: 0, screenName: '<b>bold</b> screen', reason: evil }] }));
  await expectStep(p.page, 'step-complete');
  assert.equal(await text(p.page, '#attention-list .attention-where'), evil + ' \u2014 <b>bold</b> screen');
  assert.equal(await text(p.page, '#attention-list .attention-reason'), evil);
  assert.equal(await p.page.locator('.container img').count(), 1, 'only the header icon is an image');
  assert.equal(await p.page.locator('.container b').count(), 0);
  assert.equal(dialogs, 0);
  await p.close();
});
