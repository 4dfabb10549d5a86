'use strict';
// The program serves only the files the build embeds (hub/CMakeLists.txt): every file the
// page loads, from index.html or by a module's import, must be among them.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { readFileSync } = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '..');
const read = (file) => readFileSync(path.join(WEB, file), 'utf8');

function embedded() {
  const cmake = readFileSync(path.join(WEB, '..', 'hub', 'CMakeLists.txt'), 'utf8');
  const list = /set\(FENRA_WEB_FILES\s+([^)]*)\)/.exec(cmake);
  assert.ok(list, 'hub/CMakeLists.txt lists the page files in FENRA_WEB_FILES');
  return new Set(list[1].split(/\s+/).filter(Boolean));
}

// The files the page loads: the page's own references, then each module's imports in turn.
function loaded() {
  const found = new Set();
  const pending = [];
  const add = (file) => {
    const name = path.posix.normalize(file);
    if (found.has(name)) return;
    found.add(name);
    if (name.endsWith('.js')) pending.push(name);
  };
  for (const [, file] of read('index.html').matchAll(/(?:src|href)="\.\/([^"]+)"/g)) add(file);
  while (pending.length) {
    const file = pending.pop();
    for (const [, relative] of read(file).matchAll(/^\s*(?:import|export)\b[^;]*?from\s+'(\.[^']+)'/gms)) {
      add(path.posix.join(path.posix.dirname(file), relative));
    }
  }
  return found;
}

test('every file the page loads is built into the program', () => {
  const files = loaded();
  // The walk itself reaches the modules behind app.js.
  for (const file of ['app.js', 'core.js', 'render.js', 'shell/bridge.js']) assert.ok(files.has(file), file);
  const built = embedded();
  assert.deepEqual(
    [...files].filter((file) => !built.has(file)),
    [],
  );
});
