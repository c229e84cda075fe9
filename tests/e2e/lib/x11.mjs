// Real input and pictures on the X display the test runs on (Xvfb): xdotool for the mouse and
// keyboard, xclip for the clipboard, ImageMagick's import for screenshots.
import { execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// No X call may hang the test: each gets a bounded time.
function run(program, args, options = {}) {
  return execFileSync(program, args, {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000, ...options,
  });
}

export function xdotool(...args) {
  return run('xdotool', args).trim();
}

// The ids of the visible windows whose title matches the regular expression.
export function findWindows(titlePattern) {
  try {
    return xdotool('search', '--onlyvisible', '--name', titlePattern).split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool exits with 1 when nothing matches
  }
}

export async function waitForWindow(titlePattern, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = findWindows(titlePattern);
    if (found.length) return found[found.length - 1];
    await sleep(200);
  }
  throw new Error(`no window titled /${titlePattern}/ appeared in ${timeoutMs} ms`);
}

export function windowGeometry(id) {
  const values = {};
  for (const line of xdotool('getwindowgeometry', '--shell', id).split('\n')) {
    const [key, value] = line.split('=');
    values[key] = Number(value);
  }
  return { x: values.X, y: values.Y, width: values.WIDTH, height: values.HEIGHT };
}

export function raise(id) {
  // There is no window manager under Xvfb: raise and focus the window ourselves.
  xdotool('windowraise', id);
  try { xdotool('windowfocus', id); } catch { /* focus is best effort */ }
}

export function moveMouse(x, y) {
  xdotool('mousemove', '--sync', String(Math.round(x)), String(Math.round(y)));
}

export function clickAt(x, y) {
  moveMouse(x, y);
  xdotool('click', '1');
}

export function key(...keys) {
  xdotool('key', '--clearmodifiers', ...keys);
}

export function type(text) {
  xdotool('type', '--delay', '20', text);
}

export function screenshot(file) {
  try {
    run('import', ['-window', 'root', file]);
  } catch (error) {
    console.log(`screenshot ${file} failed: ${error.message}`);
  }
}
