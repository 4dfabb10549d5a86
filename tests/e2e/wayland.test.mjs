// The hub as a native Wayland client on GNOME, under a real compositor (weston's headless
// backend): it keeps Wayland although an X server is there too, names its toplevel by the
// application identifier, renders its page and draws its own caption, and takes none of
// its X11 paths (no connection to the X server at all).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  binary,
  eventually,
  launchHub,
  makeHome,
  startWeston,
  startXvfb,
  watchSanitizers,
} from './harness.mjs';

const desktopEntryId = () =>
  readdirSync(path.join(path.dirname(binary), 'packaging'))
    .find((name) => name.endsWith('.desktop'))
    .slice(0, -'.desktop'.length);

// What the X server logged of clients connecting (Xvfb -audit 4).
const xClients = (log) => log.split('\n').filter((line) => /client \d+ connected/.test(line));

// The app ids the program's toplevels were given, from its Wayland protocol log.
const appIds = (log) => [...log.matchAll(/xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)/g)].map((m) => m[1]);

describe('on a Wayland desktop', () => {
  test('the page renders and draws its caption in a toplevel named by the application id', async () => {
    // The driver keeps the program's output to itself; a wrapper keeps it in a file.
    const home = await makeHome();
    const protocolLog = path.join(home.dir, 'wayland-debug.log');
    const wrapper = path.join(home.dir, 'hub.sh');
    await writeFile(wrapper, `#!/bin/sh\nexec '${binary}' "$@" 2>>'${protocolLog}'\n`, { mode: 0o755 });
    const hub = await launchHub({
      home,
      program: wrapper,
      // Large enough that the fitting leaves the window as it is (a window that does not fit
      // is maximised on Wayland, and a maximised one shows no resize strips).
      compositor: (where) => startWeston(where, { width: 2560, height: 1600 }),
      xvfb: { audit: true },
      env: { XDG_CURRENT_DESKTOP: 'GNOME', WAYLAND_DEBUG: 'client' },
    });
    try {
      const page = await eventually(
        () =>
          hub.driver.executeScript(`
            const root = document.documentElement;
            if (root.dataset.windowMaximized === undefined) return null;
            const strips = [...document.querySelectorAll('.fo-resize-edge')];
            return {
              maximized: root.dataset.windowMaximized,
              titlebar: root.dataset.titlebar,
              platform: root.dataset.captionPlatform,
              buttons: [...document.querySelectorAll('[data-fo-caption-host] .fo-caption-btn')].map((b) =>
                b.classList[1].replace('fo-caption-', '')),
              strips: strips.length,
              stripsShown: strips.filter((s) => getComputedStyle(s).display !== 'none').length,
              greeting: document.getElementById('greeting')?.textContent ?? '',
            };`),
        { timeout: 20000 },
      );
      assert.ok(page, 'the caption was installed');
      assert.equal(page.titlebar, 'integrated');
      assert.equal(page.maximized, 'false');
      assert.equal(page.platform, 'linux');
      // GNOME's layout, as the desktop gives it to GTK.
      assert.ok(page.buttons.includes('close'), `caption buttons ${page.buttons}`);
      assert.deepEqual([page.strips, page.stripsShown], [8, 8]);
      assert.match(page.greeting, /^Good (morning|afternoon|evening)/, 'the page rendered');

      const log = await readFile(protocolLog, 'utf8');
      assert.deepEqual([...new Set(appIds(log))], [desktopEntryId()], 'set_app_id');
      // Once the page draws the caption the toplevel has no frame of GTK's around it: no
      // shadow margin or rounded decoration, so its window geometry starts at the surface's
      // corner (with GTK's own decoration it starts 26, 23 in). GTK states it with the next
      // frame after the caption is installed.
      const geometry = /xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), \d+, \d+\)/g;
      const lastOrigin = async () => {
        const last = [...(await readFile(protocolLog, 'utf8')).matchAll(geometry)].at(-1);
        return last && `${last[1]},${last[2]}`;
      };
      assert.equal(
        await eventually(async () => ((await lastOrigin()) === '0,0' ? '0,0' : null), { timeout: 10000 }),
        '0,0',
        `no frame of GTK's around the page (last origin ${await lastOrigin()})`,
      );
      assert.deepEqual(xClients(hub.xvfbLog()), [], 'the program never connected to the X server');
    } finally {
      await hub.close();
      await home.remove();
    }
  });

  test('--screenshot renders the page natively on Wayland', async () => {
    const home = await makeHome();
    const xvfb = await startXvfb({ audit: true });
    const weston = await startWeston(home);
    try {
      const file = path.join(home.dir, 'wayland.png');
      const env = {
        PATH: process.env.PATH,
        LANG: 'C.UTF-8',
        NO_AT_BRIDGE: '1',
        GTK_A11Y: 'none',
        DISPLAY: xvfb.display,
        XDG_CURRENT_DESKTOP: 'GNOME',
        WAYLAND_DEBUG: 'client',
        DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/fenra-e2e-no-session-bus',
        ...home.env,
        ...weston.env,
      };
      const sanitizers = watchSanitizers(env);
      const run = await new Promise((resolve) => {
        const child = spawn(binary, ['--screenshot', file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (c) => (stdout += c));
        child.stderr.on('data', (c) => (stderr += c));
        child.once('exit', (code) => resolve({ code, stdout, stderr }));
      });
      assert.equal(run.code, 0, run.stderr.slice(-2000));
      assert.equal((await sanitizers?.take(run.stderr)) ?? '', '', 'the sanitizers reported nothing');
      assert.equal(run.stdout.trim(), file);
      assert.deepEqual([...new Set(appIds(run.stderr))], [desktopEntryId()]);
      const colours = await new Promise((resolve, reject) =>
        execFile('identify', ['-format', '%k', file], (error, out) =>
          error ? reject(error) : resolve(Number(out)),
        ),
      );
      assert.ok(colours > 100, `the picture has ${colours} colours: the page rendered`);
      assert.deepEqual(xClients(xvfb.log()), []);
    } finally {
      await weston.stop();
      await xvfb.stop();
      await home.remove();
    }
  });
});
