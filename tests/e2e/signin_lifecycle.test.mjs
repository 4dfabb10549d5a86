// The life of a browser sign-in's loopback listener in the real program: ended from outside
// (cancel, a newer attempt, the window closing), deaf to everything but the redirect, and
// the process's end when the window closes while work is still running.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import {
  appId,
  binary,
  eventually,
  invoke,
  launchHub,
  makeHome,
  readSettings,
  startAccountSite,
  visibleWindows,
  writeSettings,
  x11,
} from './harness.mjs';
import { hubProcessId, procStat } from './processes.mjs';
import { reloadPage, toastText } from './page_fixture.mjs';
import { accountSession } from './fixtures/account_session.mjs';
import { startSession, suiteSession } from './session.mjs';
import { redirect, refusesConnections, untilWaiting } from './fixtures/loopback.mjs';

const cancelled = 'Sign-in cancelled. Nothing was changed.';
// Generous bounds for things that happen at once; a test fails when they pass.
const prompt = { timeout: 5000, interval: 25 };

// A stand-in site that accepts connections and never answers them. `start` is the session's
// site step; `connections` are the sockets it holds, and `letGo` closes them, which ends the
// calls waiting on them at once.
function startSilentSite() {
  const connections = [];
  let server;
  const letGo = () => {
    for (const socket of connections.splice(0)) socket.destroy();
  };
  return {
    connections,
    letGo,
    async start() {
      server = net.createServer((socket) => {
        connections.push(socket);
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      return {
        url: `http://127.0.0.1:${server.address().port}`,
        close() {
          letGo();
          return new Promise((resolve) => server.close(resolve));
        },
      };
    },
  };
}

// Starts await_sign_in for the attempt `state` in the page without waiting for it; its
// outcome lands in window[key].
async function startAwait(driver, key, state) {
  await driver.executeScript(
    `
    const [key, state] = arguments;
    window[key] = null;
    __HOST__.core.invoke('await_sign_in', { state }).then(
      (ok) => { window[key] = { ok }; }, (err) => { window[key] = { err }; });`,
    key,
    state,
  );
}

// Begins the attempt `state`; answers its port.
async function begin(driver, state) {
  const { ok: port } = await invoke(driver, 'begin_sign_in', { state });
  assert.ok(Number.isInteger(port) && port > 0, `begin_sign_in answered ${port}`);
  return port;
}

const outcomeOf = (driver, key) => driver.executeScript('return window[arguments[0]];', key);

// One raw connection: what it was sent back until the listener closed it ('' when closed
// unanswered or reset).
function rawExchange(port, bytes, { keepOpen = false } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let received = '';
    socket.on('data', (chunk) => {
      received += chunk;
    });
    socket.on('error', () => {});
    socket.on('close', () => resolve(received));
    socket.once('connect', () => {
      socket.write(bytes);
      if (!keepOpen) socket.end();
    });
  });
}

