'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { follow } = require('../theme.js');

// A root element and a colour-scheme query, enough to watch the attribute change.
function fixture(matches, { legacy = false } = {}) {
  const attributes = new Map();
  const root = {
    setAttribute: (name, value) => attributes.set(name, value),
    removeAttribute: (name) => attributes.delete(name),
  };
  const listeners = [];
  const query = { matches };
  if (legacy) query.addListener = (fn) => listeners.push(fn);
  else query.addEventListener = (type, fn) => type === 'change' && listeners.push(fn);
  const change = (value) => {
    query.matches = value;
    listeners.forEach((fn) => fn());
  };
  return { attributes, root, query, change };
}

test('paints dark or light at once and follows later changes', () => {
  for (const legacy of [false, true]) {
    const f = fixture(true, { legacy });
    follow(f.root, f.query);
    assert.equal(f.attributes.get('data-theme'), 'dark');
    f.change(false);
    assert.equal(f.attributes.has('data-theme'), false, 'light is the bare root');
    f.change(true);
    assert.equal(f.attributes.get('data-theme'), 'dark');
  }
});

test('starts light when the system prefers light', () => {
  const f = fixture(false);
  f.attributes.set('data-theme', 'dark');
  follow(f.root, f.query);
  assert.equal(f.attributes.has('data-theme'), false);
});
