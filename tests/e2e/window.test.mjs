import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventually,
  inPage,
  launchHub,
  makeHome,
  sleep,
  windowGeometry,
  writeSettings,
  x11,
} from './harness.mjs';
import { startWindowManager } from './titlebar_session.mjs';

describe('the main window is fitted to its monitor once', () => {
  for (const { screen, expected } of [
    { screen: { width: 1366, height: 768 }, expected: { x: 0, y: 0, width: 1366, height: 768 } },
    { screen: { width: 1920, height: 1200 }, expected: { width: 1580, height: 980 } },
  ]) {
    test(`on a ${screen.width}×${screen.height} screen`, async () => {
      const hub = await launchHub({ screen });
      try {
        const geometry = await windowGeometry(hub.display);
        for (const [key, value] of Object.entries(expected)) {
          assert.equal(geometry[key], value, `${key} of ${JSON.stringify(geometry)}`);
        }
        const inner = await hub.driver.executeScript('return [innerWidth, innerHeight];');
        assert.deepEqual(inner, [expected.width, expected.height]);
      } finally {
        await hub.close();
      }
    });
  }
});

// Cardinals of an X property, e.g. _NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5.
async function cardinals(display, args) {
  const out = await x11(display, 'xprop', args);
  const match = /=\s*([\d, ]+)$/m.exec(out);
  return match ? match[1].split(',').map(Number) : null;
}

describe('the fit counts the frame a window manager puts around the window', () => {
  test('under openbox with the system caption the whole frame stays in the work area', async () => {
    const home = await makeHome();
    await writeSettings(home, { titlebar: 'system' });
    const hub = await launchHub({
      screen: { width: 1366, height: 768 },
      home,
      onDisplay: startWindowManager,
    });
    try {
      await eventually(() =>
        hub.driver.executeScript('return document.documentElement.dataset.titlebar === "system";'),
      );
      const { id } = await windowGeometry(hub.display);
      const [left, right, top, bottom] = await cardinals(hub.display, ['-id', id, '_NET_FRAME_EXTENTS']);
      assert.ok(left + right > 0 && top + bottom > 0, 'openbox frames the window');
      const [workX, workY, workWidth, workHeight] = await cardinals(hub.display, ['-root', '_NET_WORKAREA']);
      // 1580 × 980 does not fit: the window shrinks until its frame fits the work area.
      const expected = { width: workWidth - left - right, height: workHeight - top - bottom };
      const fitted = await eventually(
        async () => {
          const now = await windowGeometry(hub.display);
          return now.width === expected.width && now.height === expected.height ? now : null;
        },
        {
          what: async () => {
            const last = await windowGeometry(hub.display);
            return `a client of ${expected.width}×${expected.height}, while it is ${last.width}×${last.height}`;
          },
        },
      );
      assert.ok(fitted.x - left >= workX && fitted.y - top >= workY, JSON.stringify(fitted));
      assert.ok(fitted.x + fitted.width + right <= workX + workWidth, JSON.stringify(fitted));
      assert.ok(fitted.y + fitted.height + bottom <= workY + workHeight, JSON.stringify(fitted));
      const inner = await hub.driver.executeScript('return [innerWidth, innerHeight];');
      assert.deepEqual(inner, [expected.width, expected.height]);
    } finally {
      await hub.close();
      await home.remove();
    }
  });
});