describe('a sign-in ended from outside', () => {
  let hub;
  before(async () => {
    hub = await launchHub();
  });
  after(async () => {
    await hub?.close();
  });

  test('cancel ends a running wait at once and a later approval signs nobody in', async () => {
    const port = await begin(hub.driver, 's');
    await startAwait(hub.driver, 'first', 's');
    await untilWaiting(port);
    assert.equal(await outcomeOf(hub.driver, 'first'), null, 'the probe did not end the wait');

    assert.deepEqual(await invoke(hub.driver, 'cancel_sign_in'), { ok: null });
    assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'first'), prompt), { err: cancelled });
    assert.ok(await eventually(() => refusesConnections(port), prompt), 'the port is closed');
    // The person approves the abandoned attempt in the browser afterwards.
    await assert.rejects(fetch(`http://127.0.0.1:${port}/callback?code=late&state=s`));
  });

  test('a new begin ends the earlier attempt, waiting or parked', async () => {
    const first = await begin(hub.driver, 's1');
    await startAwait(hub.driver, 'earlier', 's1');
    await untilWaiting(first);
    const second = await begin(hub.driver, 's2');
    assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'earlier'), prompt), { err: cancelled });
    assert.ok(await eventually(() => refusesConnections(first), prompt));

    const third = await begin(hub.driver, 's3'); // the second was only parked
    assert.ok(await refusesConnections(second));
    await startAwait(hub.driver, 'current', 's3');
    const page = await fetch(`http://127.0.0.1:${third}/callback?code=c3&state=s3`);
    assert.equal(page.status, 200);
    assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'current'), prompt), {
      ok: { code: 'c3', state: 's3', error: null },
    });
  });

  test('junk, resets, stalled and forged requests leave the wait running; the redirect signs in', async () => {
    const port = await begin(hub.driver, 's');
    await startAwait(hub.driver, 'hostile', 's');
    await untilWaiting(port);

    const stalled = net.connect(port, '127.0.0.1');
    stalled.on('error', () => {});
    stalled.write('GET /callback?code=stalled'); // half a line, then nothing
    const reset = net.connect(port, '127.0.0.1');
    reset.on('error', () => {});
    await new Promise((resolve) => reset.once('connect', resolve));
    reset.write('GET /callback?co');
    reset.resetAndDestroy();
    const badRequest = /^HTTP\/1\.1 400 Bad Request\r\n/;
    for (const junk of [
      'hello there\r\n',
      '\x00\x01\xff\xfe\r\n',
      'GET /?error=Your%20account%20is%20suspended HTTP/1.1\r\n\r\n',
      'GET /callback?error=Your account is suspended HTTP/1.1\r\n\r\n',
      'POST /callback?code=posted HTTP/1.1\r\nContent-Length: 0\r\n\r\n',
    ]) {
      assert.match(await rawExchange(port, junk), badRequest, JSON.stringify(junk));
    }
    // Redirects that carry a code or an error, but not this attempt's state.
    for (const query of [
      'code=forged',
      'code=forged&state=t',
      'error=suspended&state=S',
      'error=x&state=s&state=',
    ]) {
      const answer = await redirect(port, query);
      assert.equal(answer.status, 200, query);
      assert.match(answer.text, /<h1>Sign-in stopped<\/h1>/, query);
    }
    assert.equal(await outcomeOf(hub.driver, 'hostile'), null, 'the wait goes on');

    const page = await fetch(`http://127.0.0.1:${port}/callback?code=real&state=s`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /You are signed in/);
    assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'hostile'), prompt), {
      ok: { code: 'real', state: 's', error: null },
    });
    stalled.destroy();
    assert.ok(await refusesConnections(port));
  });
});

describe('a wait queued behind busy blocking work', () => {
  // Every thread of the blocking pool held by an account call to a site that does not answer.
  const kBlockingThreads = 64;

  test("takes its own attempt's listener or none, never a later attempt's", async () => {
    const silentSite = startSilentSite();
    const { hub, close } = await startSession({
      site: silentSite.start,
      settings: ({ site }) => ({ accountSite: site.url, accountToken: 'tok' }),
    });
    try {
      await hub.driver.executeScript(
        "for (let i = 0; i < arguments[0]; i++) __HOST__.core.invoke('account_whoami').catch(() => {});",
        kBlockingThreads,
      );
      await eventually(() => silentSite.connections.length >= kBlockingThreads, {
        timeout: 20000,
        what: () => `${kBlockingThreads} calls to reach the site (${silentSite.connections.length} so far)`,
      });
      // The first attempt's wait is queued; a second attempt begins, which ends the first,
      // and queues its own wait behind it.
      await begin(hub.driver, 'first');
      await startAwait(hub.driver, 'ended', 'first');
      const port = await begin(hub.driver, 'second');
      await startAwait(hub.driver, 'current', 'second');
      assert.deepEqual(await outcomeOf(hub.driver, 'ended'), null, 'the pool is still busy');

      silentSite.letGo();
      assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'ended'), { timeout: 15000 }), {
        err: 'the sign-in was not started',
      });
      await untilWaiting(port);
      const page = await redirect(port, 'code=c2&state=second');
      assert.match(page.text, /You are signed in/);
      assert.deepEqual(await eventually(() => outcomeOf(hub.driver, 'current'), prompt), {
        ok: { code: 'c2', state: 'second', error: null },
      });
    } finally {
      await close();
    }
  });
});

// The hub's process has ended (a zombie waiting for its parent, the driver, counts as ended).
const ended = (pid) => {
  const stat = procStat(pid);
  return stat === null || stat.state === 'Z';
};

