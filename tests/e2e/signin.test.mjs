// Signing in from the hub page, end to end in the real engine: the account dialog, the page
// account module, the native commands, a real Secret Service, a stand-in account site that
// checks the proof key, and a stand-in browser that follows its consent page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appId, eventually, inPage, readSettings } from './harness.mjs';
import { poll } from './processes.mjs';
import { pageProblems, reloadPage, toastAfter, toastText } from './page_fixture.mjs';
import { accountSession } from './fixtures/account_session.mjs';
import { suiteSession } from './session.mjs';

const SIGNED_OUT_COPY = 'Sign in through your browser to connect this Hub to your FenraOffice account.';

describe('signing in through the browser', () => {
  let hub;
  let home;
  let keyring;
  let site;
  let browser;
  const run = (script, ...args) => hub.driver.executeScript(script, ...args);
  const click = (selector) => run('document.querySelector(arguments[0]).click();', selector);
  const token = () => keyring.lookup(['application', appId]);

  // Everything the dialog's text says from now on, in order.
  const recordDialog = () =>
    run(`
    window.__dialogSaid = [];
    const copy = document.getElementById('accountDialogCopy');
    window.__dialogWatch?.disconnect();
    window.__dialogWatch = new MutationObserver(() => {
      const said = window.__dialogSaid;
      if (said[said.length - 1] !== copy.textContent) said.push(copy.textContent);
    });
    window.__dialogWatch.observe(copy, { childList: true, characterData: true, subtree: true });`);
  const dialogSaid = () => run('return window.__dialogSaid;');
  const dialogOpen = () => run('return document.getElementById("accountDialog").open;');

  async function pressSignIn() {
    await click('#profileButton');
    assert.equal(await dialogOpen(), true);
    await recordDialog();
    await click('#accountForm button.primary');
  }

  async function signInThroughDialog() {
    const toast = await toastAfter(hub.driver, pressSignIn, 'Signed in');
    assert.equal(toast, 'Signed in as Grace Hopper.');
  }

  // The account view as a person sees it.
  const accountView = () =>
    run(`
    const text = (id) => document.getElementById(id).textContent.trim();
    return {
      profile: text('profileName'),
      avatar: text('profileAvatar'),
      welcome: text('welcomeName'),
      stateTitle: text('accountStateTitle'),
      stateText: text('accountStateText'),
      signedOutLook: document.getElementById('accountStateButton').classList.contains('signed-out'),
      signOutHidden: document.getElementById('signOutButton').hidden,
      workspaces: Array.from(document.querySelectorAll('#workspaceNav button'), (b) => ({
        text: b.textContent.trim(), kind: b.dataset.workspace ?? null, title: b.title || null })),
      upcoming: Array.from(document.querySelectorAll('#upcomingList .upcoming-item'), (b) => ({
        source: b.dataset.upcoming, mark: b.querySelector('.upcoming-mark').className,
        title: b.querySelector('strong').textContent, when: b.querySelector('small').textContent })),
      upcomingEmpty: document.querySelector('#upcomingList .upcoming-empty strong')?.textContent ?? null,
    };`);

  // Where a leaked credential could sit on the page's side.
  const pageAndStorage = () =>
    run(`
    return document.documentElement.outerHTML + JSON.stringify(localStorage) + JSON.stringify(sessionStorage);`);

  suiteSession(
    (session) => ({ hub, home, keyring, site, browser } = session),
    accountSession({ browser: {}, watch: true }),
  );

  test('signed out at start: nothing is asked of the site', async () => {
    const view = await accountView();
    assert.equal(view.profile, 'FenraOffice account');
    assert.equal(view.avatar, 'FO');
    assert.equal(view.signedOutLook, true);
    assert.equal(view.signOutHidden, true);
    assert.deepEqual(view.workspaces, [{ text: '♧Sign in to see workspaces', kind: null, title: null }]);
    assert.equal(view.upcomingEmpty, 'Sign in to see upcoming work');
    assert.deepEqual(site.requests, []);
    // The build wrote its account host into the page; the settings file's site overrides it.
    const sites = await inPage(hub.driver, 'return [Account.DEFAULT_SITE, await Account.site()];');
    assert.deepEqual(sites.value, [
      `https://${process.env.FENRA_ACCOUNT_HOST || 'account.fenraoffice.example'}`,
      site.url,
    ]);
  });

  test("a refused consent stays in the dialog with the site's words, and trying again signs in", async () => {
    site.refusal = 'You turned the request down.';
    await pressSignIn();
    const failed = await eventually(
      async () => {
        const said = await dialogSaid();
        return said.at(-1) === site.refusal ? said : null;
      },
      { timeout: 30000 },
    );
    assert.deepEqual(failed, [
      'Waiting for your browser…',
      'Waiting for your browser...',
      'Finishing...',
      'You turned the request down.',
    ]);
    assert.equal(await dialogOpen(), true);
    assert.equal(await run('return document.querySelector("#accountForm button.primary").disabled;'), false);
    assert.equal(site.issued.length, 0);

    site.refusal = null;
    await recordDialog();
    const toast = await toastAfter(hub.driver, () => click('#accountForm button.primary'), 'Signed in');
    assert.equal(toast, 'Signed in as Grace Hopper.');
    assert.deepEqual(await dialogSaid(), [
      'Waiting for your browser…',
      'Waiting for your browser...',
      'Finishing...',
      'Grace Hopper is signed in on this Hub.',
    ]);
    assert.equal(await dialogOpen(), false);

    // What the consent page was asked, and what the browser was given.
    const consent = site.consents.at(-1);
    assert.equal(consent.app, 'hub');
    assert.match(consent.device, /^FenraOffice Hub on \S+/);
    assert.match(consent.redirect, /^http:\/\/127\.0\.0\.1:\d+\/callback$/);
    assert.match(consent.challenge, /^[A-Za-z0-9_-]{43}$/);
    assert.match(consent.state, /^[A-Za-z0-9_-]{22}$/);
    assert.notEqual(consent.state, site.consents[0].state, 'every attempt has its own state');
    const log = await browser.log();
    assert.ok(
      log.some((line) => line.startsWith(`open ${site.url}/account/authorize/?redirect=`)),
      log.join('\n'),
    );
    assert.ok(
      log.some((line) => line.startsWith('shown 200 http://127.0.0.1:')),
      log.join('\n'),
    );
  });

  test('signed in: the name, the initials, the workspaces and the upcoming work', async () => {
    const view = await eventually(async () => {
      const shown = await accountView();
      return shown.upcoming.length ? shown : null;
    });
    assert.equal(view.profile, 'Grace Hopper');
    assert.equal(view.avatar, 'GH');
    assert.equal(view.welcome, 'Grace');
    assert.equal(view.stateTitle, 'Signed in to FenraOffice');
    assert.equal(view.stateText, 'Your account and plan are connected.');
    assert.equal(view.signedOutLook, false);
    assert.equal(view.signOutHidden, false);
    assert.deepEqual(view.workspaces, [
      { text: '▣Launch plan', kind: 'hollo', title: null },
      { text: '♧Reading list', kind: 'vinta', title: 'Shared by Ada' },
    ]);
    assert.deepEqual(view.upcoming, [
      {
        source: 'hollo',
        mark: 'upcoming-mark hollo',
        title: 'Design review',
        when: 'Launch plan · Tomorrow',
      },
      {
        source: 'vinta',
        mark: 'upcoming-mark vinta',
        title: 'Someday task',
        when: 'Reading list · Upcoming',
      },
    ]);
  });

  test('the credential is in the Secret Service only', async () => {
    const issued = site.issued.at(-1);
    assert.equal(await token(), issued);
    const settings = await readSettings(home);
    assert.ok(!JSON.stringify(settings).includes(issued), JSON.stringify(settings));
    assert.equal(settings.accountState.name, 'Grace Hopper');
    assert.deepEqual(settings.accountState.plan, { slug: 'team', name: 'Team' });
    assert.ok(!(await pageAndStorage()).includes(issued));
    // The calls that carry it reached the site with it.
    const carried = site.requests
      .filter((r) => r.headers.authorization === `Bearer ${issued}`)
      .map((r) => r.url);
    assert.ok(
      carried.includes('/api/whoami/') && carried.includes('/api/hollo/hub/summary/'),
      carried.join(' '),
    );
  });

  test('signing out clears the credential, the remembered account and the view', async () => {
    const issued = site.issued.at(-1);
    await click('#profileButton');
    assert.equal(
      await run('return document.getElementById("accountDialogCopy").textContent;'),
      'Grace Hopper is signed in on this Hub.',
    );
    await click('#signOutButton');
    assert.equal(
      await eventually(async () => (await toastText(hub.driver)) === 'Signed out of FenraOffice Hub.'),
      true,
    );
    assert.equal(await dialogOpen(), false);
    const view = await accountView();
    assert.equal(view.profile, 'FenraOffice account');
    assert.equal(view.avatar, 'FO');
    assert.equal(view.welcome, 'Grace', 'the welcome name is left as it is');
    assert.equal(view.stateTitle, 'Sign in to FenraOffice');
    assert.equal(view.signedOutLook, true);
    assert.equal(view.signOutHidden, true);
    assert.deepEqual(
      view.workspaces.map((w) => w.text),
      ['♧Sign in to see workspaces'],
    );
    assert.deepEqual(view.upcoming, []);
    assert.equal(view.upcomingEmpty, 'Sign in to see upcoming work');
    assert.equal(
      await run('return document.getElementById("accountDialogCopy").textContent;'),
      SIGNED_OUT_COPY,
    );

    assert.equal(await token(), null);
    const settings = await readSettings(home);
    assert.equal(settings.accountState, undefined);
    assert.equal(settings.accountSite, site.url, 'the site address stays');
    assert.ok(
      site.requests.some(
        (r) =>
          r.method === 'POST' && r.url === '/api/sign-out/' && r.headers.authorization === `Bearer ${issued}`,
      ),
    );
  });

  test('a 401 from who-am-I ends the session', async () => {
    await signInThroughDialog();
    assert.ok(await token());
    site.revokeAll();
    await reloadPage(hub.driver);
    // The page is ready before the who-am-I call answers; the account follows it.
    const ended = await poll(
      async () => (await inPage(hub.driver, 'return Account.sessionEnded();')).value,
      'the session to end',
    );
    assert.equal(ended.reason, 'The site no longer recognises this device.');
    const view = await accountView();
    assert.equal(view.profile, 'FenraOffice account');
    assert.deepEqual(
      view.workspaces.map((w) => w.text),
      ['♧Sign in to see workspaces'],
    );
    assert.equal(await token(), null);
    assert.equal((await readSettings(home)).accountState, undefined);
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
