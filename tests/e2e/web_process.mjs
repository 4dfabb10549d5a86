// The hub's web processes, ended for real, and the window reached without the driver: the
// automation session ends with the web process it drove, so what follows an end is observed
// through the window itself (real clicks that reach commands).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { eventually, windowGeometry, x11 } from './harness.mjs';
import { procStat, processIds } from './processes.mjs';

// The hub's web processes (WebKit's helpers keep their names in argv[0]).
export async function webProcesses(hubPid) {
  const found = [];
  for (const pid of processIds()) {
    if (procStat(pid)?.ppid !== hubPid) continue;
    const command = await readFile(`/proc/${pid}/cmdline`, 'latin1').catch(() => '');
    if (path.basename(command.split('\0')[0]) === 'WebKitWebProcess') found.push(pid);
  }
  return found;
}

export function killAll(pids) {
  for (const pid of pids) process.kill(pid, 'SIGKILL');
}

// Kills the hub's web processes (there must be one) and answers them.
export async function killWebProcesses(hubPid) {
  const killed = await webProcesses(hubPid);
  assert.ok(killed.length > 0, 'the hub has a web process');
  killAll(killed);
  return killed;
}

// Waits for a web process of the hub that is none of `old`.
export async function newWebProcess(hubPid, old) {
  const fresh = await eventually(
    async () => {
      const started = (await webProcesses(hubPid)).filter((pid) => !old.includes(pid));
      return started.length ? started : null;
    },
    { timeout: 20000, what: 'a new web process' },
  );
  assert.ok(fresh?.length, 'a new web process is started');
  return fresh;
}

// The screen point at the middle of the element `selector` (the window is not scaled).
export async function screenPoint(hub, selector) {
  const rect = await hub.driver.executeScript(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect();' +
      'return [r.left + r.width / 2, r.top + r.height / 2];',
    selector,
  );
  const window = await windowGeometry(hub.display);
  return [Math.round(window.x + rect[0]), Math.round(window.y + rect[1])];
}

export const click = (display, [x, y]) =>
  x11(display, 'xdotool', ['mousemove', String(x), String(y), 'click', '1']);

// Clicks the app card at `card` until the fake app records a start: the page is back and its
// commands reach the program. A click the page was not ready for is made again a moment
// later.
export async function cardStartsApp(hub, home, card) {
  const before = (await home.launches()).length;
  await eventually(
    async () => {
      if ((await home.launches()).length > before) return true;
      await click(hub.display, card);
      return false;
    },
    { timeout: 20000, interval: 1000, what: 'a click on the app card to start the app' },
  );
}
