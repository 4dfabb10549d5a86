// Sign-in attempts that the person ends, replaces or lets run out, in the real engine: the
// account dialog, the page account module, the native listener, a real Secret Service, the
// stand-in account site, and a stand-in browser that only notes the consent address, so that
// each test plays the person's approval (or a hostile local process) itself.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { appId, binary, eventually, writeSettings } from './harness.mjs';
import { hubProcessId, listeningPorts } from './processes.mjs';
import { pageProblems, toastAfter } from './page_fixture.mjs';
import { accountSession } from './fixtures/account_session.mjs';
import { suiteSession } from './session.mjs';
import { redirect, refusesConnections } from './fixtures/loopback.mjs';

const SIGNED_OUT_COPY = 'Sign in through your browser to connect this Hub to your FenraOffice account.';
const SIGNED_IN_COPY = 'Grace Hopper is signed in on this Hub.';
const MISMATCH = 'That sign-in did not match the one this app started.';
const TIMED_OUT = 'Time ran out before your browser came back.';
const FORGED = 'Your account is suspended. Call 555 0100.';

// The person's browser going to a consent address and following the site back to the hub.
// Answers the status the loopback listener gave, or "refused" when nothing listens there.
async function approve(consent) {
  try {
    const response = await fetch(consent.url, { redirect: 'follow', signal: AbortSignal.timeout(15000) });
    await response.text();
    return response.status;
  } catch {
    return 'refused';
  }
}

// The page, the dialog and the browser's log, driven the way a person would.
function signInDriver(hub, browser) {
  const run = (script, ...args) => hub.driver.executeScript(script, ...args);
  // A real click, with the user activation that the clipboard asks for.
  const press = async (id) => (await hub.driver.findElement({ id })).click();

  // The consent addresses the browser was given, oldest first.
  const consents = () => browser.consents();

  return {
    run,
    press,
    consents,
    // What the dialog shows.
    dialog: () =>
      run(`
      const el = (id) => document.getElementById(id);
      return {
        open: el('accountDialog').open,
        copy: el('accountDialogCopy').textContent,
        waiting: !el('signInWait').hidden,
        timeLeft: el('signInTimeLeft').textContent,
        cancel: !el('signInCancelButton').hidden,
        copyLink: !el('copyLinkButton').hidden,
        copyLabel: el('copyLinkButton').textContent,
        link: el('signInLink').hidden ? null : el('signInLink').value,
        signOut: !el('signOutButton').hidden,
        primary: el('signInButton').textContent,
        primaryDisabled: el('signInButton').disabled,
        focused: document.activeElement?.id || null,
      };`),
    // Everything the dialog's text says from now on, in order.
    recordDialog: () =>
      run(`
      window.__dialogSaid = [];
      const copy = document.getElementById('accountDialogCopy');
      window.__dialogWatch?.disconnect();
      window.__dialogWatch = new MutationObserver(() => {
        const said = window.__dialogSaid;
        if (said[said.length - 1] !== copy.textContent) said.push(copy.textContent);
      });
      window.__dialogWatch.observe(copy, { childList: true, characterData: true, subtree: true });`),
    dialogSaid: () => run('return window.__dialogSaid;'),
    // Every toast from now on.
    recordToasts: () =>
      run(`
      window.__toasts = [];
      window.__toastWatch?.disconnect();
      const toast = document.getElementById('toast');
      window.__toastWatch = new MutationObserver(() => window.__toasts.push(toast.textContent));
      window.__toastWatch.observe(toast, { childList: true, characterData: true, subtree: true });`),
    toasts: () => run('return window.__toasts;'),
    async openDialog() {
      if (!(await run('return document.getElementById("accountDialog").open;'))) await press('profileButton');
    },
    // Opens the dialog (when closed), presses "Sign in through browser" and waits until the
    // browser has the new attempt's consent address and the dialog counts down.
    async startAttempt() {
      const before = (await consents()).length;
      await this.openDialog();
      await press('signInButton');
      const consent = await eventually(async () => (await consents())[before], { timeout: 15000 });
      assert.ok(consent, 'the browser was given a consent address');
      const waiting = await eventually(async () => (await this.dialog()).waiting, { timeout: 15000 });
      assert.equal(waiting, true, 'the dialog waits for the browser');
      return consent;
    },
    signedInAs: () => run('return document.getElementById("profileName").textContent;'),
    // What the clipboard holds, pasted with Ctrl+V into a field put in the open dialog for
    // the purpose (the page may write the clipboard, but not read it).
    async pasted() {
      await run(`
        const field = document.createElement('textarea');
        field.id = 'pasteProbe';
        document.getElementById('accountForm').append(field);`);
      try {
        await (await hub.driver.findElement({ id: 'pasteProbe' })).click();
        await hub.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
        return await eventually(() => run('return document.getElementById("pasteProbe").value;'), {
          timeout: 5000,
        });
      } finally {
        await run('document.getElementById("pasteProbe").remove();');
      }
    },
  };
}

