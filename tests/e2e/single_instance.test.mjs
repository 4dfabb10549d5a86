// One hub per desktop session: a second start hands over to the running hub through the
// session bus, under the application identifier, which also names the window's class.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import path from 'node:path';
import {
  binary,
  eventually,
  invoke,
  launchHub,
  makeHome,
  startSessionBus,
  startXvfb,
  stopProcess,
  visibleWindows,
  watchSanitizers,
  x11,
} from './harness.mjs';
import { startWindowManager } from './titlebar_session.mjs';

// The name the build gives the installed desktop entry, without ".desktop".
function desktopEntryId() {
  const entries = readdirSync(path.join(path.dirname(binary), 'packaging')).filter((name) =>
    name.endsWith('.desktop'),
  );
  assert.equal(entries.length, 1, `one desktop entry in the build: ${entries}`);
  return entries[0].slice(0, -'.desktop'.length);
}

// Starts the program itself (no driver); `ended` settles with its status, its output and
// what the sanitizers reported of it ('' when nothing, or when not a sanitizer build).
function startProgram(env, args = []) {
  const ownEnv = { ...env };
  const sanitizers = watchSanitizers(ownEnv);
  const child = spawn(binary, args, { env: ownEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
  });
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((resolve) => {
    child.once('exit', async (code, signal) => {
      const reports = (await sanitizers?.take(stderr)) ?? '';
      resolve({ code, signal, stdout, stderr, reports });
    });
  });
  return { child, ended };
}

// The program's end, or null when it still runs after `limit` ms (it is stopped then).
async function ending(program, limit = 30000) {
  let timer;
  const result = await Promise.race([
    program.ended,
    new Promise((resolve) => {
      timer = setTimeout(() => resolve(null), limit);
    }),
  ]);
  clearTimeout(timer);
  if (!result) await stopProgram(program);
  else assert.equal(result.reports, '', 'the sanitizers reported nothing');
  return result;
}

async function stopProgram(program) {
  await stopProcess(program.child);
  const end = await program.ended;
  assert.equal(end.reports, '', 'the sanitizers reported nothing');
}

// The hub's windows the X server shows now.
const shownWindows = (display) => visibleWindows(display, '^FenraOffice Hub$');

function programEnv(display, home, extra = {}) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    DISPLAY: display,
    ...home.env,
    ...extra,
  };
}

describe('one hub per session bus', () => {
  let xvfb;
  let manager;
  let home;
  let bus;
  let first;
  let window;

  before(async () => {
    xvfb = await startXvfb({ width: 1920, height: 1080 });
    manager = await startWindowManager(xvfb.display);
    home = await makeHome();
    bus = await startSessionBus(home);
    first = startProgram(programEnv(xvfb.display, home, bus.env));
    const windows = await eventually(
      async () => {
        const shown = await shownWindows(xvfb.display);
        return shown.length ? shown : null;
      },
      { timeout: 30000 },
    );
    assert.ok(windows, `the first hub shows its window (exit status ${first.child.exitCode})`);
    assert.equal(windows.length, 1);
    [window] = windows;
  });

  after(async () => {
    if (first) await stopProgram(first);
    await bus?.stop();
    await manager?.stop();
    await xvfb?.stop();
    await home?.remove();
  });

  test('a second start presents the running window and exits 0', async () => {
    await x11(xvfb.display, 'xdotool', ['windowminimize', window]);
    assert.ok(
      await eventually(async () => (await shownWindows(xvfb.display)).length === 0),
      'openbox minimised the window',
    );
    const second = await ending(startProgram(programEnv(xvfb.display, home, bus.env)));
    assert.ok(second, 'the second start ended');
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);
    assert.deepEqual(
      await eventually(async () => {
        const shown = await shownWindows(xvfb.display);
        return shown.length ? shown : null;
      }),
      [window],
      'the running window is shown again, and it is the only one',
    );
    assert.equal(first.child.exitCode, null, 'the first hub still runs');
  });

  test('a second start with an unknown option says so and leaves the running window alone', async () => {
    const second = await ending(startProgram(programEnv(xvfb.display, home, bus.env), ['--frobnicate']));
    assert.ok(second, 'the start with an unknown option ended');
    assert.equal(second.code, 2);
    assert.match(second.stderr, /unknown option --frobnicate/);
    assert.deepEqual(await shownWindows(xvfb.display), [window]);
    assert.equal(first.child.exitCode, null);
  });

  test("the window class is the application identifier, the desktop entry's name", async () => {
    const id = desktopEntryId();
    const out = await x11(xvfb.display, 'xprop', ['-id', window, 'WM_CLASS']);
    assert.equal(out.trim(), `WM_CLASS(STRING) = "${id}", "${id}"`);
  });

  test('a --screenshot run works beside the running hub', async () => {
    const file = path.join(home.dir, 'beside.png');
    const run = await ending(
      startProgram(programEnv(xvfb.display, home, bus.env), ['--screenshot', file]),
      120000,
    );
    assert.ok(run, 'the --screenshot run ended');
    assert.equal(run.code, 0, run.stderr);
    assert.equal(run.stdout.trim(), file);
    assert.ok((await stat(file)).size > 0);
  });

  test('an --automation run works beside the running hub', async () => {
    const hub = await launchHub({ env: bus.env });
    try {
      assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
    } finally {
      await hub.close();
    }
    assert.deepEqual(await shownWindows(xvfb.display), [window]);
  });
});

describe('without a session bus', () => {
  test('every start runs on its own', async () => {
    const xvfb = await startXvfb({ width: 1920, height: 1080 });
    const home = await makeHome();
    // No bus address, and none in the runtime directory.
    const env = programEnv(xvfb.display, home);
    const programs = [startProgram(env), startProgram(env)];
    try {
      const windows = await eventually(
        async () => {
          const shown = await shownWindows(xvfb.display);
          return shown.length === 2 ? shown : null;
        },
        { timeout: 30000, what: async () => `two windows, with ${await shownWindows(xvfb.display)} shown` },
      );
      for (const program of programs) assert.equal(program.child.exitCode, null);
    } finally {
      for (const program of programs) await stopProgram(program);
      await xvfb.stop();
      await home.remove();
    }
  });
});

describe('on a session bus that refuses the name', () => {
  test('the program runs on its own, shows its window, and says why in one line', async () => {
    const xvfb = await startXvfb({ width: 1920, height: 1080 });
    const home = await makeHome();
    const bus = await startSessionBus(home, { refusing: desktopEntryId() });
    const program = startProgram(programEnv(xvfb.display, home, bus.env));
    try {
      const windows = await eventually(
        async () => {
          const shown = await shownWindows(xvfb.display);
          return shown.length ? shown : null;
        },
        { timeout: 30000, what: () => `a window, with the program's status ${program.child.exitCode}` },
      );
      assert.equal(windows.length, 1);
      assert.equal(program.child.exitCode, null, 'the program still runs');
    } finally {
      await stopProgram(program);
      await bus.stop();
      await xvfb.stop();
      await home.remove();
    }
    const { stderr } = await program.ended;
    const lines = stderr.split('\n').filter((line) => line.includes(desktopEntryId()));
    assert.equal(lines.length, 1, stderr);
    assert.match(lines[0], /the session bus refused the name .*; running on its own$/);
  });
});
