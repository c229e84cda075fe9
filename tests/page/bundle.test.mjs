// Saving a debug bundle from the completion view: the dialog, the texts sent to the backend
// (checked byte for byte against hand-written files), and the button's states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePageSession, ok, err, HOLD, until, expectStep, text, screenshot, makeGuide,
  loadGuide, progress,
} from './harness.mjs';

const open = usePageSession(before, after);

const GUIDE = makeGuide([
  { name: 'Alpha Food Bank', screens: ['Charity details', 'Donation amount', 'Item', 'Review'] },
  { name: 'Beta Shelter', screens: ['Not run'] },
  { name: 'Gamma Library', screens: ['G1', 'G2', 'G3', 'G4'] },
]);

const lines = (...l) => l.join('\n');

const EXPECTED_LOG = lines(
  '[',
  '  {',
  '    "time": "0:05",',
  '    "charity": "Alpha Food Bank",',
  '    "screen": "Charity details",',
  '    "status": "completed",',
  '    "message": null',
  '  },',
  '  {',
  '    "time": "1:07",',
  '    "charity": "Alpha Food Bank",',
  '    "screen": "Donation amount",',
  '    "status": "skipped",',
  '    "message": "Partial failure: Caf\u00e9 \\"Z\u00fcrich\\" \\\\ C:\\\\x\\nline\\ttab"',
  '  },',
  '  {',
  '    "time": "1:07",',
  '    "charity": "Alpha Food Bank",',
  '    "screen": "Donation amount",',
  '    "status": "failed",',
  '    "message": null',
  '  }',
  ']',
);

const EXPECTED_METADATA = lines(
  '{',
  '  "app": "Givora Korvane",',
  '  "version": "v1.3.28",',
  '  "timestamp": "2025-01-31T14:06:46.123Z",',
  '  "platform": "macos",',
  '  "guide": {',
  '    "year": 2024,',
  '    "charities": 3,',
  '    "screens": 9,',
  '    "value": 1250.5',
  '  },',
  '  "elapsed": "1:37",',
  '  "screensCompleted": 1,',
  '  "screensTotal": 8,',
  '  "result": {',
  '    "succeeded": 0,',
  '    "failed": 1,',
  '    "total": 2,',
  '    "error": "Field not found: \\"Amount\\""',
  '  }',
  '}',
);

