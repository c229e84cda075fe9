// The page with a screen reader and a keyboard: axe-core at every step, the accessibility tree
// that Chromium builds, what the live regions say, and the whole flow with the keyboard alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePageSession, ok, err, HOLD, until, expectStep, text, makeGuide, loadGuide, progress,
  axeViolations, axNode, recordAnnouncements, focused,
} from './harness.mjs';

const open = usePageSession(before, after);

// Texts whose colours the product's palette fixes and which miss the 4.5:1 contrast of WCAG AA.
// They are known and kept as designed; a contrast failure anywhere else fails the test, and an
// entry that no longer fails anywhere must be taken off this list.
const CONTRAST_EXCEPTIONS = [
  { rule: 'color-contrast', selector: '#app-version' }, // secondary text at half opacity, 1.9:1
  { rule: 'color-contrast', selector: '#load-error' }, // error red on its tint, 4.4:1
  { rule: 'color-contrast', selector: '#tt-status' }, // green 3.1:1 and amber 3.1:1 on their tints
  { rule: 'color-contrast', selector: '.debug-email' }, // secondary text on the debug box, 4.4:1
];

const GUIDE = makeGuide([
  { name: 'Alpha Food Bank', screens: ['Charity details', 'Donation amount', 'Tell us about your donated items', 'Review'] },
  { name: 'Beta Shelter', screens: ['Only one'] },
  { name: 'Gamma Library', screens: ['G1', 'G2'] },
]);

const FAILED = ok({ succeeded: 0, failed: 1, total: 2, error: 'Field not found: Amount', debugBundleDir: '/b/1' });
const SUCCEEDED = ok({ succeeded: 2, failed: 0, total: 2, error: null, debugBundleDir: null, screensNotEntered: [] });

test('axe-core finds nothing at any step but the known contrast exceptions', async () => {
  const seen = new Set();
  const report = {};
  async function check(p, step) {
    const found = await axeViolations(p.page, CONTRAST_EXCEPTIONS);
    const excepted = found.filter((v) => v.exception);
    for (const v of excepted) seen.add(v.exception);
    report[step] = excepted.map((v) => v.target);
    assert.deepEqual(found.filter((v) => !v.exception), [], `violations at the step "${step}"`);
  }

  let p = await open({ check_permission: [ok(false)] });
  await expectStep(p.page, 'step-permission');
  await check(p, 'permission');
  await p.page.click('.permission-why summary');
  await p.page.click('#btn-grant-permission');
  await check(p, 'waiting');
  await p.page.clock.runFor(121500);
  await until(async () => assert.equal(await p.page.isVisible('#permission-timeout'), true));
  await check(p, 'timed out');
  await p.close();

  p = await open({ run_automation: [HOLD], check_turbotax: [ok(false), ok(true)], 'dialog.save': [ok('/tmp/b.zip')], package_debug_bundle: [ok('/tmp/b.zip')] });
  await expectStep(p.page, 'step-load');
  await check(p, 'load');
  await p.script('clipboard.readText', [ok('[]')]);
  await p.page.click('#btn-paste');
  await until(async () => assert.equal(await p.page.isVisible('#load-error'), true));
  await check(p, 'load error');
  await loadGuide(p, GUIDE);
  await until(async () => assert.equal(await p.page.getAttribute('#tt-status', 'class'), 'tt-status not-ready'));
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
  await check(p, 'selection');

  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  await check(p, 'running, before the first event');
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'completed'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'skipped'));
  await p.emit(progress(0, 'Alpha Food Bank', 2, 'Tell us about your donated items', 'failed'));
  await p.emit(progress(0, 'Alpha Food Bank', 3, 'Review', 'starting'));
  await p.page.click('#btn-stop');
  await until(async () => assert.equal(await text(p.page, '#btn-stop'), 'Stopping...'));
  await check(p, 'running');

  await p.settle('run_automation', FAILED);
  await expectStep(p.page, 'step-complete');
  await check(p, 'completion after a failure');
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saved!'));
  await check(p, 'debug bundle saved');

  await p.script('run_automation', [SUCCEEDED]);
  await p.page.click('#btn-retry');
  await until(async () => assert.equal(await p.page.getAttribute('#tt-status', 'class'), 'tt-status ready'));
  await check(p, 'selection, TurboTax detected');
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  await check(p, 'completion after a success');

  await p.script('run_automation', [ok({ ...SUCCEEDED.value, screensNotEntered: [
    { charityIndex: 0, charityName: 'Alpha Food Bank', screenIndex: 1, screenName: 'Donation amount', reason: 'the screen\'s button did not take' },
  ] })]);
  await p.page.click('#btn-done');
  await loadGuide(p, GUIDE);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  await until(async () => assert.equal(await p.page.isVisible('#attention-section'), true));
  await check(p, 'completion with screens to check');
  await p.close();

  assert.deepEqual([...seen].sort(), CONTRAST_EXCEPTIONS.map((e) => e.selector).sort(),
    'every listed exception still fails somewhere');
  console.log('axe: the known contrast exceptions per step: ' + JSON.stringify(report));
});

