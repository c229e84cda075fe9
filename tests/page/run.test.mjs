// The running view fed with progress events, the stop button and the completion view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePageSession, ok, err, HOLD, until, visibleStep, expectStep, text, visible,
  screenshot, makeGuide, loadGuide, progress,
} from './harness.mjs';

const open = usePageSession(before, after);

// 4 + 4 screens selected (the middle charity is left out): one completed screen is 12.5 %.
const GUIDE = makeGuide([
  { name: 'Alpha Food Bank', screens: ['Charity details', 'Donation amount', 'Tell us about your donated items', 'Review'] },
  { name: 'Beta Shelter', screens: ['Not run'] },
  { name: 'Gamma Library', screens: ['G1', 'G2', 'G3', 'G4'] },
]);

const ringOffset = (page) => page.evaluate(() => parseFloat(document.getElementById('progress-ring').style.strokeDashoffset));
const entries = (page) => page.$$eval('#screen-status .screen-entry', (list) => list.map((e) => ({
  id: e.id, cls: e.className, icon: e.querySelector('.screen-icon').textContent, label: e.querySelector('.screen-label').textContent,
})));

async function startRun(p, uncheck = [2]) {
  await loadGuide(p, GUIDE);
  for (const n of uncheck) await p.page.uncheck(`.charity-item:nth-child(${n}) .charity-check`);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
}

test('a run follows the progress events: list, counts, ring and elapsed time', async () => {
  const p = await open({ run_automation: [HOLD] });
  await startRun(p);
  const [call] = await p.calls('run_automation');
  assert.deepEqual(call.args, { json: GUIDE.text, selectedCharities: [0, 2] });
  assert.equal(await text(p.page, '#running-charity'), 'Preparing...');
  assert.equal(await text(p.page, '#stat-screens-done'), '0 / 8 screens');
  assert.equal(await text(p.page, '#progress-text'), '0%');
  assert.equal(await ringOffset(p.page), 326.73);
  assert.equal(await text(p.page, '#btn-stop'), 'Stop Automation');

  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting', { message: 'a note' }));
  assert.equal(await text(p.page, '#running-charity'), 'Alpha Food Bank (1/2)');
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'completed'));
  assert.equal(await text(p.page, '#progress-text'), '13%', '12.5 rounds up');
  assert.equal(await text(p.page, '#stat-screens-done'), '1 / 8 screens');
  assert.ok(Math.abs((await ringOffset(p.page)) - 326.73 * 0.875) < 1e-3);

  // Skipped, attempted again (a second "starting"), then completed: one entry, counted once.
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'skipped', { message: 'Partial failure: field not set' }));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'starting'));
  let list = await entries(p.page);
  assert.equal(list.length, 2, 'a repeated "starting" adds no entry');
  assert.deepEqual(list[1], { id: 'screen-0-1', cls: 'screen-entry skipped', icon: '\u2192', label: 'Donation amount' });
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'completed'));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'completed'));
  assert.equal(await text(p.page, '#stat-screens-done'), '2 / 8 screens');
  assert.equal(await text(p.page, '#progress-text'), '25%');

  // Skipped without a "starting" first (skip-ahead): appended at the end with the arrow.
  await p.emit(progress(0, 'Alpha Food Bank', 3, 'Review', 'skipped'));
  await p.emit(progress(0, 'Alpha Food Bank', 2, 'Tell us about your donated items', 'starting'));
  await p.emit(progress(0, 'Alpha Food Bank', 2, 'Other label', 'failed', { message: 'Field not found: Amount' }));
  list = await entries(p.page);
  assert.deepEqual(list.map((e) => [e.id, e.cls, e.icon, e.label]), [
    ['screen-0-0', 'screen-entry completed', '\u2713', 'Charity details'],
    ['screen-0-1', 'screen-entry completed', '\u2713', 'Donation amount'],
    ['screen-0-3', 'screen-entry skipped', '\u2192', 'Review'],
    ['screen-0-2', 'screen-entry failed', '\u2717', 'Tell us about your donated items'],
  ]);
  // Icon colours follow the status.
  const colours = await p.page.$$eval('#screen-status .screen-icon', (icons) => icons.map((i) => getComputedStyle(i).color));
  assert.deepEqual(colours, ['rgb(22, 163, 74)', 'rgb(22, 163, 74)', 'rgb(217, 119, 6)', 'rgb(220, 38, 38)']);

  // The elapsed display ticks on the fake clock.
  await p.page.clock.runFor(65000);
  assert.equal(await text(p.page, '#stat-elapsed'), '1:05');
  await screenshot(p.page, '10-running');

  await p.page.clock.runFor(10000);
  await p.settle('run_automation', ok({ succeeded: 0, failed: 1, total: 2, error: 'Field not found: Amount', debugBundleDir: '/b/1' }));
  await expectStep(p.page, 'step-complete');
  assert.equal(await text(p.page, '#complete-stats'), '0 of 2 charities completed');
  assert.equal(await text(p.page, '#complete-detail'), '2 screens completed \u00B7 1:15');
  // The elapsed timer stopped with the run.
  await p.page.clock.runFor(5000);
  assert.equal(await text(p.page, '#stat-elapsed'), '1:15');

  // Events that come after the answer still update the running panel.
  await p.emit(progress(1, 'Gamma Library', 0, 'G1', 'completed'));
  assert.equal(await text(p.page, '#stat-screens-done'), '3 / 8 screens');

  // A new start resets the run's bookkeeping.
  await p.script('run_automation', [HOLD]);
  await p.page.click('#btn-retry');
  await expectStep(p.page, 'step-select');
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  assert.deepEqual(await entries(p.page), []);
  assert.equal(await text(p.page, '#stat-screens-done'), '0 / 8 screens');
  assert.equal(await text(p.page, '#progress-text'), '0%');
  assert.equal(await text(p.page, '#stat-elapsed'), '0:00');
  assert.equal(await text(p.page, '#running-charity'), 'Preparing...');
  await p.close();
});