test('saving a bundle after a failed run: cancel, success, failure and a failing dialog', async () => {
  const p = await open({
    run_automation: [HOLD],
    'dialog.save': [ok(null), ok('/home/u/Desktop/bundle.zip'), ok('/home/u/Desktop/again.zip'), err('dialog broke')],
    package_debug_bundle: [HOLD, err('zip failed (exit: exit status: 12)')],
    show_in_folder: [err('Failed to open Finder: gone')],
  });
  await loadGuide(p, GUIDE);
  await p.page.uncheck('.charity-item:nth-child(2) .charity-check');
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-running');

  await p.page.clock.runFor(5000);
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'starting', { message: 'notes are not logged' }));
  await p.emit(progress(0, 'Alpha Food Bank', 0, 'Charity details', 'completed'));
  await p.page.clock.runFor(62000);
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'skipped', { message: 'Partial failure: Caf\u00e9 "Z\u00fcrich" \\ C:\\x\nline\ttab' }));
  await p.emit(progress(0, 'Alpha Food Bank', 1, 'Donation amount', 'failed', { message: '' }));
  await p.settle('run_automation', ok({ succeeded: 0, failed: 1, total: 2, error: 'Field not found: "Amount"', debugBundleDir: '/tmp/bundles/run-1' }));
  await expectStep(p.page, 'step-complete');
  await p.page.clock.runFor(30000);

  const button = '#btn-copy-debug';
  // Cancel: nothing happens.
  await p.page.click(button);
  await until(async () => assert.equal((await p.calls('dialog.save')).length, 1));
  assert.deepEqual((await p.calls('dialog.save'))[0].args, {
    title: 'Save debug bundle',
    defaultPath: 'tt-debug-2025-01-31_14-06-.zip',
    filters: [{ name: 'Zip archive', extensions: ['zip'] }],
  });
  assert.equal(await text(p.page, button), 'Save Debug Bundle');
  assert.equal((await p.calls('package_debug_bundle')).length, 0);

  // Success, with the reveal failing quietly.
  await p.page.click(button);
  await until(async () => assert.equal(await text(p.page, button), 'Saving...'));
  assert.equal(await p.page.isDisabled(button), true);
  const [call] = await p.calls('package_debug_bundle');
  assert.deepEqual(Object.keys(call.args), ['bundleDir', 'frontendLogJson', 'guideJson', 'metadataJson', 'destZipPath']);
  assert.equal(call.args.bundleDir, '/tmp/bundles/run-1');
  assert.equal(call.args.frontendLogJson, EXPECTED_LOG);
  assert.equal(call.args.metadataJson, EXPECTED_METADATA);
  assert.equal(call.args.guideJson, GUIDE.text);
  assert.equal(call.args.destZipPath, '/home/u/Desktop/bundle.zip');
  await p.settle('package_debug_bundle', ok('/home/u/Desktop/bundle.zip'));
  await until(async () => assert.equal(await text(p.page, button), 'Saved!'));
  await until(async () => assert.deepEqual((await p.calls('show_in_folder')).map((c) => c.args), [{ path: '/home/u/Desktop/bundle.zip' }]));
  assert.equal(await p.page.isEnabled(button), true);
  await screenshot(p.page, '14-bundle-saved');
  await p.page.clock.runFor(2499);
  assert.equal(await text(p.page, button), 'Saved!');
  await p.page.clock.runFor(1);
  assert.equal(await text(p.page, button), 'Save Debug Bundle');

  // Failure: the button says so, the console gets the error, the page does not.
  await p.page.click(button);
  await until(async () => assert.equal(await text(p.page, button), 'Save failed'));
  assert.equal(await p.page.isEnabled(button), true);
  const calls = await p.calls('package_debug_bundle');
  assert.equal(calls[1].args.bundleDir, '/tmp/bundles/run-1', 'the same bundle directory again');
  assert.equal(calls[1].args.destZipPath, '/home/u/Desktop/again.zip');
  assert.ok(p.consoleErrors.some((m) => m.startsWith('package_debug_bundle failed:') && m.includes('zip failed (exit: exit status: 12)')));
  assert.ok(!(await p.page.textContent('body')).includes('zip failed'));
  assert.equal((await p.calls('show_in_folder')).length, 1);
  await screenshot(p.page, '15-bundle-failed');
  await p.page.clock.runFor(2500);
  assert.equal(await text(p.page, button), 'Save Debug Bundle');

  // The dialog itself fails.
  await p.page.click(button);
  await until(async () => assert.equal(await text(p.page, button), 'Save failed'));
  assert.ok(p.consoleErrors.some((m) => m.startsWith('save dialog failed:') && m.includes('dialog broke')));
  assert.equal((await p.calls('package_debug_bundle')).length, 2);
  await p.page.clock.runFor(2500);
  assert.equal(await text(p.page, button), 'Save Debug Bundle');
  await p.close();
});

test('a bundle after a failed run command asks for a fresh directory and has an empty log', async () => {
  const guide = makeGuide([{ name: 'Solo', screens: ['One', 'Two'] }], { totalValue: 100, year: 2023 });
  const p = await open({
    'app.getVersion': [err('no version')],
    run_automation: [err('Automation thread failed: worker panicked')],
    'dialog.save': [ok('/tmp/out/b.zip')],
    package_debug_bundle: [ok('/tmp/out/b.zip')],
  });
  await loadGuide(p, guide);
  await p.page.click('#btn-start');
  await expectStep(p.page, 'step-complete');
  await p.page.clock.runFor(1000);
  await p.page.click('#btn-copy-debug');
  await until(async () => assert.equal(await text(p.page, '#btn-copy-debug'), 'Saved!'));
  const [call] = await p.calls('package_debug_bundle');
  assert.equal(call.args.bundleDir, '');
  assert.equal(call.args.frontendLogJson, '[]');
  assert.equal(call.args.metadataJson, lines(
    '{',
    '  "app": "Givora Korvane",',
    '  "version": "unknown",',
    '  "timestamp": "2025-01-31T14:05:10.123Z",',
    '  "platform": "macos",',
    '  "guide": {',
    '    "year": 2023,',
    '    "charities": 1,',
    '    "screens": 2,',
    '    "value": 100',
    '  },',
    '  "elapsed": "0:01",',
    '  "screensCompleted": 0,',
    '  "screensTotal": 2,',
    '  "result": {',
    '    "succeeded": 0,',
    '    "failed": 1,',
    '    "total": 1,',
    '    "error": "Automation thread failed: worker panicked"',
    '  }',
    '}',
  ));
  await p.close();
});