describe('sign-in attempts in the account dialog', () => {
  let hub;
  let home;
  let keyring;
  let site;
  let browser;
  let page;
  const token = () => keyring.lookup(['application', appId]);

  const started = (session) => {
    ({ hub, home, keyring, site, browser } = session);
    page = signInDriver(hub, browser);
  };
  suiteSession(started, accountSession({ browser: { follow: false }, watch: true }));

  // Plays the person approving `consent` and waits for the hub to show them signed in.
  async function approveAndSignIn(consent) {
    // An earlier test's "Signed in" toast may still be showing; only this sign-in's counts.
    const toast = await toastAfter(
      hub.driver,
      async () => assert.equal(await approve(consent), 200),
      'Signed in',
    );
    assert.equal(toast, 'Signed in as Grace Hopper.');
  }

  test('while the browser is awaited the dialog counts down from 5:00 and offers Cancel and Copy link', async () => {
    await page.openDialog();
    await page.recordDialog();
    await page.startAttempt();
    const shown = await page.dialog();
    assert.equal(shown.copy, 'Waiting for your browser...');
    assert.match(shown.timeLeft, /^[45]:[0-5]\d$/);
    assert.deepEqual(
      [shown.cancel, shown.copyLink, shown.signOut, shown.primaryDisabled],
      [true, true, false, false],
    );
    assert.deepEqual(await page.dialogSaid(), ['Waiting for your browser…', 'Waiting for your browser...']);
    const counted = await eventually(
      async () => {
        const left = (await page.dialog()).timeLeft;
        return left !== shown.timeLeft ? left : null;
      },
      { timeout: 5000 },
    );
    assert.ok(counted && counted < shown.timeLeft, `${shown.timeLeft} then ${counted}`);
    // What a screen reader is given: the progress as a live status, the time as a timer.
    assert.deepEqual(
      await page.run(`return [
      document.getElementById('accountDialogCopy').getAttribute('role'),
      document.getElementById('accountDialogCopy').getAttribute('aria-live'),
      document.getElementById('signInTimeLeft').getAttribute('role')];`),
      ['status', 'polite', 'timer'],
    );

    await page.press('signInCancelButton');
    const after = await page.dialog();
    assert.deepEqual(after, {
      ...after,
      open: true,
      copy: SIGNED_OUT_COPY,
      waiting: false,
      cancel: false,
      copyLink: false,
      primary: 'Sign in through browser',
      focused: 'signInButton',
    });
  });

  test('Copy link puts the consent address on the clipboard', async () => {
    const consent = await page.startAttempt();
    await page.press('copyLinkButton');
    assert.equal(
      await eventually(async () => (await page.dialog()).copyLabel === 'Copied', {
        timeout: 5000,
        what: async () => `"Copied", while the button reads "${(await page.dialog()).copyLabel}"`,
      }),
      true,
    );
    assert.equal(await page.pasted(), consent.url);

    // Without the clipboard the link is put in front of the person, selected, to copy by hand.
    await page.run(
      'navigator.clipboard.writeText = () => Promise.reject(new DOMException("no", "NotAllowedError"));',
    );
    try {
      await page.press('copyLinkButton');
      const shown = await eventually(
        async () => {
          const now = await page.dialog();
          return now.copyLabel === 'Not copied' ? now : null;
        },
        { timeout: 5000 },
      );
      assert.ok(shown, 'the button says the link was not copied');
      assert.equal(shown.link, consent.url);
      assert.equal(shown.focused, 'signInLink');
      assert.deepEqual(
        await page.run(`
        const field = document.getElementById('signInLink');
        return [field.selectionStart, field.selectionEnd, field.readOnly];`),
        [0, consent.url.length, true],
      );
      // Enter in the field neither closes the dialog nor ends the wait.
      await (await hub.driver.findElement({ id: 'signInLink' })).sendKeys(Key.ENTER);
      assert.deepEqual(await page.dialog().then((d) => [d.open, d.waiting]), [true, true]);
    } finally {
      await page.run('delete navigator.clipboard.writeText;');
    }
    await page.press('signInCancelButton');
    assert.equal((await page.dialog()).link, null, 'the link goes with the attempt');
  });

  test('Cancel ends the attempt: approving it later signs nobody in, and a fresh attempt works', async () => {
    const issued = site.issued.length;
    const cancelled = await page.startAttempt();
    await page.recordToasts();
    await page.press('signInCancelButton');
    await page.recordDialog();
    // The person approves the abandoned attempt in the browser after all.
    await approve(cancelled);
    assert.equal(site.issued.length, issued, 'no token for the cancelled attempt');

    const fresh = await page.startAttempt();
    assert.notEqual(fresh.state, cancelled.state);
    await approveAndSignIn(fresh);
    assert.equal(site.issued.length, issued + 1, 'one token, for the fresh attempt');
    assert.equal(await token(), site.issued.at(-1));
    assert.deepEqual(await page.dialogSaid(), [
      'Waiting for your browser…',
      'Waiting for your browser...',
      'Finishing...',
      SIGNED_IN_COPY,
    ]);
    assert.deepEqual(await page.toasts(), ['Signed in as Grace Hopper.']);
  });

  test('closing the dialog while waiting ends the attempt, by its close button or by Escape', async () => {
    const ways = [
      {
        name: 'close button',
        close: async () => (await hub.driver.findElement({ css: '.dialog-close' })).click(),
      },
      { name: 'Escape', close: () => hub.driver.actions().sendKeys(Key.ESCAPE).perform() },
    ];
    for (const way of ways) {
      const issued = site.issued.length;
      const signedIn = await token();
      const consent = await page.startAttempt();
      await page.recordToasts();
      await way.close();
      assert.equal(await eventually(async () => !(await page.dialog()).open), true, way.name);
      await approve(consent);
      // Opening the dialog again shows where things stand, not the abandoned attempt.
      await page.openDialog();
      const shown = await page.dialog();
      assert.equal(shown.copy, SIGNED_IN_COPY, way.name);
      assert.equal(shown.waiting, false, way.name);
      assert.equal(site.issued.length, issued, `${way.name}: no token for the abandoned attempt`);
      assert.equal(await token(), signedIn, way.name);
      assert.deepEqual(await page.toasts(), [], way.name);
    }
  });

  test('a second attempt ends the first, whose approval then changes nothing', async () => {
    const issued = site.issued.length;
    await page.recordDialog();
    const first = await page.startAttempt();
    const second = await page.startAttempt();
    assert.notEqual(second.port, first.port);
    await page.recordToasts();
    await approve(first);
    assert.equal(site.issued.length, issued, 'no token for the replaced attempt');
    const shown = await page.dialog();
    assert.equal(shown.waiting, true, 'the second attempt still waits');
    assert.equal(shown.copy, 'Waiting for your browser...');
    await approveAndSignIn(second);
    assert.equal(site.issued.length, issued + 1);
    assert.deepEqual(await page.toasts(), ['Signed in as Grace Hopper.']);
    const said = await page.dialogSaid();
    assert.ok(!said.includes('The sign-in was not completed.') && !said.includes(MISMATCH), said.join(' | '));
  });

  test("callbacks without the attempt's state get the stopped page and leave it waiting; the site's own refusal ends it", async () => {
    const issued = site.issued.length;
    await page.openDialog();
    await page.recordDialog();
    const consent = await page.startAttempt();
    // Other processes on this machine answer the loopback port before the browser does.
    const forgeries = [
      `error=${encodeURIComponent(FORGED)}`,
      `error=${encodeURIComponent(FORGED)}&state=${consent.state}x`,
      'code=forged-code',
      `code=forged-code&state=${encodeURIComponent(consent.state.slice(1))}`,
      `code=forged-code&state=${consent.state.toUpperCase()}&state=`,
    ];
    for (const query of forgeries) {
      const answer = await redirect(consent.port, query);
      assert.equal(answer.status, 200, query);
      assert.match(answer.text, /<h1>Sign-in stopped<\/h1>/, query);
    }
    // The wait still holds the port: the real approval is what ends it.
    await approveAndSignIn(consent);
    assert.equal(site.issued.length, issued + 1, 'one token, for the real approval');
    const said = await page.dialogSaid();
    assert.ok(!said.includes(MISMATCH) && !said.some((text) => text.includes('suspended')), said.join(' | '));
    assert.ok(!(await page.run('return document.body.innerText;')).includes('suspended'));

    site.refusal = 'You turned the request down.';
    try {
      const refused = await page.startAttempt();
      assert.equal(await approve(refused), 200);
      assert.equal(
        await eventually(async () => (await page.dialog()).copy === site.refusal, { timeout: 15000 }),
        true,
      );
    } finally {
      site.refusal = null;
    }
  });

  test('when the time runs out the dialog says so, and Try again starts afresh', async () => {
    const issued = site.issued.length;
    const late = await page.startAttempt();
    // Five minutes pass in the page (its clock, not the listener's).
    await page.run(`
      const real = Date.now.bind(Date);
      window.__realNow = real;
      Date.now = () => real() + 299_000;`);
    let shown;
    try {
      shown = await eventually(
        async () => {
          const now = await page.dialog();
          return now.copy === TIMED_OUT ? now : null;
        },
        {
          timeout: 10000,
          what: async () => `the time to run out, while the dialog says "${(await page.dialog()).copy}"`,
        },
      );
    } finally {
      await page.run('Date.now = window.__realNow;');
    }
    assert.deepEqual(
      [shown.waiting, shown.cancel, shown.copyLink, shown.primary, shown.primaryDisabled],
      [false, false, false, 'Try again', false],
    );
    await page.recordToasts();
    await approve(late);
    assert.equal(site.issued.length, issued, 'the run-out attempt signs nobody in');

    const again = await page.startAttempt();
    assert.equal((await page.dialog()).primary, 'Sign in through browser');
    await approveAndSignIn(again);
    assert.deepEqual(await pageProblems(hub.driver), []);
  });

  // These need the listener to end a wait that is running when the attempt ends.
  test('every way of ending an attempt closes its port', async () => {
    const endings = [
      { name: 'Cancel', end: () => page.press('signInCancelButton') },
      { name: 'Escape', end: () => hub.driver.actions().sendKeys(Key.ESCAPE).perform() },
      { name: 'a second attempt', end: () => page.startAttempt() },
    ];
    for (const ending of endings) {
      const consent = await page.startAttempt();
      await ending.end();
      assert.equal(
        await eventually(() => refusesConnections(consent.port), {
          what: `${ending.name} to close port ${consent.port}`,
        }),
        true,
      );
    }
  });
});

