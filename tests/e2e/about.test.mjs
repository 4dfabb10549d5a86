// The About fold of the account dialog in the real engine: the build facts of this very
// program, asked afresh at every opening, and "Copy details".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually, inPage, invoke, launchHub } from './harness.mjs';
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

  // What a bug report must say about the commit, worked out from the record.
  const commitText = (words) => record.commit + (record.modified ? words : '');

  // What git says about the checkout this program was built from.
  const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  const git = (...args) => execFileSync('git', ['-C', source, ...args], { encoding: 'utf8' }).trim();

  before(async () => {
    hub = await launchHub();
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
    assert.equal(typeof record.modified, 'boolean');
    assert.equal(record.gitState, 'clean');
    assert.equal(record.commit, git('rev-parse', '--short=10', 'HEAD'));
    assert.equal(record.build, git('rev-list', '--count', 'HEAD'));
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
    assert.equal(facts.Release, record.release || 'Development build');
    assert.equal(facts.Build, record.build || 'not recorded');
    assert.equal(facts.Commit, commitText(' (with uncommitted changes)'));
    assert.equal(
      facts.Platform,
      record.target + (record.profile === 'release' ? '' : `, ${record.profile} build`),
    );
    assert.equal(facts['Fenra webview shell'], '1.0.0');
    assert.match(facts.Engine, /^AppleWebKit \d+(\.\d+)*$/);
    assert.ok(
      facts.Built && facts.Built !== record.built,
      `the build time is shown as a local date: ${facts.Built}`,
    );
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
    await click('#about-body .about-copy');
    const outcome = await eventually(async () => {
      const label = await run('return document.querySelector("#about-body .about-copy").textContent;');
      return label === 'Copy details' ? null : label;
    });
    assert.ok(['Copied', 'Could not reach the clipboard'].includes(outcome), outcome);
    const userAgent = await run('return navigator.userAgent;');
    const copied = await run('return window.__copied;');
    assert.deepEqual(copied, [
      [
        'FenraOffice Hub 0.8.0',
        `FenraOffice 0.8.0${record.release ? ` (${record.release})` : ', development build'}`,
        `Build ${record.build || 'not recorded'}, commit ${commitText(' with uncommitted changes')}`,
        `Built ${record.built} for ${record.target} (${record.profile})`,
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