describe('window operations act on the real window', () => {
  let hub;
  before(async () => {
    hub = await launchHub({ screen: { width: 1920, height: 1200 } });
  });
  after(async () => {
    await hub?.close();
  });

  test('startDragging moves the window with the pressed button', async () => {
    await hub.driver.executeScript(`
      window.__dragAnswers = [];
      document.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        __HOST__.window.getCurrentWindow().startDragging().then(
          () => __dragAnswers.push('ok'), (e) => __dragAnswers.push(String(e)));
      });`);
    const before = await windowGeometry(hub.display);
    await x11(hub.display, 'xdotool', [
      'mousemove',
      String(before.x + 400),
      String(before.y + 300),
      'mousedown',
      '1',
    ]);
    assert.deepEqual(
      await eventually(() =>
        hub.driver.executeScript('return __dragAnswers;').then((a) => (a.length ? a : null)),
      ),
      ['ok'],
    );
    for (let step = 1; step <= 5; step++) {
      await x11(hub.display, 'xdotool', [
        'mousemove',
        String(before.x + 400 + step * 20),
        String(before.y + 300 + step * 10),
      ]);
      await sleep(30);
    }
    await x11(hub.display, 'xdotool', ['mouseup', '1']);
    const moved = await eventually(async () => {
      const now = await windowGeometry(hub.display);
      return now.x !== before.x ? now : null;
    });
    assert.ok(moved, 'the window did not move');
    assert.equal(moved.x - before.x, 100);
    assert.equal(moved.y - before.y, 50);
  });

  test('startDragging without a pressed button is refused', async () => {
    const answer = await inPage(
      hub.driver,
      'return await __HOST__.window.getCurrentWindow().startDragging();',
    );
    assert.deepEqual(answer, { error: 'no mouse button is pressed on the window' });
  });

  test('onResized reports real size changes', async () => {
    await inPage(
      hub.driver,
      `
      window.__sizes = [];
      await __HOST__.window.getCurrentWindow().onResized((e) => __sizes.push(e.payload));`,
    );
    const { id } = await windowGeometry(hub.display);
    await x11(hub.display, 'xdotool', ['windowsize', id, '1200', '800']);
    const sizes = await eventually(() =>
      hub.driver
        .executeScript('return __sizes;')
        .then((s) => (s.some((p) => p.width === 1200 && p.height === 800) ? s : null)),
    );
    assert.ok(sizes, 'no resize event for 1200×800');
  });

  test('onFocusChanged reports focus lost and gained', async () => {
    await inPage(
      hub.driver,
      `
      window.__focus = [];
      await __HOST__.window.getCurrentWindow().onFocusChanged((e) => __focus.push(e.payload));`,
    );
    const { id } = await windowGeometry(hub.display);
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', id]);
    // Given the focus, the window may report losing it and having it again; only what it
    // reports after it has said it has the focus counts.
    await eventually(
      () =>
        hub.driver.executeScript('return __focus.length ? __focus.at(-1) === true : document.hasFocus();'),
      { what: 'the window to have the focus' },
    );
    const from = await hub.driver.executeScript('return __focus.length;');
    const since = (condition) =>
      hub.driver.executeScript(
        `const since = __focus.slice(arguments[0]); const lost = since.indexOf(false);
        return ${condition} ? since : null;`,
        from,
      );
    // Give focus to the root window, then back. The pointer goes off the window first: with the
    // root focused, X sends the keys to the window under the pointer, and GTK takes that for
    // having the focus.
    const box = await windowGeometry(hub.display);
    await x11(hub.display, 'xdotool', [
      'mousemove',
      String(box.x + box.width + 20),
      String(box.y + box.height + 20),
    ]);
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', await rootWindow(hub.display)]);
    await eventually(() => since('lost >= 0'), { what: 'the focus-lost event' });
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', id]);
    await eventually(() => since('lost >= 0 && since.lastIndexOf(true) > lost'), {
      what: 'the focus-gained event after the loss',
    });
  });

  test('startResizeDragging refuses a direction it does not know', async () => {
    const bad = await inPage(
      hub.driver,
      'return await __HOST__.window.getCurrentWindow().startResizeDragging("Up");',
    );
    assert.deepEqual(bad, { error: 'unknown resize direction' });
  });
});

async function rootWindow(display) {
  const out = await x11(display, 'xwininfo', ['-root']);
  return /Window id: (0x[0-9a-f]+)/.exec(out)[1];
}
