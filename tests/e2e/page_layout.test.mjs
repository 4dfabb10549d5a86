// The hub page's layout in the real engine: the resizable sidebar (dragged, keyed,
// remembered), the window-size breakpoints without sideways scrolling, and the theme that
// follows the desktop's colour scheme.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key, Origin } from 'selenium-webdriver';
import { contrast, over, parseColour, pixel } from './colours.mjs';
import { eventually, inPage, launchHub, windowGeometry, x11 } from './harness.mjs';
import {
  SLUGS,
  addDocument,
  fixtureHome,
  pageProblems,
  pageReady,
  reloadPage,
  watchPage,
} from './page_fixture.mjs';
import { startSession, suiteSession } from './session.mjs';

const STORED = 'fenraoffice.pane.hub.sidebar';

const sidebar = (driver) =>
  driver.executeScript(`
  const handle = document.getElementById('sidebar-handle');
  return {
    variable: document.documentElement.style.getPropertyValue('--pane-hub-sidebar'),
    width: document.getElementById('hub-sidebar').getBoundingClientRect().width,
    now: handle.getAttribute('aria-valuenow'),
    stored: localStorage.getItem('${STORED}'),
  };`);

describe('the resizable sidebar', () => {
  let hub;
  suiteSession((session) => ({ hub } = session), {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo'] }),
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('starts at 230 px and describes itself as a separator', async () => {
    assert.deepEqual(await sidebar(hub.driver), { variable: '230px', width: 230, now: '230', stored: null });
    const handle = await hub.driver.executeScript(`
      const h = document.getElementById('sidebar-handle');
      return ['role', 'aria-orientation', 'aria-valuemin', 'aria-valuemax', 'aria-label', 'tabindex']
        .map((name) => h.getAttribute(name));`);
    assert.deepEqual(handle, ['separator', 'vertical', '180', '420', 'Resize the sidebar', '0']);
  });

  test('a drag widens it, saving the width only when the drag ends', async () => {
    const handle = await hub.driver.findElement({ id: 'sidebar-handle' });
    await hub.driver
      .actions()
      .move({ origin: handle })
      .press()
      .move({ x: 30, y: 0, origin: Origin.POINTER })
      .move({ x: 30, y: 0, origin: Origin.POINTER })
      .perform();
    const during = await sidebar(hub.driver);
    assert.equal(during.variable, '290px');
    assert.equal(during.stored, null, 'nothing is saved during the drag');
    assert.equal(
      await hub.driver.executeScript('return document.documentElement.classList.contains("pane-resizing");'),
      true,
    );
    await hub.driver.actions().release().perform();
    assert.deepEqual(await sidebar(hub.driver), { variable: '290px', width: 290, now: '290', stored: '290' });
    assert.equal(
      await hub.driver.executeScript('return document.documentElement.classList.contains("pane-resizing");'),
      false,
    );
    // Far beyond the limit stops at 420.
    await hub.driver
      .actions()
      .move({ origin: handle })
      .press()
      .move({ x: 600, y: 0, origin: Origin.POINTER })
      .release()
      .perform();
    assert.equal((await sidebar(hub.driver)).stored, '420');
  });

  test('keys move it in steps and save each step', async () => {
    await hub.driver.executeScript('document.getElementById("sidebar-handle").focus();');
    const press = (...keys) => {
      const key = keys.pop();
      let actions = hub.driver.actions();
      for (const modifier of keys) actions = actions.keyDown(modifier);
      actions = actions.sendKeys(key);
      for (const modifier of keys) actions = actions.keyUp(modifier);
      return actions.perform();
    };
    await press(Key.HOME);
    assert.equal((await sidebar(hub.driver)).stored, '180');
    for (const [keys, expected] of [
      [[Key.ARROW_RIGHT], '196'],
      [[Key.SHIFT, Key.ARROW_RIGHT], '244'],
      [[Key.ARROW_LEFT], '228'],
      [[Key.END], '420'],
      [[Key.ENTER], '230'],
      [[Key.ARROW_RIGHT], '246'],
    ]) {
      await press(...keys);
      const now = await sidebar(hub.driver);
      assert.deepEqual(
        [now.variable, now.stored, now.now],
        [`${expected}px`, expected, expected],
        String(keys.length),
      );
    }
  });

  test('the width is remembered across a reload; a double click forgets it', async () => {
    await reloadPage(hub.driver);
    assert.deepEqual(await sidebar(hub.driver), { variable: '246px', width: 246, now: '246', stored: '246' });
    const handle = await hub.driver.findElement({ id: 'sidebar-handle' });
    await hub.driver.actions().doubleClick(handle).perform();
    assert.deepEqual(await sidebar(hub.driver), { variable: '230px', width: 230, now: '230', stored: null });
    await reloadPage(hub.driver);
    assert.equal((await sidebar(hub.driver)).variable, '230px');
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});

describe('the panes module in the engine', () => {
  let hub;
  before(async () => {
    hub = await launchHub({ screen: { width: 1280, height: 800 } });
  });
  after(async () => {
    await hub?.close();
  });

  // Builds a pane on a fresh handle and runs steps on it: numbers are pointer moves to that
  // x, 'down'/'up'/'right-down' are presses, strings in brackets are keys.
  const run = (options, steps, storage = 'normal') =>
    inPage(
      hub.driver,
      `
    const [options, steps, storage] = arguments;
    localStorage.removeItem('fenraoffice.pane.probe');
    if (options.remembered !== undefined) localStorage.setItem('fenraoffice.pane.probe', options.remembered);
    const handle = document.createElement('div');
    const target = document.createElement('div');
    document.body.append(handle, target);
    const original = Storage.prototype.getItem;
    const throwing = () => { throw new Error('no storage'); };
    const saved = [Storage.prototype.getItem, Storage.prototype.setItem, Storage.prototype.removeItem];
    if (storage === 'throws') {
      Storage.prototype.getItem = Storage.prototype.setItem = Storage.prototype.removeItem = throwing;
    }
    const seen = [];
    try {
      const pane = Panes.resizable({ handle, target, variable: '--probe', key: 'probe',
        min: 100, max: 400, initial: 200, edge: options.edge, onChange: (w) => seen.push(w) });
      const pointer = (type, x, button = 0) => handle.dispatchEvent(new PointerEvent(type,
        { clientX: x, button, pointerId: 1, bubbles: true, cancelable: true }));
      let x = 0;
      const trace = [];
      for (const step of steps) {
        if (typeof step === 'number') { x = step; pointer('pointermove', x); }
        else if (step === 'down') pointer('pointerdown', x);
        else if (step === 'right-down') pointer('pointerdown', x, 2);
        else if (step === 'up') pointer('pointerup', x);
        else if (step === 'dblclick') handle.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
        else handle.dispatchEvent(new KeyboardEvent('keydown', { key: step.replace(/^shift:/, ''),
          shiftKey: step.startsWith('shift:'), bubbles: true, cancelable: true }));
        trace.push(target.style.getPropertyValue('--probe'));
      }
      Storage.prototype.getItem = saved[0];
      return { trace, stored: original.call(localStorage, 'fenraoffice.pane.probe'),
               width: pane.width(), changes: seen.length };
    } finally {
      [Storage.prototype.getItem, Storage.prototype.setItem, Storage.prototype.removeItem] = saved;
      handle.remove();
      target.remove();
    }`,
      options,
      steps,
      storage,
    );

  test("drags, keys and memory follow the pane's limits", async () => {
    for (const [what, options, steps, expected] of [
      [
        'a drag of +60',
        {},
        [500, 'down', 560, 'up'],
        { trace: ['200px', '200px', '260px', '260px'], stored: '260' },
      ],
      [
        'an end pane grows leftwards',
        { edge: 'end' },
        [500, 'down', 440, 'up'],
        { trace: ['200px', '200px', '260px', '260px'], stored: '260' },
      ],
      [
        'far right stops at max',
        {},
        [500, 'down', 2000, 'up'],
        { trace: ['200px', '200px', '400px', '400px'], stored: '400' },
      ],
      [
        'far left stops at min',
        {},
        [500, 'down', -900, 'up'],
        { trace: ['200px', '200px', '100px', '100px'], stored: '100' },
      ],
      [
        'a right-button press does nothing',
        {},
        [500, 'right-down', 560, 'up'],
        { trace: ['200px', '200px', '200px', '200px'], stored: null },
      ],
      [
        'keys step by 16 or 48',
        {},
        ['ArrowRight', 'shift:ArrowRight', 'ArrowLeft'],
        { trace: ['216px', '264px', '248px'], stored: '248' },
      ],
      ['End, then a double click', {}, ['End', 'dblclick'], { trace: ['400px', '200px'], stored: null }],
      ['remembered 312', { remembered: '312' }, [], { trace: [], stored: '312', width: 312 }],
      [
        'remembered 250px reads as 250',
        { remembered: '250px' },
        [],
        { trace: [], stored: '250px', width: 250 },
      ],
      [
        'remembered 9000 comes back as max',
        { remembered: '9000' },
        [],
        { trace: [], stored: '9000', width: 400 },
      ],
      [
        'not a number counts as nothing',
        { remembered: 'not a number' },
        [],
        { trace: [], stored: 'not a number', width: 200 },
      ],
    ]) {
      const answer = await run(options, steps);
      assert.equal(answer.error, undefined, answer.error);
      const { trace, stored, width } = answer.value;
      const got = { trace, stored };
      if ('width' in expected) got.width = width;
      assert.deepEqual(got, expected, what);
    }
  });

  test('storage that throws on every access still lets the pane be dragged', async () => {
    const answer = await run({}, [500, 'down', 550, 'up', 'End'], 'throws');
    assert.deepEqual(answer.value.trace, ['200px', '200px', '250px', '250px', '400px']);
  });

  test('without a handle nothing is set up', async () => {
    assert.deepEqual(await inPage(hub.driver, 'return Panes.resizable({ variable: "--x", key: "x" });'), {
      value: null,
    });
  });
});

describe('window sizes', () => {
  let hub;
  let id;
  const started = async (session) => {
    ({ hub } = session);
    id = (await windowGeometry(hub.display)).id;
  };
  suiteSession(started, {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo', 'rivo', 'yelt'] }),
    async prepare({ home }) {
      for (let i = 0; i < 6; i++) {
        await addDocument(home, {
          app: 'lumo',
          file: `a-rather-long-document-name-${i}.fnlu`,
          title: `A document title long enough to need cutting short in a narrow column ${i}`,
          minutesAgo: i,
        });
      }
    },
    screen: { width: 1920, height: 1200 },
    watch: true,
  });

  const resize = async (width, height = 800) => {
    await x11(hub.display, 'xdotool', ['windowsize', id, String(width), String(height)]);
    assert.ok(
      await eventually(async () => (await hub.driver.executeScript('return innerWidth;')) === width),
      `the page did not reach ${width} px`,
    );
  };

  // Measured a few frames later, once the page has answered its new size (the table picks
  // its columns in the frame after it learns its width).
  const layout = () =>
    inPage(
      hub.driver,
      `
    for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
    const grid = document.querySelector('.content-grid');
    const shown = (el) => !!el && getComputedStyle(el).display !== 'none';
    const main = document.querySelector('.main-column').getBoundingClientRect();
    const rail = document.querySelector('.right-rail').getBoundingClientRect();
    const table = document.getElementById('recentTable');
    return {
      sideways: document.documentElement.scrollWidth > innerWidth || grid.scrollWidth > grid.clientWidth
        || table.scrollWidth > table.clientWidth,
      owner: shown(document.querySelector('.recent-head > :nth-child(5)')),
      sync: shown(document.querySelector('.sync-state')),
      railUnder: rail.top >= main.bottom,
    };`,
    );

  for (const [width, expected] of [
    [1600, { owner: true, sync: true, railUnder: false }],
    [1366, { owner: true, sync: true, railUnder: false }],
    // Just above the step the six columns do not fit beside the rail: the owner goes first.
    [1221, { owner: false, sync: true, railUnder: false }],
    [1100, { owner: false, sync: false, railUnder: false }],
    [1000, { owner: false, sync: false, railUnder: true }],
    [960, { owner: false, sync: false, railUnder: true }],
  ]) {
    test(`${width} px wide`, async () => {
      await resize(width);
      await hub.driver.executeScript(
        'localStorage.clear(); document.documentElement.style.removeProperty("--pane-hub-sidebar");',
      );
      const { value: now } = await layout();
      assert.deepEqual(now, { sideways: false, ...expected });
      // The sidebar at its widest leaves the content to shrink, never to scroll sideways.
      await hub.driver.executeScript(
        'document.documentElement.style.setProperty("--pane-hub-sidebar", "420px");',
      );
      assert.equal((await layout()).value.sideways, false, 'a 420 px sidebar scrolls sideways');
    });
  }

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});

describe('the theme follows the desktop', () => {
  for (const [what, env, expected] of [
    ['light by default', {}, { theme: null, accent: '#0969e8', onAccent: '#ffffff', surface: '#ffffff' }],
    [
      'dark from GTK_THEME=Adwaita:dark',
      { GTK_THEME: 'Adwaita:dark' },
      { theme: 'dark', accent: '#3399fb', onAccent: '#072033', surface: '#16213e' },
    ],
  ]) {
    test(what, async () => {
      const hub = await launchHub({ env, screen: { width: 1280, height: 800 } });
      try {
        await watchPage(hub.driver);
        const answer = await hub.driver.executeScript(`
          const root = document.documentElement;
          const token = (name) => getComputedStyle(root).getPropertyValue(name).trim();
          return { theme: root.getAttribute('data-theme'), accent: token('--fo-ui-accent'),
                   onAccent: token('--fo-ui-on-accent'), surface: token('--fo-ui-surface') };`);
        assert.deepEqual(answer, expected);
        // Any other value of the attribute is the light palette.
        const other = await hub.driver.executeScript(`
          document.documentElement.setAttribute('data-theme', 'sepia');
          return getComputedStyle(document.documentElement).getPropertyValue('--fo-ui-surface').trim();`);
        assert.equal(other, '#ffffff');
        assert.deepEqual(await pageProblems(hub.driver), []);
      } finally {
        await hub.close();
      }
    });
  }
});

describe('the screens people have: a wide monitor and a common laptop', () => {
  // The hub fitted to a screen of that size, with every app installed and a few documents.
  const hubOn = (width, height) =>
    startSession({
      home: () => fixtureHome({ apps: SLUGS }),
      async prepare(started) {
        for (let i = 0; i < 4; i++) {
          await addDocument(started.home, {
            app: 'lumo',
            file: `note-${i}.fnlu`,
            title: `Note ${i}`,
            minutesAgo: i,
          });
        }
      },
      screen: { width, height },
      page: true,
    });

  test('2560 px wide: the app cards use the width, eight to one row, each at least 152 px', async () => {
    const { hub, close } = await hubOn(2560, 1440);
    try {
      const { id } = await windowGeometry(hub.display);
      await x11(hub.display, 'xdotool', ['windowsize', id, '2560', '1400']);
      assert.ok(
        await eventually(async () => (await hub.driver.executeScript('return innerWidth;')) === 2560),
      );
      await inPage(
        hub.driver,
        'for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));',
      );
      const cards = await hub.driver.executeScript(`
        return Array.from(document.querySelectorAll('.app-card'), (card) => {
          const r = card.getBoundingClientRect();
          return { top: Math.round(r.top), width: r.width };
        });`);
      assert.equal(cards.length, 8);
      assert.deepEqual(new Set(cards.map((c) => c.top)).size, 1, JSON.stringify(cards));
      assert.ok(
        cards.every((c) => c.width >= 152),
        JSON.stringify(cards),
      );
      // The recent table's app icon is the size of the document icon.
      const icons = await hub.driver.executeScript(`
        return Array.from(document.querySelector('.recent-row').querySelectorAll('img'), (img) => {
          const s = getComputedStyle(img);
          return [s.width, s.borderRadius];
        });`);
      assert.deepEqual(icons, [
        ['29px', '7px'],
        ['29px', '7px'],
      ]);
    } finally {
      await close();
    }
  });

  test('1366 × 768: the first recent documents show without scrolling', async () => {
    const { hub, close } = await hubOn(1366, 768);
    try {
      const { value } = await inPage(
        hub.driver,
        `
        for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
        const grid = document.querySelector('.content-grid');
        const rows = Array.from(document.querySelectorAll('.recent-row'), (row) => row.getBoundingClientRect().bottom);
        return { viewport: innerHeight, scrolled: grid.scrollTop, bottom: grid.getBoundingClientRect().bottom, rows };`,
      );
      assert.equal(value.scrolled, 0);
      assert.ok(value.viewport <= 768, `a viewport ${value.viewport} px high`);
      assert.ok(value.rows.length === 4);
      assert.ok(
        value.rows[0] <= value.bottom,
        `the first row ends at ${value.rows[0]}, the view at ${value.bottom}`,
      );
    } finally {
      await close();
    }
  });

  test('1100 px wide with nothing remembered: the sidebar starts at 200 px and follows the window', async () => {
    const { hub, close } = await startSession({
      home: () => fixtureHome({ apps: ['lumo'] }),
      screen: { width: 1100, height: 800 },
      page: true,
    });
    try {
      const sidebar = () =>
        hub.driver.executeScript(`
        return [document.getElementById('hub-sidebar').getBoundingClientRect().width,
                document.getElementById('sidebar-handle').getAttribute('aria-valuenow'), innerWidth];`);
      const [width, now, viewport] = await sidebar();
      assert.ok(viewport <= 1220, `a viewport ${viewport} px wide`);
      assert.deepEqual([width, now], [200, '200']);
      // Wider than 1220 px, the wider default.
      const { id } = await windowGeometry(hub.display);
      await x11(hub.display, 'xdotool', ['windowsize', id, '1300', '800']);
      await eventually(
        async () => {
          const s = await sidebar();
          return s[2] > 1220 ? s : null;
        },
        { what: `the window ${id} to grow` },
      );
      await eventually(async () => (await sidebar())[0] === 230, {
        what: async () => `the sidebar to be 230 px wide, while it measures ${await sidebar()}`,
      });
    } finally {
      await close();
    }
  });
});

describe('what stands out: the first paint and the toast', () => {
  for (const [theme, env] of [
    ['light', {}],
    ['dark', { GTK_THEME: 'Adwaita:dark' }],
  ]) {
    test(`${theme}: the toast stands clear of the page, its text clear of the toast`, async () => {
      const hub = await launchHub({ env, screen: { width: 1280, height: 800 } });
      try {
        await pageReady(hub.driver);
        assert.equal(
          await hub.driver.executeScript('return document.documentElement.dataset.theme ?? "light";'),
          theme,
        );
        // The page where the toast will show, before it shows.
        const [x, y] = await hub.driver.executeScript(
          'return [Math.round(innerWidth / 2), innerHeight - 44];',
        );
        const page = await pixel(hub.driver, x, y);
        // A row id the host no longer lists: its answer is a toast.
        await hub.driver.executeScript(`
          const row = document.createElement('button');
          row.hidden = true;
          row.dataset.recent = 'r0000000000000000';
          document.body.append(row);
          row.click();
          row.remove();`);
        const toast = await eventually(() =>
          hub.driver.executeScript(`
            const toast = document.getElementById('toast');
            const s = getComputedStyle(toast);
            return toast.classList.contains('show') && s.opacity === '1'
              ? { background: s.backgroundColor, color: s.color } : null;`),
        );
        assert.ok(toast, 'no toast');
        const ground = over(parseColour(toast.background), page);
        const ink = over(parseColour(toast.color), ground);
        assert.ok(
          contrast(ground, page) >= 3,
          `toast ${ground} on page ${page}: ${contrast(ground, page).toFixed(2)}:1`,
        );
        assert.ok(
          contrast(ink, ground) >= 4.5,
          `text ${ink} on ${ground}: ${contrast(ink, ground).toFixed(2)}:1`,
        );
      } finally {
        await hub.close();
      }
    });
  }

  test('the markup starts signed out, before any script has run', async () => {
    const hub = await launchHub({ screen: { width: 1280, height: 800 } });
    try {
      const { value } = await inPage(
        hub.driver,
        `const text = await (await fetch('./index.html')).text();
         const doc = new DOMParser().parseFromString(text, 'text/html');
         return [...doc.getElementById('accountStateButton').classList];`,
      );
      assert.deepEqual(value, ['account-state', 'signed-out']);
    } finally {
      await hub.close();
    }
  });
});