test('stop asks the backend and then shows Stopping...; a failed stop changes nothing', async () => {
  const p = await open({ run_automation: [HOLD], stop_automation: [err('bridge down'), HOLD] });
  await startRun(p);
  await p.page.click('#btn-stop');
  await until(async () => assert.equal((await p.calls('stop_automation')).length, 1));
  await until(async () => assert.ok(p.consoleErrors.some((m) => m.includes('bridge down'))));
  assert.equal(await text(p.page, '#btn-stop'), 'Stop Automation');
  assert.equal(await p.page.isEnabled('#btn-stop'), true);

  await p.page.click('#btn-stop');
  await until(async () => assert.equal((await p.calls('stop_automation')).length, 2));
  assert.equal(await text(p.page, '#btn-stop'), 'Stop Automation', 'unchanged until the answer');
  await p.settle('stop_automation', ok(null));
  await until(async () => assert.equal(await text(p.page, '#btn-stop'), 'Stopping...'));
  assert.equal(await p.page.isDisabled('#btn-stop'), true);
  await screenshot(p.page, '11-stopping');

  await p.settle('run_automation', ok({ succeeded: 0, failed: 1, total: 2, error: 'Automation stopped by user', debugBundleDir: null }));
  await expectStep(p.page, 'step-complete');
  await p.script('run_automation', [HOLD]);
  await p.page.click('#btn-retry');
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');
  assert.equal(await text(p.page, '#btn-stop'), 'Stop Automation');
  assert.equal(await p.page.isEnabled('#btn-stop'), true);
  await p.close();
});

async function completionView(page) {
  return page.evaluate(() => {
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      icon: document.getElementById('complete-icon').textContent,
      title: document.getElementById('complete-title').textContent,
      message: document.getElementById('complete-message').innerHTML,
      stats: document.getElementById('complete-stats').textContent,
      recovery: shown('error-recovery'),
      debug: shown('debug-section'),
      retry: document.getElementById('btn-retry').style.display,
      done: document.getElementById('btn-done').className,
      review: shown('review-section'),
      attention: shown('attention-section'),
    };
  });
}

const FAILURE_MESSAGE = 'We hit an error during automation. If you used your mouse or keyboard while automation was running, we suggest cleaning up and trying again.<br><br>If this error repeats, please send us the debug log below \u2014 we can typically provide a fix within 24 hours.';

const failureForm = (stats) => ({
  icon: '\u26A0\uFE0F', title: 'Automation Stopped', message: FAILURE_MESSAGE, stats,
  recovery: true, debug: true, retry: 'inline-flex', done: 'btn btn-secondary', review: false, attention: false,
});

const successForm = (stats) => ({
  icon: '\u2705', title: 'Automation Complete',
  message: 'All donations entered into TurboTax. Review each entry to answer any remaining questions.', stats,
  recovery: false, debug: false, retry: 'none', done: 'btn btn-primary', review: true, attention: false,
});

const attentionForm = (message, stats) => ({
  icon: '\u26A0\uFE0F', title: 'Automation Finished \u2014 Check These Screens', message, stats,
  recovery: false, debug: true, retry: 'none', done: 'btn btn-primary', review: true, attention: true,
});

const NOT_ENTERED = [
  { charityIndex: 0, charityName: 'Alpha Food Bank', screenIndex: 1, screenName: 'Donation amount', reason: "Option 'Washington' not found in 'State'" },
  { charityIndex: 1, charityName: 'Gamma Library', screenIndex: 3, screenName: 'G4', reason: 'the screen\'s button did not take' },
];

