// Exercises window.korvane inside the real web view and paints the verdict: green when every check
// passed, red with the list of failures otherwise. The smoke test reads the colour.
'use strict';

const failures = [];

function expect(what, condition) {
  if (!condition) failures.push(what);
}

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error };
  }
}

async function run() {
  const k = window.korvane;
  expect('window.korvane exists', typeof k === 'object' && k !== null);
  expect('the API is frozen', Object.isFrozen(k) && Object.isFrozen(k.dialog));
  expect('the raw message handler is not a page global', window.korvaneBridge === undefined);

  const platform = await settle(k.invoke('get_platform'));
  expect('get_platform answers "macos"', platform.ok && platform.value === 'macos');

  const unknown = await settle(k.invoke('Get_Platform'));
  expect('an unknown command rejects with a text',
         !unknown.ok && typeof unknown.error === 'string' && unknown.error.includes('Get_Platform'));

  const missing = await settle(k.invoke('read_file', {}));
  expect('a missing argument rejects with the dispatcher\'s text',
         !missing.ok && typeof missing.error === 'string' && missing.error.includes('path'));

  const notFound = await settle(k.invoke('read_file', { path: '/nonexistent/guide.json' }));
  expect('a failing command rejects with its own text',
         !notFound.ok && typeof notFound.error === 'string' && notFound.error.startsWith('Cannot read file: '));

  const parallel = await Promise.all([k.invoke('get_platform'), k.app.getVersion(), k.invoke('get_platform')]);
  expect('parallel calls settle with their own answers',
         parallel[0] === 'macos' && parallel[1] === '1.3.28' && parallel[2] === 'macos');

  const refusedUrl = await settle(k.opener.openUrl('file:///etc/passwd'));
  expect('the opener refuses file addresses', !refusedUrl.ok && typeof refusedUrl.error === 'string');

  const unlisten = await k.listen('automation-progress', () => {});
  expect('listen resolves with a function', typeof unlisten === 'function');
  unlisten();

  // Leaving the application's origin must be cancelled: the page stays and goes on.
  window.location.href = 'https://leave.invalid/';
  await new Promise((resolve) => setTimeout(resolve, 1500));
  expect('navigation away was cancelled', window.location.href.startsWith('app://korvane/'));
}

run()
  .catch((error) => failures.push('unexpected: ' + error))
  .finally(() => {
    document.body.className = failures.length === 0 ? 'passed' : 'failed';
    document.getElementById('verdict').textContent = failures.length === 0 ? 'passed' : 'failed';
    document.getElementById('details').textContent = failures.join('\n');
  });
