// The hub under a real window manager (openbox), started before the program as on a desktop:
// GDK looks for a window manager when it starts and checks again only every 15 seconds, so a
// manager started after the window would be ignored by the program for a while.
import { spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { binary, eventually, makeHome, startXvfb, x11 } from './harness.mjs';

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts openbox on `display` and waits until it manages the screen.
export async function startWindowManager(display) {
  const child = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display }, stdio: 'ignore',
  });
  const ready = await eventually(async () => {
    const out = await x11(display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK',
      '_NET_CURRENT_DESKTOP']).catch(() => '');
    return out.includes('window id') && /_NET_CURRENT_DESKTOP\(CARDINAL\) = \d/.test(out);
  });
  if (!ready) {
    await stopChild(child);
    throw new Error('openbox did not start');
  }
  return { stop: () => stopChild(child) };
}

// A fixture home whose GTK settings and KWin configuration the program will read.
export async function desktopHome({ gtkLayout, iconTheme, kwinrc } = {}) {
  const home = await makeHome();
  const config = home.env.XDG_CONFIG_HOME;
  const settings = ['[Settings]'];
  if (gtkLayout !== undefined) settings.push(`gtk-decoration-layout=${gtkLayout}`);
  if (iconTheme) settings.push(`gtk-icon-theme-name=${iconTheme}`);
  await mkdir(path.join(config, 'gtk-3.0'), { recursive: true });
  await writeFile(path.join(config, 'gtk-3.0/settings.ini'), settings.join('\n') + '\n');
  if (kwinrc) await writeFile(path.join(config, 'kwinrc'), kwinrc);
  return home;
}

// Like the harness's launchHub, with openbox managing the screen before the program starts.
export async function launchHubUnderWindowManager({ screen, env = {}, home } = {}) {
  const xvfb = await startXvfb(screen);
  const cleanup = [() => xvfb.stop()];
  let ownHome = null;
  // In reverse order of starting; the home goes last, once nothing can write into it.
  const close = async () => {
    const errors = [];
    for (const step of [...cleanup.reverse(), () => ownHome?.remove()]) {
      try {
        await step();
      } catch (error) {
        errors.push(error);
      }
    }
    if (errors.length > 0) throw errors[0];
  };
  try {
    const wm = await startWindowManager(xvfb.display);
    cleanup.push(() => wm.stop());
    if (!home) {
      home = await makeHome();
      ownHome = home;
    }
    const childEnv = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      DISPLAY: xvfb.display,
      ...home.env,
      ...env,
    };
    const port = await freePort();
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: childEnv, stdio: ['ignore', 'ignore', 'ignore'],
    });
    cleanup.push(() => stopChild(driverProcess));
    const url = `http://127.0.0.1:${port}`;
    const listening = await eventually(
      () => fetch(`${url}/status`).then((r) => r.ok, () => false), { timeout: 15000 });
    if (!listening) throw new Error('WebKitWebDriver did not start');
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: 'fenraoffice-hub',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build();
    cleanup.push(() => driver.quit().catch(() => {}));
    await driver.manage().setTimeouts({ script: 30000 });
    await driver.wait(() => driver.executeScript(
      'return document.readyState === "complete" && typeof window.__HOST__ === "object";'), 20000);
    // The page's caption has been installed once the maximised state is painted.
    await eventually(() => driver.executeScript(
      'return document.documentElement.dataset.windowMaximized !== undefined || ' +
      'document.documentElement.dataset.titlebar === "system";'), { timeout: 15000 });
    return { driver, home, display: xvfb.display, close };
  } catch (error) {
    await close();
    throw error;
  }
}
