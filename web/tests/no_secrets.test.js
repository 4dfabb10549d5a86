'use strict';
// The page never handles the account's credential: no page script, outside its comments,
// names the settings key that holds it, builds the header that carries it, or names its kind.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { readFileSync, readdirSync } = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '..');
const FORBIDDEN = [
  ['the settings key of the credential', /accountToken/],
  ['the header that carries it', /authorization/i],
  ['its kind', /\bbearer\b/i],
];

// The code of a script with its comments blanked out. Strings and template text stay (a
// forbidden word in a string is as bad as in code); a backslash pair outside strings belongs
// to a regular expression and is kept whole, so "\/\/" never starts a comment.
function code(source) {
  let out = '';
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    const next = source[i + 1];
    if (c === '/' && next === '/') {
      while (i < source.length && source[i] !== '\n') i += 1;
    } else if (c === '/' && next === '*') {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
      out += ' ';
    } else if (c === "'" || c === '"' || c === '`') {
      let j = i + 1;
      while (j < source.length && source[j] !== c) j += source[j] === '\\' ? 2 : 1;
      out += source.slice(i, j + 1);
      i = j + 1;
    } else if (c === '\\') {
      out += source.slice(i, i + 2);
      i += 2;
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

// Every script the program ships: those listed for embedding, and any other script in the
// page's folders (a script added but not yet listed is checked too).
function shippedScripts() {
  const cmake = readFileSync(path.join(WEB, '../hub/CMakeLists.txt'), 'utf8');
  const list = /set\(FENRA_WEB_FILES([\s\S]*?)\)/.exec(cmake);
  assert.ok(list, 'hub/CMakeLists.txt lists the page files');
  const listed = list[1].split(/\s+/).filter((name) => name.endsWith('.js') || name.endsWith('.mjs'));
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const relative = prefix + entry.name;
      if (entry.isDirectory()) {
        if (relative !== 'tests') walk(path.join(dir, entry.name), `${relative}/`);
      } else if (/\.m?js$/.test(entry.name)) {
        found.push(relative);
      }
    }
  };
  walk(WEB, '');
  return { listed, all: [...new Set([...listed, ...found])].sort() };
}

test('comments are blanked and everything else is kept', () => {
  const cases = [
    ['// accountToken\nlet a = 1;', false],
    ['/* Authorization: Bearer x */ let a = 1;', false],
    ['const re = /\\/\\//; const k = "accountToken";', true],
    ['const h = `Bearer ${t}`;', true],
    ["const s = 'it\\'s // not a comment accountToken';", true],
    ['headers.AUTHORIZATION = x; // fine', true],
  ];
  for (const [source, flagged] of cases) {
    const hit = FORBIDDEN.some(([, pattern]) => pattern.test(code(source)));
    assert.equal(hit, flagged, source);
  }
});

test('no shipped page script names the credential, its header or its kind', () => {
  const { listed, all } = shippedScripts();
  for (const name of ['shell/account.js', 'shell/about.js', 'app.js', 'core.js']) {
    assert.ok(listed.includes(name), `${name} is embedded`);
  }
  for (const name of all) {
    const text = code(readFileSync(path.join(WEB, name), 'utf8'));
    for (const [what, pattern] of FORBIDDEN) {
      const match = pattern.exec(text);
      assert.equal(
        match,
        null,
        `${name} names ${what}: ${match && text.slice(Math.max(0, match.index - 30), match.index + 30)}`,
      );
    }
  }
});
