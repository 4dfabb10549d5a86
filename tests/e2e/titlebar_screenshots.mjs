// Regenerates docs/screenshots/titlebar-*.png: the top-right corner of the hub's window with
// the caption it draws, as Adwaita (GNOME) and as Breeze (KDE), active, inactive and
// maximised, under Xvfb and openbox. Run: node tests/e2e/titlebar_screenshots.mjs
// (the program is build/fenraoffice-hub unless FENRA_HUB_BINARY names another).
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { eventually, inPage, root, sleep, stopProcess, windowGeometry, x11 } from './harness.mjs';
import { desktopHome, launchHubUnderWindowManager } from './titlebar_session.mjs';

const run = promisify(execFile);
const out = path.join(root, 'docs/screenshots');
const crop = { width: 560, height: 76, margin: 16 };

const desktops = [
  { style: 'adwaita', env: { XDG_CURRENT_DESKTOP: 'GNOME' }, home: { iconTheme: 'Adwaita' } },
  {
    style: 'breeze',
    env: { XDG_CURRENT_DESKTOP: 'KDE' },
    home: {
      iconTheme: 'breeze',
      kwinrc: '[org.kde.kdecoration2]\nButtonsOnLeft=M\nButtonsOnRight=IAX\n',
    },
  },
];

// Two animation frames: the page has painted whatever it changed last.
async function settle(driver) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  await sleep(500);
}

async function attribute(driver, name) {
  return driver.executeScript(`return document.documentElement.getAttribute('${name}');`);
}

// The screen, cut to the window's top-right corner with a margin of desktop around it.
async function shoot(display, file, { x, y }) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fenra-shot-'));
  try {
    const screen = path.join(dir, 'screen.png');
    await x11(display, 'import', ['-window', 'root', screen]);
    await run('convert', [
      screen,
      '-crop',
      `${crop.width}x${crop.height}+${x}+${y}`,
      '+repage',
      '-strip',
      file,
    ]);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function main() {
  await mkdir(out, { recursive: true });
  for (const desktop of desktops) {
    const home = await desktopHome(desktop.home);
    // Pages drawn without compositing end up in the X window, where the screen grab sees them.
    const hub = await launchHubUnderWindowManager({
      screen: { width: 1920, height: 1200 },
      home,
      env: { ...desktop.env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    });
    const other = spawn('xmessage', ['-name', 'other', '-geometry', '+0+1100', 'another window'], {
      env: { ...process.env, DISPLAY: hub.display },
      stdio: 'ignore',
    });
    try {
      const window = await windowGeometry(hub.display);
      const corner = {
        x: window.x + window.width + crop.margin - crop.width,
        y: window.y - crop.margin,
      };
      await x11(hub.display, 'xdotool', ['mousemove', '5', '1195']);
      // The other window takes the focus when it appears; the hub takes it back.
      const otherId = await eventually(
        async () =>
          (await x11(hub.display, 'xdotool', ['search', '--name', 'other']).catch(() => ''))
            .trim()
            .split('\n')[0] || null,
      );

      await x11(hub.display, 'xdotool', ['windowactivate', '--sync', window.id]);
      await eventually(async () => (await attribute(hub.driver, 'data-window-active')) === 'true');
      await settle(hub.driver);
      await shoot(hub.display, path.join(out, `titlebar-${desktop.style}-active.png`), corner);

      await x11(hub.display, 'xdotool', ['windowactivate', '--sync', otherId]);
      await eventually(async () => (await attribute(hub.driver, 'data-window-active')) === 'false');
      await settle(hub.driver);
      await shoot(hub.display, path.join(out, `titlebar-${desktop.style}-inactive.png`), corner);

      await x11(hub.display, 'xdotool', ['windowactivate', '--sync', window.id]);
      await inPage(hub.driver, 'await __HOST__.window.getCurrentWindow().toggleMaximize();');
      await eventually(async () => (await attribute(hub.driver, 'data-window-maximized')) === 'true');
      await settle(hub.driver);
      await shoot(hub.display, path.join(out, `titlebar-${desktop.style}-maximised.png`), {
        x: 1920 - crop.width,
        y: 0,
      });
      console.log(`${desktop.style}: done`);
    } finally {
      await stopProcess(other);
      await hub.close();
      await home.remove();
    }
  }
}

await main();
