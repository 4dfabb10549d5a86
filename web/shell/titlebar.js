// The window caption drawn by the page: chooses between the page's own caption
// ("integrated") and the desktop's ("system"), builds the caption buttons into the page's
// caption row (or a bar of its own), makes the row drag the window, follows the maximised and
// focus state, and asks the host to take the window's frame over. Shared by every page of
// the suite; exposes window.FenraTitlebar.
(function (bridge) {
  'use strict';

  const MODES = ['system', 'integrated'];

  // Fixed order of creation.
  const BUTTONS = [
    { key: 'minimise', className: 'fo-caption-min', label: 'Minimise', layoutName: 'minimize' },
    { key: 'maximise', className: 'fo-caption-max', label: 'Maximise', layoutName: 'maximize' },
    { key: 'close', className: 'fo-caption-close', label: 'Close', layoutName: 'close' },
  ];

  const SVG_NS = 'http://www.w3.org/2000/svg';

  // Breeze's button glyphs on a 16-unit grid.
  const BREEZE_PATHS = {
    minimise: 'M2 4l6 6 6-6',
    maximise: 'M2 10l6-6 6 6',
    restore: 'M2.5 5.5h8v8h-8zM5.5 5.5v-3h8v8h-3',
    close: 'M3 3l10 10M13 3L3 13',
  };

  // Plain line drawings on a 10-unit grid, for when the theme gives no icon.
  const FALLBACK_SHAPES = {
    minimise: [['path', { d: 'M0 5h10' }]],
    maximise: [['rect', { x: '0.5', y: '0.5', width: '9', height: '9' }]],
    restore: [
      ['rect', { x: '0.5', y: '2.5', width: '7', height: '7' }],
      ['path', { d: 'M2.5 2.5V0.5h7v7h-2' }],
    ],
    close: [['path', { d: 'M0 0l10 10M10 0L0 10' }]],
  };

  // Code points of the "Segoe Fluent Icons" and "Segoe MDL2 Assets" fonts.
  const FONT_GLYPHS = {
    minimise: '\uE921',
    maximise: '\uE922',
    restore: '\uE923',
    close: '\uE8BB',
  };

  const THEME_ICON = /^data:image\/png;base64,[A-Za-z0-9+/=]+$/;

  // A press on any of these belongs to the control, never to a window drag.
  const NO_DRAG = [
    'button',
    'a[href]',
    'input',
    'select',
    'textarea',
    'label',
    'summary',
    'details',
    '[role=button]',
    '[role=textbox]',
    '[role=tab]',
    '[role=checkbox]',
    '[role=menuitem]',
    '[contenteditable]',
    '[data-fo-no-drag]',
    '.fo-caption-buttons',
  ].join(',');

  let appearance = {
    platform: 'windows',
    style: 'system',
    layout: ':minimize,maximize,close',
    icons: {},
  };
  let mode = 'system';
  let installed = false;
  let hoverTimer = null;
  let suppressed = false;

  const root = typeof document !== 'undefined' ? document.documentElement : null;

  const invoke = (command, args) =>
    bridge.invoke(command, args, () => new Error('This page does not run under the FenraOffice host'));

  async function tryInvoke(command, args, fallback) {
    try {
      return await invoke(command, args);
    } catch (error) {
      console.warn('[titlebar] ' + command + ' failed:', error);
      return fallback;
    }
  }

  function currentWindow() {
    const host = window.__HOST__;
    if (!host || !host.window || typeof host.window.getCurrentWindow !== 'function') return null;
    return host.window.getCurrentWindow();
  }

  // Window operations answer with promises; a refused one changes nothing and is ignored.
  function ignoreFailure(result) {
    Promise.resolve(result).catch(() => {});
  }

  function isLinux() {
    return appearance.platform === 'linux';
  }

  function svg(viewBox) {
    const element = document.createElementNS(SVG_NS, 'svg');
    element.setAttribute('viewBox', viewBox);
    element.setAttribute('aria-hidden', 'true');
    return element;
  }

  function shape(name, attributes) {
    const element = document.createElementNS(SVG_NS, name);
    for (const [attribute, value] of Object.entries(attributes)) element.setAttribute(attribute, value);
    element.setAttribute('fill', 'none');
    element.setAttribute('stroke', 'currentColor');
    return element;
  }

  function breezeFace(key) {
    const face = svg('0 0 16 16');
    const path = shape('path', { d: BREEZE_PATHS[key] });
    path.setAttribute('stroke-width', '1.5');
    face.appendChild(path);
    return face;
  }

  function fallbackFace(key) {
    const face = svg('0 0 10 10');
    for (const [name, attributes] of FALLBACK_SHAPES[key]) face.appendChild(shape(name, attributes));
    return face;
  }

  function paintButton(button, key, useFont) {
    const icons = appearance.icons && typeof appearance.icons === 'object' ? appearance.icons : {};
    const icon = icons[key];
    if (typeof icon === 'string' && THEME_ICON.test(icon)) {
      const span = document.createElement('span');
      span.className = 'fo-caption-theme-icon';
      span.style.setProperty('--caption-icon', 'url("' + icon + '")');
      button.replaceChildren(span);
    } else if (appearance.style === 'breeze') {
      button.replaceChildren(breezeFace(key));
    } else if (useFont) {
      button.textContent = FONT_GLYPHS[key];
    } else {
      button.replaceChildren(fallbackFace(key));
    }
  }

  function iconFontAvailable() {
    if (appearance.platform !== 'windows') return false;
    const fonts = document.fonts;
    if (!fonts || typeof fonts.check !== 'function') return false;
    try {
      return fonts.check('10px "Segoe Fluent Icons"') || fonts.check('10px "Segoe MDL2 Assets"');
    } catch {
      return false;
    }
  }

  // Places the buttons as the desktop's layout says: names before the colon go into a leading
  // group at the start of the row, those after it into the main group; a button the layout
  // does not name is removed.
  function orderByLayout(bar, group) {
    const [left = '', right = ''] = String(appearance.layout ?? '').split(':');
    const leading = document.createElement('div');
    leading.className = 'fo-caption-buttons fo-caption-leading';
    const byName = new Map(BUTTONS.map((b) => [b.layoutName, group.querySelector('.' + b.className)]));
    const placed = new Set();
    const walk = (names, target) => {
      for (const name of names.split(',')) {
        if (!byName.has(name) || placed.has(name)) continue;
        placed.add(name);
        target.appendChild(byName.get(name));
      }
    };
    walk(left, leading);
    walk(right, group);
    for (const [name, button] of byName) {
      if (!placed.has(name)) button.remove();
    }
    if (leading.children.length > 0) bar.insertBefore(leading, bar.firstChild);
  }

  function buildBar(useFont) {
    const host = document.querySelector('[data-fo-caption-host]');
    let bar = host || document.querySelector('.fo-titlebar');
    if (!bar) {
      bar = document.createElement('div');
      bar.className = 'fo-titlebar';
      const title = document.createElement('span');
      title.className = 'fo-titlebar-title';
      title.textContent = document.title || '';
      bar.appendChild(title);
      document.body.insertBefore(bar, document.body.firstChild);
    }
    root.setAttribute('data-titlebar-mount', host ? 'host' : 'standalone');
    if (!host && !bar.querySelector('.fo-titlebar-drag')) {
      const drag = document.createElement('div');
      drag.className = 'fo-titlebar-drag';
      bar.appendChild(drag);
    }
    // A page that supplies its own buttons keeps them as they are.
    if (bar.querySelector('.fo-caption-buttons')) return bar;

    const group = document.createElement('div');
    group.className = 'fo-caption-buttons';
    for (const kind of BUTTONS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'fo-caption-btn ' + kind.className;
      button.setAttribute('aria-label', kind.label);
      button.tabIndex = isLinux() ? 0 : -1;
      paintButton(button, kind.key, useFont);
      group.appendChild(button);
    }
    bar.appendChild(group);
    if (isLinux()) orderByLayout(bar, group);
    return bar;
  }

  // The frame that a maximised window on the other platform hangs off the screen: 8 device
  // pixels, in CSS pixels.
  function frameOverhang() {
    const ratio = window.devicePixelRatio || 1;
    return Math.round(8 * ratio) / ratio + 'px';
  }

  function wireDragSurfaces(win, bar) {
    const surfaces = [bar, ...document.querySelectorAll('[data-fo-caption-drag]')];
    for (const surface of surfaces) {
      surface.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        const target = event.target;
        if (target && typeof target.closest === 'function' && target.closest(NO_DRAG)) return;
        // The second press of a double click maximises or restores; any other press moves.
        if (event.detail === 2) ignoreFailure(win.toggleMaximize());
        else ignoreFailure(win.startDragging());
      });
    }
  }

  function wireResizeStrips(win) {
    const edges = [
      ['n', 'North'],
      ['nw', 'NorthWest'],
      ['ne', 'NorthEast'],
    ];
    if (isLinux()) {
      edges.push(['s', 'South'], ['w', 'West'], ['e', 'East'], ['sw', 'SouthWest'], ['se', 'SouthEast']);
    }
    for (const [suffix, direction] of edges) {
      let strip = document.querySelector('.fo-resize-' + suffix);
      if (!strip) {
        strip = document.createElement('div');
        strip.className = 'fo-resize-edge fo-resize-' + suffix;
        document.body.appendChild(strip);
      }
      strip.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        const selection = window.getSelection ? window.getSelection() : null;
        if (selection) selection.removeAllRanges();
        // On Linux the host starts the resize from its own edge gesture; the strips only show
        // the pointer and keep the press from the page.
        if (!isLinux() && typeof win.startResizeDragging === 'function') {
          ignoreFailure(win.startResizeDragging(direction));
        }
      });
    }
  }

  async function wire(bar, useFont) {
    const win = currentWindow();
    if (!win) return;
    const minimise = bar.querySelector('.fo-caption-min');
    const maximise = bar.querySelector('.fo-caption-max');
    const close = bar.querySelector('.fo-caption-close');

    wireDragSurfaces(win, bar);
    wireResizeStrips(win);
    if (minimise) minimise.addEventListener('click', () => ignoreFailure(win.minimize()));
    if (maximise) maximise.addEventListener('click', () => ignoreFailure(win.toggleMaximize()));
    if (close) close.addEventListener('click', () => ignoreFailure(win.close()));

    const repaintMaximise = async () => {
      let maximised = false;
      try {
        maximised = Boolean(await win.isMaximized());
      } catch {
        maximised = false;
      }
      if (maximise) {
        paintButton(maximise, maximised ? 'restore' : 'maximise', useFont);
        maximise.setAttribute('aria-label', maximised ? 'Restore' : 'Maximise');
      }
      root.setAttribute('data-window-maximized', maximised ? 'true' : 'false');
      const overhang = appearance.platform === 'windows' && maximised;
      root.style.setProperty('--fo-caption-inset', overhang ? frameOverhang() : '0px');
    };

    const reportMaximise = () => {
      const box = bar.getBoundingClientRect();
      if (box.height > 0) root.style.setProperty('--fo-caption-height', box.height + 'px');
      if (appearance.platform !== 'windows' || !maximise) return;
      if (suppressed || mode !== 'integrated') {
        tryInvoke('titlebar_set_max_button', { x: 0, y: 0, width: 0, height: 0 }, null);
        return;
      }
      const rect = maximise.getBoundingClientRect();
      tryInvoke(
        'titlebar_set_max_button',
        { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
        null,
      );
    };

    await repaintMaximise();
    reportMaximise();
    ignoreFailure(
      win.onResized(async () => {
        await repaintMaximise();
        reportMaximise();
      }),
    );
    ignoreFailure(
      win.onFocusChanged((event) => {
        root.setAttribute('data-window-active', event && event.payload ? 'true' : 'false');
      }),
    );

    if (appearance.platform === 'windows') {
      const stopHover = () => {
        if (hoverTimer !== null) {
          clearInterval(hoverTimer);
          hoverTimer = null;
        }
        if (maximise) maximise.classList.remove('is-hovered');
      };
      bar.addEventListener('mouseenter', () => {
        if (hoverTimer !== null || !maximise) return;
        hoverTimer = setInterval(async () => {
          const hovered = await tryInvoke('titlebar_max_hovered', undefined, false);
          if (hoverTimer !== null) maximise.classList.toggle('is-hovered', Boolean(hovered));
        }, 32);
      });
      bar.addEventListener('mouseleave', stopHover);
      window.addEventListener('blur', stopHover);
    }

    window.addEventListener('resize', reportMaximise);
    reportMaximise();
  }

  // Keeps the window's own background (seen while the page resizes) the page's colour.
  function keepWindowBackground() {
    const win = currentWindow();
    if (!win || typeof win.setBackgroundColor !== 'function') return;
    let last = null;
    const follow = () => {
      try {
        const colour = getComputedStyle(document.body).backgroundColor;
        const match = /rgba?\(([^)]*)\)/.exec(colour || '');
        if (!match) return;
        const rgb = match[1]
          .split(/[\s,/]+/)
          .filter(Boolean)
          .slice(0, 3)
          .map(Number);
        if (rgb.length < 3 || rgb.some((n) => !Number.isFinite(n))) return;
        const rgba = [...rgb, 255];
        const key = rgba.join(',');
        if (key === last) return;
        last = key;
        ignoreFailure(win.setBackgroundColor(rgba));
      } catch {
        // The window keeps its last colour.
      }
    };
    follow();
    new MutationObserver(follow).observe(root, {
      attributes: true,
      attributeFilter: ['class', 'data-theme', 'style'],
    });
    if (typeof window.matchMedia === 'function') {
      const query = window.matchMedia('(prefers-color-scheme: dark)');
      if (typeof query.addEventListener === 'function') query.addEventListener('change', follow);
      else if (typeof query.addListener === 'function') query.addListener(follow);
    }
  }

  async function available() {
    return Boolean(await tryInvoke('titlebar_default', undefined, false));
  }

  async function setMode(next) {
    if (!MODES.includes(next)) return;
    mode = next;
    await tryInvoke('set_setting', { key: 'titlebar', value: next }, null);
  }

  async function adoptModeChooser() {
    const chooser = document.getElementById('titlebar-mode');
    if (!chooser) return;
    if (!(await available())) {
      chooser.hidden = true;
      return;
    }
    chooser.hidden = false;
    chooser.value = mode;
    chooser.addEventListener('change', async () => {
      await setMode(chooser.value);
      if (typeof window.showToast === 'function') {
        window.showToast('Title bar changes when FenraRivo next starts');
      }
    });
  }

  function cornerRadius() {
    const value = appearance.cornerRadius;
    if (typeof value === 'number' && Number.isFinite(value)) return Math.min(16, Math.max(0, value));
    return appearance.style === 'adwaita' ? 12 : 8;
  }

  async function start() {
    if (installed) return;
    installed = true;

    // A choice the person stored wins; otherwise the host's default, which is false when the
    // host cannot be asked, so a page without the bridge leaves the desktop's caption alone.
    const stored = await tryInvoke('get_setting', { key: 'titlebar' }, null);
    if (MODES.includes(stored)) {
      mode = stored;
    } else {
      mode = (await tryInvoke('titlebar_default', undefined, false)) === true ? 'integrated' : 'system';
    }
    root.setAttribute('data-titlebar', mode);
    await adoptModeChooser();
    if (mode !== 'integrated') return;

    const answer = await tryInvoke('titlebar_appearance', undefined, appearance);
    if (answer && typeof answer === 'object') appearance = answer;
    root.setAttribute('data-caption-platform', String(appearance.platform));
    root.setAttribute('data-caption-style', String(appearance.style));
    if (isLinux()) root.style.setProperty('--fo-window-radius', cornerRadius() + 'px');

    const useFont = iconFontAvailable();
    const bar = buildBar(useFont);
    try {
      await wire(bar, useFont);
      await invoke('titlebar_install');
    } catch (error) {
      mode = 'system';
      root.setAttribute('data-titlebar', 'system');
      for (const group of bar.querySelectorAll('.fo-caption-buttons')) group.remove();
      console.warn('Could not install integrated window controls', error);
      return;
    }
    // Hiding or showing the caption moves the maximise button.
    window.addEventListener('fo-titlebar-layout', () => window.dispatchEvent(new Event('resize')));
    if (appearance.platform === 'windows') keepWindowBackground();
  }

  const api = {
    mode: () => mode,
    setTitle(text) {
      const title = document.querySelector('.fo-titlebar-title');
      if (title) title.textContent = text || '';
    },
    suppress(hide) {
      suppressed = Boolean(hide);
      root.setAttribute('data-caption-suppressed', suppressed ? 'true' : 'false');
      window.dispatchEvent(new Event('fo-titlebar-layout'));
    },
    setMode,
    available,
  };

  if (typeof module === 'object' && module && module.exports) {
    module.exports = api;
  } else if (typeof window !== 'undefined') {
    window.FenraTitlebar = api;
  }

  if (typeof document !== 'undefined') {
    const run = () => {
      start().catch((error) => console.warn('[titlebar] start failed:', error));
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
    else run();
  }
})(typeof module === 'object' && module && module.exports ? require('./bridge.js') : globalThis.FenraBridge);