// A hub this test started that outlived its window would hold the driver's quit until its
// own waits end: end it.
function endLingering(pid) {
  if (pid && !ended(pid)) process.kill(pid, 'SIGKILL');
}

// Asks the page to close its window. Not awaited: the driver answers only once the program
// has ended, so awaiting it would wait as long as the program lingers.
function closeWindow(driver) {
  driver.executeScript('setTimeout(() => __HOST__.window.getCurrentWindow().close(), 0);').catch(() => {});
}

describe('closing the window ends the process whatever still runs', () => {
  test('during a pending await_sign_in: the process ends and the port closes', async () => {
    const { hub, home, close } = await startSession();
    let pid = null;
    try {
      pid = await hubProcessId(binary, home.dir);
      assert.ok(pid, 'the hub process is found');
      const port = await begin(hub.driver, 's');
      await startAwait(hub.driver, 'pending', 's');
      await untilWaiting(port);
      closeWindow(hub.driver);
      assert.ok(await eventually(() => ended(pid), prompt), `process ${pid} is still running`);
      assert.ok(await refusesConnections(port));
    } finally {
      endLingering(pid);
      await close();
    }
  });

  test('during an account call to a site that does not answer', async () => {
    const silentSite = startSilentSite();
    const { hub, home, close } = await startSession({
      site: silentSite.start,
      settings: ({ site }) => ({ accountSite: site.url, accountToken: 'tok' }),
    });
    let pid = null;
    try {
      pid = await hubProcessId(binary, home.dir);
      assert.ok(pid, 'the hub process is found');
      await hub.driver.executeScript("__HOST__.core.invoke('account_whoami').catch(() => {});");
      assert.ok(
        await eventually(() => silentSite.connections.length > 0, { timeout: 15000 }),
        'the call reached the site',
      );
      closeWindow(hub.driver);
      assert.ok(await eventually(() => ended(pid), prompt), `process ${pid} is still running`);
    } finally {
      endLingering(pid);
      await close();
    }
  });
});

// Every process whose environment carries `mark`, as {pid, command}.
function processesMarked(mark) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(mark)) continue;
      const stat = procStat(Number(name));
      if (!stat || stat.state === 'Z') continue;
      found.push({
        pid: Number(name),
        command: readFileSync(`/proc/${name}/cmdline`, 'latin1').replaceAll('\0', ' '),
      });
    } catch {
      // gone, or another user's
    }
  }
  return found;
}

describe('a session without a session bus', () => {
  test('the token lands in the settings file and no daemon is left behind', async () => {
    const site = await startAccountSite({
      'POST /api/token/': () => ({ status: 200, body: { token: 'token-without-bus' } }),
    });
    const mark = `FENRA_E2E_MARK=no-bus-${process.pid}-${Date.now()}`;
    const home = await makeHome();
    await writeSettings(home, { accountSite: site.url });
    // No bus address, nothing at $XDG_RUNTIME_DIR/bus, and the accessibility bridge left on,
    // as in a bare X session.
    const hub = await launchHub({
      home,
      env: {
        DBUS_SESSION_BUS_ADDRESS: undefined,
        NO_AT_BRIDGE: undefined,
        GTK_A11Y: undefined,
        [mark.split('=')[0]]: mark.split('=')[1],
      },
    });
    let left = [];
    try {
      assert.deepEqual(
        await invoke(hub.driver, 'account_exchange', { code: 'c', verifier: 'v'.repeat(43) }),
        { ok: null },
      );
      assert.equal((await readSettings(home)).accountToken, 'token-without-bus');
    } finally {
      await hub.close();
      // Whatever is still there after the wait is what the assertion below reports.
      left = await eventually(() => processesMarked(mark).length === 0, prompt).then(
        () => [],
        () => processesMarked(mark),
      );
      // What a failing run left behind was started by this test: end it, one by one.
      for (const { pid } of left) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          /* gone meanwhile */
        }
      }
      await site.close();
      await home.remove();
    }
    assert.deepEqual(left, [], 'no process with the test environment is left');
  });
});