test('the completion view takes the success form only for a run that went through', async () => {
  const cases = [
    // The failure form already sends the user to clean up: it lists no screens.
    { name: 'a failed charity', answer: ok({ succeeded: 1, failed: 1, total: 2, error: 'Timed out waiting for "Donation amount"', debugBundleDir: '/b/2', screensNotEntered: NOT_ENTERED }), form: failureForm('1 of 2 charities completed'), shot: '12-complete-failure' },
    { name: 'target not found', answer: ok({ succeeded: 0, failed: 0, total: 0, error: 'TurboTax is not running', debugBundleDir: null }), form: failureForm('0 of 0 charities completed') },
    { name: 'stopped between charities', answer: ok({ succeeded: 1, failed: 0, total: 2, error: 'Automation stopped by user', debugBundleDir: '/b/3' }), form: failureForm('1 of 2 charities completed') },
    { name: 'the run command failed', answer: err('Automation thread failed: panicked'), form: failureForm('0 of 2 charities completed') },
    { name: 'every charity entered', answer: ok({ succeeded: 2, failed: 0, total: 2, error: null, debugBundleDir: null, screensNotEntered: [] }), form: successForm('2 of 2 charities completed'), shot: '13-complete-success' },
    { name: 'an empty error text', answer: ok({ succeeded: 2, failed: 0, total: 2, error: '', debugBundleDir: null }), form: successForm('2 of 2 charities completed') },
    // A failure after a success: every block of the earlier form is replaced.
    { name: 'failure again', answer: ok({ succeeded: 0, failed: 1, total: 2, error: 'Heading mismatch on G2', debugBundleDir: null }), form: failureForm('0 of 2 charities completed') },
  ];
  const p = await open();
  await loadGuide(p, GUIDE);
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
  for (const c of cases) {
    await p.script('run_automation', [c.answer]);
    await p.page.click('#btn-start');
    await expectStep(p.page, 'step-complete');
    assert.deepEqual(await completionView(p.page), c.form, c.name);
    if (c.answer.error || c.answer.value?.error) {
      const body = await p.page.textContent('body');
      assert.ok(!body.includes(c.answer.error ?? c.answer.value.error), 'the error text stays off the page');
    }
    if (c.shot) await screenshot(p.page, c.shot);
    if (c.form.retry === 'none') {
      assert.equal(await p.page.locator('#next-steps-list li').count(), 5);
      await p.page.click('#btn-done');
      await expectStep(p.page, 'step-load');
      await loadGuide(p, GUIDE);
      await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
    } else {
      const bannerChecks = (await p.calls('check_turbotax')).length;
      await p.page.click('#btn-retry');
      await expectStep(p.page, 'step-select');
      await until(async () => assert.equal((await p.calls('check_turbotax')).length, bannerChecks + 1));
      assert.equal(await p.page.isChecked('.charity-item:nth-child(2) .charity-check'), false, 'selection kept');
    }
  }
  // Done after a failure goes to the load step with the guide kept.
  await p.script('run_automation', [ok({ succeeded: 0, failed: 1, total: 2, error: 'x', debugBundleDir: null })]);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  await p.page.click('#btn-done');
  await expectStep(p.page, 'step-load');
  await p.close();
});

test('a run that left screens without all their values says so and lists them', async () => {
  const p = await open({ 'dialog.save': [ok('/home/u/b.zip')], package_debug_bundle: [ok('/home/u/b.zip')] });
  await loadGuide(p, GUIDE);
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
  await p.script('run_automation', [ok({ succeeded: 2, failed: 0, total: 2, error: null, debugBundleDir: null, screensNotEntered: NOT_ENTERED })]);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');

  assert.deepEqual(await completionView(p.page), attentionForm(
    '2 screens need your attention. TurboTax may not have all of their values \u2014 open each one and enter what is missing.',
    '2 of 2 charities completed'));
  const lines = await p.page.$$eval('#attention-list li', (lis) => lis.map((li) => [
    li.querySelector('.attention-where').textContent, li.querySelector('.attention-reason').textContent,
  ]));
  assert.deepEqual(lines, [
    ['Alpha Food Bank \u2014 Donation amount', "Option 'Washington' not found in 'State'"],
    ['Gamma Library \u2014 G4', 'the screen\'s button did not take'],
  ]);
  assert.ok(!(await p.page.textContent('body')).includes('All donations entered'));
  assert.equal(await p.page.locator('#next-steps-list li').count(), 5);
  assert.ok(await p.page.locator('#review-list li').count() > 0);
  await screenshot(p.page, '16-complete-attention');

  // The bundle has no capture to start from: the backend makes a fresh directory.
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saved!'));
  assert.equal((await p.calls('package_debug_bundle'))[0].args.bundleDir, '');

  // One screen reads in the singular; a clean run afterwards looks as if nothing had happened.
  await p.page.click('#btn-done');
  await expectStep(p.page, 'step-load');
  await loadGuide(p, GUIDE);
  await p.script('run_automation', [ok({ succeeded: 3, failed: 0, total: 3, error: null, debugBundleDir: null, screensNotEntered: NOT_ENTERED.slice(1) })]);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  assert.equal(await text(p.page, '#complete-message'),
    '1 screen needs your attention. TurboTax may not have all of its values \u2014 open it and enter what is missing.');
  assert.equal(await p.page.locator('#attention-list li').count(), 1);
  await p.page.click('#btn-done');
  await loadGuide(p, GUIDE);
  await p.script('run_automation', [ok({ succeeded: 3, failed: 0, total: 3, error: null, debugBundleDir: null, screensNotEntered: [] })]);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  assert.deepEqual(await completionView(p.page), successForm('3 of 3 charities completed'));
  assert.equal(await p.page.locator('#attention-list li').count(), 0);
  await p.close();
});

