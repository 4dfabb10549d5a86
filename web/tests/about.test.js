'use strict';
// The About section: what it shows and copies for each kind of build, and how it fills its
// element (with a small stand-in DOM; the real engine is exercised end to end).
const { afterEach, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const About = require('../shell/about.js');

const UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

const RELEASED = {
  app: 'FenraOffice Hub',
  version: '0.8.0',
  suiteVersion: '0.8.0',
  release: '0.8.0-r19',
  build: '412',
  commit: '0123456789',
  commitDate: '2026-03-04T10:20:30+01:00',
  modified: false,
  gitState: 'clean',
  built: '2026-03-04T11:00:00Z',
  target: 'x86_64-unknown-linux-gnu',
  profile: 'release',
  webviewShell: '1.0.0',
};
const DEVELOPMENT = { ...RELEASED, release: '', modified: true, profile: 'debug' };
const GIT_FAILED = {
  ...RELEASED,
  release: '',
  build: '',
  commit: 'abcdefabcd',
  commitDate: '',
  modified: true,
  gitState: 'git failed (git rev-parse --short=10 HEAD: fatal: not a git repository)',
};

// The host names its shell as the native side does.
const withShellName = () => {
  beforeEach(() => (globalThis.__HOST__ = { shell: { name: 'Fenra webview shell' } }));
  afterEach(() => delete globalThis.__HOST__);
};

describe('lines (what "Copy details" copies)', () => {
  withShellName();
  test('a release build', () => {
    assert.deepEqual(About.lines(RELEASED, UA), [
      'FenraOffice Hub 0.8.0',
      'FenraOffice 0.8.0 (0.8.0-r19)',
      'Build 412, commit 0123456789',
      'Built 2026-03-04T11:00:00Z for x86_64-unknown-linux-gnu (release)',
      'Fenra webview shell 1.0.0',
      UA,
    ]);
  });

  test('a development build with uncommitted changes', () => {
    const lines = About.lines(DEVELOPMENT, UA);
    assert.equal(lines[1], 'FenraOffice 0.8.0, development build');
    assert.equal(lines[2], 'Build 412, commit 0123456789 with uncommitted changes');
    assert.equal(lines[3], 'Built 2026-03-04T11:00:00Z for x86_64-unknown-linux-gnu (debug)');
  });

  test('a build whose version control failed is never a clean commit', () => {
    assert.equal(
      About.lines(GIT_FAILED, UA)[2],
      `Build not recorded, commit unknown (${GIT_FAILED.gitState})`,
    );
  });
});

describe('facts (what the section shows)', () => {
  withShellName();
  const row = (rows, term) => rows.find(([t]) => t === term)?.[1];

  test('a release build: the release, the commit and the bare platform', () => {
    const shown = About.facts(RELEASED, UA);
    assert.equal(shown.app, 'FenraOffice Hub 0.8.0');
    assert.deepEqual(shown.summary, [
      ['Suite', 'FenraOffice 0.8.0'],
      ['Release', '0.8.0-r19'],
    ]);
    assert.deepEqual(
      shown.build.map(([term]) => term),
      ['Build', 'Commit', 'Committed', 'Built', 'Platform', 'Fenra webview shell', 'Engine'],
    );
    assert.equal(row(shown.build, 'Commit'), '0123456789');
    assert.equal(row(shown.build, 'Platform'), 'x86_64-unknown-linux-gnu');
    assert.equal(row(shown.build, 'Fenra webview shell'), '1.0.0');
    assert.equal(row(shown.build, 'Engine'), 'AppleWebKit 605.1.15');
  });

  // The section's dates in a British locale and a given zone. A process fixes its locale when
  // it starts, so each zone is shown by a node of its own.
  const datesShown = (record, zone) =>
    JSON.parse(
      execFileSync(
        process.execPath,
        [
          '-e',
          `
    const About = require(${JSON.stringify(require.resolve('../shell/about.js'))});
    const rows = Object.fromEntries(About.facts(JSON.parse(process.argv[1]), '').build);
    process.stdout.write(JSON.stringify({ committed: rows.Committed, built: rows.Built }));`,
          JSON.stringify(record),
        ],
        { env: { ...process.env, LC_ALL: 'en_GB.UTF-8', TZ: zone }, encoding: 'utf8' },
      ),
    );

  test('the commit date and the build time are local date-times, not the stored text', () => {
    // Committed 2026-03-04T10:20:30+01:00, built 2026-03-04T11:00:00Z.
    for (const [zone, committed, built] of [
      ['UTC', '4 Mar 2026, 09:20', '4 Mar 2026, 11:00'],
      ['America/Los_Angeles', '4 Mar 2026, 01:20', '4 Mar 2026, 03:00'],
      ['Pacific/Kiritimati', '4 Mar 2026, 23:20', '5 Mar 2026, 01:00'],
    ]) {
      assert.deepEqual(datesShown(RELEASED, zone), { committed, built }, zone);
    }
  });

  test('a development build: "Development build", the changes, the profile', () => {
    const shown = About.facts(DEVELOPMENT, UA);
    assert.equal(row(shown.summary, 'Release'), 'Development build');
    assert.equal(row(shown.build, 'Commit'), '0123456789 (with uncommitted changes)');
    assert.equal(row(shown.build, 'Platform'), 'x86_64-unknown-linux-gnu, debug build');
  });

  test('git failed: unknown commit, no build number, empty rows left out', () => {
    const shown = About.facts({ ...GIT_FAILED, built: 'sometime' }, 'NoEngine/1.0');
    assert.equal(row(shown.build, 'Build'), 'not recorded');
    assert.equal(row(shown.build, 'Commit'), `unknown (${GIT_FAILED.gitState})`);
    assert.equal(row(shown.build, 'Committed'), undefined, 'an empty date is no row');
    assert.equal(row(shown.build, 'Built'), 'sometime', 'an unparsable date stands as it is');
    assert.equal(row(shown.build, 'Engine'), undefined);
  });
});

test('updateWording', () => {
  const cases = [
    [['latest'], 'You have the latest version'],
    [['unreachable'], 'Could not reach the update server'],
    [['managed', 'Updates come from your package manager.'], 'Updates come from your package manager.'],
    [['unsupported'], 'This build cannot update itself'],
    [['available', '0.9.0'], 'Version 0.9.0 is available'],
    [['something else', 'x'], ''],
  ];
  for (const [args, expected] of cases) assert.equal(About.updateWording(...args), expected, args[0]);
});

describe('the shell row', () => {
  afterEach(() => delete globalThis.__HOST__);

  // The name is the host's: the page keeps no copy of it.
  const cases = [
    ['the name the host gives its shell', { shell: { name: 'Other shell' } }, 'Other shell'],
    ['a plain word without a host', undefined, 'Webview shell'],
    ['a plain word when the host names no shell', { core: {} }, 'Webview shell'],
    ['a plain word when the name is not text', { shell: { name: 7 } }, 'Webview shell'],
  ];
  for (const [what, host, term] of cases) {
    test(what, () => {
      if (host) globalThis.__HOST__ = host;
      const rows = Object.fromEntries(About.facts(RELEASED, UA).build);
      assert.equal(rows[term], '1.0.0');
      assert.equal(About.lines(RELEASED, UA)[4], `${term} 1.0.0`);
    });
  }
});

// --- fill, with a stand-in DOM just large enough for the section ---

class FakeElement {
  constructor(doc, tag) {
    Object.assign(this, {
      ownerDocument: doc,
      tagName: tag.toUpperCase(),
      children: [],
      className: '',
      attributes: {},
      listeners: {},
      own: '',
      type: '',
      disabled: false,
      shown: true,
    });
  }

  get textContent() {
    return this.own + this.children.map((c) => c.textContent).join('');
  }

  set textContent(value) {
    this.own = String(value);
    this.children = [];
  }

  appendChild(child) {
    this.children.push(child);
    return child;
  }

  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }

  addEventListener(type, fn) {
    (this.listeners[type] ||= []).push(fn);
  }

  click() {
    return Promise.all((this.listeners.click || []).map((fn) => fn()));
  }

  getClientRects() {
    return this.shown ? [{}] : [];
  }

  all(className) {
    const found = [];
    const walk = (el) => {
      if (el.className.split(' ').includes(className)) found.push(el);
      el.children.forEach(walk);
    };
    this.children.forEach(walk);
    return found;
  }

  one(className) {
    return this.all(className)[0];
  }
}