test('controls, landmarks and headings reach the accessibility tree with their names', async () => {
  const p = await open({ run_automation: [HOLD] });
  await expectStep(p.page, 'step-load');
  assert.equal((await axNode(p.page, '.header')).role, 'banner');
  assert.equal((await axNode(p.page, 'main')).role, 'main');
  assert.deepEqual(await axNode(p.page, '.app-logo').then((n) => [n.role, n.name]), ['image', 'Givora Korvane']);

  // Every step's title is a heading that script can focus and Tab passes by.
  const headings = await p.page.$$eval('.step h2', (list) => list.map((h) => [h.closest('.step').id, h.tabIndex]));
  assert.deepEqual(headings, ['permission', 'load', 'select', 'running', 'complete'].map((s) => ['step-' + s, -1]));

  await loadGuide(p, GUIDE);
  const boxes = [];
  for (let i = 1; i <= 3; i += 1) {
    const node = await axNode(p.page, `.charity-item:nth-child(${i}) .charity-check`);
    boxes.push([node.role, node.name, node.description, node.checked]);
  }
  assert.deepEqual(boxes, [
    ['checkbox', 'Alpha Food Bank', '4 screens', 'true'],
    ['checkbox', 'Beta Shelter', '1 screens', 'true'],
    ['checkbox', 'Gamma Library', '2 screens', 'true'],
  ]);
  const all = await axNode(p.page, '#select-all');
  assert.deepEqual([all.role, all.name], ['checkbox', 'Select all charities']);
  // Still only the box toggles: the row around it is no label.
  await p.page.click('.charity-item:nth-child(1) .charity-name');
  assert.equal(await p.page.isChecked('.charity-item:nth-child(1) .charity-check'), true);

  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  const ring = async () => {
    const n = await axNode(p.page, '.progress-container');
    return [n.role, n.name, n.valuemin, n.valuemax, n.value];
  };
  assert.deepEqual(await ring(), ['progressbar', 'Automation progress', 0, 100, 0]);
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'completed'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'skipped'));
  await p.emit(progress(0, 'Alpha Food Bank', 2, 'Tell us about your donated items', 'starting'));
  assert.deepEqual(await ring(), ['progressbar', 'Automation progress', 0, 100, 14], '1 of 7 screens');
  // The status icons are named; their symbols alone say nothing.
  const icons = [];
  for (const id of ['screen-0-0', 'screen-0-1', 'screen-0-2']) {
    const n = await axNode(p.page, `#${id} .screen-icon`);
    icons.push([n.role, n.name]);
  }
  assert.deepEqual(icons, [['image', 'Completed'], ['image', 'Skipped'], ['image', 'In progress']]);
  await p.close();
});

