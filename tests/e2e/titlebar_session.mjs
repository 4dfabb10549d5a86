// The hub under a real window manager (openbox), started before the program as on a desktop:
// GDK looks for a window manager when it starts and checks again only every 15 seconds, so a
// manager started after the window would be ignored by the program for a while.
import { spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { eventually, launchHub, makeHome, stopProcess, x11 } from './harness.mjs';

// Starts openbox on `display` and waits until it manages the screen.
export async function startWindowManager(display) {
  const child = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  try {
    await eventually(
      async () => {
        const out = await x11(display, 'xprop', [
          '-root',
          '_NET_SUPPORTING_WM_CHECK',
          '_NET_CURRENT_DESKTOP',
        ]).catch(() => '');
        return out.includes('window id') && /_NET_CURRENT_DESKTOP\(CARDINAL\) = \d/.test(out);
      },
      { what: 'openbox to manage the screen' },
    );
  } catch (error) {
    await stopProcess(child);
    throw error;
  }
  return { stop: () => stopProcess(child) };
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

// The harness's launchHub with openbox managing the screen before the program starts, once
// the page's caption is in place.
export async function launchHubUnderWindowManager(options = {}) {
  const hub = await launchHub({ ...options, onDisplay: startWindowManager });
  try {
    // The page's caption has been installed once the maximised state is painted.
    await eventually(
      () =>
        hub.driver.executeScript(
          'return document.documentElement.dataset.windowMaximized !== undefined || ' +
            'document.documentElement.dataset.titlebar === "system";',
        ),
      { timeout: 15000 },
    );
  } catch (error) {
    await hub.close();
    throw error;
  }
  return hub;
}
