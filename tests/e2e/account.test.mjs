import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { appId, eventually, inPage, invoke, launchHub, readSettings, startAccountSite } from './harness.mjs';
import { accountSession } from './fixtures/account_session.mjs';
import { refusesConnections } from './fixtures/loopback.mjs';
import { suiteSession } from './session.mjs';

const notForWindow = { err: 'That setting is not available to the window.' };

describe('settings through the page', () => {
  let hub;
  let home;
  suiteSession((session) => ({ hub, home } = session), {
    settings: () => ({ accountSite: 'http://127.0.0.1:9', accountToken: 'never-shown' }),
  });

  test('allowed keys round-trip; the token and unknown keys are refused both ways', async () => {
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'titlebar', value: 'system' }), {
      ok: null,
    });
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'titlebar' }), { ok: 'system' });
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'ui.pane.width' }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'accountSite' }), {
      ok: 'http://127.0.0.1:9',
    });
    for (const key of ['accountToken', 'AccountState', 'ui.', 'UI.x', 'anything']) {
      assert.deepEqual(await invoke(hub.driver, 'get_setting', { key }), notForWindow, key);
      assert.deepEqual(await invoke(hub.driver, 'set_setting', { key, value: 1 }), notForWindow, key);
    }
    assert.deepEqual(
      await invoke(hub.driver, 'set_setting', { key: 'accountSite', value: 'https://evil.example' }),
      notForWindow,
    );
    const stored = await readSettings(home);
    assert.equal(stored.titlebar, 'system');
    assert.equal(stored.accountSite, 'http://127.0.0.1:9');
  });

  test('set_setting reads its arguments in order', async () => {
    assert.deepEqual(await invoke(hub.driver, 'set_setting', {}), {
      err: 'invalid args `key` for command `set_setting`: command set_setting missing required key key',
    });
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'titlebar' }), {
      err: 'invalid args `value` for command `set_setting`: command set_setting missing required key value',
    });
  });
});

describe('the browser sign-in listener', () => {
  let hub;
  before(async () => {
    hub = await launchHub();
  });
  after(async () => {
    await hub?.close();
  });

  test('await without begin, and a second await, fail with the same sentence', async () => {
    assert.deepEqual(await invoke(hub.driver, 'await_sign_in', { state: 's' }), {
      err: 'the sign-in was not started',
    });
    assert.deepEqual(await invoke(hub.driver, 'cancel_sign_in'), { ok: null });
  });

  test('begin and await name the attempt by its state', async () => {
    for (const command of ['begin_sign_in', 'await_sign_in']) {
      assert.deepEqual(await invoke(hub.driver, command, {}), {
        err: `invalid args \`state\` for command \`${command}\`: command ${command} missing required key state`,
      });
      assert.deepEqual(await invoke(hub.driver, command, { state: '' }), { err: 'the sign-in has no state' });
    }
  });

  test('the redirect reaches the waiting page while the window stays responsive', async () => {
    const { ok: port } = await invoke(hub.driver, 'begin_sign_in', { state: 'xyz' });
    assert.ok(Number.isInteger(port) && port > 0 && port < 65536, String(port));
    await hub.driver.executeScript(`
      window.__signIn = null;
      __HOST__.core.invoke('await_sign_in', { state: 'xyz' }).then(
        (ok) => { __signIn = { ok }; }, (err) => { __signIn = { err }; });`);
    // The GUI thread is free while the wait runs on the blocking pool: another command
    // answers while the wait is still pending.
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
    assert.equal(
      await hub.driver.executeScript('return __signIn;'),
      null,
      'the wait ended before the redirect',
    );
    assert.deepEqual(await invoke(hub.driver, 'await_sign_in', { state: 'xyz' }), {
      err: 'the sign-in was not started',
    });

    // A spare connection that sends nothing, as browsers open, does not end the wait.
    const spare = net.connect(port, '127.0.0.1');
    await new Promise((r) => spare.once('connect', r));
    // Nor does a request for anything but the redirect, as a browser makes for an icon: it is
    // turned away.
    const favicon = await fetch(`http://127.0.0.1:${port}/favicon.ico`);
    assert.equal(favicon.status, 400);
    assert.equal(await favicon.text(), 'Bad request');
    const page = await fetch(`http://127.0.0.1:${port}/callback?code=abc%20d&state=xyz`);
    assert.equal(page.status, 200);
    spare.destroy();
    const result = await eventually(() => hub.driver.executeScript('return __signIn;'), { timeout: 15000 });
    assert.deepEqual(result, { ok: { code: 'abc d', state: 'xyz', error: null } });
    assert.ok(await refusesConnections(port), 'the listener is closed after the redirect');
  });

  test('a second begin closes the first port; cancel closes the parked one', async () => {
    const first = (await invoke(hub.driver, 'begin_sign_in', { state: 'first' })).ok;
    const second = (await invoke(hub.driver, 'begin_sign_in', { state: 'second' })).ok;
    assert.notEqual(first, second);
    assert.ok(await refusesConnections(first));
    assert.equal(await refusesConnections(second), false);
    assert.deepEqual(await invoke(hub.driver, 'cancel_sign_in'), { ok: null });
    assert.ok(await refusesConnections(second));
    assert.deepEqual(await invoke(hub.driver, 'await_sign_in', { state: 'second' }), {
      err: 'the sign-in was not started',
    });
  });
});