test('the live regions say each step\'s news once: screens, errors and the outcome', async () => {
  const p = await open({
    check_permission: [ok(false)],
    check_turbotax: [ok(false), ok(true)],
    run_automation: [HOLD],
    'dialog.save': [err('no portal'), ok('/tmp/b.zip')],
    package_debug_bundle: [err('zip failed (exit: exit status: 12)'), ok('/tmp/b.zip')],
  });
  await expectStep(p.page, 'step-permission');
  const spoken = await recordAnnouncements(p.page);
  const POLITE = 'polite';
  const AT_ONCE = 'assertive';

  await p.page.click('#btn-grant-permission');
  assert.deepEqual(await spoken(), [[POLITE, ['Waiting for permission... (will auto-detect)']]]);
  // The time-out hides the button that has focus: focus goes to the step's heading.
  await p.page.focus('#btn-open-settings-retry');
  await p.page.clock.runFor(121500);
  await until(async () => assert.equal(await p.page.isVisible('#permission-timeout'), true));
  assert.equal(await focused(p.page), 'h2 Accessibility Permission Required');
  assert.deepEqual(await spoken(), [[AT_ONCE, ['Could not detect permission. Please make sure the toggle is ON, then click below.']]]);
  await p.page.click('#btn-skip-permission-timeout');
  await expectStep(p.page, 'step-load');

  // The same error twice is said twice.
  await p.script('clipboard.readText', [ok('[1]')]);
  await p.page.click('#btn-paste');
  await p.page.click('#btn-paste');
  await until(async () => assert.equal((await p.calls('clipboard.readText')).length, 2));
  await p.script('clipboard.readText', [ok('{')]);
  await p.script('parse_guide', [err('Invalid guide JSON: EOF while parsing an object at line 1 column 1')]);
  await p.page.click('#btn-paste');
  await until(async () => assert.equal((await p.calls('parse_guide')).length, 1));
  assert.deepEqual(await spoken(), [
    [AT_ONCE, ['Clipboard doesn\'t contain a valid JSON guide.']],
    [AT_ONCE, ['Clipboard doesn\'t contain a valid JSON guide.']],
    [AT_ONCE, ['Invalid guide JSON: EOF while parsing an object at line 1 column 1']],
  ]);

  // The banner stands above the focused heading: it is read out.
  await loadGuide(p, GUIDE);
  await until(async () => assert.deepEqual(await spoken(), [[POLITE, ['\u26A0 TurboTax Desktop not detected \u2014 please open it']]]));
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');

  // Each screen once, as it starts, with its charity; not the counts, the time or the ring.
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'completed'));
  await p.page.clock.runFor(5000);
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'skipped'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'starting'));
  await p.emit(progress(1, 'Gamma Library', 0, 'G1', 'starting', { totalCharities: 2 }));
  assert.equal(await text(p.page, '#stat-elapsed'), '0:05');
  assert.deepEqual(await spoken(), [
    [POLITE, ['Charity details \u2014 Alpha Food Bank (1 of 2)']],
    [POLITE, ['Donation amount \u2014 Alpha Food Bank (1 of 2)']],
    [POLITE, ['G1 \u2014 Gamma Library (2 of 2)']],
  ]);
  await p.page.click('#btn-stop');
  await until(async () => assert.deepEqual(await spoken(), [[POLITE, ['Stopping...']]]));

  // A failed run: its title, its message and its counts at once.
  await p.page.clock.runFor(70000);
  await p.settle('run_automation', FAILED);
  await expectStep(p.page, 'step-complete');
  assert.deepEqual(await spoken(), [[AT_ONCE, [
    'Automation Stopped',
    'We hit an error during automation. If you used your mouse or keyboard while automation was running, we suggest cleaning up and trying again.',
    'If this error repeats, please send us the debug log below \u2014 we can typically provide a fix within 24 hours.',
    '0 of 2 charities completed',
    '1 screens completed \u00B7 1:15',
  ]]]);

  // Saving the bundle: failures at once, the rest politely.
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.deepEqual(await spoken(), [[AT_ONCE, ['Save failed']]]));
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Save failed'));
  await p.page.clock.runFor(2500);
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saved!'));
  assert.deepEqual(await spoken(), [
    [POLITE, ['Saving...']], [AT_ONCE, ['Save failed']], [POLITE, ['Saving...']], [POLITE, ['Saved!']],
  ]);

  // A run that went through: title, message and counts, politely; a late event says nothing.
  await p.script('run_automation', [SUCCEEDED]);
  await p.page.click('#btn-retry');
  await until(async () => assert.deepEqual(await spoken(), [[POLITE, ['\u2713 TurboTax Desktop detected']]]));
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  await p.emit(progress(1, 'Gamma Library', 1, 'G2', 'starting'));
  assert.deepEqual(await spoken(), [[POLITE, [
    'Automation Complete',
    'All donations entered into TurboTax. Review each entry to answer any remaining questions.',
    '2 of 2 charities completed',
    '0 screens completed \u00B7 0:00',
  ]]]);
  // What the last step said does not linger for the next one.
  await p.page.click('#btn-done');
  await expectStep(p.page, 'step-load');
  assert.equal(await p.page.textContent('#live-status') + await p.page.textContent('#live-alert'), '');
  await p.close();
});

