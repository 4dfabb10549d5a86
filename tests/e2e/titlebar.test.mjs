// The page's caption (shell/titlebar.js and titlebar.css) in the real program: the desktop's
// layout and icons as the native side reads them, window moves, maximising and resizing under
// a real window manager (openbox), and the paths that fall back to the desktop's caption.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  eventually,
  inPage,
  invoke,
  launchHub,
  sleep,
  stopProcess,
  windowGeometry,
  x11,
} from './harness.mjs';
import { desktopHome, launchHubUnderWindowManager } from './titlebar_session.mjs';

// The caption as the page built it, read from the document.
function captionState(driver) {
  return driver.executeScript(`
    const root = document.documentElement;
    const names = (group) => group ? [...group.querySelectorAll('.fo-caption-btn')].map((b) =>
      b.classList[1].replace('fo-caption-', '')) : null;
    const bar = document.querySelector('[data-fo-caption-host]');
    const leading = bar.querySelector('.fo-caption-leading');
    const main = bar.querySelector('.fo-caption-buttons:not(.fo-caption-leading)');
    return {
      mode: window.FenraTitlebar.mode(),
      titlebar: root.dataset.titlebar,
      mount: root.dataset.titlebarMount,
      platform: root.dataset.captionPlatform,
      style: root.dataset.captionStyle,
      radius: root.style.getPropertyValue('--fo-window-radius'),
      leading: names(leading),
      leadingIsFirst: leading ? bar.firstElementChild === leading : null,
      main: names(main),
      faces: [...bar.querySelectorAll('.fo-caption-btn')].map((b) =>
        b.firstElementChild ? b.firstElementChild.getAttribute('class') || b.firstElementChild.tagName : b.textContent),
      labels: [...bar.querySelectorAll('.fo-caption-btn')].map((b) => b.getAttribute('aria-label')),
      tabIndexes: [...bar.querySelectorAll('.fo-caption-btn')].map((b) => b.tabIndex),
    };`);
}

function waitForCaption(driver) {
  return eventually(
    () =>
      driver.executeScript(
        'return document.documentElement.dataset.windowMaximized !== undefined || ' +
          'document.documentElement.dataset.titlebar === "system";',
      ),
    { timeout: 15000 },
  );
}

describe('integrated mode builds the caption the desktop would draw', () => {
  const cases = [
    {
      name: 'GNOME with a GTK layout that puts close and minimise on the left',
      env: { XDG_CURRENT_DESKTOP: 'GNOME' },
      home: { gtkLayout: 'close,minimize:maximize', iconTheme: 'Adwaita' },
      expect: {
        style: 'adwaita',
        radius: '12px',
        leading: ['close', 'min'],
        leadingIsFirst: true,
        main: ['max'],
        themeIcons: true,
      },
    },
    {
      name: 'KDE with kwinrc buttons',
      env: { XDG_CURRENT_DESKTOP: 'KDE' },
      home: {
        iconTheme: 'breeze',
        gtkLayout: 'close:',
        kwinrc: '[org.kde.kdecoration2]\r\n  ButtonsOnLeft=MS\r\nButtonsOnRight=HIAX\r\n',
      },
      expect: {
        style: 'breeze',
        radius: '8px',
        leading: null,
        leadingIsFirst: null,
        main: ['min', 'max', 'close'],
        themeIcons: true,
      },
    },
    {
      name: 'a layout naming unknown, repeated and spaced names',
      env: { XDG_CURRENT_DESKTOP: 'X-Cinnamon' },
      home: { gtkLayout: 'menu,close:close, minimize,maximize,spacer,minimize' },
      expect: {
        style: 'adwaita',
        radius: '8px',
        leading: ['close'],
        leadingIsFirst: true,
        main: ['max', 'min'],
        themeIcons: true,
      },
    },
    {
      name: "the suite's own desktop",
      env: { XDG_CURRENT_DESKTOP: 'FENRA' },
      home: { gtkLayout: 'close:minimize' },
      expect: { style: 'adwaita', radius: '8px', leading: null, leadingIsFirst: null, main: [] },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const home = await desktopHome(c.home);
      const hub = await launchHub({ home, env: c.env });
      try {
        await waitForCaption(hub.driver);
        const state = await captionState(hub.driver);
        assert.equal(state.mode, 'integrated');
        assert.equal(state.titlebar, 'integrated');
        assert.equal(state.mount, 'host');
        assert.equal(state.platform, 'linux');
        assert.equal(state.style, c.expect.style);
        assert.equal(state.radius, c.expect.radius);
        assert.deepEqual(state.leading, c.expect.leading);
        assert.equal(state.leadingIsFirst, c.expect.leadingIsFirst);
        assert.deepEqual(state.main, c.expect.main);
        if (c.expect.themeIcons) {
          assert.ok(
            state.faces.every((face) => face === 'fo-caption-theme-icon'),
            state.faces.join(),
          );
        }
        assert.ok(state.tabIndexes.every((index) => index === 0));
      } finally {
        await hub.close();
        await home.remove();
      }
    });
  }
});