// Calls a method of the Secret Service over the keyring's bus with gdbus; its printed reply.
function secretService(bus, method, argument) {
  return new Promise((resolve, reject) => {
    execFile(
      'gdbus',
      [
        'call',
        '--session',
        '--dest',
        'org.freedesktop.secrets',
        '--object-path',
        '/org/freedesktop/secrets',
        '--method',
        `org.freedesktop.Secret.Service.${method}`,
        argument,
      ],
      { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } },
      (error, stdout, stderr) => (error ? reject(new Error(stderr || error.message)) : resolve(stdout)),
    );
  });
}

// The hub's items as the Secret Service lists them, locked ones included.
async function keyringItems(bus) {
  const reply = await secretService(bus, 'SearchItems', `{'application': '${appId}'}`);
  const [unlocked, locked] = reply.split('], ');
  const count = (text) => (text.match(/'\//g) ?? []).length;
  return { unlocked: count(unlocked), locked: count(locked) };
}

describe('a locked keyring', () => {
  let hub;
  let home;
  let keyring;
  let site;
  let issued = 0;
  const routes = {
    'POST /api/token/': () => ({ status: 200, body: { token: `issued-${++issued}` } }),
    'POST /api/sign-out/': () => ({ status: 204 }),
  };
  suiteSession(
    (session) => ({ hub, home, keyring, site } = session),
    accountSession({ site: () => startAccountSite(routes), lockedKeyring: true }),
  );

  test('sign-out fails and the item stays; an issued token that cannot be kept is revoked', async () => {
    const bus = keyring.env.DBUS_SESSION_BUS_ADDRESS;
    assert.deepEqual(await invoke(hub.driver, 'account_exchange', { code: 'c', verifier: 'v'.repeat(43) }), {
      ok: null,
    });
    await invoke(hub.driver, 'set_setting', { key: 'accountState', value: { name: 'Ada' } });
    await secretService(bus, 'Lock', "['/org/freedesktop/secrets/collection/login']");
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 1 });

    assert.deepEqual(await invoke(hub.driver, 'account_sign_out'), {
      err: 'The keyring is locked, so the sign-in could not be read.',
    });
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 1 });
    assert.deepEqual((await readSettings(home)).accountState, { name: 'Ada' }, 'still signed in');

    const before = site.requests.length;
    assert.deepEqual(await invoke(hub.driver, 'account_exchange', { code: 'c', verifier: 'v'.repeat(43) }), {
      err: 'The keyring is locked, so the sign-in could not be kept.',
    });
    const revoked = site.requests.slice(before).find((r) => r.url === '/api/sign-out/');
    assert.equal(revoked?.headers.authorization, 'Bearer issued-2');
    assert.ok(!JSON.stringify(await readSettings(home)).includes('issued-2'));
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 1 });
  });
});