test('the whole flow with the keyboard alone: focus follows every step change', async () => {
  const p = await open({
    check_permission: [ok(false)],
    run_automation: [HOLD],
    'dialog.save': [ok('/home/u/bundle.zip')],
    package_debug_bundle: [HOLD],
  });
  const KEYS = new Set(['Tab', 'Shift+Tab', 'Space', 'Enter']);
  async function press(key, times = 1) {
    assert.ok(KEYS.has(key), key);
    for (let i = 0; i < times; i += 1) await p.page.keyboard.press(key);
  }
  const focusIs = async (want) => until(async () => assert.equal(await focused(p.page), want));

  await expectStep(p.page, 'step-permission');
  await focusIs('h2 Accessibility Permission Required');
  await press('Tab');
  await focusIs('#btn-grant-permission');
  await press('Enter');
  // The pressed button went with its sub-panel; focus waits on the heading, Tab goes on from there.
  await focusIs('h2 Accessibility Permission Required');
  await press('Tab');
  await focusIs('#btn-skip-permission');
  await press('Tab');
  await focusIs('#btn-open-settings-retry');
  await press('Shift+Tab');
  await focusIs('#btn-skip-permission');
  await press('Enter');
  await expectStep(p.page, 'step-load');
  await focusIs('h2 Load Your Donation Guide');

  // A failed load leaves focus on the button, ready to try again.
  await press('Tab', 2);
  await focusIs('#btn-paste');
  await p.script('clipboard.readText', [ok('not a guide'), ok(GUIDE.text)]);
  await p.script('parse_guide', [ok(GUIDE.parsed)]);
  await press('Enter');
  await until(async () => assert.equal(await p.page.isVisible('#load-error'), true));
  await focusIs('#btn-paste');
  await press('Enter');
  await expectStep(p.page, 'step-select');
  await focusIs('h2 Ready to Automate');

  await press('Tab');
  await focusIs('#btn-start');
  await press('Tab');
  await focusIs('#select-all');
  await press('Tab', 2);
  await focusIs('input Beta Shelter');
  await press('Space');
  assert.equal(await p.page.isChecked('.charity-item:nth-child(2) .charity-check'), false);
  await press('Shift+Tab', 3);
  await focusIs('#btn-start');
  await press('Enter');
  await expectStep(p.page, 'step-running');
  await focusIs('h2 Automating...');
  assert.deepEqual((await p.calls('run_automation'))[0].args.selectedCharities, [0, 2]);

  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting'));
  await press('Tab');
  await focusIs('#btn-stop');
  await press('Space');
  // Stopping... disables the button: focus leaves it for the heading.
  await until(async () => assert.equal(await p.page.isDisabled('#btn-stop'), true));
  await focusIs('h2 Automating...');
  await p.settle('run_automation', FAILED);
  await expectStep(p.page, 'step-complete');
  await focusIs('#complete-title');

  await press('Tab');
  await focusIs('#btn-copy-debug');
  await press('Enter');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saving...'));
  await focusIs('#complete-title');
  await p.settle('package_debug_bundle', ok('/home/u/bundle.zip'));
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saved!'));
  assert.deepEqual((await p.calls('show_in_folder')).map((c) => c.args), [{ path: '/home/u/bundle.zip' }]);
  await press('Tab');
  await focusIs('#btn-copy-debug');
  await press('Tab');
  await focusIs('#btn-retry');
  await press('Tab');
  await focusIs('#btn-done');
  await press('Enter');
  await expectStep(p.page, 'step-load');
  await focusIs('h2 Load Your Donation Guide');
  await p.close();
});