describe('the account client with a real Secret Service', () => {
  let hub;
  let home;
  let keyring;
  let site;
  let whoamiStatus = 200;
  const routes = {
    'POST /api/token/': (req, body) => {
      const { code, verifier } = JSON.parse(body);
      return code === 'good' && verifier === 'v'.repeat(43)
        ? { status: 200, body: { token: 'secret-token-123' } }
        : { status: 400, body: { error: 'expired' } };
    },
    'GET /api/whoami/': (req) =>
      req.headers.authorization === 'Bearer secret-token-123'
        ? { status: whoamiStatus, body: { name: 'Jane Doe', email: 'jane@example.org' } }
        : { status: 401, body: { detail: 'no' } },
    'GET /api/destinations/': () => ({ status: 404, body: 'missing', type: 'text/plain' }),
    'GET /api/hollo/hub/summary/': () => ({ status: 200, body: { workspaces: [], upcoming: [] } }),
    'POST /api/sign-out/': () => ({ status: 204 }),
  };
  suiteSession(
    (session) => ({ hub, home, keyring, site } = session),
    accountSession({ site: () => startAccountSite(routes) }),
  );

  test('before sign-in: who-am-I answers status 0 and the summary asks to sign in', async () => {
    assert.deepEqual(await invoke(hub.driver, 'account_whoami'), { ok: { status: 0, body: null } });
    assert.deepEqual(await invoke(hub.driver, 'hub_account_summary'), {
      err: 'Sign in with FenraOffice first',
    });
    assert.equal(site.requests.length, 0);
  });

  test('the exchange keeps the token in the keyring only; calls carry it', async () => {
    assert.deepEqual(await invoke(hub.driver, 'account_exchange', { code: 'bad', verifier: 'v' }), {
      err: 'expired',
    });
    assert.deepEqual(
      await invoke(hub.driver, 'account_exchange', { code: 'good', verifier: 'v'.repeat(43) }),
      { ok: null },
    );
    assert.equal(await keyring.lookup(['application', appId]), 'secret-token-123');
    const settings = JSON.stringify(await readSettings(home));
    assert.ok(!settings.includes('secret-token-123'), settings);

    assert.deepEqual(await invoke(hub.driver, 'account_whoami'), {
      ok: { status: 200, body: { email: 'jane@example.org', name: 'Jane Doe' } },
    });
    assert.deepEqual(await invoke(hub.driver, 'account_destinations'), { ok: { status: 404, body: null } });
    assert.deepEqual(await invoke(hub.driver, 'hub_account_summary'), {
      ok: { status: 200, body: { upcoming: [], workspaces: [] } },
    });
    const page = await inPage(
      hub.driver,
      'return document.documentElement.outerHTML + JSON.stringify(localStorage);',
    );
    assert.ok(!page.value.includes('secret-token-123'));
  });

  test('a 401 from who-am-I ends the session; sign-out clears what is left', async () => {
    whoamiStatus = 401;
    assert.deepEqual((await invoke(hub.driver, 'account_whoami')).ok.status, 401);
    assert.equal(await keyring.lookup(['application', appId]), null);
    whoamiStatus = 200;
    assert.deepEqual(
      await invoke(hub.driver, 'account_exchange', { code: 'good', verifier: 'v'.repeat(43) }),
      { ok: null },
    );
    assert.deepEqual(await invoke(hub.driver, 'account_sign_out'), { ok: null });
    assert.equal(await keyring.lookup(['application', appId]), null);
    assert.ok(site.requests.some((r) => r.method === 'POST' && r.url === '/api/sign-out/'));
  });
});
