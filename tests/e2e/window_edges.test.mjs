// The window's edges under the real pointer (xdotool) in the real program: the native resize
// band along the edges of a window whose caption the page draws must not take the presses
// meant for the content's scroll bar or for the caption buttons.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, invoke, launchHub, sleep, windowGeometry, x11 } from './harness.mjs';
import { addDocument, fixtureHome, pageReady } from './page_fixture.mjs';
import { desktopHome } from './titlebar_session.mjs';

// A press at (x, y) in page coordinates, a drag of `dy` pixels down in steps, a release.
async function pressAndDrag(hub, [x, y], dy) {
  const window = await windowGeometry(hub.display);
  const sx = Math.round(window.x + x);
  const sy = Math.round(window.y + y);
  await x11(hub.display, 'xdotool', ['mousemove', String(sx), String(sy), 'mousedown', '1']);
  // The bridge answers in order: once this round trip is back, the press has been handled.
  await invoke(hub.driver, 'titlebar_default');
  for (let step = 1; step <= 5; step++) {
    await x11(hub.display, 'xdotool', ['mousemove', String(sx), String(sy + (step * dy) / 5)]);
    await sleep(30);
  }
  await x11(hub.display, 'xdotool', ['mouseup', '1']);
  await invoke(hub.driver, 'titlebar_default');
}

for (const style of ['adwaita', 'breeze']) {
  describe(`the resize band leaves the controls alone (${style})`, () => {
    let hub;
    let home;
    let desktop;
    before(async () => {
      desktop = await desktopHome(
        style === 'adwaita'
          ? { iconTheme: 'Adwaita' }
          : { iconTheme: 'breeze', kwinrc: '[org.kde.kdecoration2]\nButtonsOnLeft=M\nButtonsOnRight=IAX\n' },
      );
      home = await fixtureHome({ apps: ['lumo'] });
      // The caption's desktop files in the fixture home that holds the documents.
      home.env = { ...home.env, XDG_CONFIG_HOME: desktop.env.XDG_CONFIG_HOME };
      for (let i = 0; i < 30; i++) {
        await addDocument(home, { app: 'lumo', file: `n${i}.fnlu`, title: `Note ${i}`, minutesAgo: i });
      }
      hub = await launchHub({
        home,
        env: { ...home.env, XDG_CURRENT_DESKTOP: style === 'adwaita' ? 'GNOME' : 'KDE' },
        screen: { width: 1400, height: 900 },
      });
      await pageReady(hub.driver);
      await eventually(
        () =>
          hub.driver.executeScript('return document.documentElement.dataset.windowMaximized === "false";'),
        { timeout: 15000 },
      );
      assert.equal(
        await hub.driver.executeScript('return document.documentElement.dataset.captionStyle;'),
        style,
      );
    });
    after(async () => {
      await hub?.close();
      await home?.remove();
      await desktop?.remove();
    });

    test("a press on the content's scroll bar thumb scrolls and does not resize", async () => {
      const before = await windowGeometry(hub.display);
      const thumb = await hub.driver.executeScript(`
        const grid = document.querySelector('.content-grid');
        grid.scrollTop = 0;
        const r = grid.getBoundingClientRect();
        const s = getComputedStyle(grid);
        const border = parseFloat(s.borderRightWidth);
        const bar = grid.offsetWidth - grid.clientWidth - parseFloat(s.borderLeftWidth) - border;
        const length = grid.clientHeight * grid.clientHeight / grid.scrollHeight;
        return { x: r.right - border - bar / 2, y: r.top + parseFloat(s.borderTopWidth) + length / 2,
                 bar, scrollable: grid.scrollHeight > grid.clientHeight, right: innerWidth };`);
      assert.ok(thumb.scrollable && thumb.bar > 0, JSON.stringify(thumb));
      // The thumb's middle lies clear of the 6 px band at the right edge.
      assert.ok(thumb.x < thumb.right - 6, JSON.stringify(thumb));
      await pressAndDrag(hub, [thumb.x, thumb.y], 120);
      const scrolled = await eventually(() =>
        hub.driver.executeScript('return document.querySelector(".content-grid").scrollTop;'),
      );
      assert.ok(scrolled > 0, 'the content did not scroll');
      const after = await windowGeometry(hub.display);
      assert.deepEqual([after.width, after.height], [before.width, before.height], 'the window was resized');
    });

    test("a click on a caption button's top pixel reaches the button", async () => {
      const buttons = await hub.driver.executeScript(`
        window.__captionClicks = [];
        // Recorded and stopped before the caption's own handlers: nothing is minimised or closed.
        document.addEventListener('click', (event) => {
          const button = event.target.closest('.fo-caption-btn');
          if (!button) return;
          window.__captionClicks.push(button.classList[1]);
          event.stopPropagation();
        }, true);
        return [...document.querySelectorAll('.fo-caption-btn')].map((b) => {
          const r = b.getBoundingClientRect();
          return { key: b.classList[1], x: r.left + r.width / 2, y: Math.ceil(r.top) };
        });`);
      assert.ok(buttons.length > 0);
      const window = await windowGeometry(hub.display);
      for (const { key, x, y } of buttons) {
        const before = await hub.driver.executeScript('return window.__captionClicks.length;');
        await x11(hub.display, 'xdotool', [
          'mousemove',
          String(Math.round(window.x + x)),
          String(window.y + y),
          'click',
          '1',
        ]);
        await invoke(hub.driver, 'titlebar_default');
        const clicks = await eventually(async () => {
          const all = await hub.driver.executeScript('return window.__captionClicks;');
          return all.length > before ? all : null;
        });
        assert.deepEqual(clicks?.slice(before), [key], `${key} at its top pixel, y ${y}`);
        // Clear of the band from the top.
        assert.ok(y >= 6, `${key} starts at y ${y}`);
      }
      const after = await windowGeometry(hub.display);
      assert.deepEqual(
        [after.x, after.y, after.width, after.height],
        [window.x, window.y, window.width, window.height],
      );
    });
  });
}
