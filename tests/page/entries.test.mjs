// No charity entered twice by accident: the marks of entered charities in the selection step,
// Retry after a failure, the question before entering again, and the record of the entries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePageSession, ok, HOLD, until, expectStep, text, visible, makeGuide, loadGuide, T0,
  axeViolations, axNode, recordAnnouncements, focused,
} from './harness.mjs';

const open = usePageSession(before, after);

const GUIDE = makeGuide([
  { name: 'Alpha Food Bank', screens: ['A1', 'A2'] },
  { name: 'Beta Shelter', screens: ['B1', 'B2'] },
  { name: 'Gamma Library', screens: ['G1'] },
]);

// What the backend answers for marks: T0 is "today" on the page's paused clock.
const ENTERED_AT = new Date(T0 - 5 * 60000).toISOString();
const mark = (guideIndex, charityName, enteredAt = ENTERED_AT) => ({ guideIndex, charityId: null, charityName, enteredAt });
const localTime = (iso) => {
  const d = new Date(iso);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
};

const ENTRY = {
  charityIndex: 0, guideIndex: 0, charityId: null, charityName: 'Alpha Food Bank', screenIndex: 0,
  screenName: 'A1', action: 'type', field: 'Amount', guideValue: '25', typed: '25', shown: '25.00',
  time: '2025-01-31T14:04:00Z',
};
// Failed at the second of three charities: the first was entered.
const FAILED_AT_SECOND = {
  succeeded: 1, failed: 1, total: 3, error: 'Field not found: Amount', debugBundleDir: '/b/1',
  screensNotEntered: [], charitiesEntered: [{ charityIndex: 0, guideIndex: 0, charityId: null, charityName: 'Alpha Food Bank', enteredAt: ENTERED_AT }],
  entries: [ENTRY],
};

const checked = (page) => page.$$eval('.charity-check', (boxes) => boxes.map((b) => b.checked));
const enteredLabels = (page) => page.$$eval('.charity-entered', (labels) => labels.map((l) => l.textContent));

test('Retry after a failure at the second of three charities leaves only the second and third ticked', async () => {
  const p = await open({ run_automation: [ok(FAILED_AT_SECOND)] });
  await loadGuide(p, GUIDE);
  assert.deepEqual(await p.calls('read_entry_marks').then((c) => c.map((x) => x.args)), [{ json: GUIDE.text }]);
  assert.equal(await visible(p.page, '#retry-note'), false);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');

  // The backend now holds the mark the run made.
  await p.script('read_entry_marks', [ok([mark(0, 'Alpha Food Bank')])]);
  await p.page.click('#btn-retry');
  await expectStep(p.page, 'step-select');
  assert.deepEqual(await checked(p.page), [false, true, true]);
  assert.equal(await text(p.page, '#retry-note'), '1 charity entered in the last run is unticked.');
  assert.equal(await visible(p.page, '#retry-note'), true);
  await until(async () => assert.deepEqual(await enteredLabels(p.page),
    ['Entered today at ' + localTime(ENTERED_AT), '', '']));

  // Started again, only the two left go in, without a question.
  await p.script('run_automation', [HOLD]);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  const calls = await p.calls('run_automation');
  assert.deepEqual(calls[1].args.selectedCharities, [1, 2]);
  await p.close();
});

test('a start that includes an entered charity asks first, naming it; Cancel starts nothing', async () => {
  const p = await open({
    read_entry_marks: [ok([mark(1, 'Beta Shelter'), mark(2, 'Gamma Library', '2025-01-20T09:07:00Z')])],
    run_automation: [HOLD],
  });
  await loadGuide(p, GUIDE);
  await until(async () => assert.deepEqual(await enteredLabels(p.page), [
    '', 'Entered today at ' + localTime(ENTERED_AT), 'Entered on Jan 20, 2025 at ' + localTime('2025-01-20T09:07:00Z'),
  ]));
  await p.page.uncheck('.charity-item:nth-child(3) .charity-check');

  await p.page.click('#btn-start');
  assert.equal(await visible(p.page, '#entered-confirm'), true);
  assert.equal(await text(p.page, '#entered-confirm-text'),
    'Already entered: Beta Shelter. Entering it again puts the donation into TurboTax twice.');
  assert.equal(await p.calls('run_automation').then((c) => c.length), 0, 'nothing starts before the answer');
  await p.page.click('#btn-cancel-start');
  assert.equal(await visible(p.page, '#entered-confirm'), false);
  assert.equal(await focused(p.page), '#btn-start');
  assert.equal(await p.calls('run_automation').then((c) => c.length), 0);

  // A change of the ticks withdraws the question: it named what was ticked when it was asked.
  await p.page.click('#btn-start');
  await p.page.check('.charity-item:nth-child(3) .charity-check');
  assert.equal(await visible(p.page, '#entered-confirm'), false);
  await p.page.uncheck('.charity-item:nth-child(3) .charity-check');

  await p.page.click('#btn-start');
  await p.page.click('#btn-enter-again');
  await expectStep(p.page, 'step-running');
  assert.deepEqual((await p.calls('run_automation'))[0].args.selectedCharities, [0, 1]);
  await p.close();
});

