// The About fold of the account dialog in the real engine: the build facts of this very
// program, asked afresh at every opening, and "Copy details".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, eventually, inPage, invoke, launchHub } from './harness.mjs';
import { pageProblems, pageReady, watchPage } from './page_fixture.mjs';

describe('the About fold', () => {
  let hub;
  let record;
  const run = (script, ...args) => hub.driver.executeScript(script, ...args);
  const click = (selector) => run('document.querySelector(arguments[0]).click();', selector);
  const foldOpen = () => run('return document.querySelector(".about-fold").open;');

  // Terms and values of every fact list in the fold.
  const shownFacts = () =>
    run(`
    const facts = {};
    for (const dt of document.querySelectorAll('#about-body .about-facts dt')) {
      facts[dt.textContent] = dt.nextElementSibling.textContent;
    }
    return facts;`);

  // What git says about the checkout this program was built from.
  const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  const git = (...args) => execFileSync('git', ['-C', source, ...args], { encoding: 'utf8' }).trim();
  // The build counts staged and unstaged edits to tracked files as changes, not new files.
  const modified = git('status', '--porcelain', '--untracked-files=no') !== '';
  const commit = git('rev-parse', '--short=10', 'HEAD');
  const buildNumber = git('rev-list', '--count', 'HEAD');

  // How the program was configured, from the build's cache: a release batch makes a release,
  // and the build type (or the sanitizers) the profile.
  const cache = readFileSync(path.join(path.dirname(binary), 'CMakeCache.txt'), 'utf8');
  const configured = (name) => new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1] ?? '';
  const batch = configured('FENRA_RELEASE_BATCH');
  const sanitized = /^(ON|TRUE|YES|Y|1)$/i.test(configured('FENRA_SANITIZE'));
  const optimised = ['Release', 'RelWithDebInfo', 'MinSizeRel'].includes(configured('CMAKE_BUILD_TYPE'));
  const profile = sanitized ? 'sanitize' : optimised ? 'release' : 'debug';

  // The program runs in a zone of its own, half an hour off any whole hour, so that the
  // build time is seen to be turned into local time.
  const ZONE = 'Asia/Kolkata';
  const ZONE_OFFSET_MINUTES = 5 * 60 + 30;
  // An instant as the engine's American English shows a medium date and a short time, in
  // the program's zone: "Dec 18, 2026, 5:04 AM".
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const localMediumShort = (iso) => {
    const local = new Date(Date.parse(iso) + ZONE_OFFSET_MINUTES * 60_000);
    const hour = local.getUTCHours();
    const minutes = String(local.getUTCMinutes()).padStart(2, '0');
    return (
      `${MONTHS[local.getUTCMonth()]} ${local.getUTCDate()}, ${local.getUTCFullYear()}, ` +
      `${hour % 12 || 12}:${minutes} ${hour < 12 ? 'AM' : 'PM'}`
    );
  };

  before(async () => {
    hub = await launchHub({ env: { TZ: ZONE } });
    await pageReady(hub.driver);
    await watchPage(hub.driver);
    ({ ok: record } = await invoke(hub.driver, 'about_info'));
  });
  after(async () => {
    await hub?.close();
  });

  test('about_info answers the build facts in order, never failing', async () => {
    // The member order as the page receives it (the driver's own transfer does not keep it).
    const { value: keys } = await inPage(
      hub.driver,
      'return Object.keys(await __HOST__.core.invoke("about_info"));',
    );
    assert.deepEqual(keys, [
      'app',
      'version',
      'suiteVersion',
      'release',
      'build',
      'commit',
      'commitDate',
      'modified',
      'gitState',
      'built',
      'target',
      'profile',
      'webviewShell',
    ]);
    assert.equal(record.app, 'FenraOffice Hub');
    assert.equal(record.version, '0.8.0');
    assert.equal(record.suiteVersion, '0.8.0');
    assert.equal(record.webviewShell, '1.0.0');
    assert.match(record.built, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.match(record.target, /^x86_64-unknown-linux-gnu$/);
    assert.equal(record.modified, modified, 'the edits git sees in the checkout');
    assert.equal(record.gitState, 'clean');
    assert.equal(record.commit, commit);
    assert.equal(record.build, buildNumber);
    assert.equal(record.commitDate, git('log', '-1', '--format=%cI', 'HEAD'));
  });

  test('each opening asks again; closing keeps what is shown', async () => {
    await click('#profileButton');
    // Counts every About section put into the fold.
    await run(`
      window.__aboutFills = 0;
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) if (node.classList?.contains('about-app')) window.__aboutFills += 1;
        }
      }).observe(document.getElementById('about-body'), { childList: true });`);

    await click('.about-fold summary');
    assert.equal(await eventually(() => run('return window.__aboutFills;')), 1);
    assert.equal(
      await run('return document.querySelector("#about-body .about-app").textContent;'),
      'FenraOffice Hub 0.8.0',
    );
    const facts = await shownFacts();
    assert.equal(facts.Suite, 'FenraOffice 0.8.0');
    assert.equal(facts.Release, batch === '' ? 'Development build' : `0.8.0-r${batch}`);
    assert.equal(facts.Build, buildNumber);
    assert.equal(facts.Commit, modified ? `${commit} (with uncommitted changes)` : commit);
    assert.equal(
      facts.Platform,
      profile === 'release' ? 'x86_64-unknown-linux-gnu' : `x86_64-unknown-linux-gnu, ${profile} build`,
    );
    assert.equal(facts['Fenra webview shell'], '1.0.0');
    assert.match(facts.Engine, /^AppleWebKit \d+(\.\d+)*$/);
    assert.equal(facts.Built, localMediumShort(record.built));
    assert.equal(
      await run('return document.querySelector("#about-body .about-build summary").textContent;'),
      'Build details',
    );
    assert.equal(
      await run('return document.querySelectorAll("#about-body .about-update").length;'),
      0,
      'the hub offers no update check',
    );

    await click('.about-fold summary');
    assert.equal(await eventually(async () => !(await foldOpen())), true);
    assert.equal(await run('return document.querySelectorAll("#about-body .about-app").length;'), 1);

    await click('.about-fold summary');
    assert.equal(await eventually(async () => (await run('return window.__aboutFills;')) === 2), true);
    assert.equal(await run('return document.querySelectorAll("#about-body .about-app").length;'), 1);
    assert.equal(
      await run('return document.getElementById("accountDialog").open;'),
      true,
      'the fold does not close the dialog',
    );
  });

  test('"Copy details" copies the six lines and then reads as before', async () => {
    // Watch what reaches the clipboard while still writing to it.
    await run(`
      window.__copied = [];
      const write = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = (text) => { window.__copied.push(text); return write(text); };`);
    // Clicked as a person would: the engine lets a page write the clipboard only in answer to
    // the person's own input, so a click made by a script would always be refused.
    await (await hub.driver.findElement({ css: '#about-body .about-copy' })).click();
    const outcome = await eventually(async () => {
      const label = await run('return document.querySelector("#about-body .about-copy").textContent;');
      return label === 'Copy details' ? null : label;
    });
    assert.equal(outcome, 'Copied');
    const userAgent = await run('return navigator.userAgent;');
    const copied = await run('return window.__copied;');
    assert.deepEqual(copied, [
      [
        'FenraOffice Hub 0.8.0',
        batch === '' ? 'FenraOffice 0.8.0, development build' : `FenraOffice 0.8.0 (0.8.0-r${batch})`,
        `Build ${buildNumber}, commit ${commit}${modified ? ' with uncommitted changes' : ''}`,
        `Built ${record.built} for x86_64-unknown-linux-gnu (${profile})`,
        'Fenra webview shell 1.0.0',
        userAgent,
      ].join('\n'),
    ]);
    assert.equal(
      await eventually(
        async () =>
          (await run('return document.querySelector("#about-body .about-copy").textContent;')) ===
          'Copy details',
        { timeout: 5000 },
      ),
      true,
    );
    assert.equal(
      await run('return document.getElementById("accountDialog").open;'),
      true,
      'copying does not submit the dialog',
    );
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
