// The page bridge script (window.korvane) in a bare JavaScript context with a fake message port:
// what it posts for each call, how answers and events settle promises and reach listeners.
//
//   node bridge_script_test.mjs PATH_TO_print_bridge_script
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const script = execFileSync(process.argv[2], { encoding: 'utf8' });

function load({ postMessage } = {}) {
  const posted = [];
  const port = {
    postMessage: postMessage || ((text) => posted.push(JSON.parse(text))),
  };
  const errors = [];
  const window = {
    webkit: { messageHandlers: { korvaneBridge: port } },
    korvaneBridge: port, // the web view publishes the handler under its own name as well
    console: { error: (...args) => errors.push(args.join(' ')) },
  };
  window.window = window;
  vm.createContext(window);
  vm.runInContext(script, window);
  const receive = (message) => window.__korvaneReceive(JSON.parse(JSON.stringify(message)));
  return { window, api: window.korvane, posted, receive, errors };
}

test('defines a frozen API and hides the raw message handler', () => {
  const { window, api } = load();
  assert.equal(window.korvaneBridge, undefined);
  assert.ok(Object.isFrozen(api) && Object.isFrozen(api.dialog) && Object.isFrozen(api.opener));
  assert.deepEqual(Object.keys(api).sort(), ['app', 'clipboard', 'dialog', 'invoke', 'listen', 'opener']);
  // A second injection (for example into the same document again) changes nothing.
  vm.runInContext(script, window);
  assert.equal(window.korvane, api);
});

test('each call posts one message and settles with its own answer, in any order', async () => {
  const { api, posted, receive } = load();
  const first = api.invoke('read_file', { path: '/tmp/guide.json' });
  const second = api.invoke('check_permission');
  const third = api.dialog.open({ title: 'Select', filters: [{ name: 'JSON', extensions: ['json'] }] });
  const fourth = api.dialog.save();
  api.clipboard.readText();
  api.opener.openUrl('https://givora.example/terms');
  api.app.getVersion();

  assert.deepEqual(posted.map(({ id, ...rest }) => rest), [
    { call: 'invoke', command: 'read_file', args: { path: '/tmp/guide.json' } },
    { call: 'invoke', command: 'check_permission', args: {} },
    { call: 'dialog.open', options: { title: 'Select', filters: [{ name: 'JSON', extensions: ['json'] }] } },
    { call: 'dialog.save', options: {} },
    { call: 'clipboard.readText' },
    { call: 'opener.openUrl', url: 'https://givora.example/terms' },
    { call: 'app.getVersion' },
  ]);
  assert.equal(new Set(posted.map((m) => m.id)).size, posted.length);

  receive({ id: posted[2].id, ok: true, value: null });
  receive({ id: posted[1].id, ok: true, value: true });
  receive({ id: posted[0].id, ok: false, error: 'Cannot read file: No such file or directory (os error 2)' });
  receive({ id: posted[3].id, ok: true, value: '/home/u/b.zip' });
  receive({ id: posted[3].id, ok: true, value: 'a second answer is ignored' });
  receive({ id: 9999, ok: true, value: 'unknown ids are ignored' });

  await assert.rejects(first, (error) => error === 'Cannot read file: No such file or directory (os error 2)');
  assert.equal(await second, true);
  assert.equal(await third, null);
  assert.equal(await fourth, '/home/u/b.zip');
});

test('a call that cannot be posted rejects with a text', async () => {
  const { api } = load({ postMessage: () => { throw new Error('port closed'); } });
  await assert.rejects(api.invoke('get_platform'), (error) => error === 'port closed');

  const cyclic = {};
  cyclic.self = cyclic;
  const { api: other, posted } = load();
  await assert.rejects(other.invoke('parse_guide', cyclic), (error) => typeof error === 'string');
  assert.equal(posted.length, 0);
});

test('events reach every listener of their name until it stops listening', async () => {
  const { api, receive, errors } = load();
  const seen = [];
  const stopA = await api.listen('automation-progress', (p) => seen.push(['a', p.screenIndex]));
  await api.listen('automation-progress', () => { throw new Error('listener broke'); });
  await api.listen('automation-progress', (p) => seen.push(['c', p.screenIndex]));
  await api.listen('other-event', () => seen.push(['other']));

  receive({ event: 'automation-progress', payload: { screenIndex: 0, message: null } });
  assert.equal(typeof stopA, 'function');
  stopA();
  stopA(); // stopping twice is harmless
  receive({ event: 'automation-progress', payload: { screenIndex: 1, message: null } });
  receive({ event: 'nobody-listens', payload: 1 });

  assert.deepEqual(seen, [['a', 0], ['c', 0], ['c', 1]]);
  assert.equal(errors.length, 2); // the failing listener is reported and the others still run
  await assert.rejects(api.listen('automation-progress', 'not a function'));
});
