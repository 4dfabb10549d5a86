// Panes the person can drag wider or narrower. The module never lays anything out: it sets
// one CSS custom property that the page's own stylesheet uses as the pane's width, and it
// remembers that width per machine in local storage.
(function (global) {
  'use strict';

  const PREFIX = 'fenraoffice.pane.';
  const STEP = 16;
  const SHIFT_STEP = 48;

  // Storage may be missing or throw (private modes, a full quota): the pane then simply
  // has no memory.
  function storage() {
    try {
      return global.localStorage || null;
    } catch {
      return null;
    }
  }

  function remembered(key) {
    try {
      const store = storage();
      const text = store ? store.getItem(PREFIX + key) : null;
      if (text === null || text === undefined) return null;
      const width = parseFloat(text);
      return Number.isFinite(width) ? width : null;
    } catch {
      return null;
    }
  }

  function remember(key, width) {
    try {
      const store = storage();
      if (store) store.setItem(PREFIX + key, String(Math.round(width)));
    } catch {
      // no memory, still resizable
    }
  }

  function forget(key) {
    try {
      const store = storage();
      if (store) store.removeItem(PREFIX + key);
    } catch {
      // nothing to forget
    }
  }

  const numberOr = (value, fallback) =>
    typeof value === 'number' && !Number.isNaN(value) ? value : fallback;
  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));

  function resizable(options) {
    const opts = options || {};
    const handle = opts.handle;
    if (!handle) return null;
    const doc = handle.ownerDocument || global.document;
    const root = doc.documentElement;
    const target = opts.target || root;
    const min = numberOr(opts.min, 120);
    const max = numberOr(opts.max, 640);
    const initial = clamp(numberOr(opts.initial, min), min, max);
    const sign = opts.edge === 'end' ? -1 : 1;
    const { variable, key, onChange } = opts;

    let width = initial;
    let drag = null;

    function apply(next, save) {
      width = clamp(next, min, max);
      target.style.setProperty(variable, `${width}px`);
      handle.setAttribute('aria-valuenow', String(Math.round(width)));
      if (save) remember(key, width);
      if (typeof onChange === 'function') onChange(width);
    }

    handle.setAttribute('role', 'separator');
    handle.setAttribute('aria-orientation', 'vertical');
    handle.setAttribute('aria-valuemin', String(Math.round(min)));
    handle.setAttribute('aria-valuemax', String(Math.round(max)));
    if (!handle.hasAttribute('tabindex')) handle.setAttribute('tabindex', '0');
    if (!handle.hasAttribute('aria-label')) handle.setAttribute('aria-label', 'Resize panel');

    const stored = remembered(key);
    apply(stored === null ? initial : stored, false);

    function endDrag(event) {
      if (!drag) return;
      drag = null;
      try {
        handle.releasePointerCapture(event.pointerId);
      } catch {
        // the capture was never taken or is already gone
      }
      root.classList.remove('pane-resizing');
      remember(key, width);
    }

    const listeners = {
      pointerdown(event) {
        if (event.button !== 0) return;
        drag = { x: event.clientX, width };
        try {
          handle.setPointerCapture(event.pointerId);
        } catch {
          // some pointers cannot be captured; the drag still follows the handle
        }
        root.classList.add('pane-resizing');
        event.preventDefault();
      },
      pointermove(event) {
        if (!drag) return;
        apply(drag.width + sign * (event.clientX - drag.x), false);
        event.preventDefault();
      },
      pointerup: endDrag,
      pointercancel: endDrag,
      keydown(event) {
        const step = event.shiftKey ? SHIFT_STEP : STEP;
        let next;
        switch (event.key) {
          case 'ArrowRight':
            next = width + sign * step;
            break;
          case 'ArrowLeft':
            next = width - sign * step;
            break;
          case 'Home':
            next = min;
            break;
          case 'End':
            next = max;
            break;
          case 'Enter':
          case ' ':
            next = initial;
            break;
          default:
            return;
        }
        apply(next, true);
        event.preventDefault();
      },
      dblclick() {
        forget(key);
        apply(initial, false);
      },
    };
    for (const [type, listener] of Object.entries(listeners)) handle.addEventListener(type, listener);

    return {
      set(next) {
        apply(next, true);
      },
      reset() {
        forget(key);
        apply(initial, false);
      },
      width() {
        return width;
      },
      destroy() {
        for (const [type, listener] of Object.entries(listeners)) handle.removeEventListener(type, listener);
      },
    };
  }

  const Panes = { resizable, remembered, forget };
  if (typeof module === 'object' && module && module.exports) module.exports = Panes;
  else global.Panes = Panes;
})(typeof window !== 'undefined' ? window : globalThis);
