// The caption buttons as a person sees them, in the real program with the real pointer: for
// each caption style (Adwaita, Breeze) and theme (light, dark), every button's glyph against
// its background at rest, under the pointer, pressed and in an inactive window. The glyph's
// colour and the button's background are the engine's computed colours; what lies under a
// translucent button is read from the window as drawn.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { contrast, over, parseColour, pixel } from './colours.mjs';
import { eventually, launchHub, windowGeometry, x11 } from './harness.mjs';
import { desktopHome } from './titlebar_session.mjs';

const DESKTOPS = {
  adwaita: { env: { XDG_CURRENT_DESKTOP: 'GNOME' }, home: { iconTheme: 'Adwaita' } },
  breeze: {
    env: { XDG_CURRENT_DESKTOP: 'KDE' },
    home: { iconTheme: 'breeze', kwinrc: '[org.kde.kdecoration2]\nButtonsOnLeft=M\nButtonsOnRight=IAX\n' },
  },
};
const THEMES = { light: {}, dark: { GTK_THEME: 'Adwaita:dark' } };
const STATES = ['rest', 'hover', 'pressed', 'inactive'];

describe('caption buttons keep a readable glyph and answer the pointer', () => {
  for (const [style, desktop] of Object.entries(DESKTOPS)) {
    for (const [theme, themeEnv] of Object.entries(THEMES)) {
      test(`${style}, ${theme}`, async (t) => {
        const home = await desktopHome(desktop.home);
        const hub = await launchHub({ home, env: { ...desktop.env, ...themeEnv } });
        try {
          await eventually(
            () =>
              hub.driver.executeScript(
                'return document.documentElement.dataset.windowMaximized !== undefined;',
              ),
            { timeout: 15000 },
          );
          assert.deepEqual(
            await hub.driver.executeScript(
              'return [document.documentElement.dataset.captionStyle, document.documentElement.dataset.theme ?? "light"];',
            ),
            [style, theme],
          );
          const window = await windowGeometry(hub.display);
          const buttons = await hub.driver.executeScript(`
            return [...document.querySelectorAll('.fo-caption-btn')].map((b) => {
              const r = b.getBoundingClientRect();
              return { key: b.classList[1], x: r.left + r.width / 2, y: r.top + r.height / 2 };
            });`);
          assert.ok(buttons.length > 0, 'no caption buttons');
          const away = [window.x + 300, window.y + 300];
          await x11(hub.display, 'xdotool', ['mousemove', ...away.map(String)]);
          // The caption row's free space, as drawn: what shows through a button.
          const [gx, gy] = await hub.driver.executeScript(`
            const search = document.querySelector('.global-search').getBoundingClientRect();
            return [Math.round(search.right) + 24, Math.round(search.top + search.height / 2)];`);
          const backdrop = await pixel(hub.driver, gx, gy);
          t.diagnostic(`caption row ${backdrop} at ${gx}, ${gy}`);

          const look = (key) =>
            hub.driver.executeScript(
              `const b = document.querySelector('.' + arguments[0]);
               const s = getComputedStyle(b);
               return { color: s.color, background: s.backgroundColor, opacity: Number(s.opacity),
                        hover: b.matches(':hover'), active: b.matches(':active') };`,
              key,
            );
          const problems = [];
          for (const button of buttons) {
            const at = [Math.round(window.x + button.x), Math.round(window.y + button.y)].map(String);
            const seen = {};
            for (const state of STATES) {
              if (state === 'hover' || state === 'pressed') {
                await x11(hub.display, 'xdotool', ['mousemove', ...at]);
              }
              if (state === 'pressed') await x11(hub.display, 'xdotool', ['mousedown', '1']);
              if (state === 'inactive') {
                await hub.driver.executeScript('document.documentElement.dataset.windowActive = "false";');
              }
              const now = await eventually(async () => {
                const l = await look(button.key);
                const ready =
                  state === 'rest' || state === 'inactive'
                    ? !l.hover
                    : state === 'hover'
                      ? l.hover && !l.active
                      : l.active;
                return ready ? l : null;
              });
              assert.ok(now, `${button.key} never reached ${state}`);
              if (state === 'pressed') {
                // Released away from the button, so nothing is clicked.
                await x11(hub.display, 'xdotool', ['mousemove', ...away.map(String), 'mouseup', '1']);
              } else if (state === 'hover') {
                await x11(hub.display, 'xdotool', ['mousemove', ...away.map(String)]);
              } else if (state === 'inactive') {
                await hub.driver.executeScript('document.documentElement.dataset.windowActive = "true";');
              }
              const ground = over(parseColour(now.background), backdrop);
              const glyph = over(parseColour(now.color), ground, now.opacity);
              seen[state] = { ground: ground.map(Math.round), ratio: contrast(glyph, ground) };
              if (seen[state].ratio < 3) {
                const ratio = seen[state].ratio.toFixed(2);
                problems.push(
                  `${button.key} ${state}: glyph ${glyph.map(Math.round)} on ${seen[state].ground} is ${ratio}:1`,
                );
              }
            }
            for (const state of ['hover', 'pressed']) {
              if (seen[state].ground.join() === seen.rest.ground.join()) {
                problems.push(`${button.key} ${state}: looks as at rest`);
              }
            }
          }
          assert.deepEqual(problems, []);
        } finally {
          await hub.close();
          await home.remove();
        }
      });
    }
  }
});