test('the marks come back after a restart, and the selection step can forget them', async () => {
  // A fresh page (the application started again) reads them from the backend.
  const p = await open({ read_entry_marks: [ok([mark(0, 'Alpha Food Bank')])] });
  await loadGuide(p, GUIDE);
  await until(async () => assert.equal((await enteredLabels(p.page))[0], 'Entered today at ' + localTime(ENTERED_AT)));
  assert.equal((await axNode(p.page, '.charity-item:nth-child(1) .charity-check')).name,
    'Alpha Food Bank Entered today at ' + localTime(ENTERED_AT));
  assert.equal(await visible(p.page, '#btn-forget-marks'), true);

  await p.script('read_entry_marks', [ok([])]);
  await p.page.click('#btn-forget-marks');
  await until(async () => assert.deepEqual(await enteredLabels(p.page), ['', '', '']));
  assert.deepEqual((await p.calls('forget_entry_marks')).map((c) => c.args), [{ json: GUIDE.text }]);
  assert.equal(await visible(p.page, '#btn-forget-marks'), false);
  await p.close();
});

test('the record of a run is saved only where the user chooses, from the run\'s own result', async () => {
  const SUCCEEDED = {
    succeeded: 1, failed: 0, total: 1, error: null, debugBundleDir: null, screensNotEntered: [],
    charitiesEntered: FAILED_AT_SECOND.charitiesEntered, entries: [ENTRY],
  };
  const p = await open({
    run_automation: [ok(SUCCEEDED)],
    'dialog.save': [ok(''), ok('/home/u/entries.csv')],
    save_entry_record: [ok('/home/u/entries.csv')],
  });
  await loadGuide(p, GUIDE);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  assert.equal(await visible(p.page, '#btn-save-record'), true);

  // Cancelled: nothing written.
  await p.page.click('#btn-save-record');
  await until(async () => assert.equal((await p.calls('dialog.save')).length, 1));
  assert.equal((await p.calls('save_entry_record')).length, 0);
  const [dialog] = await p.calls('dialog.save');
  assert.equal(dialog.args.defaultPath, 'givora-entries-2024-2025-01-31.csv');
  assert.deepEqual(dialog.args.filters, [{ name: 'CSV spreadsheet', extensions: ['csv'] }]);

  await p.page.click('#btn-save-record');
  await until(async () => assert.equal(await text(p.page, '#btn-save-record'), 'Saved!'));
  const [save] = await p.calls('save_entry_record');
  assert.equal(save.args.destPath, '/home/u/entries.csv');
  assert.deepEqual(JSON.parse(save.args.resultJson).entries, [ENTRY]);
  assert.deepEqual((await p.calls('show_in_folder')).map((c) => c.args), [{ path: '/home/u/entries.csv' }]);

  // A run that typed nothing offers no record.
  await p.script('run_automation', [ok({ ...SUCCEEDED, charitiesEntered: [], entries: [] })]);
  await p.page.click('#btn-done');
  await loadGuide(p, GUIDE);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  assert.equal(await visible(p.page, '#btn-save-record'), false);
  await p.close();
});

const CONTRAST_EXCEPTIONS = [
  { rule: 'color-contrast', selector: '#app-version' },
  { rule: 'color-contrast', selector: '#tt-status' },
  { rule: 'color-contrast', selector: '.debug-email' },
];

test('the new controls pass axe-core, are named, speak, and work with the keyboard alone', async () => {
  const p = await open({
    read_entry_marks: [ok([mark(0, 'Alpha Food Bank')])],
    run_automation: [ok(FAILED_AT_SECOND)],
    'dialog.save': [ok('/home/u/entries.csv')],
    save_entry_record: [ok('/home/u/entries.csv')],
  });
  const noViolations = async (where) => {
    const found = (await axeViolations(p.page, CONTRAST_EXCEPTIONS)).filter((v) => v.exception === null);
    assert.deepEqual(found, [], where);
  };
  await loadGuide(p, GUIDE);
  await until(async () => assert.equal(await visible(p.page, '#btn-forget-marks'), true));
  await noViolations('selection with marks');
  const spoken = await recordAnnouncements(p.page);

  // Keyboard: Start, the question gets focus and is said at once; Tab reaches its two buttons.
  await p.page.focus('#btn-start');
  await p.page.keyboard.press('Enter');
  await until(async () => assert.equal(await focused(p.page), '#entered-confirm-text'));
  await noViolations('the question before entering again');
  assert.equal((await axNode(p.page, '#entered-confirm')).role, 'group');
  assert.deepEqual((await spoken()).at(-1), ['assertive',
    ['Already entered: Alpha Food Bank. Entering it again puts the donation into TurboTax twice.']]);
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(p.page), '#btn-enter-again');
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(p.page), '#btn-cancel-start');
  await p.page.keyboard.press('Shift+Tab');
  await p.page.keyboard.press('Enter');
  await expectStep(p.page, 'step-complete');

  // The record's button, by keyboard, with its progress said.
  await noViolations('completion with the record');
  await until(async () => assert.equal(await focused(p.page), '#complete-title'));
  let hops = 0;
  while ((await focused(p.page)) !== '#btn-save-record' && hops < 10) {
    await p.page.keyboard.press('Tab');
    hops += 1;
  }
  assert.equal(await focused(p.page), '#btn-save-record');
  await spoken();
  await p.page.keyboard.press('Enter');
  await until(async () => assert.equal(await text(p.page, '#btn-save-record'), 'Saved!'));
  assert.deepEqual((await spoken()).map(([, lines]) => lines[0]), ['Saving...', 'Saved!']);

  // Retry: the unticked line is said.
  await p.page.keyboard.press('Tab');
  while ((await focused(p.page)) !== '#btn-retry' && hops < 20) {
    await p.page.keyboard.press('Tab');
    hops += 1;
  }
  await p.page.keyboard.press('Enter');
  await expectStep(p.page, 'step-select');
  await until(async () => assert.ok((await spoken()).some(([, lines]) => lines[0] === '1 charity entered in the last run is unticked.')));
  await noViolations('selection after Retry');
  await p.close();
});