describe('signing out from the account dialog while the keyring is locked', () => {
  const lockedSentence = 'The keyring is locked, so the sign-in could not be read.';
  const signedOutToast = 'Signed out of FenraOffice Hub.';
  let hub;
  let home;
  let keyring;
  let site;
  const routes = {
    'POST /api/token/': () => ({ status: 200, body: { token: 'kept-token' } }),
    'GET /api/whoami/': () => ({
      status: 200,
      body: { name: 'Ada Lovelace', username: 'ada@example.org' },
    }),
    'POST /api/sign-out/': () => ({ status: 204 }),
  };
  suiteSession(
    (session) => ({ hub, home, keyring, site } = session),
    accountSession({ site: () => startAccountSite(routes), lockedKeyring: true, page: true }),
  );

  const run = (script, ...args) => hub.driver.executeScript(script, ...args);
  const press = async (id) => (await hub.driver.findElement({ id })).click();

  // Every toast shown from now on, in order.
  const recordToasts = () =>
    run(`
    window.__toastsShown = [];
    const toast = document.getElementById('toast');
    let last = null;
    window.__toastWatch?.disconnect();
    window.__toastWatch = new MutationObserver(() => {
      const now = toast.classList.contains('show') ? toast.textContent : null;
      if (now !== null && now !== last) window.__toastsShown.push(now);
      last = now;
    });
    window.__toastWatch.observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });`);
  const toastsShown = () => run('return window.__toastsShown;');

  // What tells the person who is signed in.
  const accountView = () =>
    run(`
    const text = (id) => document.getElementById(id).textContent.trim();
    return {
      profile: text('profileName'),
      stateTitle: text('accountStateTitle'),
      signedOutLook: document.getElementById('accountStateButton').classList.contains('signed-out'),
    };`);
  const signedIn = { profile: 'Ada Lovelace', stateTitle: 'Signed in to FenraOffice', signedOutLook: false };
  const dialog = () =>
    run(`
    return {
      open: document.getElementById('accountDialog').open,
      copy: document.getElementById('accountDialogCopy').textContent,
      signOutShown: !document.getElementById('signOutButton').hidden,
    };`);

  test('the dialog says the keyring is locked, the person stays signed in and the item stays', async () => {
    const bus = keyring.env.DBUS_SESSION_BUS_ADDRESS;
    assert.deepEqual(await invoke(hub.driver, 'account_exchange', { code: 'c', verifier: 'v'.repeat(43) }), {
      ok: null,
    });
    await reloadPage(hub.driver);
    // The page asks the site who is signed in after its first render.
    const before = await eventually(
      async () => {
        const view = await accountView();
        return view.profile === signedIn.profile ? view : null;
      },
      { timeout: 15000 },
    );
    assert.deepEqual(before, signedIn, 'signed in before the keyring is locked');
    await secretService(bus, 'Lock', "['/org/freedesktop/secrets/collection/login']");
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 1 });
    await recordToasts();

    await press('profileButton');
    assert.deepEqual(await dialog(), {
      open: true,
      copy: 'Ada Lovelace is signed in on this Hub.',
      signOutShown: true,
    });
    await press('signOutButton');
    // Done either way: the dialog says why, or it closed as after a sign-out.
    const shown = await eventually(async () => {
      const now = await dialog();
      return now.copy === lockedSentence || !now.open ? now : null;
    }, prompt);
    assert.deepEqual(shown, { open: true, copy: lockedSentence, signOutShown: true });
    assert.deepEqual(await toastsShown(), [], `"${signedOutToast}" is never shown`);
    assert.equal(await toastText(hub.driver), null);
    assert.deepEqual(await accountView(), signedIn);
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 1 }, 'the item is still in the keyring');
    assert.deepEqual((await readSettings(home)).accountState?.name, 'Ada Lovelace');
    assert.ok(!site.requests.some((r) => r.url === '/api/sign-out/'), 'the site was not told');
  });

  test("once the keyring's own prompt is answered, signing out works", async () => {
    const bus = keyring.env.DBUS_SESSION_BUS_ADDRESS;
    // From now on the keyring's prompt comes up on the hub's display, where the person types
    // the keyring's password.
    await new Promise((resolve, reject) => {
      execFile(
        'dbus-update-activation-environment',
        [`DISPLAY=${hub.display}`],
        { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } },
        (error, stdout, stderr) => (error ? reject(new Error(stderr || error.message)) : resolve()),
      );
    });
    await recordToasts();
    if (!(await dialog()).open) await press('profileButton');
    await press('signOutButton');
    const promptWindow = await eventually(
      async () => (await visibleWindows(hub.display, 'gcr-prompter', { by: '--class' }))[0] ?? null,
      { timeout: 15000 },
    );
    assert.ok(promptWindow, "the keyring's prompt came up");
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', promptWindow]);
    await x11(hub.display, 'xdotool', ['type', '--delay', '20', 'fenra-test']);
    await x11(hub.display, 'xdotool', ['key', 'Return']);

    assert.equal(
      await eventually(async () => (await toastText(hub.driver)) === signedOutToast, prompt),
      true,
    );
    assert.deepEqual(await toastsShown(), [signedOutToast]);
    assert.equal((await dialog()).open, false);
    assert.deepEqual(await accountView(), {
      profile: 'FenraOffice account',
      stateTitle: 'Sign in to FenraOffice',
      signedOutLook: true,
    });
    assert.deepEqual(await keyringItems(bus), { unlocked: 0, locked: 0 }, 'the item is gone');
    assert.equal((await readSettings(home)).accountState, undefined);
    const told = site.requests.filter((r) => r.url === '/api/sign-out/');
    assert.deepEqual(
      told.map((r) => r.headers.authorization),
      ['Bearer kept-token'],
    );
  });
});