test('the success form lists the fixed next steps and the review hints the guide calls for', async () => {
  const over = 'Tell us more about donations over $500';
  const items = 'Tell us about your donated items';
  const H = {
    a: "For item donations over $500 (Form 8283): the Korvane filled in 'Purchase' as the acquisition method, 'Yes' for owned more than one year, and 'Yes' for acquired on multiple dates. Cost basis was left blank unless you set an original purchase price in Givora. Confirm these match reality for each item donation.",
    b: 'For "Tell us how the charity will use your donated item": we selected \'No\' (assumes resale). Correct this per charity if the item was used for the charity\'s mission.',
    c: 'For "Uncommon situations": we selected \'None of these\'. Check each donation if you retained partial ownership, attached usage restrictions, or gave others rights to the item.',
    items: 'For non-cash items over $250: TurboTax may ask for item condition (good, fair, poor). Select the condition that best describes your items.',
    always: 'Verify that charity addresses, dates, and amounts look correct.',
  };
  const cases = [
    { screens: ['Donation amount', 'Tell us more about Donations Over $500'], hints: [H.always] },
    { screens: [over], hints: [H.a, H.b, H.c, H.always] },
    { screens: ['Now: ' + items], hints: [H.items, H.always] },
    { screens: [items, over], hints: [H.a, H.b, H.c, H.items, H.always] },
  ];
  const p = await open({ run_automation: [ok({ succeeded: 1, failed: 0, total: 1, error: null, debugBundleDir: null })] });
  for (const c of cases) {
    // The tested screens sit in a charity that is not selected: the whole guide counts.
    const guide = makeGuide([{ name: 'Run', screens: ['Plain'] }, { name: 'Skipped', screens: c.screens }]);
    await expectStep(p.page, 'step-load');
    await loadGuide(p, guide);
    await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
    await p.page.click('#btn-start');
    await expectStep(p.page, 'step-complete');
    const hints = await p.page.$$eval('#review-list li', (lis) => lis.map((li) => [li.querySelector('.review-bullet').textContent, li.lastChild.textContent]));
    assert.deepEqual(hints, c.hints.map((h) => ['\u26A0', h]), c.screens.join(' | '));
    await p.page.click('#btn-done');
  }
  const steps = await p.page.$$eval('#next-steps-list li', (lis) => lis.map((li) => li.textContent));
  assert.deepEqual(steps, [
    'You should now be on the "Your charities and donations" screen. If you see a "Needs Review" badge, this is normal.',
    'Click "Done" on this screen.',
    'On the next screen, confirm whether any charities are a fraternal society, veterans\' organization, nonprofit cemetery, or private foundation. (Usually none are \u2014 just click "Continue".)',
    'You\'ll reach the "Thanks, we got your donation info" screen.',
    'Hit the "Back" button twice to return to your charities list \u2014 the "Needs Review" badge should now be cleared.',
  ]);
  await p.close();
});

test('the Terms of Service link opens the settings address through the opener', async () => {
  const p = await open({
    run_automation: [ok({ succeeded: 1, failed: 0, total: 1, error: null, debugBundleDir: null })],
    'opener.openUrl': [ok(null), err('no browser')],
  });
  await loadGuide(p, makeGuide([{ name: 'A', screens: ['S'] }]));
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  const url = p.page.url();
  await p.page.click('#tos-link');
  await until(async () => assert.deepEqual((await p.calls('opener.openUrl')).map((c) => c.args), ['https://givora.app/terms']));
  assert.equal(p.page.url(), url, 'the link itself is not followed');
  await p.page.click('#tos-link');
  await until(async () => assert.ok(p.consoleErrors.some((m) => m.startsWith('Failed to open Terms of Service:') && m.includes('no browser'))));
  assert.equal(await visibleStep(p.page), 'step-complete');
  await p.close();
});