function fakeDocument() {
  const byId = {};
  const doc = {
    createElement: (tag) => new FakeElement(doc, tag),
    getElementById: (id) => byId[id] || null,
    byId,
  };
  return doc;
}

const pairs = (list) => {
  const out = [];
  for (let i = 0; i < list.children.length; i += 2)
    out.push([list.children[i].textContent, list.children[i + 1].textContent]);
  return out;
};

describe('fill', () => {
  afterEach(() => {
    delete globalThis.__HOST__;
    delete globalThis.checkForUpdates;
  });

  function withHost(invoke) {
    const calls = [];
    globalThis.__HOST__ = {
      core: {
        invoke: (command, args) => {
          calls.push(command);
          return invoke(command, args);
        },
      },
    };
    return calls;
  }

  test('without the bridge, or when the command fails, one sentence replaces the section', async () => {
    const host = fakeDocument().createElement('div');
    host.textContent = 'old content';
    await About.fill(host);
    assert.equal(host.textContent, 'Build details are available in the desktop app.');
    assert.equal(host.children.length, 0);

    withHost(() => Promise.reject('Command about_info not found'));
    await About.fill(host);
    assert.equal(host.textContent, 'The build details could not be read: Command about_info not found');
    withHost(() => Promise.reject(new Error('boom')));
    await About.fill(host);
    assert.equal(host.textContent, 'The build details could not be read: boom');
    await About.fill(null);
  });

  test('lays out the record and asks afresh each time', async () => {
    const calls = withHost(async () => DEVELOPMENT);
    const host = fakeDocument().createElement('div');
    await About.fill(host);
    await About.fill(host);
    assert.deepEqual(calls, ['about_info', 'about_info']);
    assert.equal(host.all('about-app').length, 1, 'the second opening replaced the first');
    assert.equal(host.one('about-app').textContent, 'FenraOffice Hub 0.8.0');
    const [summary, build] = host.all('about-facts');
    assert.deepEqual(pairs(summary), [
      ['Suite', 'FenraOffice 0.8.0'],
      ['Release', 'Development build'],
    ]);
    assert.equal(host.one('about-build').tagName, 'DETAILS');
    assert.equal(host.one('about-build').children[0].textContent, 'Build details');
    assert.deepEqual(
      pairs(build).find(([t]) => t === 'Commit'),
      ['Commit', '0123456789 (with uncommitted changes)'],
    );
    const copy = host.one('about-copy');
    assert.equal(copy.textContent, 'Copy details');
    assert.equal(copy.type, 'button', 'inside a form it must not submit');
    assert.equal(host.one('about-update'), undefined, 'no update controls without checkForUpdates');
  });

  test('an answer that arrives after a newer opening is dropped', async () => {
    const answers = [];
    withHost(() => new Promise((resolve) => answers.push(resolve)));
    const host = fakeDocument().createElement('div');
    const first = About.fill(host);
    const second = About.fill(host);
    answers[1](RELEASED);
    await second;
    answers[0]({ ...RELEASED, app: 'Stale' });
    await first;
    assert.equal(host.all('about-app').length, 1);
    assert.equal(host.one('about-app').textContent, 'FenraOffice Hub 0.8.0');
  });

  test('"Copy details" writes the lines, reports the outcome, and reads as before two seconds later', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    withHost(async () => GIT_FAILED);
    const written = [];
    let clipboardWorks = true;
    const savedNavigator = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
    Object.defineProperty(globalThis, 'navigator', {
      configurable: true,
      value: {
        userAgent: UA,
        clipboard: {
          writeText: async (value) => {
            if (!clipboardWorks) throw new Error('denied');
            written.push(value);
          },
        },
      },
    });
    try {
      const host = fakeDocument().createElement('div');
      await About.fill(host);
      const copy = host.one('about-copy');
      await copy.click();
      // This host names no shell, so the shell line falls back to the generic name.
      assert.deepEqual(written, [
        [
          'FenraOffice Hub 0.8.0',
          'FenraOffice 0.8.0, development build',
          'Build not recorded, commit unknown (git failed (git rev-parse --short=10 HEAD: fatal: not a git repository))',
          'Built 2026-03-04T11:00:00Z for x86_64-unknown-linux-gnu (release)',
          'Webview shell 1.0.0',
          UA,
        ].join('\n'),
      ]);
      assert.equal(copy.textContent, 'Copied');
      t.mock.timers.tick(1999);
      assert.equal(copy.textContent, 'Copied');
      t.mock.timers.tick(1);
      assert.equal(copy.textContent, 'Copy details');

      clipboardWorks = false;
      await copy.click();
      assert.equal(copy.textContent, 'Could not reach the clipboard');
      t.mock.timers.tick(2000);
      assert.equal(copy.textContent, 'Copy details');
    } finally {
      delete globalThis.navigator;
      if (savedNavigator) Object.defineProperty(globalThis, 'navigator', savedNavigator);
    }
  });

  test('update controls: only with checkForUpdates and not on Android; one check at a time', async () => {
    withHost(async () => ({ ...RELEASED, target: 'aarch64-linux-android' }));
    globalThis.checkForUpdates = () => Promise.resolve();
    const doc = fakeDocument();
    const android = doc.createElement('div');
    await About.fill(android);
    assert.equal(android.one('about-update'), undefined);

    withHost(async () => RELEASED);
    let finish;
    const checks = [];
    globalThis.checkForUpdates = (options) => {
      checks.push(options);
      return new Promise((resolve) => {
        finish = resolve;
      });
    };
    const back = (doc.byId['bs-back'] = doc.createElement('button'));
    doc.byId['backstage-back'] = Object.assign(doc.createElement('button'), { shown: false });
    let backClicks = 0;
    back.addEventListener('click', () => {
      backClicks += 1;
    });

    const host = doc.createElement('div');
    await About.fill(host);
    const button = host.one('about-update');
    const status = host.one('about-update-status');
    assert.equal(button.textContent, 'Check for updates');
    assert.equal(status.attributes.role, 'status');

    const pressed = button.click();
    assert.equal(button.disabled, true);
    assert.equal(status.textContent, 'Checking for updates...');
    await button.click();
    assert.equal(checks.length, 1, 'a press while a check runs is ignored');
    assert.equal(checks[0].interactive, true);
    checks[0].report('latest');
    checks[0].report('available', '0.9.0');
    finish();
    await pressed;
    assert.equal(status.textContent, 'Version 0.9.0 is available');
    assert.equal(button.disabled, false);
    assert.equal(backClicks, 1, 'the visible back button is pressed to show the offer');

    globalThis.checkForUpdates = () => Promise.reject(new Error('no network'));
    await button.click();
    assert.equal(status.textContent, 'The check for updates failed');
    assert.equal(button.disabled, false);
  });
});