describe('signing in without a browser opener', () => {
  let hub;
  let home;
  let keyring;
  let site;

  // The program runs nothing from PATH here but the opener, so its PATH is an empty
  // directory: no "xdg-open" is found whether or not the machine has one.
  const emptyPath = async (session) => {
    const empty = join(session.home.dir, 'no-programs');
    await mkdir(empty);
    return { PATH: empty };
  };
  suiteSession(
    (session) => ({ hub, home, keyring, site } = session),
    accountSession({ env: emptyPath, watch: true }),
  );

  test('the dialog offers the link at once, and the link signs in from a browser started by hand', async () => {
    const page = signInDriver(hub, { consents: async () => [] });
    await page.openDialog();
    await page.press('signInButton');
    const shown = await eventually(
      async () => {
        const now = await page.dialog();
        return now.waiting ? now : null;
      },
      { timeout: 15000 },
    );
    assert.ok(shown, 'the dialog waits for the browser');
    assert.match(
      shown.copy,
      /^Could not open the browser: .+\. Copy the link into a browser on this computer\.$/,
    );
    assert.deepEqual([shown.copyLink, shown.cancel, shown.focused], [true, true, 'copyLinkButton']);

    await page.press('copyLinkButton');
    assert.equal(
      await eventually(async () => (await page.dialog()).copyLabel === 'Copied', { timeout: 5000 }),
      true,
    );
    const link = await page.pasted();
    assert.ok(link.startsWith(`${site.url}/account/authorize/?redirect=`), link);

    const toast = await toastAfter(
      hub.driver,
      async () => assert.equal(await approve({ url: link }), 200),
      'Signed in',
    );
    assert.equal(toast, 'Signed in as Grace Hopper.');
    assert.equal(await keyring.lookup(['application', appId]), site.issued.at(-1));
    assert.deepEqual(await pageProblems(hub.driver), []);
  });

  test('an address the hub refuses to open is not offered, and its listener is let go', async () => {
    const page = signInDriver(hub, { consents: async () => [] });
    // The hub listens on a port of its own for the driver; a sign-in's port comes on top.
    const hubPid = await hubProcessId(binary, home.dir);
    const listening = await listeningPorts(hubPid);
    await writeSettings(home, { accountSite: 'https://elsewhere.example' });
    try {
      await page.openDialog();
      await page.recordDialog();
      await page.press('signInButton');
      const refusal = 'FenraOffice refused to open a link outside its own site';
      assert.equal(
        await eventually(async () => (await page.dialog()).copy === refusal, {
          timeout: 15000,
          what: async () => `the refusal, while the dialog says "${(await page.dialog()).copy}"`,
        }),
        true,
      );
      const shown = await page.dialog();
      assert.deepEqual([shown.waiting, shown.copyLink, shown.link], [false, false, null]);
      // Nothing is left listening for a wait to take.
      assert.deepEqual(await listeningPorts(hubPid), listening);
    } finally {
      await writeSettings(home, { accountSite: site.url });
    }
  });
});
