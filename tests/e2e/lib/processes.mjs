// The processes a test starts, each in a process group of its own and with its output in a log
// file, so that they can all be stopped by their ids at the end, also when the test fails.
import { spawn } from 'node:child_process';
import { openSync, closeSync } from 'node:fs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Processes {
  constructor() {
    this.children = [];
    const stopNow = () => this.killAll('SIGKILL');
    process.on('exit', stopNow);
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
      process.on(signal, () => {
        stopNow();
        process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]);
      });
    }
  }

  start(name, program, args, { env = process.env, cwd, log } = {}) {
    const out = log ? openSync(log, 'a') : 'ignore';
    const child = spawn(program, args, { env, cwd, detached: true, stdio: ['ignore', out, out] });
    if (log) closeSync(out);
    const entry = { name, child, exited: false, code: null, signal: null };
    entry.done = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        Object.assign(entry, { exited: true, code, signal });
        resolve(entry);
      });
      child.on('error', (error) => {
        Object.assign(entry, { exited: true, code: -1, error });
        resolve(entry);
      });
    });
    this.children.push(entry);
    return entry;
  }

  // SIGTERM, then SIGKILL for whatever is still running after the grace period.
  async stop(entry, graceMs = 5000) {
    if (entry.exited) return entry;
    signalGroup(entry, 'SIGTERM');
    const timer = sleep(graceMs).then(() => null);
    if ((await Promise.race([entry.done, timer])) === null) {
      signalGroup(entry, 'SIGKILL');
      await entry.done;
    }
    return entry;
  }

  async stopAll() {
    for (const entry of [...this.children].reverse()) await this.stop(entry);
  }

  killAll(signal) {
    for (const entry of this.children) if (!entry.exited) signalGroup(entry, signal);
  }
}

function signalGroup(entry, signal) {
  try {
    process.kill(-entry.child.pid, signal);
  } catch {
    try { entry.child.kill(signal); } catch { /* already gone */ }
  }
}