describe('the caption drives the window under a window manager', () => {
  let hub;
  before(async () => {
    hub = await launchHubUnderWindowManager({
      screen: { width: 1920, height: 1200 },
      env: { XDG_CURRENT_DESKTOP: 'GNOME' },
    });
  });
  after(async () => {
    await hub?.close();
  });

  // A point of the first element matching `selector` (fx, fy: fractions of its box; the
  // centre by default), in screen coordinates.
  async function screenPoint(selector, { fx = 0.5, fy = 0.5 } = {}) {
    const window = await windowGeometry(hub.display);
    const [x, y] = await hub.driver.executeScript(
      `
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return [r.left + r.width * arguments[1], r.top + r.height * arguments[2]];`,
      selector,
      fx,
      fy,
    );
    return [Math.round(window.x + x), Math.round(window.y + y)];
  }

  // Presses at a point, moves the pointer 60 × 30 pixels and releases; waits for the window to
  // move and reports how far it went. The bridge answers requests in order, so once a round
  // trip made after the press has come back, any drag the press asked for has begun.
  async function pressAndDrag([x, y]) {
    const before = await windowGeometry(hub.display);
    await x11(hub.display, 'xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
    await invoke(hub.driver, 'titlebar_default');
    for (let step = 1; step <= 6; step++) {
      await x11(hub.display, 'xdotool', ['mousemove', String(x + step * 10), String(y + step * 5)]);
      await sleep(20);
    }
    await x11(hub.display, 'xdotool', ['mouseup', '1']);
    await invoke(hub.driver, 'titlebar_default');
    const moved = await eventually(
      async () => {
        const now = await windowGeometry(hub.display);
        return now.x !== before.x || now.y !== before.y ? now : null;
      },
      { what: `a drag from ${x},${y} to move the window` },
    );
    return { dx: moved.x - before.x, dy: moved.y - before.y };
  }

  test('the free space of the top bar moves the window', async () => {
    assert.deepEqual(await pressAndDrag(await screenPoint('.topbar', { fx: 0.4 })), {
      dx: 60,
      dy: 30,
    });
  });

  test('a double click on the bar maximises and restores; the caption follows', async () => {
    const state = () =>
      hub.driver.executeScript(`
      const max = document.querySelector('.fo-caption-max');
      const strips = [...document.querySelectorAll('.fo-resize-edge')];
      return {
        maximised: document.documentElement.dataset.windowMaximized,
        label: max.getAttribute('aria-label'),
        stripsShown: strips.filter((s) => getComputedStyle(s).display !== 'none').length,
        outline: getComputedStyle(document.body, '::after').content,
      };`);
    assert.deepEqual(await state(), { maximised: 'false', label: 'Maximise', stripsShown: 8, outline: '""' });

    const [x, y] = await screenPoint('.topbar', { fx: 0.4 });
    await x11(hub.display, 'xdotool', [
      'mousemove',
      String(x),
      String(y),
      'click',
      '--repeat',
      '2',
      '--delay',
      '80',
      '1',
    ]);
    const maximised = await eventually(async () => {
      const s = await state();
      return s.maximised === 'true' ? s : null;
    });
    assert.deepEqual(maximised, { maximised: 'true', label: 'Restore', stripsShown: 0, outline: 'none' });
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
    const geometry = await windowGeometry(hub.display);
    assert.equal(geometry.width, 1920);

    // The restore button is the maximise button repainted.
    const [bx, by] = await screenPoint('.fo-caption-max');
    await x11(hub.display, 'xdotool', ['mousemove', String(bx), String(by), 'click', '1']);
    const restored = await eventually(async () => {
      const s = await state();
      return s.maximised === 'false' ? s : null;
    });
    assert.deepEqual(restored, { maximised: 'false', label: 'Maximise', stripsShown: 8, outline: '""' });
  });

  test('eight resize strips on Linux, and a press at the edge resizes natively', async () => {
    const strips = await hub.driver.executeScript(`
      return [...document.querySelectorAll('.fo-resize-edge')].map((s) => s.classList[1]).sort();`);
    assert.deepEqual(strips, [
      'fo-resize-e',
      'fo-resize-n',
      'fo-resize-ne',
      'fo-resize-nw',
      'fo-resize-s',
      'fo-resize-se',
      'fo-resize-sw',
      'fo-resize-w',
    ]);

    await hub.driver.executeScript(`
      window.__edgePresses = 0;
      document.addEventListener('mousedown', () => { __edgePresses += 1; }, true);`);
    const before = await windowGeometry(hub.display);
    const x = before.x + before.width - 2;
    const y = before.y + Math.round(before.height / 2);
    await x11(hub.display, 'xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
    for (let step = 1; step <= 6; step++) {
      await x11(hub.display, 'xdotool', ['mousemove', String(x - step * 20), String(y)]);
      await sleep(20);
    }
    await x11(hub.display, 'xdotool', ['mouseup', '1']);
    const resized = await eventually(async () => {
      const now = await windowGeometry(hub.display);
      return now.width < before.width ? now : null;
    });
    assert.ok(resized, 'the window was not resized from its right edge');
    assert.equal(resized.x, before.x);
    assert.equal(resized.width, before.width - 120);
    // The press went to the native gesture, not to the page.
    assert.equal(await hub.driver.executeScript('return __edgePresses;'), 0);
  });

  test('focus changes mark the window inactive and active again', async () => {
    const { id } = await windowGeometry(hub.display);
    const other = spawn('xmessage', ['-name', 'other', 'another window'], {
      env: { ...process.env, DISPLAY: hub.display },
      stdio: 'ignore',
    });
    try {
      const otherId = await eventually(async () => {
        const out = await x11(hub.display, 'xdotool', ['search', '--name', 'other']).catch(() => '');
        return out.trim().split('\n')[0] || null;
      });
      assert.ok(otherId, 'xmessage did not show');
      await x11(hub.display, 'xdotool', ['windowactivate', '--sync', otherId]);
      assert.ok(
        await eventually(() =>
          hub.driver.executeScript('return document.documentElement.dataset.windowActive === "false";'),
        ),
      );
      await x11(hub.display, 'xdotool', ['windowactivate', '--sync', id]);
      assert.ok(
        await eventually(() =>
          hub.driver.executeScript('return document.documentElement.dataset.windowActive === "true";'),
        ),
      );
    } finally {
      await stopProcess(other);
    }
  });
});

describe("without a window manager, and paths back to the desktop's caption", () => {
  let hub;
  before(async () => {
    hub = await launchHub();
    await waitForCaption(hub.driver);
  });
  after(async () => {
    await hub?.close();
  });

  // Presses on the first element matching `selector` (at fractions fx, fy of its box),
  // drags 100 × 50 pixels and releases; reports how far the window moved. The bridge answers
  // in order, so once a round trip made after the press has come back, any drag the press
  // asked for has begun. With no window manager GTK moves the window itself. A move that is
  // expected is waited for (none in the end counts as none); otherwise the window is measured
  // after the round trip, and a move that comes later still shows in where the window stands
  // after the next drag that must move it.
  async function dragFrom(selector, { fx = 0.5, fy = 0.5, expectMove }) {
    const before = await windowGeometry(hub.display);
    const [x, y] = (
      await hub.driver.executeScript(
        `
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return [r.left + r.width * arguments[1], r.top + r.height * arguments[2]];`,
        selector,
        fx,
        fy,
      )
    ).map(Math.round);
    await x11(hub.display, 'xdotool', [
      'mousemove',
      String(before.x + x),
      String(before.y + y),
      'mousedown',
      '1',
    ]);
    await invoke(hub.driver, 'titlebar_default');
    for (let step = 1; step <= 5; step++) {
      await x11(hub.display, 'xdotool', [
        'mousemove',
        String(before.x + x + step * 20),
        String(before.y + y + step * 10),
      ]);
      await sleep(30);
    }
    await x11(hub.display, 'xdotool', ['mouseup', '1']);
    await invoke(hub.driver, 'titlebar_default');
    if (!expectMove) {
      const now = await windowGeometry(hub.display);
      return [now.x - before.x, now.y - before.y];
    }
    const moved = await eventually(
      async () => {
        const now = await windowGeometry(hub.display);
        return now.x !== before.x || now.y !== before.y ? now : null;
      },
      { what: `a drag from ${selector} to move the window` },
    ).catch((error) => {
      if (error.name !== 'TimeoutError') throw error;
      return before;
    });
    return [moved.x - before.x, moved.y - before.y];
  }

  test('drag surfaces move the window; controls and marked elements never do', async () => {
    await hub.driver.executeScript(
      'document.querySelector(".sync-state").setAttribute("data-fo-no-drag", "");',
    );
    const cases = [
      { selector: '.topbar', fx: 0.4, moves: true },
      { selector: '#search', moves: false },
      { selector: '.sync-state', moves: false }, // marked data-fo-no-drag
      { selector: '.profile-button', moves: false },
      // Released away from the button, so it is not clicked either.
      { selector: '.fo-caption-min', moves: false },
      { selector: '.sidebar-top', fy: 0.15, moves: true }, // data-fo-caption-drag
      { selector: '.brand', moves: false }, // a button inside the strip
      { selector: '.topbar', fx: 0.6, moves: true }, // drags still work after all that
    ];
    const start = await windowGeometry(hub.display);
    const travelled = [0, 0];
    for (const { selector, fx, fy, moves } of cases) {
      let moved = await dragFrom(selector, { fx, fy, expectMove: moves });
      // Now and then a synthetic press soon after an earlier window move is not taken up as a
      // drag by the shell (it answers that no button is pressed); a surface that drags does
      // so on the next try, one that must not never does.
      for (let attempt = 1; moves && attempt < 3 && moved[0] === 0 && moved[1] === 0; attempt++) {
        moved = await dragFrom(selector, { fx, fy, expectMove: moves });
      }
      assert.deepEqual(moved, moves ? [100, 50] : [0, 0], selector);
      if (moves) {
        travelled[0] += 100;
        travelled[1] += 50;
        // Every press that must not drag came before one that must (the list ends with one),
        // so a late move of theirs is caught here.
        const now = await windowGeometry(hub.display);
        assert.deepEqual(
          [now.x - start.x, now.y - start.y],
          travelled,
          `where the window stands after ${selector}`,
        );
      }
    }
  });

  // Runs shell/titlebar.js (after its bridge wrapper) afresh in a frame of the hub's own origin whose bridge is `host`
  // (an expression evaluated in the hub page, or null for none), and reports what it built
  // and what it warned once `settled` (an expression over the frame's `warnings`, its `root`
  // and the number of its scripts `loaded`) holds, and whether it came to hold.
  function runInFrame(host, settled) {
    return inPage(
      hub.driver,
      `
      const frame = document.createElement('iframe');
      frame.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:200px';
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      doc.open();
      doc.write('<!doctype html><html><head><title>Frame</title></head><body>' +
        '<header data-fo-caption-host><input></header></body></html>');
      doc.close();
      const warnings = [];
      frame.contentWindow.console.warn = (...parts) => warnings.push(parts.map(String).join(' '));
      const host = ${host};
      if (host) frame.contentWindow.__HOST__ = host;
      // In order, as the pages of the suite load them: the bridge wrapper, then the caption.
      let loaded = 0;
      for (const src of ['/shell/bridge.js', '/shell/titlebar.js']) {
        const script = doc.createElement('script');
        script.async = false;
        script.src = src;
        script.addEventListener('load', () => loaded++);
        doc.body.appendChild(script);
      }
      const root = doc.documentElement;
      const done = () => ${settled};
      for (let i = 0; i < 200 && !done(); i++) await new Promise((r) => setTimeout(r, 25));
      const result = {
        settled: Boolean(done()),
        titlebar: root.dataset.titlebar ?? null,
        mode: frame.contentWindow.FenraTitlebar.mode(),
        groups: doc.querySelectorAll('.fo-caption-buttons').length,
        buttons: doc.querySelectorAll('.fo-caption-btn').length,
        bars: doc.querySelectorAll('.fo-titlebar').length,
        strips: doc.querySelectorAll('.fo-resize-edge').length,
        warnings,
      };
      frame.remove();
      return result;`,
    );
  }

  test("without a bridge the page keeps the desktop's caption and builds nothing", async () => {
    // Every command fails at once without a bridge, so the start routine has run to its end
    // before the caption's script reports that it has loaded.
    const { value } = await runInFrame('null', 'loaded === 2');
    assert.equal(value.settled, true);
    assert.equal(value.titlebar, 'system');
    assert.equal(value.mode, 'system');
    assert.equal(value.groups + value.buttons + value.bars + value.strips, 0);
    assert.deepEqual(
      value.warnings.map((w) => w.split(':')[0]),
      ['[titlebar] get_setting failed', '[titlebar] titlebar_default failed'],
    );
  });

  test('a rejected titlebar_install falls back to system mode with one warning', async () => {
    const { value } = await runInFrame(
      `{
      core: {
        invoke: (name, args) => name === 'titlebar_install'
          ? Promise.reject("The window's native handle is not available.")
          : __HOST__.core.invoke(name, args),
      },
      window: __HOST__.window,
    }`,
      // The failed install's warning is the start routine's last step.
      `warnings.some((w) => w.startsWith('Could not install'))`,
    );
    assert.equal(value.settled, true);
    assert.equal(value.titlebar, 'system');
    assert.equal(value.mode, 'system');
    assert.equal(value.groups, 0, 'the caption buttons were left in place');
    const installWarnings = value.warnings.filter((w) => w.startsWith('Could not install'));
    assert.deepEqual(installWarnings, [
      "Could not install integrated window controls The window's native handle is not available.",
    ]);
    assert.ok(!value.warnings.some((w) => w.includes('titlebar_install')), value.warnings.join('\n'));
  });

  test('a stored "system" choice wins over the default', async () => {
    const stored = await invoke(hub.driver, 'set_setting', { key: 'titlebar', value: 'system' });
    assert.deepEqual(stored, { ok: null });
    await hub.driver.navigate().refresh();
    await eventually(() =>
      hub.driver.executeScript(
        'return typeof window.__HOST__ === "object" && document.documentElement.dataset.titlebar === "system";',
      ),
    );
    const built = await hub.driver.executeScript(`return {
      mode: window.FenraTitlebar.mode(),
      buttons: document.querySelectorAll('.fo-caption-btn').length,
      strips: document.querySelectorAll('.fo-resize-edge').length,
      platform: document.documentElement.dataset.captionPlatform ?? null };`);
    assert.deepEqual(built, { mode: 'system', buttons: 0, strips: 0, platform: null });
  });
});
